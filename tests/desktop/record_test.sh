#!/usr/bin/env bash
# The window records a played show as an MP4 video: it plays the show at 1/60 s frames, ends
# by itself when a show is over (--show, or one chosen from 表演), and the file holds one H.264
# stream at the window's size and 60 fps with as many frames as were recorded, and one AAC
# stream as long. A picture decoded from the video matches the screenshot the window took of
# the same frame.
#   tests/desktop/record_test.sh build/debug/fireworks build/debug/tests/fw_mp4_probe
set -euo pipefail
binary=$(realpath "$1")
probe=$(realpath "$2")
here=$(realpath "$(dirname "$0")")
show=$(realpath "$here/../scenes/record_show.json")
source "$(dirname "$0")/window_test_lib.sh" record
fail() {
  echo "record: $*"
  [ -f log ] && sed 's/^/  | /' log
  exit 1
}

# 1. --show with --record: the show plays from the first frame (behind the first page) and the
#    run ends by itself when it is over; the host is asked to share the file. The speakers play
#    while it records.
xrun 280 "$binary" --data-dir "$work/data1" \
  --host record --show "$show" --record alone.mp4 >log 2>&1 || fail "the --show run failed ($?)"
grep -q "^record: the show is over" log || fail "the run did not end with the show"
grep -q "^record: the sound goes to the video and the speakers" log || fail "the speakers are off"
line=$(grep "^record: wrote alone.mp4 (" log) || fail "no 'record: wrote' line"
grep -q "host call: ShareVideo(alone.mp4, video/mp4, )" log || fail "the host was not asked to share"
alone=$(sed -E 's/.*\(([0-9]+) frames, ([0-9.]+) s\)/\1/' <<<"$line")
"$probe" alone.mp4 >alone.txt || fail "alone.mp4 does not read back"
cat alone.txt
grep -q "^stream h264 540x960 60.00 fps $alone frames" alone.txt || fail "alone.mp4: not $alone frames"

# 2. A scripted run into the game that plays the same show from 表演, with a screenshot of
#    frame 540 (9 s: the rockets' fuses burn, the camera is still), recorded to its quit.
mkdir -p data2/shows
cp "$show" data2/shows/show_1.json
cat >shot.script <<'EOF2'
at 0.5 click OverlayCanvas/FirstPage/Enter
at 1.0 host ADManager Video_CallBack
at 6.0 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell
at 6.5 click GameCanvas/GamePanel/Shows
at 6.7 click GameCanvas/GamePanel/ShowList/Entries/Show1
at 9.0 screenshot shot.png
at 12.0 quit
EOF2
xrun 280 "$binary" --data-dir "$work/data2" \
  --host record --script shot.script --record show.mp4 >log 2>&1 || fail "the scripted run failed ($?)"
line=$(grep "^record: wrote show.mp4 (" log) || fail "no 'record: wrote' line"
frames=$(sed -E 's/.*\(([0-9]+) frames, ([0-9.]+) s\)/\1/' <<<"$line")
# Every stepped frame before the quit: the quit's own frame is not stepped, so not recorded.
[ "$frames" -eq 719 ] || fail "$frames frames, not 12 s of 60 less the quit's"

"$probe" show.mp4 540 frame.png >probe.txt || fail "the video does not read back"
cat probe.txt
/usr/bin/python3 - "$frames" <<'EOF2' || fail "the video is not what was recorded"
import re, sys
from pngread import load

frames = int(sys.argv[1])
lines = open("probe.txt").read().splitlines()
file_s = float(re.match(r"file ([0-9.]+) s", lines[0]).group(1))
video = [l for l in lines if l.startswith("stream h264 ")]
audio = [l for l in lines if l.startswith("stream aac ")]
assert len(lines) == 3 and len(video) == 1 and len(audio) == 1, lines
m = re.match(r"stream h264 (\d+)x(\d+) ([0-9.]+) fps (\d+) frames ([0-9.]+) s", video[0])
w, h, fps, n, vs = int(m[1]), int(m[2]), float(m[3]), int(m[4]), float(m[5])
assert (w, h) == (540, 960), f"size {w}x{h}"
assert abs(fps - 60) < 0.01, f"{fps} fps"
assert n == frames, f"{n} frames in the file, {frames} recorded"
assert abs(vs - frames / 60) < 0.02, f"video {vs} s for {frames} frames"
m = re.match(r"stream aac (\d+) Hz (\d+) ch (\d+) frames ([0-9.]+) s peak ([0-9.]+)", audio[0])
assert int(m[1]) == 44100 and int(m[2]) == 1, audio[0]
assert float(m[5]) > 0.01, f"the sound track is silent (peak {m[5]})"
assert abs(float(m[4]) - frames / 60) < 0.1, f"sound {m[4]} s for {frames} frames"
assert abs(file_s - frames / 60) < 0.1, f"file {file_s} s for {frames} frames"

sw, sh, sbpp, shot = load("shot.png")
fw_, fh, fbpp, frame = load("frame.png")
assert (sw, sh) == (fw_, fh) == (540, 960), ((sw, sh), (fw_, fh))
diff, count, bright = 0, 0, 0
for y in range(0, sh, 8):
    for x in range(0, sw, 8):
        a = shot[y][x * sbpp:x * sbpp + 3]
        b = frame[y][x * fbpp:x * fbpp + 3]
        diff += sum(abs(int(p) - int(q)) for p, q in zip(a, b)) / 3
        bright += sum(b) > 30
        count += 1
mean = diff / count
assert bright > count // 4, "the frame is dark"
assert mean < 12, f"frame 540 differs from the screenshot by {mean:.1f} a channel"
print(f"record: {frames} frames, {file_s:.2f} s; frame 540 within {mean:.1f} of the screenshot")
EOF2

# 3. The same show chosen from 表演 in a scripted run with no end of its own before 60 s: the
#    recording ends by itself once the show is over, as with --show.
mkdir -p data3/shows
cp "$show" data3/shows/show_1.json
grep -v "screenshot\|quit" shot.script >menu.script
echo "at 60.0 quit" >>menu.script
xrun 280 "$binary" --data-dir "$work/data3" \
  --host record --script menu.script --record menu.mp4 >log 2>&1 || fail "the menu run failed ($?)"
grep -q "^record: the show is over" log || fail "the menu's show did not end the recording"
line=$(grep "^record: wrote menu.mp4 (" log) || fail "no 'record: wrote' line"
frames=$(sed -E 's/.*\(([0-9]+) frames, ([0-9.]+) s\)/\1/' <<<"$line")
[ "$frames" -lt 3599 ] || fail "$frames frames: the recording ran to the script's quit"
echo "record: the menu's show ended the recording after $frames frames"
