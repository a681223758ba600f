#!/usr/bin/env bash
# tools/check_layers.sh passes on a copy of the tree and fails, naming the file, on each wrong
# include planted in it; a right include in the same place passes.
#   tools/check_layers_test.sh
set -euo pipefail
here=$(realpath "$(dirname "$0")")
root=$(realpath "$here/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for d in game input effects bridge platform app; do
  [ -d "$root/$d" ] && cp -r "$root/$d" "$work/"
done
mkdir -p "$work/tools" && cp "$here/check_layers.sh" "$work/tools/"

"$work/tools/check_layers.sh" "$work" >/dev/null || { echo "the tree itself fails the check"; exit 1; }

# file | include line | wrong (1) or right (0)
cases=$(cat <<'EOF_CASES'
game/planted.cpp|#include <SDL.h>|1
input/planted.h|#include <SDL2/SDL_events.h>|1
effects/planted.cpp|#include <epoxy/gl.h>|1
bridge/planted.cpp|#include <GL/gl.h>|1
game/planted.cpp|#include <AL/al.h>|1
game/planted.cpp|  #  include <ft2build.h>|1
game/planted.cpp|#include FT_FREETYPE_H|1
effects/planted.h|#include <btBulletDynamicsCommon.h>|1
game/planted.cpp|#include <BulletCollision/CollisionShapes/btBoxShape.h>|1
game/planted.cpp|#include "platform/desktop/sdl_window.h"|1
game/planted.cpp|#include "app/session.h"|1
platform/core/planted.cpp|#include "game/components.h"|1
platform/render/planted.h|#include "effects/rocket.h"|1
platform/desktop/planted.cpp|#include "bridge/ad_manager.h"|1
platform/ui/planted.cpp|#include "app/runner.h"|1
platform/audio/planted.cpp|#include <AL/alc.h>|1
platform/render/planted.cpp|#include <SDL.h>|1
platform/planted.cpp|#include <epoxy/gl.h>|1
platform/input/planted.cpp|#include "platform/desktop/sdl_input.h"|1
platform/physics/planted.h|#include <btBulletCollisionCommon.h>|1
platform/core/planted.cpp|#include "platform/render/render.h"|1
platform/host/planted.h|#include "platform/ui/ui.h"|1
game/planted.cpp|#include "platform/physics/physics.h"|0
game/planted.cpp|#include <glm/glm.hpp>|0
platform/physics/planted.cpp|#include <btBulletCollisionCommon.h>|0
platform/render/planted.cpp|#include FT_FREETYPE_H|0
platform/desktop/planted.cpp|#include <SDL.h>|0
platform/render/planted.cpp|#include "platform/core/world.h"|0
app/planted.cpp|#include <SDL.h>|0
app/planted.cpp|#include "platform/desktop/sdl_window.h"|0
EOF_CASES
)

failures=0
while IFS='|' read -r file include wrong; do
  path="$work/$file"
  printf '%s\n' "$include" >"$path"
  set +e
  out=$("$work/tools/check_layers.sh" "$work" 2>&1)
  code=$?
  set -e
  rm -f "$path"
  if [ "$wrong" = 1 ]; then
    if [ "$code" -ne 1 ] || ! grep -qF "$file:1: includes" <<<"$out"; then
      echo "FAIL: '$include' in $file passed (exit $code): $out"
      failures=$((failures + 1))
    fi
  elif [ "$code" -ne 0 ]; then
    echo "FAIL: '$include' in $file was refused: $out"
    failures=$((failures + 1))
  fi
done <<<"$cases"

[ "$failures" -eq 0 ] || exit 1
echo "check_layers_test: $(wc -l <<<"$cases") planted includes judged right"
