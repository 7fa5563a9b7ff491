#!/usr/bin/env bash
# tamsel-<version>-windows-x64.zip: tamsel.exe with the licence notices of everything inside
# it (the fonts, the libraries from Debian's source packages, mingw-w64's runtime).
# Usage: package.sh <windows-build-dir> <library-prefix>
# TAMSEL_PACKAGE_BASENAME names the zip and its folder in place of tamsel-<version> (make
# release names them after the port and its version).
set -euo pipefail

build="$1"
prefix="$2"
exe="$build/tamsel.exe"
[ -f "$exe" ] || { echo "package-windows: $exe is missing; run make windows" >&2; exit 1; }
[ -d "$prefix/licenses" ] || { echo "package-windows: no licence notices in $prefix" >&2; exit 1; }
command -v zip >/dev/null || { echo "package-windows: zip is missing: install the Debian package zip" >&2; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }

name="${TAMSEL_PACKAGE_BASENAME:-tamsel-$version}-windows-x64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage/licenses"
cp "$exe" "$stage/"

notice() {  # notice <name> <copyright file>
  [ -f "$2" ] || { echo "package-windows: the licence notice $2 is missing" >&2; exit 1; }
  cp "$2" "$stage/licenses/$1.txt"
}
notice fonts-noto /usr/share/doc/fonts-noto-core/copyright
notice fonts-jetbrains-mono /usr/share/doc/fonts-jetbrains-mono/copyright
for dir in "$prefix"/licenses/*/; do
  notice "$(basename "$dir")" "$dir/copyright"
done
# The C runtime, winpthreads and GCC's runtime libraries that the static link puts inside.
notice mingw-w64-runtime /usr/share/doc/mingw-w64-x86-64-dev/copyright
notice gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright

cat >"$stage/licenses/README.txt" <<TEXT
tamsel.exe holds, linked statically, the libraries whose licence notices are in this folder:
the fonts it draws with, the libraries built from Debian's source packages (Debian's
copyright file of each), and mingw-w64's C runtime, winpthreads and GCC's runtime libraries.
TEXT

(cd "$build/package" && zip -qrX "../$name.zip" "$name")
echo "$build/$name.zip"
