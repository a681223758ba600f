#!/usr/bin/env bash
# The game window under a virtual X display: it opens an OpenGL 3.3 window, plays a script,
# saves screenshots that hold a picture, and quits; without a display or without OpenGL 3.3 it
# stops with exit code 3 and says why.
#   tests/desktop/smoke_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
demo_scene=$(realpath "$(dirname "$0")/../../assets/scenes/demo.json")
for tool in xvfb-run xauth; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing; run tools/setup.sh"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# OpenAL's null back end: the sound device opens without a sound card.
export ALSOFT_DRIVERS=null
# In sanitizer builds, D-Bus and the Mesa driver (loaded by SDL) keep allocations to the end;
# our own code's leaks are the unit tests' business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

run() {
  timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$binary" --data-dir "$work/data" "$@"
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
import struct, sys, zlib

path, want_w, want_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
check = sys.argv[4] if len(sys.argv) > 4 else ""
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
assert (w, h) == (want_w, want_h), f"size {w}x{h}, expected {want_w}x{want_h}"
assert depth == 8 and colour in (2, 6), f"depth {depth} colour type {colour}"
bpp = 4 if colour == 6 else 3
raw, stride = zlib.decompress(idat), w * bpp
rows, prev = [], bytearray(stride)
for y in range(h):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line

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

# 2. A scene of our own at a given size: a red box before a camera under the night sky.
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

# 3. Desktop fullscreen covers the virtual screen; a frame limit ends the run.
printf 'at 0 screenshot full.png\n' >full.script
run --fullscreen --script full.script --frames 3 --host none >log 2>&1 || fail "fullscreen exited with $?"
check_png full.png 1280 1024 || fail full.png

# 4. No display, no OpenGL 3.3: exit code 3 and one clear line.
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
