#!/usr/bin/env bash
# Makes the portable bundle from a portable build folder: checks that the program needs nothing
# from the system but glibc, and lays out tamsel-<version>-linux-x86_64/ with the stripped
# program, the icon, the menu-entry script, a README and every licence notice, as a .tar.gz.
# Usage: bundle.sh <portable build folder> <prefix of scripts/portable-deps.sh>
# TAMSEL_PACKAGE_BASENAME names the bundle and its folder in place of tamsel-<version> (make
# release names them after the port and its version).
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/tamsel"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="${TAMSEL_PACKAGE_BASENAME:-tamsel-$version}-linux-x86_64"
fail() { echo "bundle: $*" >&2; exit 1; }
[ "$(uname -m)" = x86_64 ] || fail "the portable bundle is made for x86_64 only"

# glibc is the one library every distribution has; everything else must be inside.
allowed=" libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2 "
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in $needed; do
  [[ "$allowed" == *" $lib "* ]] || fail "the program needs $lib, which a player's system may lack"
done
newest=$(objdump -T "$exe" | grep -o 'GLIBC_[0-9.]*' | sort -uV | tail -n1)
[ "$(printf '%s\n' "$newest" GLIBC_2.36 | sort -V | tail -n1)" = GLIBC_2.36 ] ||
  fail "the program needs $newest, newer than the glibc 2.36 it promises"

stage="$build/bundle"
rm -rf "$stage" && mkdir -p "$stage/$name/licenses"
dir="$stage/$name"
objcopy --only-keep-debug "$exe" "$build/tamsel.debug"
objcopy --strip-all --add-gnu-debuglink="$build/tamsel.debug" "$exe" "$dir/tamsel"
chmod 0755 "$dir/tamsel"
install -m 0644 "$here/../tamsel.svg" "$dir/tamsel.svg"
install -m 0755 "$here/install-desktop-entry.sh" "$dir/install-desktop-entry.sh"
sed "s/@VERSION@/$version/" "$here/README.txt" >"$dir/README.txt"

# Licence notices: the embedded fonts, every static library linked (by the Debian package it
# came from, or the source package built into the prefix), and the C++ runtime.
lic="$dir/licenses"
notice() {  # <name> <copyright file>
  [ -s "$2" ] || fail "no licence notice for $1 ($2)"
  cp "$2" "$lic/$1.txt"
}
notice fonts-noto-core /usr/share/doc/fonts-noto-core/copyright
notice fonts-jetbrains-mono /usr/share/doc/fonts-jetbrains-mono/copyright
notice libstdc++ "/usr/share/doc/$(dpkg -S "$(g++ -print-file-name=libstdc++.a)" | cut -d: -f1)/copyright"
while read -r a; do
  [ -n "$a" ] || continue
  case "$a" in
    "$prefix"/*)
      base=$(basename "$a" .a)
      case "$base" in
        libSDL2*) notice SDL2 "$prefix/licenses/libsdl2.copyright" ;;
        libharfbuzz) notice harfbuzz "$prefix/licenses/harfbuzz.copyright" ;;
        libcurl) notice curl "$prefix/licenses/curl.copyright" ;;
        libzip) notice libzip "$prefix/licenses/libzip.copyright" ;;
        libfmt) notice fmt "$prefix/licenses/fmt.copyright" ;;
        *) fail "no licence notice known for $a" ;;
      esac ;;
    *)
      pkg=$(dpkg -S "$(readlink -f "$a")" 2>/dev/null | head -n1 | cut -d: -f1) || true
      [ -n "$pkg" ] || pkg=$(dpkg -S "$a" | head -n1 | cut -d: -f1)
      notice "$pkg" "/usr/share/doc/$pkg/copyright" ;;
  esac
done <"$build/portable-static-libs.txt"
# {fmt} comes through its CMake package, not pkg-config.
notice fmt "$prefix/licenses/fmt.copyright"
# The notices name Debian's copies of the common licences; those travel along, as other
# systems do not have them there.
mkdir -p "$lic/common-licenses"
for l in $(grep -oh '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]' "$lic"/*.txt | sort -u); do
  [ -f "$l" ] && cp "$l" "$lic/common-licenses/"
done
cat >"$lic/README.txt" <<TEXT
The program tamsel contains the fonts and libraries whose licence notices are in this folder,
each named after the Debian package it was built from; the licences they refer to as
/usr/share/common-licenses/... are in common-licenses/. Tamsel's own licence has not been
published yet; until it is, all rights to Tamsel's own code are reserved by its authors.
TEXT

out="$build/$name.tar.gz"
mtime=$(git -C "$here" log -1 --format=%ct 2>/dev/null || date +%s)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" -cf - "$name" | gzip -9n >"$out"
echo "$out ($(du -k "$out" | cut -f1) KiB; unpacked $(du -sk "$dir" | cut -f1) KiB)"
