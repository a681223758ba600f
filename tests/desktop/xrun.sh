#!/usr/bin/env bash
# Runs a command under a virtual X display of its own (1280x1024, 24 bits), killed after
# SECONDS, and exits with the command's code (124 when it ran out of time):
#   tests/desktop/xrun.sh SECONDS COMMAND [ARGS...]
# It starts Xvfb itself instead of through xvfb-run: on a busy machine xvfb-run's clean-up now
# and then fails after the command has passed ("problem while cleaning up temporary
# directory"), and it then exits with 5 in the command's place. Xvfb picks a free display
# number itself (-displayfd), so parallel runs never meet.
set -u
seconds=$1
shift
dir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
for _ in $(seq 400); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "xrun: Xvfb did not start"
  sed 's/^/  | /' "$dir/xvfb.log"
  kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$(head -n 1 "$dir/display")" timeout "$seconds" "$@"
code=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$code"
