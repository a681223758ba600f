#!/usr/bin/env bash
# Every tracked C++ file is as clang-format (.clang-format) would write it.
#   tools/check_format.sh        fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check_format: clang-format is missing; run tools/setup.sh" >&2; exit 2; }
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${files[@]}"; then
  echo "check_format: the files above differ from .clang-format; run clang-format -i on them"
  exit 1
fi
echo "check_format: ${#files[@]} files formatted"
