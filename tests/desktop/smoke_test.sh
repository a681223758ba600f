#!/usr/bin/env bash
# The game window under a virtual X display: it opens an OpenGL 3.3 window, plays a script,
# saves screenshots that hold a picture, and quits; without a display or without OpenGL 3.3 it
# stops with exit code 3 and says why.
#   tests/desktop/smoke_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
demo_scene=$(realpath "$(dirname "$0")/../../assets/scenes/demo.json")
source "$(dirname "$0")/window_test_lib.sh" smoke

run() {
  xrun 400 "$binary" --data-dir "$work/data" "$@"
}
fail() {
  echo "smoke: $*"
  [ -f log ] && sed 's/^/  | /' log
  exit 1
}

# check_png FILE WIDTH HEIGHT [CHECK]: the picture has that size, is opaque and is not black.
# CHECK "scene": the centre is the red box and a corner is the sky, not the box.
check_png() {
  /usr/bin/python3 - "$@" <<'EOF'
import sys
from pngread import load

path, want_w, want_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
check = sys.argv[4] if len(sys.argv) > 4 else ""
w, h, bpp, rows = load(path)
assert (w, h) == (want_w, want_h), f"size {w}x{h}, expected {want_w}x{want_h}"

def pixel(x, y):
    return tuple(rows[y][x * bpp:x * bpp + bpp])

samples = [pixel(x, y) for y in range(0, h, 16) for x in range(0, w, 16)]
if bpp == 4:
    assert all(p[3] == 255 for p in samples), "transparent pixels"
assert any(sum(p[:3]) > 12 for p in samples), "the picture is black"
if check == "scene":
    centre, corner = pixel(w // 2, h // 2), pixel(4, 4)
    assert centre[0] > 150 and centre[1] < 80 and centre[2] < 80, f"centre {centre} is not the red box"
    assert corner[0] < 100, f"corner {corner} is not the sky"
print(f"smoke: {path} {w}x{h} ok, centre {pixel(w // 2, h // 2)}")
EOF
}

# 1. The demo scene in the default portrait window.
cat > demo.script <<'EOF'
at 0.5 screenshot "demo one.png"
at 1.5 screenshot 演示.png
at 2 quit
EOF
run --scene "$demo_scene" --script demo.script >log 2>&1 || fail "demo run exited with $?"
grep -q "^desktop: demo.script plays" log || fail "no start line"
grep -q "^launch 1 " log || fail "the demo scene did not run"
for f in "demo one.png" 演示.png; do
  grep -qF "desktop: screenshot $f (540x960)" log || fail "no screenshot line for $f"
  check_png "$f" 540 960 || fail "$f"
done

# 2. The authored scene: enter, put the rocket of cell 1 on the pad, light it, watch it burst
# from the far view (the near camera looks at the pad, the burst is above the frame); then the
# burst's sky is much brighter than in flight, and the first page's Chinese title has drawn
# pixels inside its rectangle but none in an empty stretch of the same size.
first=OverlayCanvas/FirstPage
cat > main.script <<EOF
at 0.5 dump OverlayCanvas
at 0.5 dump $first
at 0.5 dump $first/BackGround
at 0.5 dump $first/BackGround/Title
at 0.5 dump $first/BackGround/Slogan
at 0.5 dump $first/Enter
at 0.5 screenshot first.png
at 1 click $first/Enter
at 5.4 screenshot menu.png
at 5.5 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell
at 6.5 dump Rocket_RedPeony
at 7 click Rocket_RedPeony
at 8 click GameCanvas/GamePanel/CamView
at 12 screenshot before.png
at 13.25 screenshot burst1.png
at 13.75 screenshot burst2.png
at 14.25 screenshot burst3.png
at 14.3 quit
EOF
# Its own settings store: the runs above must not have unlocked or placed anything.
run --script main.script --data-dir "$work/main-data" >log 2>&1 || fail "main scene run exited with $?"
grep -q "^desktop host: video finished" log || fail "the desktop host sent no video callback"
! grep -E "^main.script:[0-9]+: " log || fail "a script step found no object"
grep -q '^DUMP {.*"_id":1,.*"path":"Rocket_RedPeony"' log || fail "cell 1 put no rocket on the pad"
for f in first menu before burst1 burst2 burst3; do check_png $f.png 540 960 || fail $f.png; done
/usr/bin/python3 - log <<'EOF' || fail "main scene pictures"
import json, sys
from pngread import load


def luma(px):
    return 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]


def picture(path):
    w, h, bpp, rows = load(path)
    colours = {bytes(rows[y][x * bpp:x * bpp + 3]) for y in range(0, h, 8) for x in range(0, w, 8)}
    assert len(colours) >= 32, f"{path} is blank: {len(colours)} colours"
    return w, h, bpp, rows


def mean_luma(pic, x0, y0, x1, y1):
    w, h, bpp, rows = pic
    total = sum(luma(rows[y][x * bpp:x * bpp + 3]) for y in range(y0, y1) for x in range(x0, x1))
    return total / ((x1 - x0) * (y1 - y0))


# Bursts: the far camera shows the pad's sky between the game panel's button columns, above
# the horizon (about 53% down); this rocket bursts around (265, 165), wind moves it a little.
before = picture("before.png")
w, h = before[0], before[1]
sky = (w // 4, 0, 3 * w // 4, 45 * h // 100)
dark = mean_luma(before, *sky)
bursts = {f: mean_luma(picture(f), *sky) for f in ("burst1.png", "burst2.png", "burst3.png")}
best = max(bursts, key=bursts.get)
bright = bursts[best]
top_before, top_after = mean_luma(before, 0, 0, w, h // 2), mean_luma(picture(best), 0, 0, w, h // 2)
print(f"smoke: burst sky {sky}: mean luminance {dark:.2f} before, "
      + ", ".join(f"{k} {v:.2f}" for k, v in bursts.items())
      + f"; x{bright / dark:.2f}; upper half {top_before:.2f} -> {top_after:.2f}")
# The far peony fills a small part of the stretch: half as bright again is the check, the
# absolute rise only keeps a faint flicker from passing on a black sky.
assert bright > 1.5 * dark and bright - dark > 3, "the burst does not light its sky"
open("best_burst", "w").write(best)

# Label rectangles from the dumped RectTransforms under the canvas's scale, as the layout does.
dumps = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("DUMP {"):
        d = json.loads(line[5:])
        dumps[d["path"]] = {c["type"]: c["fields"] for c in d["components"]}
first = picture("first.png")
canvas = dumps["OverlayCanvas"]["Canvas"]
ref, match = canvas["referenceResolution"], canvas["matchWidthOrHeight"]
scale = (w / ref[0]) ** (1 - match) * (h / ref[1]) ** match


def rect(path):
    """(x0, y0, x1, y1) in screen pixels, origin at the lower left."""
    if "/" not in path:
        return 0.0, 0.0, float(w), float(h)
    px0, py0, px1, py1 = rect(path.rsplit("/", 1)[0])
    t = dumps[path]["RectTransform"]
    lo = [p0 + (p1 - p0) * a for p0, p1, a in zip((px0, py0), (px1, py1), t["anchorMin"])]
    hi = [p0 + (p1 - p0) * a for p0, p1, a in zip((px0, py0), (px1, py1), t["anchorMax"])]
    size = [b - a + d * scale for a, b, d in zip(lo, hi, t["sizeDelta"])]
    pivot = [a + (b - a) * p + o * scale for a, b, p, o in zip(lo, hi, t["pivot"], t["anchoredPosition"])]
    x0, y0 = pivot[0] - size[0] * t["pivot"][0], pivot[1] - size[1] * t["pivot"][1]
    return x0, y0, x0 + size[0], y0 + size[1]


title = "OverlayCanvas/FirstPage/BackGround/Title"
label = dumps[title]["Text"]
colour = [round(c * 255) for c in label["color"][:3]]


def drawn(r):
    """Pixels of the label's colour, which the red gradient and gold glow behind it never reach."""
    x0, y0, x1, y1 = r
    w_, h_, bpp, rows = first
    cols, lines = range(max(0, round(x0)), min(w, round(x1))), range(max(0, round(h - y1)), min(h, round(h - y0)))
    hits = sum(1 for y in lines for x in cols
               if max(abs(rows[y][x * bpp + i] - colour[i]) for i in range(3)) <= 24)
    return hits, len(cols) * len(lines)


box = rect(title)
# The same size centred in the glow between the slogan and the enter button: nothing drawn.
slogan, enter = rect("OverlayCanvas/FirstPage/BackGround/Slogan"), rect("OverlayCanvas/FirstPage/Enter")
gap = (enter[3] + slogan[1]) / 2
assert slogan[1] - enter[3] >= box[3] - box[1], "no empty stretch between the slogan and the button"
empty = (box[0], gap - (box[3] - box[1]) / 2, box[2], gap + (box[3] - box[1]) / 2)
ink, area = drawn(box)
stray, empty_area = drawn(empty)
print(f"smoke: title {label['text']} at ({box[0]:.0f}, {box[1]:.0f})-({box[2]:.0f}, {box[3]:.0f}) "
      f"scale {scale:.4f}: {ink} of {area} pixels in colour {colour}; "
      f"empty ({empty[0]:.0f}, {empty[1]:.0f})-({empty[2]:.0f}, {empty[3]:.0f}): {stray} of {empty_area}")
assert ink >= 1000 and ink >= area // 50, "the title drew too few pixels"
assert stray == 0, "the empty stretch has pixels of the title's colour"
EOF
shots=/tmp/smoke_shots
mkdir -p "$shots"
cp first.png menu.png before.png "$shots/"
cp "$(cat best_burst)" "$shots/burst.png"
echo "smoke: the authored scene's pictures are in $shots"

# 3. A scene of our own at a given size: a red box before a camera under the night sky.
cat > box.json <<'EOF'
{
  "assets": {
    "meshes": { "cube": { "shape": "box", "size": [2, 2, 2] } },
    "materials": { "red": { "kind": 1, "color": [1, 0, 0, 1] } }
  },
  "objects": [
    { "name": "Sky", "components": [{ "type": "Sky" }] },
    { "name": "Cam", "tag": "MainCamera", "position": [0, 0, -6],
      "components": [{ "type": "Camera", "fieldOfView": 60 }] },
    { "name": "Box", "components": [{ "type": "MeshRenderer", "mesh": "cube", "materials": ["red"] }] }
  ]
}
EOF
printf 'at 0.1 screenshot box.png\nat 0.2 quit\n' >box.script
run --scene box.json --screen 360x640 --script box.script >log 2>&1 || fail "box run exited with $?"
check_png box.png 360 640 scene || fail box.png

# 4. Desktop fullscreen covers the virtual screen; a frame limit ends the run.
printf 'at 0 screenshot full.png\n' >full.script
run --fullscreen --script full.script --frames 3 --host none >log 2>&1 || fail "fullscreen exited with $?"
check_png full.png 1280 1024 || fail full.png

# 5. No display, no OpenGL 3.3: exit code 3 and one clear line.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$binary" --frames 1 >log 2>&1
code=$?
grep -q "^fireworks: no display: .*; run with --headless$" log || fail "no display: message"
[ "$code" -eq 3 ] || fail "no display: exit code $code"
MESA_GL_VERSION_OVERRIDE=3.0 run --frames 1 >log 2>&1
code=$?
set -e
grep -q "^fireworks: OpenGL 3.3 is not available: " log || fail "old OpenGL: message"
[ "$code" -eq 3 ] || fail "old OpenGL: exit code $code"

echo "smoke: the desktop window works"
