#!/usr/bin/env bash
# make portable: the static libraries (once), the program linked against them in its own build
# folder, then the bundle tamsel-<version>-linux-x86_64.tar.gz in that folder.
# Usage: portable.sh [build folder] [cmake -D settings...]   (default build-portable)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-portable}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

prefix=$(bash scripts/portable-deps.sh)
# Another set of static libraries (the script or the versions changed): configure afresh, as
# CMake keeps the library paths pkg-config gave for the old one, whatever the new setting says.
if [ "$(cat "$build/portable-prefix.txt" 2>/dev/null)" != "$prefix" ]; then
  rm -f "$build/CMakeCache.txt"
fi
cmake -S . -B "$build" --preset portable -DTAMSEL_PORTABLE_PREFIX="$prefix" "$@" >/dev/null
echo "$prefix" >"$build/portable-prefix.txt"
cmake --build "$build" -j "$jobs" --target tamsel
bash packaging/portable/bundle.sh "$build" "$prefix"
