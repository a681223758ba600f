#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone, performance) over the project's own .cpp files, or over the
# ones changed since a git revision; any finding fails.
#   tools/check_tidy.sh BUILD_DIR [--since REV] [-jN]
# BUILD_DIR is a configured build (it needs compile_commands.json). With --since, only .cpp
# files changed since REV are checked (headers are checked through the files that include them).
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
build=$(realpath "$1")
shift
since=""
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --since) since=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    *) echo "check_tidy: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -f "$build/compile_commands.json" ] || { echo "check_tidy: no $build/compile_commands.json; configure first" >&2; exit 2; }
command -v clang-tidy >/dev/null || { echo "check_tidy: clang-tidy is missing; run tools/setup.sh" >&2; exit 2; }
cd "$root"

dirs=(app bridge effects game input platform bench)
if [ -n "$since" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$since" -- "${dirs[@]/%//*.cpp}" | sort -u)
else
  mapfile -t files < <(git ls-files -- "${dirs[@]/%//*.cpp}")
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "check_tidy: no files to check"
  exit 0
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 4 clang-tidy -p "$build" --quiet \
    >"$out" 2>/dev/null || true
if grep -qE '(warning|error): ' "$out"; then
  grep -E '(warning|error): ' "$out" | sort -u
  echo "check_tidy: $(grep -cE '(warning|error): ' "$out") findings in ${#files[@]} files"
  exit 1
fi
echo "check_tidy: ${#files[@]} files clean"
