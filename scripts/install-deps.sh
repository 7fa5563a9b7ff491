#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Tamsel needs, skipping what is already there. One list per
# purpose, chosen by argument:
#   run        build and run Tamsel (make run)
#   test       the test suite, benchmarks, fuzzing and the sanitizer builds (make test)
#   windows    the Windows cross-check: mingw-w64 and Wine (make test-windows)
#   package    the .deb and its checks (make package)
#   portable   the portable build and its test in a bare Debian root (make portable)
# No argument installs every list. Root runs apt-get directly; anyone else goes through sudo.
set -euo pipefail

# g++ and make rather than build-essential, whose dpkg-dev brings Perl (11 packages, 10 MB)
# that building Tamsel never uses.
run=(
  g++ make cmake ninja-build pkg-config
  libsdl2-dev libcairo2-dev libfreetype-dev libharfbuzz-dev libpng-dev libx11-dev libwayland-dev
  libcurl4-openssl-dev libzip-dev libre2-dev nlohmann-json3-dev libutf8proc-dev libfmt-dev
  libdbus-1-dev fonts-noto-core fonts-jetbrains-mono
  # msgfmt compiles the language catalogs into the program; xgettext makes their template.
  gettext
)
# The test list also relies on cmake, ninja-build and g++ (with gcc) from the run list: a
# whole-program test builds a C project with them, as a port's setup does.
test=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  zip unzip libarchive-tools curl xvfb xauth xdotool desktop-file-utils file util-linux
  dbus-daemon
  # A compiler cache, so that the sanitizer, Windows and release builds of a clean clone (as CI
  # makes them) compile only what changed since the last run.
  ccache
  # A Wayland desktop inside Xvfb for the Wayland tests: weston (its X11 back end), XWayland
  # beside it, and libdecor's plugin that draws the window's title bar there.
  weston xwayland libdecor-0-plugin-1-cairo
  # A window manager in that Xvfb, for minimizing a window.
  openbox
)
windows=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  meson libz-mingw-w64-dev unicode-data python3-six
)
package=(
  dpkg-dev file lintian appstream desktop-file-utils help2man
)
# Debian's static libraries the portable program links, the tools that build the rest from
# Debian's sources, and what its test needs (a bare Debian root, a loopback web server).
portable=(
  dpkg-dev libssl-dev zlib1g-dev libbz2-dev liblzma-dev libpixman-1-dev libfontconfig-dev
  libexpat1-dev libbrotli-dev libwayland-dev libxkbcommon-dev libdecor-0-dev wayland-protocols
  debootstrap python3 zip file
)

if [ $# -eq 0 ]; then
  set -- run test windows package portable
fi
packages=()
for purpose in "$@"; do
  case "$purpose" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${test[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    package) packages+=("${package[@]}") ;;
    portable) packages+=("${portable[@]}") ;;
    *) echo "install-deps.sh: unknown list '$purpose' (run, test, windows, package, portable)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || { [ -t 0 ] && command -v sudo >/dev/null 2>&1; }; then
  sudo=(sudo)
else
  echo "Tamsel needs these packages and cannot install them without root or sudo:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || {
    echo "Could not install: ${missing[*]}" >&2
    exit 1
  }
fi
