#!/usr/bin/env bash
# The libraries tamsel.exe links, cross-built for 64-bit Windows from Debian's own source
# packages (the versions the Linux build uses) and installed, static, into a prefix cached
# outside the repository. Does nothing when that prefix is complete. Progress goes to stderr;
# the prefix's path is the only thing printed on stdout.
# Usage: windows-deps.sh [--print-prefix]   (--print-prefix: the path only, nothing built)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
toolchain="$root/cmake/mingw-w64.cmake"
crossfile="$root/cmake/mingw-w64.meson"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tamsel"
# shellcheck source=scripts/debian-sources.sh
. "$root/scripts/debian-sources.sh"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
host=x86_64-w64-mingw32

say() { echo "windows-deps: $*" >&2; }
die() { say "$*"; exit 1; }

# Every library: its Debian source package and version (bookworm's, as the Linux build links),
# and "orig" where the upstream tarball alone will do when the mirror lacks Debian's diff
# (pixman's adds only packaging). Two are built at a time, each as soon as the libraries it
# needs (needs, below) are in, in this order: the longest chain first. zlib comes ready-made
# from libz-mingw-w64-dev.
libraries=(
  "libpng     libpng1.6       1.6.39-2+deb12u5"
  "pixman     pixman          0.42.2-1              orig"
  "freetype   freetype        2.12.1+dfsg-5+deb12u4"
  "curl       curl            7.88.1-10+deb12u15"
  "harfbuzz   harfbuzz        6.0.0+dfsg-3"
  "sdl2       libsdl2         2.26.5+dfsg-1"
  "cairo      cairo           1.16.0-7"
  "libzip     libzip          1.7.3-1"
  "re2        re2             20220601+dfsg-1"
  "utf8proc   utf8proc        2.8.0-1"
  "fmt        fmtlib          9.1.0+ds1-2"
  "json       nlohmann-json3  3.11.2-2"
)
declare -A needs=([freetype]="libpng" [harfbuzz]="freetype" [cairo]="libpng freetype pixman")

# Each tool with the Debian package that brings it: one clear message for what is missing.
check_tools() {
  local tool package
  while read -r tool package; do
    command -v "$tool" >/dev/null 2>&1 ||
      die "$tool is missing: install the Debian package $package (make deps does)"
  done <<EOF
$host-gcc-posix gcc-mingw-w64-x86-64-posix
$host-g++-posix g++-mingw-w64-x86-64-posix
$host-windres binutils-mingw-w64-x86-64
cmake cmake
ninja ninja-build
meson meson
pkg-config pkg-config
make make
perl perl
apt-get apt
dpkg-source dpkg-dev
flock util-linux
EOF
  [ -f /usr/$host/lib/libz.a ] ||
    die "zlib for mingw-w64 is missing: install the Debian package libz-mingw-w64-dev (make deps does)"
  [ -f /usr/share/unicode/UnicodeData.txt ] ||
    die "the Unicode tables RE2 needs are missing: install the Debian package unicode-data (make deps does)"
  /usr/bin/python3 -c 'import six' 2>/dev/null ||
    die "Python's six module is missing: install the Debian package python3-six (make deps does)"
}

# The prefix is named after everything that shapes it: this script (versions and options),
# the toolchain files and the compiler and zlib packages.
prefix_path() {
  local sum
  sum="$( {
    cat "$0" "$toolchain" "$crossfile"
    dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix libz-mingw-w64-dev 2>/dev/null || true
  } | sha256sum | cut -c1-16)"
  echo "${TAMSEL_WINDOWS_PREFIX:-$cache/windows-$sum}"
}

# --- fetching: Debian's source packages, through scripts/debian-sources.sh --------------------

# fetch <source-package> <version> <orig-ok>: the package's files in the shared download cache.
fetch() {
  debian_fetch bookworm "$1" "$2" "$3" >/dev/null ||
    die "could not fetch the source package $1 $2 from $(debian_mirror)"
}

# unpack <source-package> <version> <dest> [patches to leave out...]: the source with Debian's
# patches applied, or the upstream tarball when that is all there is.
unpack() {
  local package=$1 version=$2 dest=$3 dir="$cache/debian-sources/$1_$2"
  shift 3
  local dsc="$dir/${package}_${version#*:}.dsc"
  rm -rf "$dest"
  if [ -f "$dir/$(basename "$dsc" .dsc).debian.tar.xz" ] || [ -f "$dir/$(basename "$dsc" .dsc).diff.gz" ]; then
    if [ $# -eq 0 ]; then
      dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
    else
      # Some of Debian's patches change only autotools inputs and would need autoreconf.
      dpkg-source --no-check --skip-patches -x "$dsc" "$dest" >/dev/null
      local patch
      while read -r patch; do
        case " $* " in *" $patch "*) continue ;; esac
        [ -n "$patch" ] && patch -d "$dest" -p1 -s <"$dest/debian/patches/$patch"
      done < <(grep -v '^#' "$dest/debian/patches/series")
    fi
  else
    mkdir -p "$dest"
    tar -xf "$(ls "$dir"/*.orig.tar.* | head -n 1)" -C "$dest" --strip-components=1
  fi
}

# --- building --------------------------------------------------------------------------------

cmake_build() {  # cmake_build <source> [options...]
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G Ninja --toolchain "$toolchain" \
    -DTAMSEL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build "$src/_build" -j "$jobs"
  cmake --install "$src/_build"
}

meson_build() {  # meson_build <source> [options...]
  local src=$1
  shift
  meson setup "$src/_build" "$src" --cross-file "$crossfile" --cross-file "$work/prefix.meson" \
    --prefix "$prefix" --libdir lib --buildtype release --default-library static \
    -Dprefer_static=true --wrap-mode nodownload "$@"
  ninja -C "$src/_build" -j "$jobs"
  meson install -C "$src/_build" --no-rebuild
}

build_zlib() {
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/licenses/zlib"
  cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
  cp /usr/$host/lib/libz.a "$prefix/lib/"  # the static archive only, never the DLL's
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licenses/zlib/copyright"
  local version
  version="$(sed -n 's/^Version: *//p' /usr/$host/lib/pkgconfig/zlib.pc)"
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: zlib\nDescription: zlib compression library\nVersion: %s\nLibs: -L${libdir} -lz\nCflags: -I${includedir}\n' \
    "$prefix" "$version" >"$prefix/lib/pkgconfig/zlib.pc"
}

build_libpng() {
  cmake_build "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_freetype() {
  # Its Meson file marks every function for export from a DLL on Windows, static or not:
  # tamsel.exe would carry an export table of FreeType.
  sed -i "s/ft2_defines += \['-DDLL_EXPORT=1'\]//" "$1/meson.build"
  meson_build "$1" -Dzlib=system -Dpng=enabled -Dbzip2=disabled -Dbrotli=disabled \
    -Dharfbuzz=disabled -Dtests=disabled
}

# From its one-file amalgamation with FreeType only, as the portable bundle's: Meson's build
# of every part of it took three minutes where this takes one, on one core.
build_harfbuzz() {
  local src=$1 hbver
  mkdir -p "$src/_build" "$prefix/include/harfbuzz"
  # shellcheck disable=SC2046
  $host-g++-posix -std=c++11 -O2 -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility-inlines-hidden \
    -DHAVE_FREETYPE=1 -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1 \
    -DHAVE_FT_DONE_MM_VAR=1 -DHAVE_FT_GET_TRANSFORM=1 $(pkg-config --cflags freetype2) \
    -c "$src/src/harfbuzz.cc" -o "$src/_build/harfbuzz.o"
  $host-ar rcs "$prefix/lib/libharfbuzz.a" "$src/_build/harfbuzz.o"
  cp "$src"/src/hb.h "$src"/src/hb-*.h "$prefix/include/harfbuzz/"
  rm -f "$prefix"/include/harfbuzz/hb-*.hh
  hbver=$(sed -n 's/^#define HB_VERSION_STRING "\(.*\)"/\1/p' "$src/src/hb-version.h")
  cat >"$prefix/lib/pkgconfig/harfbuzz.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: harfbuzz
Description: HarfBuzz text shaping library (static, FreeType only)
Version: $hbver
Requires.private: freetype2
Libs: -L\${libdir} -lharfbuzz
Cflags: -I\${includedir}/harfbuzz
PC
}

build_pixman() {
  # As FreeType: exported from a DLL even when static.
  sed -i "s/libpixman_extra_cargs = \['-DPIXMAN_API=__declspec(dllexport)'\]/libpixman_extra_cargs = []/" \
    "$1/pixman/meson.build"
  meson_build "$1" -Dgtk=disabled -Dlibpng=disabled -Dtests=disabled -Dopenmp=disabled \
    -Dtimers=false -Dgnuplot=false
}

# Cairo 1.16 builds with autotools. Only the image surface and FreeType fonts: no fontconfig,
# no Win32 surface or fonts, no other back end. Only src/ is built: the rest are tests and tools.
build_cairo() {
  local src=$1
  (cd "$src" && ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
    --enable-ft --enable-png --disable-fc --disable-win32 --disable-win32-font --disable-xlib \
    --disable-xlib-xrender --disable-xcb --disable-xcb-shm --disable-gl --disable-glesv2 \
    --disable-glesv3 --disable-egl --disable-glx --disable-wgl --disable-ps --disable-pdf \
    --disable-svg --disable-script --disable-interpreter --disable-trace --disable-gobject \
    --disable-valgrind --disable-symbol-lookup --disable-full-testing --disable-gtk-doc \
    CFLAGS="-O2 -DCAIRO_WIN32_STATIC_BUILD -DCAIRO_HAS_UTF8_TO_UTF16=1")
  make -C "$src/src" -j "$jobs" libcairo.la
  make -C "$src/src" install-libLTLIBRARIES install-cairoincludeHEADERS install-nodist_cairoincludeHEADERS install-pkgconfigDATA
}

# The window, its surface, mouse and cursors, and the game controllers (XInput, raw input and
# HID pads need SDL_DIRECTX's headers): no sound, no renderers, no GPU interfaces.
build_sdl2() {
  cmake_build "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_AUDIO=OFF \
    -DSDL_RENDER=OFF -DSDL_RENDER_D3D=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF \
    -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
}

build_curl() {
  cmake_build "$1" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_ZLIB=ON \
    -DCURL_DISABLE_LDAP=ON -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DBUILD_CURL_EXE=OFF -DENABLE_MANUAL=OFF \
    -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
}

build_libzip() {
  cmake_build "$1" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
    -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

# Debian's re2 source leaves out three generated tables; regenerate them as Debian's build
# does, from the unicode-data package.
build_re2() {
  local src=$1
  perl "$src/re2/make_perl_groups.pl" >"$src/re2/perl_groups.cc"
  (cd "$src/re2" && /usr/bin/python3 make_unicode_casefold.py >unicode_casefold.cc &&
    /usr/bin/python3 make_unicode_groups.py >unicode_groups.cc)
  cmake_build "$src" -DRE2_BUILD_TESTING=OFF
  printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: re2\nDescription: RE2 is a fast, safe, thread-friendly regular expression engine.\nVersion: %s\nLibs: -L${libdir} -lre2\nCflags: -I${includedir}\n' \
    "$prefix" "${2%%+*}" >"$prefix/lib/pkgconfig/re2.pc"
}

build_utf8proc() {
  cmake_build "$1" -DUTF8PROC_ENABLE_TESTING=OFF
}

build_fmt() {
  cmake_build "$1" -DFMT_TEST=OFF -DFMT_DOC=OFF
}

build_json() {
  cmake_build "$1" -DJSON_BuildTests=OFF -DJSON_Install=ON
}

# Everything here is static, so what a library needs only privately is needed by whoever
# links it: fold Libs.private and Requires.private into Libs and Requires. Then the mends a
# static Windows link needs that the libraries' own .pc files lack.
mend_pkgconfig() {
  local pc
  for pc in "$prefix"/lib/pkgconfig/*.pc; do
    awk '
      /^Libs\.private:/ { lp = lp " " substr($0, 15); next }
      /^Requires\.private:/ { rp = rp " " substr($0, 19); next }
      { lines[n++] = $0 }
      END {
        for (i = 0; i < n; i++) {
          l = lines[i]
          if (l ~ /^Libs:/) l = l lp
          if (l ~ /^Requires:/) { l = l (rp != "" ? ", " rp : ""); hadreq = 1 }
          print l
        }
        if (!hadreq && rp != "") print "Requires:" rp
      }' "$pc" >"$pc.new"
    mv "$pc.new" "$pc"
  done
  local dir="$prefix/lib/pkgconfig"
  if [ -f "$dir/libcurl.pc" ]; then
    # Without CURL_STATICLIB the headers ask for curl's DLL; the toolchain's own libraries
    # (-lpthread, absolute paths) are the compiler's business and clash when listed twice.
    grep -q CURL_STATICLIB "$dir/libcurl.pc" || sed -i '/^Cflags:/ s/$/ -DCURL_STATICLIB/' "$dir/libcurl.pc"
    sed -i -E '/^Libs:/ { s# -l(pthread|mingw32|gcc|moldname|mingwex)\b##g; s# /[^ ]*\.a##g; s# -L/usr/[^ ]*##g }' \
      "$dir/libcurl.pc"
  fi
  if [ -f "$dir/libutf8proc.pc" ]; then
    sed -i 's/-DUTF8PROC_EXPORTS/-DUTF8PROC_STATIC/' "$dir/libutf8proc.pc"
  fi
  if [ -f "$dir/sdl2.pc" ]; then
    # Tamsel has its own main (reading the UTF-16 command line): SDL's main wrapper and the
    # renaming of main that goes with it stay out.
    sed -i -e '/^Libs:/ s/ -lSDL2main//g' -e '/^Cflags:/ s/ -Dmain=SDL_main//g' "$dir/sdl2.pc"
  fi
}

# The licence notice of each library: Debian's copyright file, or upstream's when the mirror
# gave no Debian diff.
keep_licence() {
  local name=$1 src=$2 dest="$prefix/licenses/$1"
  mkdir -p "$dest"
  if [ -f "$src/debian/copyright" ]; then
    cp "$src/debian/copyright" "$dest/copyright"
  else
    local f
    for f in COPYING LICENSE LICENSE.md LICENSE.txt LICENSE.TXT; do
      [ -f "$src/$f" ] && { cp "$src/$f" "$dest/copyright"; return; }
    done
    die "$name: no licence notice found in its source"
  fi
}

# build_one <name> <package> <version>: one library from its source into the prefix, its log in
# the work folder, and its line in versions.txt once it is whole.
build_one() {
  local name=$1 package=$2 version=$3 src="$work/$1" log="$work/logs/$1.log" start=$SECONDS
  local skip=()
  [ "$name" = cairo ] && skip=(01_build_perf_utils.patch 02_am-maintainer-mode.patch 03_export-symbols.patch)
  say "building $name ($package $version)"
  # A subshell whose status is not tested where it runs, so that set -e stops it at the first
  # failure (inside an || list it would not).
  set +e
  (
    set -e
    unpack "$package" "$version" "$src" "${skip[@]}"
    "build_$name" "$src" "$version"
    # Two builds at a time: never two rewrites of the .pc files at once.
    { flock 8 && mend_pkgconfig; } 8>"$work/pkgconfig.lock"
  ) >"$log" 2>&1
  local status=$?
  set -e
  [ $status -eq 0 ] || return 1
  keep_licence "$name" "$src"
  echo "$name $package $version $((SECONDS - start))s" >>"$prefix/versions.txt"
  rm -rf "$src"
}

# Whether every library that name needs is in the prefix.
ready() {
  local need
  for need in ${needs[$1]:-}; do grep -q "^$need " "$prefix/versions.txt" 2>/dev/null || return 1; done
}

# Two libraries at a time, each as soon as what it needs is in: a configure step (one core) and
# a compile (both) overlap, where one after the other left a core idle for minutes.
build_all() {
  work="$prefix.work"
  rm -rf "$work"
  mkdir -p "$work/logs" "$prefix/lib/pkgconfig"
  [ -f "$prefix/versions.txt" ] && say "going on from an unfinished run: $(cut -d' ' -f1 "$prefix/versions.txt" | tr '\n' ' ')"
  export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=
  printf "[properties]\npkg_config_libdir = ['%s']\n" "$prefix/lib/pkgconfig" >"$work/prefix.meson"

  build_zlib
  local entry name package version orig_ok
  local -A todo=() running=()
  for entry in "${libraries[@]}"; do
    read -r name package version orig_ok <<<"$entry"
    fetch "$package" "$version" "$orig_ok"
    # A run stopped part way keeps the libraries it finished (named in versions.txt).
    grep -q "^$name " "$prefix/versions.txt" 2>/dev/null || todo[$name]="$package $version"
  done
  local pid finished failed=""
  while [ ${#todo[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
    for entry in "${libraries[@]}"; do
      read -r name _ <<<"$entry"
      [ ${#running[@]} -lt 2 ] && [ -z "$failed" ] || break
      [ -n "${todo[$name]:-}" ] && ready "$name" || continue
      build_one "$name" ${todo[$name]} &
      running[$!]=$name
      unset "todo[$name]"
    done
    [ ${#running[@]} -gt 0 ] || break
    wait -n -p finished || failed=${running[$finished]}
    unset "running[$finished]"
    if [ -n "$failed" ] && [ ${#running[@]} -eq 0 ]; then
      tail -n 30 "$work/logs/$failed.log" >&2
      die "$failed failed to build; the whole log: $work/logs/$failed.log"
    fi
  done
  [ ${#todo[@]} -eq 0 ] || die "could not build: ${!todo[*]}"
  rm -rf "$prefix"/lib/*.la "$prefix/bin" "$prefix/share/doc" "$prefix/share/man" "$work"
}

main() {
  check_tools
  prefix="$(prefix_path)"
  if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    return
  fi
  mkdir -p "$(dirname "$prefix")"
  # One build at a time per prefix: make windows and make test may start together.
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.complete" ]; then
    say "building the Windows libraries into $prefix (about 8 minutes on 2 cores)"
    local start=$SECONDS
    build_all
    say "the Windows libraries are ready ($((SECONDS - start)) s, $(du -sh "$prefix" | cut -f1))"
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}

main "$@"
