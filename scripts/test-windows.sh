#!/usr/bin/env bash
# The Windows cross-check: builds the Windows-only sources and tests/windows with mingw-w64
# and runs the test program under Wine (no display needed); then tests the whole tamsel.exe
# of `make windows` under Wine beside the Linux program (tests/windows-exe; Xvfb for its
# window). Usage: test-windows.sh [build-dir] [case-name words...]; the build folder defaults
# to build/windows, the case names go to the cross-check. TAMSEL_WINDOWS_BUILD (build-windows)
# and TAMSEL_LINUX_BUILD (build) name the other two builds.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/windows}"
shift || true
mkdir -p "$build"
build="$(cd "$build" && pwd)"  # Wine wants an absolute WINEPREFIX

wine=/usr/lib/wine/wine64
command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "test-windows: mingw-w64 (g++-mingw-w64-x86-64-posix) is missing; run make deps" >&2; exit 1; }
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
[ -n "$wine" ] && [ -x "$wine" ] || { echo "test-windows: Wine (wine64) is missing; run make deps" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root/tests/windows" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${JOBS:-2}"

# A prefix of our own inside the build folder: the user's ~/.wine stays untouched. The first
# run creates it (a few seconds).
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko install prompts in a new prefix
(unset DISPLAY WAYLAND_DISPLAY; "$wine" "$build/windows_check.exe" "$@")

windows_build="${TAMSEL_WINDOWS_BUILD:-$root/build-windows}"
linux_build="${TAMSEL_LINUX_BUILD:-$root/build}"
[ -f "$windows_build/tamsel.exe" ] || { echo "test-windows: $windows_build/tamsel.exe is missing; run make windows" >&2; exit 1; }
if [ ! -f "$linux_build/build.ninja" ]; then
  cmake -S "$root" -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" -j "${JOBS:-2}" --target windows_exe_test
bash "$root/tests/windows-exe/deps_test.sh"
unset WINEPREFIX
TAMSEL_WINDOWS_BUILD="$(cd "$windows_build" && pwd)" \
  exec bash "$root/tests/support/with-display.sh" "$linux_build/tests/windows-exe/windows_exe_test"
