#!/usr/bin/env bash
# make release: a port's three release files from one manifest, commit and version, in one
# folder with their SHA-256 list: the Windows zip, the portable Linux bundle and the .deb, each
# named after the port (the last part of its repo) and the version. The manifest and the commit
# are checked before anything long is built.
# Usage: release.sh <manifest> <40-hex commit> <vX.Y.Z> [output root]   (default release)
set -euo pipefail
cd "$(dirname "$0")/.."
fail() { echo "release: $*" >&2; exit 1; }
[ $# -ge 3 ] || fail "usage: make release MANIFEST=path COMMIT=<40 hexadecimal digits> VERSION=vX.Y.Z"
[ -f "$1" ] || fail "the manifest $1 does not exist"
manifest=$(realpath "$1")
commit=$2
version=$3
out_root=${4:-release}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# A tag the update notice can compare, and whose digits make a Debian version.
[[ "$version" =~ ^v[0-9][0-9A-Za-z.+~]*$ ]] ||
  fail "VERSION \"$version\" is not a release tag written v and a version, such as v1.2.0"
deb_version=${version#v}

# The same settings as make test, make windows and make portable build with (no precompiled
# headers among them), so the three programs below are compiled once, by those earlier builds,
# and a release links them.
settings=(-DTAMSEL_MANIFEST="$manifest" -DTAMSEL_COMMIT="$commit" -DTAMSEL_VERSION="$version"
          -DTAMSEL_PACKAGE_VERSION="$deb_version" -DTAMSEL_TESTS=OFF -DTAMSEL_BENCH=OFF)
# One folder deep, as build/, build-windows/ and build-portable/ are: the compiler cache writes
# the source's path relative to the build folder, and from build-release/linux/ it would be
# another path than from build/, so nothing would be found.
work=build-release

# Linux first: its check tool reads the manifest before anything else is built.
cmake -S . -B "$work-linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${settings[@]}" >/dev/null
cmake --build "$work-linux" -j "$jobs" --target tamsel_check_tool >/dev/null
name=$("$work-linux/src/tamsel_check_tool" "$manifest" "$commit" --name) || fail "the manifest or the commit has errors (above)"
base="$name-$version"
out="$out_root/$base"
echo "release: $base"

cmake --build "$work-linux" -j "$jobs"
(cd "$work-linux" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
arch=$(dpkg --print-architecture)
deb="$work-linux/tamsel_${deb_version}_$arch.deb"
[ -f "$deb" ] || fail "cpack made no $deb"

# Windows: as make windows does, against the same cached libraries, in a folder of its own.
prefix=$(bash scripts/windows-deps.sh)
cmake -S . -B "$work-windows" -G Ninja --toolchain cmake/mingw-w64.cmake -DTAMSEL_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s "${settings[@]}" >/dev/null
cmake --build "$work-windows" -j "$jobs" --target tamsel
zip=$(TAMSEL_PACKAGE_BASENAME="$base" bash packaging/windows/package.sh "$work-windows" "$prefix")

# The portable bundle, as make portable makes it.
TAMSEL_PACKAGE_BASENAME="$base" bash scripts/portable.sh "$work-portable" "${settings[@]}" >/dev/null
bundle="$work-portable/$base-linux-x86_64.tar.gz"
[ -f "$bundle" ] || fail "no bundle $bundle"

rm -rf "$out"
mkdir -p "$out"
cp "$zip" "$out/$base-windows-x64.zip"
cp "$bundle" "$out/$base-linux-x86_64.tar.gz"
cp "$deb" "$out/${name}_${deb_version}_$arch.deb"
(cd "$out" && sha256sum -- *.zip *.tar.gz *.deb >SHA256SUMS)
echo "release: $out"
ls -l "$out"
