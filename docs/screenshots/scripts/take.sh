#!/bin/bash
# Retakes the README screenshots: runs each script in the windowed game under Xvfb, then
# shrinks the frames to 270x480 and rebuilds the contact sheet. Needs a release build,
# xvfb-run and ImageMagick (apt-get install -y xvfb imagemagick).
# "take.sh sheet" takes the night and day contact sheets of every firework instead (sheet.sh).
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
if [ "$1" = sheet ]; then exec "$root/docs/screenshots/scripts/sheet.sh"; fi
out=$root/docs/screenshots
mkdir -p "$root/build/screenshots"
cd "$root/build"
names="first_page menu rocket battery bengal confetti candle smoke dynamite firecracker spinner day night"
for n in ${@:-$names}; do
  data=$(mktemp -d)
  # A script that plays a saved show finds it as the first show of its data directory.
  if [ -f "$out/scripts/$n.show.json" ]; then
    mkdir -p "$data/shows" && cp "$out/scripts/$n.show.json" "$data/shows/show_1.json"
  fi
  # NAME.args: more options for the run, one line.
  args=""
  [ -f "$out/scripts/$n.args" ] && args=$(cat "$out/scripts/$n.args")
  # shellcheck disable=SC2086
  ALSOFT_DRIVERS=null xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/release/fireworks" \
    --scene "$root/assets/scenes/main.json" --script "$out/scripts/$n.script" --data-dir "$data" \
    $args >/dev/null
  rm -rf "$data"
  /usr/bin/convert "screenshots/$n.png" -resize 270x480 -strip -define png:compression-level=9 "$out/$n.png"
  echo "$n.png"
done
cd "$out"
/usr/bin/montage $(for n in $names; do echo "$n.png"; done) -tile 4x -geometry 270x480+4+4 \
  -background '#202020' -strip contact_sheet.png
echo contact_sheet.png
