#!/usr/bin/env bash
# Checks the includes against the layers (README, "Layout"):
#   game/ input/ effects/ bridge/   no SDL, OpenGL/epoxy, OpenAL, libpng, libav*, FreeType or Bullet
#                                   header, nothing of platform/desktop/ or app/;
#   platform/                       nothing of game/ input/ effects/ bridge/ app/;
#   platform/ outside desktop/      no SDL, OpenGL/epoxy, OpenAL, libpng or libav* header, nothing of
#                                   platform/desktop/, FreeType and Bullet in .cpp files only;
#   platform/core/ platform/host/   nothing of the services (platform/<service>/).
# Prints one line per wrong include and exits 1 if there is one.
#   tools/check_layers.sh [ROOT]    (default: this checkout)
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# What an include names, as extended regular expressions.
backend='^(SDL2?/|SDL[_.]|GL/|GLES[0-9]*/|epoxy/|AL/|png\.h$|pngconf\.h$|libav[a-z]*/|libsw[a-z]*/)'
engine_private='^(ft2build\.h$|freetype2?/|FT_[A-Z0-9_]+$|bt[A-Za-z0-9_]*\.h$|Bullet[A-Za-z]*/|LinearMath/)'
game_code='^(game|input|effects|bridge|app)/'
services='^platform/(ui|physics|audio|particles|render|input|headless)/'

failed=0
wrong() {
  echo "$1:$2: includes $3: $4"
  failed=1
}

dirs=()
for d in game input effects bridge platform; do [ -d "$d" ] && dirs+=("$d"); done
# file:line:header for every #include of every source file, in one pass.
includes=$(find "${dirs[@]}" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.inl' \) \
             -print0 | sort -z | xargs -0 -r awk '
  match($0, /^[ \t]*#[ \t]*include[ \t]*[<"]?[^>" \t]+/) {
    h = substr($0, RSTART, RLENGTH); sub(/^[ \t]*#[ \t]*include[ \t]*[<"]?/, "", h)
    print FILENAME ":" FNR ":" h
  }')

while IFS=: read -r file line header; do
  [ -n "$file" ] || continue
  case "$file" in
    game/* | input/* | effects/* | bridge/*)
      [[ "$header" =~ $backend ]] && wrong "$file" "$line" "$header" "game code never sees the back end"
      [[ "$header" =~ $engine_private ]] && wrong "$file" "$line" "$header" "FreeType and Bullet stay inside the engine"
      [[ "$header" =~ ^platform/desktop/ ]] && wrong "$file" "$line" "$header" "game code never sees the back end"
      [[ "$header" =~ ^app/ ]] && wrong "$file" "$line" "$header" "the game does not know its front ends"
      ;;
    platform/*)
      [[ "$header" =~ $game_code ]] && wrong "$file" "$line" "$header" "the engine knows no game"
      case "$file" in
        platform/desktop/*) ;;
        *)
          [[ "$header" =~ $backend ]] &&
            wrong "$file" "$line" "$header" "only platform/desktop/ sees SDL, OpenGL, OpenAL and libpng"
          [[ "$header" =~ ^platform/desktop/ ]] &&
            wrong "$file" "$line" "$header" "services declare devices; the back end implements them"
          [[ "$file" == *.h && "$header" =~ $engine_private ]] &&
            wrong "$file" "$line" "$header" "a public engine header would hand FreeType or Bullet to its users"
          ;;
      esac
      case "$file" in
        platform/core/* | platform/host/*)
          [[ "$header" =~ $services ]] && wrong "$file" "$line" "$header" "core is the ground floor"
          ;;
      esac
      ;;
  esac
done <<<"$includes"

if [ "$failed" -ne 0 ]; then
  echo "check_layers: wrong includes (the layers are in README, \"Layout\")"
  exit 1
fi
echo "check_layers: the includes keep to the layers"
