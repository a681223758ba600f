#!/bin/bash
# Takes the contact sheets: night_sheet.png (all 30 fireworks by night) and day_sheet.png (ten
# by day), each firework in its default view at its best moment (sheet.py finds it, or takes a
# shot every half second for this script to choose from), labelled with its id and name. Plays
# JOBS windows at once (default 4) under Xvfb. Needs a release build, xvfb-run and ImageMagick.
# Run by take.sh ("take.sh sheet") or on its own. ONLY="1 9" takes just those ids, into
# build/screenshots/sheet/ instead of docs/screenshots/ (a quick look at a change); PICK=1 only
# chooses again from the shots of the last run there.
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=$root/docs/screenshots
work=$root/build/screenshots/sheet
jobs=${JOBS:-4}
[ -n "$ONLY" ] && out=$work
[ -n "$PICK" ] && [ ! -f "$work/list.txt" ] && { echo "PICK=1: no shots in $work" >&2; exit 1; }
start=$(date +%s)
if [ -z "$PICK" ]; then
  rm -rf "$work" && mkdir -p "$work"
  /usr/bin/python3 "$root/docs/screenshots/scripts/sheet.py" "$root" "$work" > "$work/list.txt"
  play() {  # tag id
    local data
    data=$(mktemp -d)
    cp "$work/settings.dat" "$data/"
    ALSOFT_DRIVERS=null xvfb-run -a -s "-screen 0 1280x1024x24" "$root/build/release/fireworks" \
      --scene "$root/assets/scenes/main.json" --script "$work/$1_$(printf %02d "$2").script" \
      --dt 0.015625 --screen 540x960 --data-dir "$data" > "$work/$1_$2.log" 2>&1 || true
    rm -rf "$data"
  }
  export -f play
  export root work
  cut -d' ' -f1,2 "$work/list.txt" | xargs -P "$jobs" -L 1 bash -c 'play "$0" "$1"'
fi
# How good a shot is: the most bright sparks in the middle of the picture (away from the
# buttons), then the brightest. Brightness is the strongest channel, so a red or blue star counts
# as much as a white one. By night a white blown-out patch counts against a shot: it is a burst's
# flash or shells piled on one another, not stars (by day every burst is pale).
score() {  # file tag
  /usr/bin/convert "$1" -crop 250x760+145+0 +repage \
    \( -clone 0 -colorspace HSB -channel B -separate +channel \) \
    \( -clone 1 -threshold 70% \) \( -clone 0 -separate -evaluate-sequence min -threshold 90% \) \
    -delete 0 -format "%[fx:mean]\n" info: | paste -sd' ' |
    awk -v w="$([ "$2" = night ] && echo 12 || echo 0)" '{print $2 * 4 + $1 - w * $3}'
}
# The best of each firework's shots; a tie goes to the later shot (a fuller plume of smoke).
for tag in night day; do
  cells=()
  while read -r t id name; do
    [ "$t" = "$tag" ] || continue
    n=$(printf %02d "$id")
    best="" bestv=-1000
    for f in "$work/${tag}_${n}_"*.png; do
      [ -f "$f" ] || continue
      v=$(score "$f" "$tag")
      if awk "BEGIN{exit !($v >= $bestv)}"; then best=$f bestv=$v; fi
    done
    [ -n "$best" ] || { echo "no shot for $tag $id $name" >&2; continue; }
    /usr/bin/convert "$best" -resize 180x320 "$work/cell_${tag}_$n.png"
    cells+=(-label "$id $name" "$work/cell_${tag}_$n.png")
  done < "$work/list.txt"
  [ ${#cells[@]} -gt 0 ] || continue
  cols=6
  [ "$tag" = day ] && cols=5
  /usr/bin/montage "${cells[@]}" -tile ${cols}x -geometry 180x320+3+3 -pointsize 11 \
    -fill '#dddddd' -background '#202020' -strip "$out/${tag}_sheet.png"
  echo "$out/${tag}_sheet.png"
done
# The README's strip: the pick of both sheets, in this order (tag:id).
strip=()
for b in ${BEST:-night:1 night:13 night:24 night:12 night:30 night:3 night:16 day:6 day:7}; do
  tag=${b%%:*} id=${b#*:}
  f="$work/cell_${tag}_$(printf %02d "$id").png"
  [ -f "$f" ] || continue
  name=$(awk -v t="$tag" -v i="$id" '$1 == t && $2 == i {print $3}' "$work/list.txt")
  label="$id $name"
  [ "$tag" = night ] || label="$label, by day"
  strip+=(-label "$label" "$f")
done
if [ ${#strip[@]} -gt 0 ]; then
  /usr/bin/montage "${strip[@]}" -tile "$(( ${#strip[@]} / 3 ))x1" -geometry 180x320+3+3 \
    -pointsize 11 -fill '#dddddd' -background '#202020' -strip "$out/best.png"
  echo "$out/best.png"
fi
echo "$(( $(date +%s) - start )) s for $(wc -l < "$work/list.txt") windows, JOBS=$jobs"
