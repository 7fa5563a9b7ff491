#!/usr/bin/env bash
# Builds, once, the static libraries the portable build needs and Debian does not ship in a
# usable form, from Debian's own source packages at the versions installed here:
#   SDL2     Debian's libSDL2.a links X11, Wayland, PulseAudio, ALSA, DRM directly; ours loads
#            the display libraries at run time, so the program starts where they are missing
#   HarfBuzz no libharfbuzz.a in Debian (and its shared library drags in GLib and Graphite2)
#   curl     libcurl.a exists but needs Kerberos, LDAP and RTMP, which have no static libraries
#   libzip   no libzip.a in Debian
#   {fmt}    no libfmt.a in Debian
# Everything else links from Debian's own static libraries. Prints the prefix's path.
# Usage: portable-deps.sh [cache folder]   (default ~/.cache/tamsel/portable)
set -euo pipefail

cache=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tamsel/portable}
jobs=${JOBS:-2}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# The source versions of the installed development packages decide what is built, so the
# portable program draws with the same code as the normal build.
srcver() { dpkg-query -W -f='${source:Version}' "$1"; }
declare -A want=(
  [libsdl2]=$(srcver libsdl2-dev)
  [harfbuzz]=$(srcver libharfbuzz-dev)
  [curl]=$(srcver libcurl4-openssl-dev)
  [libzip]=$(srcver libzip-dev)
  [fmtlib]=$(srcver libfmt-dev)
)
stamp=$(for p in "${!want[@]}"; do echo "$p=${want[$p]}"; done | sort; cat "$0")
key=$(printf '%s' "$stamp" | sha256sum | cut -c1-12)
prefix="$cache/prefix-$key"
# One build at a time: CI starts it early, in the background, and make portable may ask meanwhile.
exec 9>"$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "portable-deps: $*" >&2; }

# Debian's sources of the suite this machine runs, from the archive its apt uses, fetched into
# the download cache the Windows libraries share (scripts/debian-sources.sh).
# shellcheck source=scripts/debian-sources.sh
. "$here/debian-sources.sh"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
src="$cache/src"
mkdir -p "$src"
# Unpacks Debian's source of package $1 at the wanted version; prints its folder.
fetch_source() {
  local pkg=$1 ver=${want[$1]} dir files
  dir="$src/$pkg-$ver"
  if [ ! -d "$dir" ]; then
    log "getting the source of $pkg $ver"
    if ! files=$(debian_fetch "$suite" "$pkg" "$ver"); then
      # An installed version the mirror has since replaced: its successor draws the same.
      log "$pkg $ver is not on the mirror; taking the newest source there instead"
      files=$(debian_fetch "$suite" "$pkg" "") || debian_die "could not fetch the source package $pkg from $(debian_mirror)"
    fi
    rm -rf "$dir.part"
    (dpkg-source --no-check -x "$(ls "$files"/*.dsc | head -n 1)" "$dir.part" >&2)
    mv "$dir.part" "$dir"
  fi
  echo "$dir"
}
# The lists are read here, once, rather than in each fetch's command substitution.
debian_apt_update "$suite"

rm -rf "$prefix"
work="$cache/work-$key"
rm -rf "$work" && mkdir -p "$work" "$prefix/licenses"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF)

d=$(fetch_source libsdl2)
cp "$d/debian/copyright" "$prefix/licenses/libsdl2.copyright"
log "building SDL2 (video only; X11, Wayland and libdecor loaded at run time)"
cmake -S "$d" -B "$work/sdl2" "${common[@]}" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF \
  -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON \
  -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON -DSDL_KMSDRM=OFF -DSDL_RPATH=OFF \
  -DSDL_LIBSAMPLERATE=OFF -DSDL_DIRECTFB=OFF -DSDL_RPI=OFF -DSDL_VIVANTE=OFF >&2
cmake --build "$work/sdl2" -j "$jobs" >&2
cmake --install "$work/sdl2" >&2

d=$(fetch_source harfbuzz)
cp "$d/debian/copyright" "$prefix/licenses/harfbuzz.copyright"
log "building HarfBuzz (FreeType only, from its one-file amalgamation)"
mkdir -p "$work/harfbuzz" "$prefix/include/harfbuzz"
# The FreeType functions HarfBuzz asks for exist in every FreeType Debian ships.
c++ -std=c++11 -O2 -fPIC -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility-inlines-hidden \
  -DHAVE_FREETYPE=1 -DHAVE_PTHREAD=1 -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 \
  -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_DONE_MM_VAR=1 -DHAVE_FT_GET_TRANSFORM=1 \
  $(pkg-config --cflags freetype2) -c "$d/src/harfbuzz.cc" -o "$work/harfbuzz/harfbuzz.o"
ar rcs "$prefix/lib/libharfbuzz.a" "$work/harfbuzz/harfbuzz.o"
cp "$d"/src/hb.h "$d"/src/hb-*.h "$prefix/include/harfbuzz/"
rm -f "$prefix"/include/harfbuzz/hb-*.hh
hbver=$(sed -n 's/^#define HB_VERSION_STRING "\(.*\)"/\1/p' "$d/src/hb-version.h")
mkdir -p "$prefix/lib/pkgconfig"
cat >"$prefix/lib/pkgconfig/harfbuzz.pc" <<PC
prefix=$prefix
Name: harfbuzz
Description: HarfBuzz text shaping library (static, FreeType only)
Version: $hbver
Requires.private: freetype2
Libs: -L\${prefix}/lib -lharfbuzz
Libs.private: -lm -lpthread
Cflags: -I\${prefix}/include/harfbuzz
PC

d=$(fetch_source curl)
cp "$d/debian/copyright" "$prefix/licenses/curl.copyright"
log "building curl (HTTP and HTTPS only, OpenSSL, no built-in certificate path)"
cmake -S "$d" -B "$work/curl" "${common[@]}" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
  -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_ZSTD=OFF -DCURL_BROTLI=OFF -DCURL_USE_GSSAPI=OFF -DUSE_LIBRTMP=OFF -DENABLE_ARES=OFF \
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
  -DOPENSSL_USE_STATIC_LIBS=ON -DZLIB_USE_STATIC_LIBS=ON >&2
cmake --build "$work/curl" -j "$jobs" >&2
cmake --install "$work/curl" >&2

d=$(fetch_source libzip)
cp "$d/debian/copyright" "$prefix/licenses/libzip.copyright"
log "building libzip (no encryption)"
cmake -S "$d" -B "$work/libzip" "${common[@]}" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=ON -DENABLE_LZMA=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >&2
cmake --build "$work/libzip" -j "$jobs" >&2
cmake --install "$work/libzip" >&2

d=$(fetch_source fmtlib)
cp "$d/debian/copyright" "$prefix/licenses/fmt.copyright"
log "building {fmt}"
cmake -S "$d" -B "$work/fmt" "${common[@]}" -DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON >&2
cmake --build "$work/fmt" -j "$jobs" >&2
cmake --install "$work/fmt" >&2

for p in "${!want[@]}"; do echo "$p ${want[$p]}"; done | sort >"$prefix/versions.txt"
rm -rf "$work"
touch "$prefix/.complete"
log "done: $prefix"
echo "$prefix"
