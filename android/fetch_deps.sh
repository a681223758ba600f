#!/usr/bin/env bash
# Puts the source trees the Android build compiles into android/third_party/NAME: the same
# versions the desktop build links on Debian 12, from Debian's source packages (needs deb-src
# lines for bookworm in the APT sources). Safe to run again: a tree already there is kept.
#   android/fetch_deps.sh
# Without deb-src: unpack the upstream release of the version shown below into
# android/third_party/NAME yourself; nothing else reads these trees.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p third_party
cd third_party

# directory       Debian source package   version (Debian 12)
deps=(
  "SDL2           libsdl2                 2.26.5"
  "openal-soft    openal-soft             1.19.1"
  "freetype       freetype                2.12.1"
  "bullet3        bullet                  3.24"
  "libpng         libpng1.6               1.6.39"
  "glm            glm                     0.9.9.8"
  "nlohmann-json  nlohmann-json3          3.11.2"
)

for entry in "${deps[@]}"; do
  read -r dir package version <<<"$entry"
  if [ -e "$dir/CMakeLists.txt" ]; then
    echo "fetch_deps: $dir is there"
    continue
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source --download-only "$package" >/dev/null &&
    dpkg-source --no-check -x ./*.dsc tree >/dev/null)
  rm -rf "$dir"
  mv "$work/tree" "$dir"
  rm -rf "$work"
  echo "fetch_deps: $dir from $package (want $version; got $(dpkg-parsechangelog -l "$dir/debian/changelog" -S Version))"
done

# SDL's Java activity classes are compiled into the app straight from its tree (app/build.gradle).
if [ ! -d SDL2/android-project/app/src/main/java/org/libsdl/app ]; then
  echo "fetch_deps: SDL2 has no android-project/ (a repacked tree?): unpack the upstream SDL 2.26.5 release into third_party/SDL2" >&2
  exit 1
fi
