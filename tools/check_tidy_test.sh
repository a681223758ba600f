#!/usr/bin/env bash
# tools/check_tidy.sh --cache remembers clean files and still catches a fault planted in a
# changed file or in a header it includes, on a small project built with this tree's
# .clang-tidy; the clean state comes back from the cache once the fault is gone.
#   tools/check_tidy_test.sh
set -euo pipefail
here=$(realpath "$(dirname "$0")")
root=$(realpath "$here/..")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p tools app cache
cp "$here/check_tidy.sh" tools/
cp "$root/.clang-tidy" .
cat >CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(tidy_probe CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(probe app/a.cpp)
target_include_directories(probe PRIVATE ${CMAKE_SOURCE_DIR})
EOF
clean_h='#pragma once
#include <string>
inline std::size_t Length(const std::string& s) { return s.size(); }'
# A copy of a string only read: performance-unnecessary-value-param.
faulty_h='#pragma once
#include <string>
inline std::size_t Length(std::string s) { return s.size(); }'
clean_cpp='#include "app/a.h"
std::size_t Twice(const std::string& s) { return 2 * Length(s); }'
faulty_cpp='#include "app/a.h"
std::size_t Twice(std::string s) { return 2 * Length(s); }'
with_b_cpp='#include "app/a.h"
#include "app/b.h"
std::size_t Twice(const std::string& s) { return 2 * Length(s); }'
printf '%s\n' "$clean_h" >app/a.h
printf '%s\n' "${faulty_h/Length/LengthToo}" >app/b.h
printf '%s\n' "$clean_cpp" >app/a.cpp
git init -q . && git add -A
cmake -S . -B build -G Ninja >/dev/null

failed=0
# step | a.h | a.cpp | expected: clean (checked), remembered (not checked again), or the finding
cases=$(cat <<'EOF_CASES'
first run|clean_h|clean_cpp|clean
nothing changed|clean_h|clean_cpp|remembered
fault in the header|faulty_h|clean_cpp|app/a.h
header clean again|clean_h|clean_cpp|remembered
fault in the file|clean_h|faulty_cpp|app/a.cpp
a new faulty header included|clean_h|with_b_cpp|app/b.h
the include dropped|clean_h|clean_cpp|remembered
EOF_CASES
)
while IFS='|' read -r step h cpp want; do
  printf '%s\n' "${!h}" >app/a.h
  printf '%s\n' "${!cpp}" >app/a.cpp
  cmake --build build >/dev/null
  rc=0
  out=$(tools/check_tidy.sh build --cache cache -j1 2>&1) || rc=$?
  ok=0
  case "$want" in
    clean) [[ $rc -eq 0 && $out == *"1 files clean (0 more remembered"* ]] && ok=1 ;;
    remembered) [[ $rc -eq 0 && $out == *"all remembered"* ]] && ok=1 ;;
    *) [[ $rc -ne 0 && $out == *"$want:"*"performance-unnecessary-value-param"* ]] && ok=1 ;;
  esac
  if [ "$ok" -eq 0 ]; then
    echo "check_tidy --cache, $step: wanted $want, got exit $rc:"
    sed 's/^/  | /' <<<"$out"
    failed=1
  fi
done <<<"$cases"

# A unity build's batch is checked as one, and a finding in its second file still names that file.
printf '%s\n' "$clean_h" >app/a.h
printf '%s\n' "$clean_cpp" >app/a.cpp
sed -i 's|add_library(probe app/a.cpp)|add_library(probe app/a.cpp app/c.cpp)|' CMakeLists.txt
for c in faulty clean; do
  if [ "$c" = faulty ]; then
    printf '%s\n' '#include "app/a.h"' 'std::size_t Thrice(std::string s) { return 3 * Length(s); }' >app/c.cpp
  else
    printf '%s\n' '#include "app/a.h"' 'std::size_t Thrice(const std::string& s) { return 3 * Length(s); }' >app/c.cpp
  fi
  git add -A
  cmake -S . -B unity -G Ninja -DCMAKE_UNITY_BUILD=ON >/dev/null && cmake --build unity >/dev/null
  rc=0
  out=$(tools/check_tidy.sh unity -j1 2>&1) || rc=$?
  if { [ "$c" = faulty ] && ! [[ $rc -ne 0 && $out == *"app/c.cpp:"*"performance-unnecessary-value-param"* ]]; } ||
     { [ "$c" = clean ] && ! [[ $rc -eq 0 && $out == *"check_tidy: 1 files clean"* ]]; }; then
    echo "check_tidy, unity batch with a $c second file: got exit $rc:"
    sed 's/^/  | /' <<<"$out"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "check_tidy --cache: remembers clean files, catches changed ones; a unity batch is checked whole"
exit "$failed"
