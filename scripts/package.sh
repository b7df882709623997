#!/usr/bin/env bash
# make package: a Release build of the programs alone (no tests), with Debian's hardening
# flags, and the Debian packages CPack makes of it in BUILD_DIR/debs.
#   scripts/package.sh BUILD_DIR [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: package.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}

# The flags Debian builds its packages with (fortified functions, stack protector,
# read-only relocations), without -g: the packages carry stripped programs.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
        dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"

cmake -G Ninja -Wno-dev -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DZORVEX_TESTS=OFF -DZORVEX_PACKAGING=ON >/dev/null
cmake --build "$dir" -j "$jobs"
rm -rf "$dir/debs"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/debs/*.deb
