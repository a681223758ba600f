#!/usr/bin/env bash
# Fuzzes the loaders with libFuzzer (clang, ASan, UBSan):
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     SECONDS per target (default 60); targets:
#                                           scene_loader script_parser settings_reader host_router
#
# Builds the fuzz preset into build/fuzz (FUZZ_PRESET=asan: the targets of the asan tree, which
# has the same compiler and flags; CI fuzzes there instead of compiling the tree once more), runs
# each target for SECONDS on a scratch copy of its committed seeds (FUZZ_CORPUS/TARGET, default
# build/PRESET/corpus/TARGET, grows across runs; tests/fuzz/corpus stays small), FUZZ_JOBS
# targets at a time (default 1), and prints inputs and time per target. A crash, leak or timeout
# input is copied to tests/fuzz/regressions/TARGET/, where the ordinary test suite replays it:
# commit it with the fix. Exit status: 0 when every target came through clean.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(scene_loader script_parser settings_reader host_router)
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
preset=${FUZZ_PRESET:-fuzz}
case "$preset" in
  fuzz | asan) ;;
  *) echo "fuzz: FUZZ_PRESET must be fuzz or asan, not $preset" >&2; exit 2 ;;
esac
build=build/$preset

cmake --preset "$preset" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

# Each target runs on one core; FUZZ_JOBS of them run side by side (default one).
run_jobs=${FUZZ_JOBS:-1}
run() {
  local t=$1 work artifacts log rc=0
  work=${FUZZ_CORPUS:-$build/corpus}/$t
  artifacts=$build/artifacts/$t
  log=$build/$t.log
  mkdir -p "$work" "$artifacts"
  cp -n tests/fuzz/corpus/"$t"/* "$work"/ 2>/dev/null || true
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    "$build"/tests/fuzz/fuzz_"$t" "$work" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -max_len=32768 -print_final_stats=1 -artifact_prefix="$artifacts"/ \
    >"$log" 2>&1 || rc=$?
  echo "$rc" >"$build/$t.rc"
}

# One libFuzzer exit status per target, then its line.
report() {
  local t=$1 log=$build/$t.log rc runs took line
  rc=$(cat "$build/$t.rc" 2>/dev/null || echo 1)  # no status: the run itself failed
  [ -f "$log" ] || : >"$log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  line="$t: ${runs:-?} inputs in ${took:-$seconds} s"
  if [ -n "${runs:-}" ] && [ "${took:-0}" -gt 0 ]; then line+=" ($((runs / took))/s)"; fi
  if [ "$rc" -ne 0 ]; then
    status=1
    line+=" -- FOUND A PROBLEM (exit $rc), see $log"
    mkdir -p tests/fuzz/regressions/"$t"
    for a in "$build/artifacts/$t"/*; do
      [ -e "$a" ] || continue
      cp "$a" tests/fuzz/regressions/"$t"/
      line+="; kept tests/fuzz/regressions/$t/$(basename "$a")"
    done
    grep -m3 -E "ERROR: |SUMMARY: |runtime error" "$log" || true
  fi
  echo "fuzz: $line"
  summary+=("$line")
}

status=0
summary=()
for ((i = 0; i < ${#targets[@]}; i += run_jobs)); do
  batch=("${targets[@]:i:run_jobs}")
  for t in "${batch[@]}"; do
    rm -f "$build/$t.rc" "$build/$t.log"
    run "$t" &
  done
  wait
  for t in "${batch[@]}"; do report "$t"; done
done

echo "fuzz: summary"
printf '  %s\n' "${summary[@]}"
exit "$status"
