#!/usr/bin/env bash
# `cmake --install` puts the binary and the assets under a prefix, and the installed binary runs
# the default scene headless from its own assets, wherever it is started and with the build
# tree's assets out of its reach.
#   tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
bin="$work/prefix/bin/fireworks"
[ -x "$bin" ] || { echo "install: no bin/fireworks"; cat "$work/install.log"; exit 1; }
[ -f "$work/prefix/share/fireworks-sandbox/assets/scenes/main.json" ] || { echo "install: no assets"; exit 1; }
[ -f "$work/prefix/share/doc/FireworksSandbox/LICENSE" ] || { echo "install: no LICENSE"; exit 1; }
mkdir "$work/elsewhere"
cd "$work/elsewhere"
printf 'at 0.5 dump OverlayCanvas/FirstPage\nat 1 quit\n' >first.script
out=$(env -u FW_ASSETS "$bin" --headless --script first.script --data-dir "$work/data" 2>&1) || {
  echo "install: the installed binary failed on the default scene:"
  echo "$out"
  exit 1
}
grep -q '^DUMP {.*"path":"OverlayCanvas/FirstPage"' <<<"$out" || {
  echo "install: the default scene has no first page:"
  echo "$out"
  exit 1
}
# FW_ASSETS still wins: an empty folder has no scene.
if FW_ASSETS="$work/elsewhere" "$bin" --headless --frames 1 --data-dir "$work/data" >/dev/null 2>&1; then
  echo "install: FW_ASSETS was ignored"
  exit 1
fi
# It reads the installed scene, not the source tree's: a broken installed scene stops it.
echo '{ broken' >"$work/prefix/share/fireworks-sandbox/assets/scenes/main.json"
if env -u FW_ASSETS "$bin" --headless --frames 1 --data-dir "$work/data" >"$work/broken.log" 2>&1; then
  echo "install: the binary did not read its installed scene"
  exit 1
fi
grep -qF "$work/prefix/share/fireworks-sandbox/assets/scenes/main.json" "$work/broken.log" || {
  echo "install: the error does not name the installed scene:"
  cat "$work/broken.log"
  exit 1
}
echo "install: the installed binary runs the default scene ($(wc -l <<<"$out") lines)"
