#!/usr/bin/env bash
# Random play over the authored scene under ASan and UBSan (the asan preset):
#
#   tools/monkey.sh [GAME_SECONDS] [SEED]     default one hour of game time, a fresh seed
#
# Prints the game time, the live heap at the start, after the first minute and at the end, the
# taps by kind, and every fault line; exits non-zero on a fault line, a sanitizer report or a
# heap that grew past what the scene holds. The generated script is kept in
# build/asan/monkey-SEED.script and replays the run:
#   build/asan/fireworks --headless --host record --seed SEED --screen 540x960 --script FILE
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-3600}
seed=${2:-$(date +%s)}
jobs=${MONKEY_BUILD_JOBS:-$(nproc)}

cmake --preset asan >/dev/null
cmake --build build/asan -j"$jobs" --target fw_monkey fireworks
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  build/asan/tests/robustness/fw_monkey "$seconds" "$seed" build/asan/monkey-"$seed".script
