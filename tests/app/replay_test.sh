#!/usr/bin/env bash
# One session, two front ends: each scenario script replayed headless and in the game window
# (a virtual X display, Mesa's software OpenGL) gives the same log: every DUMP line, host call
# and game line; only the window's own "desktop:" and "audio:" lines are its own.
#   tests/app/replay_test.sh build/debug/fireworks
set -euo pipefail
binary=$(realpath "$1")
root=$(realpath "$(dirname "$0")/../..")
source "$(dirname "$0")/../desktop/window_test_lib.sh" replay

# The main scene: the first page, its video, the menu, a mouse drag over the grid.
cat > main.script <<'SCRIPT'
at 0.2 dump OverlayCanvas/FirstPage
at 0.5 click OverlayCanvas/FirstPage/Enter
at 1 host ADManager Video_CallBack
at 1.5 dump OverlayCanvas/FirstPage
at 6.5 mouse 700 700 down
at 6.6 mouse 300 700
at 7 mouse 300 700 up
at 7.5 dump "Main Camera"
at 7.5 dump PyrotechnicsController
at 8 quit
SCRIPT

# scene|script: the scenario pairs of tests/, and the main scene.
pairs=(
  "$root/tests/scenes/bridge_first_page.json|$root/tests/scenarios/bridge_first_page.script"
  "$root/tests/scenes/bridge_first_page.json|$root/tests/scenarios/bridge_publisher.script"
  "$root/tests/scenes/camera_rig.json|$root/tests/scenarios/camera_gestures.script"
  "$root/tests/scenes/camera_mouse.json|$root/tests/scenarios/camera_shift_drag.script"
  "$root/tests/scenes/flow_unlock.json|$root/tests/scenarios/flow_unlock_pulse.script"
  "$root/tests/scenes/screen_play.json|$root/tests/scenarios/screen_play.script"
  "$root/tests/scenes/screen_play.json|$root/tests/scenarios/screen_unlock.script"
  "$root/tests/scenes/trigger_shuttle.json|$root/tests/scenarios/trigger_shuttle.script"
  "$root/tests/scenes/ui_click.json|$root/tests/scenarios/ui_click.script"
  "$root/assets/scenes/main.json|$work/main.script"
)

failed=0
n=0
for pair in "${pairs[@]}"; do
  scene=${pair%%|*}
  script=${pair#*|}
  n=$((n + 1))
  common=(--scene "$scene" --script "$script" --dt 0.015625 --seed 3 --host record
          --screen 540x960)
  "$binary" --headless "${common[@]}" --data-dir "$work/h$n" >"headless$n.log" 2>&1 ||
    { echo "replay: headless $(basename "$script") exited with $?"; failed=1; continue; }
  xrun 300 "$binary" "${common[@]}" \
    --data-dir "$work/w$n" >"window$n.log" 2>&1 ||
    { echo "replay: window $(basename "$script") exited with $?"; sed 's/^/  | /' "window$n.log";
      failed=1; continue; }
  # The window draws each firework's grid picture from its meshes (headless has none): the
  # one field that may differ.
  for m in headless window; do
    grep -Ev '^(desktop|audio): ' "$m$n.log" | sed -E 's/"_sprite":("[^"]*"|null)/"_sprite":-/g' \
      >"$m$n.out" || true
  done
  dumps=$(grep -c '^DUMP {' "headless$n.out" || true)
  if [ ! -s "headless$n.out" ]; then
    echo "replay: $(basename "$script") logged nothing"
    failed=1
  elif ! cmp -s "headless$n.out" "window$n.out"; then
    echo "replay: $(basename "$script") differs between headless (<) and the window (>):"
    diff "headless$n.out" "window$n.out" | cut -c1-300 | head -20
    failed=1
  else
    echo "replay: $(basename "$script"): $(wc -l <"headless$n.out") lines ($dumps dumps) the same" \
      "headless and in the window"
  fi
done
exit "$failed"
