#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages Tamsel needs to build, test and run, skipping what is
# already there. Root runs apt-get directly; anyone else goes through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libsdl2-dev libcairo2-dev libfreetype-dev libharfbuzz-dev libpng-dev libx11-dev
  libcurl4-openssl-dev libzip-dev libre2-dev nlohmann-json3-dev libutf8proc-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-noto-core fonts-jetbrains-mono
  zip unzip libarchive-tools curl xvfb xauth xdotool desktop-file-utils dpkg-dev file util-linux
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  meson libz-mingw-w64-dev unicode-data python3-six
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null || { [ -t 0 ] && command -v sudo >/dev/null 2>&1; }; then
  run=(sudo)
else
  echo "Tamsel needs these packages and cannot install them without root or sudo:" >&2
  echo "  ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${run[@]}" apt-get update
  "${run[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || {
    echo "Could not install: ${missing[*]}" >&2
    exit 1
  }
fi
