# Sourced by the window tests (tests/desktop/*_test.sh, tests/app/replay_test.sh):
#   source "$(dirname "$0")/../desktop/window_test_lib.sh" NAME
# Checks that the virtual display's tools are there, moves into a scratch folder `$work` that
# goes away at exit, sets the environment every window run needs, and offers `xrun SECONDS
# ARGS…`: ARGS run under a virtual X display, killed after SECONDS. The PNG reader the checks
# import (no imaging library on the CI image) is copied in: `from pngread import load`.
test_name=${1:?window_test_lib.sh: give the test name}
lib_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")")
for tool in Xvfb; do
  command -v "$tool" >/dev/null || { echo "$test_name: $tool is missing; run tools/setup.sh"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$lib_dir/pngread.py" .
# OpenAL's null back end: the sound device opens without a sound card.
export ALSOFT_DRIVERS=null
# In sanitizer builds, D-Bus and the Mesa driver (loaded by SDL) keep allocations to the end;
# our own code's leaks are the unit tests' business.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

xrun() {
  "$lib_dir/xrun.sh" "$@"
}
