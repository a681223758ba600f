#!/usr/bin/env bash
# The window on OpenGL ES 3.0 (--gles) under a virtual display, against the same run on
# OpenGL 3.3: the authored scene's first page, menu and a night burst come out alike within a
# tolerance, and the ES run really had an ES context. The pictures are left in
# $FW_GLES_SHOTS when that is set (docs/screenshots takes its side-by-side from there).
#   tests/desktop/gles_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/window_test_lib.sh" gles

fail() {
  echo "gles: $*"
  for f in log_gl log_gles; do [ -f "$f" ] && tail -20 "$f" | sed "s/^/  $f | /"; done
  exit 1
}

# The rocket of cell 1, lit, seen from afar as it bursts (as in the smoke test). llvmpipe draws
# every pixel on the CPU: a quarter of the window's pixels is a third of the run's time, and
# the two contexts' passes are the same at any size; the pictures for the docs are full size.
first=OverlayCanvas/FirstPage
size=270x480
[ -n "${FW_GLES_SHOTS:-}" ] && size=540x960
for ctx in gl gles; do
  cat >"$ctx.script" <<SCRIPT
at 0.5 screenshot ${ctx}_first.png
at 1 click $first/Enter
at 5.4 screenshot ${ctx}_menu.png
at 5.5 click MenuCanvas/MenuPanel/PyroList/Content/ItemCell
at 7 click Rocket_RedPeony
at 8 click GameCanvas/GamePanel/CamView
at 13.75 screenshot ${ctx}_burst.png
at 13.8 quit
SCRIPT
  flag=()
  [ "$ctx" = gles ] && flag=(--gles)
  xrun 300 "$binary" "${flag[@]}" --screen "$size" \
    --data-dir "$work/data_$ctx" --script "$ctx.script" >"log_$ctx" 2>&1 ||
    fail "$ctx run exited with $?"
done
grep -q "^desktop: .*OpenGL OpenGL ES 3" log_gles || fail "the --gles run has no ES context"
if grep -q "OpenGL ES" log_gl; then fail "the default run has an ES context"; fi

/usr/bin/python3 - <<'PY' || fail "the two contexts' pictures differ"
from pngread import load


def compare(name):
    a, b = load(f"gl_{name}.png"), load(f"gles_{name}.png")
    assert a[:2] == b[:2], f"{name}: sizes {a[:2]} and {b[:2]}"
    w, h, bpa, ra = a
    _, _, bpb, rb = b
    total, far, colours = 0, 0, set()
    for y in range(h):
        for x in range(w):
            pa, pb = ra[y][x * bpa:x * bpa + 3], rb[y][x * bpb:x * bpb + 3]
            d = max(abs(pa[i] - pb[i]) for i in range(3))
            total += d
            far += d > 48
            if x % 8 == 0 and y % 8 == 0:
                colours.add(bytes(pa))
    mean, share = total / (w * h), far / (w * h)
    print(f"gles: {name}: mean difference {mean:.3f}, pixels off by more than 48: {share:.4%}")
    assert len(colours) >= 32, f"{name} is blank"
    # The two paths round and interpolate a little differently; a wrong pass is far beyond this.
    assert mean < 2.0 and share < 0.01, name


for name in ("first", "menu", "burst"):
    compare(name)
PY
if [ -n "${FW_GLES_SHOTS:-}" ]; then
  mkdir -p "$FW_GLES_SHOTS"
  cp gl_*.png gles_*.png "$FW_GLES_SHOTS/"
fi
echo "gles: OpenGL ES 3.0 draws what OpenGL 3.3 draws"
