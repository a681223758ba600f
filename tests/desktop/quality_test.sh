#!/usr/bin/env bash
# The picture's quality in the window under a virtual display, small (270x480) to keep it quick:
#   - the 8-bit fallback (FW_NO_FLOAT_TARGETS=1, its cheaper bloom) on OpenGL 3.3 and on ES 3.0
#     draws the night burst close to the float path;
#   - --quality low and the F4 key: every level draws the burst, the key goes low, medium,
#     high, auto (llvmpipe: low) with one "desktop: quality" line each, and low really draws
#     the scene smaller.
# The pictures are left in $FW_QUALITY_SHOTS when that is set.
#   tests/desktop/quality_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/window_test_lib.sh" quality

fail() {
  echo "quality: $*"
  for f in log_*; do [ -f "$f" ] && tail -20 "$f" | sed "s/^/  $f | /"; done
  exit 1
}

# The rocket of cell 1, lit, seen from afar as it bursts (as in the smoke and gles tests); the
# key presses come after the first shot, one frame apart.
cat >burst.script <<'SCRIPT'
at 1 click OverlayCanvas/FirstPage/Enter
at 5.5 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell
at 7 click Rocket_RedPeony
at 8 click GameCanvas/GamePanel/CamView
at 13.75 screenshot burst.png
at 13.8 quit
SCRIPT
sed '/quit/d' burst.script >keys.script
cat >>keys.script <<'SCRIPT'
at 13.76 key F4 down
at 13.77 key F4 up
at 13.78 screenshot burst_medium.png
at 13.79 key F4 down
at 13.80 key F4 up
at 13.81 screenshot burst_high.png
at 13.82 key F4 down
at 13.83 key F4 up
at 13.84 screenshot burst_auto.png
at 13.9 quit
SCRIPT

# run NAME SCRIPT [ENV=VALUE...] -- [OPTION...]: one window run in its own folder.
run() {
  local name=$1 script=$2
  shift 2
  local env=()
  while [ "$1" != "--" ]; do env+=("$1"); shift; done
  shift
  mkdir "$name"
  (cd "$name" && for e in "${env[@]}"; do export "${e?}"; done &&
    xrun 300 "$binary" --screen 270x480 --data-dir data --script "../$script" "$@" \
      >"../log_$name" 2>&1) ||
    fail "$name exited with $?"
}

run float burst.script -- --quality high
run rgba8_gl burst.script FW_NO_FLOAT_TARGETS=1 -- --quality high
run rgba8_gles burst.script FW_NO_FLOAT_TARGETS=1 -- --quality high --gles
run keys keys.script -- --quality low

grep -q "^desktop: quality high (fixed)$" log_float || fail "no quality line for --quality high"
if grep -q "8-bit targets" log_float; then fail "the float run drew into 8-bit targets"; fi
for r in rgba8_gl rgba8_gles; do
  grep -q "^desktop: the scene draws into 8-bit targets" "log_$r" || fail "$r has float targets"
done
grep -q "^desktop: .*OpenGL OpenGL ES 3" log_rgba8_gles || fail "the --gles run has no ES context"
got=$(grep "^desktop: quality" log_keys)
want='desktop: quality low (fixed)
desktop: quality medium (fixed)
desktop: quality high (fixed)
desktop: quality low (auto: renderer "llvmpipe'
[[ "$got" == "$want"* ]] || fail "the F4 key gave: $got"

/usr/bin/python3 - <<'PY' || fail "the pictures are not what they should be"
from pngread import load

# Where the burst is in a 270x480 shot; the rest is sky, ground and UI.
BURST = (70, 100, 190, 200)


def pixels(name):
    w, h, bpp, rows = load(name)
    return w, h, [[tuple(rows[y][x * bpp:x * bpp + 3]) for x in range(w)] for y in range(h)]


def compare(a_name, b_name, box=None):
    wa, ha, a = pixels(a_name)
    wb, hb, b = pixels(b_name)
    assert (wa, ha) == (wb, hb), f"{b_name}: size {wb}x{hb}, not {wa}x{ha}"
    x0, y0, x1, y1 = box or (0, 0, wa, ha)
    total = far = 0
    colours = set()
    for y in range(y0, y1):
        for x in range(x0, x1):
            d = max(abs(a[y][x][i] - b[y][x][i]) for i in range(3))
            total += d
            far += d > 48
            if x % 4 == 0 and y % 4 == 0:
                colours.add(b[y][x])
    n = (x1 - x0) * (y1 - y0)
    mean, share = total / n, far / n
    where = "burst" if box else "whole"
    print(f"quality: {b_name} against {a_name}, {where}: mean difference {mean:.3f}, "
          f"pixels off by more than 48: {share:.4%}")
    assert len(colours) >= 16, f"{b_name} is blank"
    return mean, share


ref = "float/burst.png"
for shot in ("rgba8_gl/burst.png", "rgba8_gles/burst.png"):
    # Measured: whole 0.6, burst 1.9; the plain 8-bit bloom (no refit) is at 3.1 in the burst,
    # no bloom at all far beyond.
    mean, share = compare(ref, shot)
    assert mean < 1.5 and share < 0.01, shot
    mean, share = compare(ref, shot, BURST)
    assert mean < 2.8 and share < 0.02, shot
# Each level draws the burst; the later shots are a frame or three on, so only roughly alike.
for shot in ("keys/burst.png", "keys/burst_medium.png", "keys/burst_high.png",
             "keys/burst_auto.png"):
    mean, share = compare(ref, shot)
    assert mean < 3.0 and share < 0.02, shot
# The same frame at low: drawn at 0.6 of the size, it cannot match the full-size one pixel for
# pixel (an ignored level would give 0).
mean, _ = compare(ref, "keys/burst.png", BURST)
assert mean > 0.5, "low looks like high"
PY
if [ -n "${FW_QUALITY_SHOTS:-}" ]; then
  mkdir -p "$FW_QUALITY_SHOTS"
  for d in float rgba8_gl rgba8_gles keys; do
    for f in "$d"/*.png; do cp "$f" "$FW_QUALITY_SHOTS/${d}_$(basename "$f")"; done
  done
fi
echo "quality: the 8-bit path and every level draw the burst; F4 switches"
