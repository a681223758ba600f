#!/usr/bin/env bash
# clang-tidy (.clang-tidy: bugprone, performance) over the project's own .cpp files, or over the
# ones changed since a git revision; any finding fails.
#   tools/check_tidy.sh BUILD_DIR [--since REV] [--cache DIR] [-jN]
# BUILD_DIR is a configured build (it needs compile_commands.json). With --since, only .cpp
# files changed since REV are checked (headers are checked through the files that include them).
# With --cache, a file found clean is remembered in DIR under a key of everything its check
# reads: clang-tidy's version, .clang-tidy, the file's compile command, and the contents of the
# file and of every header the build saw it include (BUILD_DIR must be built, so that ninja
# knows those headers). A file whose key is remembered is not checked again; a change to it or
# to any header it includes makes a new key, so the change is checked. Findings are never
# remembered.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
build=$(realpath "$1")
shift
since=""
cache=""
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --since) since=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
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
keys=$(mktemp)
trap 'rm -f "$out" "$keys" "$keys.new"' EXIT
# In a unity build (CMAKE_UNITY_BUILD) the compile database lists batches that each include
# several of our files: a file is checked through its batch, so the system headers, where
# clang-tidy spends most of its time, are parsed and matched once a batch instead of once a
# file. A finding in a batch's file still shows under that file's name (HeaderFilterRegex).
printf '%s\n' "${files[@]}" >"$keys"
mapfile -t files < <(/usr/bin/python3 - "$build" "$keys" <<'BATCHES'
import json, os, re, sys

build, files_file = sys.argv[1:3]
batch_of = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if re.search(r"/Unity/unity_[^/]*\.cxx$", path) and os.path.exists(path):
        for line in open(path):
            m = re.match(r'#include "(.*)"', line)
            if m:
                batch_of[os.path.realpath(m.group(1))] = path
seen = set()
for name in open(files_file).read().split():
    checked = batch_of.get(os.path.realpath(name), name)
    if checked not in seen:
        seen.add(checked)
        print(checked)
BATCHES
)
cached=0
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  cache=$(realpath "$cache")
  # "key file" for each file; a file the build has no header list for gets no key.
  ninja -C "$build" -t deps >"$out"
  printf '%s\n' "${files[@]}" >"$keys"
  /usr/bin/python3 - "$build" "$out" "$keys" "$(clang-tidy --version)" >"$keys.new" <<'EOF'
import hashlib, json, os, shlex, sys

build, deps_file, files_file, version = sys.argv[1:5]
root = os.getcwd()
commands = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    args = entry.get("arguments") or shlex.split(entry["command"])
    if "-o" not in args[:-1]:
        continue
    out = os.path.realpath(os.path.join(entry["directory"], args[args.index("-o") + 1]))
    commands[path] = (" ".join(args), out)
deps, current = {}, None
for line in open(deps_file):
    if not line.startswith(" "):
        current = None
        if ": #deps" in line and line.rstrip().endswith("(VALID)"):
            current = os.path.realpath(os.path.join(build, line.split(": #deps")[0]))
            deps[current] = []
    elif current and line.strip():
        deps[current].append(os.path.realpath(os.path.join(build, line.strip())))
digests = {}
def digest(path):
    # The clone's own path inside a file (a unity batch includes our files by absolute path)
    # is keyed as <root> too.
    if path not in digests:
        with open(path, "rb") as f:
            data = f.read().replace(root.encode(), b"<root>")
        digests[path] = hashlib.sha256(data).hexdigest()
    return digests[path]
config = open(os.path.join(root, ".clang-tidy"), "rb").read()
for name in open(files_file).read().split():
    path = os.path.realpath(name)
    if path not in commands or commands[path][1] not in deps:
        continue
    command, out = commands[path]
    # Paths inside the clone are keyed relative to it, so clones at other paths share the cache.
    command = command.replace(root, "<root>")
    h = hashlib.sha256()
    h.update(version.encode() + b"\0" + config + b"\0" + command.encode() + b"\0")
    try:
        for dep in sorted(set(deps[out]) | {path}):
            shown = os.path.relpath(dep, root) if dep.startswith(root + "/") else dep
            h.update(shown.encode() + b"\0" + digest(dep).encode() + b"\0")
    except OSError:
        continue  # a header gone since the build: check the file
    print(h.hexdigest(), name)
EOF
  mv "$keys.new" "$keys"
  declare -A known=()
  while read -r key file; do
    if [ -e "$cache/$key" ]; then
      known[$file]=1
    fi
  done <"$keys"
  todo=()
  for f in "${files[@]}"; do
    [ -n "${known[$f]:-}" ] || todo+=("$f")
  done
  cached=$((${#files[@]} - ${#todo[@]}))
  files=("${todo[@]}")
  if [ "${#files[@]}" -eq 0 ]; then
    echo "check_tidy: $cached files clean (all remembered in $cache)"
    exit 0
  fi
  : >"$out"
fi
printf '%s\0' "${files[@]}" |
  xargs -0 -P "$jobs" -n 4 clang-tidy -p "$build" --quiet \
    >"$out" 2>/dev/null || true
# A batch includes .cpp files by design; in our own files that check still holds.
sed -i -E '/\/Unity\/unity_[^/]*\.cxx:[0-9]+:[0-9]+: .*\[bugprone-suspicious-include/d' "$out"
if grep -qE '(warning|error): ' "$out"; then
  grep -E '(warning|error): ' "$out" | sort -u
  echo "check_tidy: $(grep -cE '(warning|error): ' "$out") findings in ${#files[@]} files"
  exit 1
fi
if [ -n "$cache" ]; then
  # Only a clean run is remembered: a finding's file cannot always be told from its header.
  checked=" ${files[*]} "
  while read -r key file; do
    [[ $checked == *" $file "* ]] && : >"$cache/$key"
  done <"$keys"
  echo "check_tidy: ${#files[@]} files clean ($cached more remembered clean in $cache)"
  exit 0
fi
echo "check_tidy: ${#files[@]} files clean"
