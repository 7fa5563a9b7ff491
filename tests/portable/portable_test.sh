#!/usr/bin/env bash
# The portable bundle on a system that has none of Tamsel's libraries: a bare Debian 13 root
# (debootstrap --variant=minbase trixie, made once, see make-root.sh), the bundle unpacked under
# a path with spaces and non-ASCII letters, and inside it through chroot:
#   -h works; -shots writes the seven pictures, equal pixel for pixel to those of the normal
#   build; a whole build from a loopback web server over http (download, unpacking, setup,
#   state saved); a build over https without any certificate store fails with "Could not
#   download ..." and a build log that names the missing store; the menu-entry script works.
# And on the host: an X11 window with its UTF-8 title, and on a Wayland session the same start
# screen as the normal build's on X11.
# Needs root (debootstrap, chroot, mounts in a private mount namespace).
# Usage: portable_test.sh <portable build folder> <normal build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pbuild=$(cd "$1" && pwd)
nbuild=$(cd "$2" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "portable test: needs root (debootstrap, chroot); run it as root: make test-portable" >&2
  exit 1
fi
tarball=$(ls "$pbuild"/tamsel-*-linux-x86_64.tar.gz)
root=$(bash "$here/make-root.sh")
commit=$(sed -n 's/^TAMSEL_COMMIT:STRING=//p' "$pbuild/CMakeCache.txt")

passed=0
failed=0
check() {  # <what> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}

# One folder with the same absolute path on the host and inside the root, so the normal
# build's tour and the bundle's show the very same paths.
T=$(mktemp -d /tmp/tamsel-portable.XXXXXX)
inside="$root$T"
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$T" "$inside"
}
trap cleanup EXIT
mkdir -p "$inside"

# The root really lacks what Tamsel links (so nothing can come from it by accident).
leaks=$(find "$root/usr/lib" "$root/lib" -name 'libSDL2*' -o -name 'libcairo*' -o -name 'libharfbuzz*' \
  -o -name 'libfreetype*' -o -name 'libcurl*' -o -name 'libzip*' -o -name 'libre2*' -o -name 'libfmt*' \
  -o -name 'libutf8proc*' -o -name 'libpng16*' -o -name 'libX11*' -o -name 'libwayland*' 2>/dev/null || true)
check "the bare root has none of Tamsel's libraries" test -z "$leaks"
check "the bare root has no certificate store" test ! -e "$root/etc/ssl/certs/ca-certificates.crt"

place="$T/Spiele – Ærøskøbing/游戏 folder"
mkdir -p "$root$place"
tar -xzf "$tarball" -C "$root$place"
bundle="$place/$(basename "$tarball" .tar.gz)"
echo "bundle unpacked at $bundle (inside $root)"

# Runs a command inside the root with a clean environment; /dev, /dev/pts and /proc are
# mounted in a private mount namespace, so they vanish with it.
in_root() {
  unshare --mount --propagation private -- sh -c '
    root=$1; shift
    mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
    exec chroot "$root" "$@"' sh "$root" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME="$T/home" XDG_CONFIG_HOME="$T/config" TMPDIR="$T/tmp" "$@"
}
mkdir -p "$inside/home" "$inside/config" "$inside/tmp"

# -h
help=$(in_root "$bundle/tamsel" -h 2>&1) || true
check "-h prints the usage" grep -q -- '-shots' <<<"$help"

# The tour, the normal build's on the host and the bundle's in the root, with the same paths.
mkdir -p "$T/home" "$T/config" "$T/tmp"
env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$T/home" XDG_CONFIG_HOME="$T/config" TMPDIR="$T/tmp" \
  "$nbuild/tamsel" -shots "$T/shots"
in_root "$bundle/tamsel" -shots "$T/shots"
rm -rf "$T/config" "$inside/config"
count=$(ls "$inside/shots" | grep -c '^screen-[0-9]*\.png$' || true)
check "-shots wrote seven pictures ($count)" test "$count" -eq 7
for png in "$T"/shots/screen-*.png; do
  check "$(basename "$png") equals the normal build's, pixel for pixel" \
    python3 "$here/png_same.py" "$png" "$inside/shots/$(basename "$png")"
done

# A loopback stand-in for the code-hosting service: the project and its two sources as ZIP
# archives at the revisions the program asks for.
www="$T/www"
zipped() {  # <repo> <ref> <folder with the content>
  local top dir
  top="$(basename "$1")-$2"
  dir="$T/zip/$top"
  mkdir -p "$dir" "$www/$1/archive"
  cp -r "$3"/. "$dir/"
  (cd "$T/zip" && zip -qr "$www/$1/archive/$2.zip" "$top")
  rm -rf "$dir"
}
mkdir -p "$T/project/tools" "$T/runtime" "$T/sky"
cat >"$T/project/tools/setup.sh" <<'SETUP'
# The project's setup for the test: checks its arguments and the sources, leaves a launcher.
echo "[1/2] Checking the game in $3"
[ -f "$3/tidewater.dat" ] || { echo "Setup stopped: no tidewater.dat in $3"; exit 4; }
[ -f lib/runtime/runtime.txt ] && [ -f lib/runtime/skyrender/sky.txt ] || { echo "Setup stopped: sources missing"; exit 5; }
echo "[2/2] Making the launcher"
printf '#!/bin/sh\necho played\n' > "Tidewater (recomp).sh"
chmod +x "Tidewater (recomp).sh"
SETUP
echo runtime >"$T/runtime/runtime.txt"
echo sky >"$T/sky/sky.txt"
zipped Mossgrove/tidewater "$commit" "$T/project"
zipped Mossgrove/recomp-runtime 8f2c41d07be3a95c6d1e0f4b7a2c9d38e5f61a04 "$T/runtime"
zipped Mossgrove/skyrender c39a7e1f50d2b84a6e9c03f7d15b2e8a4c60f9d1 "$T/sky"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" >"$T/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$T/server.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the loopback server did not start"; cat "$T/server.log"; exit 1; }

# Starts a build without a display and waits until it ended (the launcher log says so), then
# ends the program, which has no window to close. <web base> <home>
build_in_root() {
  local base=$1 home=$2 pid
  mkdir -p "$root$home/recomp/tidewater/game"
  echo data >"$root$home/recomp/tidewater/game/tidewater.dat"
  in_root env HOME="$home" XDG_CONFIG_HOME="$home/config" TAMSEL_WEB_BASE="$base" \
    TAMSEL_API_BASE="http://127.0.0.1:9" TAMSEL_RAW_BASE="http://127.0.0.1:9" \
    "$bundle/tamsel" -build >"$root$home/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1200); do
    grep -q 'setup exit ' "$root$home/config/tamsel/launcher.log" 2>/dev/null && break
    sleep 0.1
  done
  # The finish action saves the state on the next tick.
  for _ in $(seq 30); do
    grep -q '"built": *"[0-9a-f]' "$root$home/config/tamsel/tidewater.json" 2>/dev/null && break
    sleep 0.1
  done
  pkill -TERM -P "$pid" 2>/dev/null || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

home="$T/player"
build_in_root "http://127.0.0.1:$port" "$home"
log=$(cat "$root$home"/recomp/logs/tidewater-*.log 2>/dev/null || true)
check "the build downloaded the three archives over http" \
  test "$(grep -c 'GET /Mossgrove/.*/archive/.*\.zip HTTP/1.1" 200' "$T/server.log")" -eq 3
check "the setup ran and ended with exit code 0" grep -q '^== exit code 0 after ' <<<"$log"
check "the setup left its launcher" test -x "$root$home/recomp/tidewater/Tidewater (recomp).sh"
check "the state records the build" grep -q "\"built\": *\"$commit\"" "$root$home/config/tamsel/tidewater.json"
[ "$failed" -eq 0 ] || { echo "--- build log:"; echo "$log"; echo "--- program output:"; cat "$root$home/out.txt"; }

# No certificate store in the root: a secure download must say so, not fail silently.
home="$T/nostore"
build_in_root "https://127.0.0.1:$port" "$home"
log=$(cat "$root$home"/recomp/logs/tidewater-*.log 2>/dev/null || true)
check "without a store the build log names the missing store" grep -q 'no certificate store found' <<<"$log"
check "without a store the build reports the download failure" \
  grep -q 'setup exit -1: Could not download Mossgrove/tidewater. Check the internet connection and try again.' \
  "$root$home/config/tamsel/launcher.log"

# The menu entry, made by the player without root, for a folder with spaces and non-ASCII letters.
in_root env XDG_DATA_HOME="$T/data" "$bundle/install-desktop-entry.sh" >/dev/null
entry="$inside/data/applications/tamsel.desktop"
check "the menu entry starts the bundle's program" grep -qxF "Exec=\"$bundle/tamsel\"" "$entry"
valid_entry() {
  command -v desktop-file-validate >/dev/null || return 0
  local out
  out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }
}
check "the menu entry is valid" valid_entry
check "the icon is installed" test -s "$inside/data/icons/hicolor/scalable/apps/tamsel.svg"
in_root env XDG_DATA_HOME="$T/data" "$bundle/install-desktop-entry.sh" --remove >/dev/null
check "--remove takes the entry out" test ! -e "$entry"

# On the host, in an X11 session (Xvfb): SDL loads libX11 itself, and Tamsel's own Xlib calls
# (the UTF-8 title) reach the library SDL loaded.
window_title() {
  HOME="$T/xhome" XDG_CONFIG_HOME="$T/xhome/config" TMPDIR="$T" timeout 60 xvfb-run -a sh -c '
    "$1" & p=$!
    for i in $(seq 50); do
      t=$(xdotool search --name "Tamsel installer" getwindowname 2>/dev/null) && break
      sleep 0.2
    done
    kill $p; wait $p
    echo "$t"' sh "$root$bundle/tamsel"
}
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
  mkdir -p "$T/xhome"
  title=$(window_title 2>/dev/null || true)
  check "the bundle opens an X11 window with its UTF-8 title ($title)" grep -q '— Tamsel installer' <<<"$title"
fi

# On the host, in a Wayland session with no X11 (weston inside Xvfb, at scale 1 and 2): the
# bundle's SDL loads the system's Wayland and libdecor libraries (and libdecor its plugins), and
# its start screen equals build/tamsel's on X11 at the same scale (tests/e2e/wayland_test.cpp).
if command -v weston >/dev/null && [ -x "$nbuild/tests/e2e/e2e_wayland_test" ]; then
  check "the bundle on a Wayland session shows the start screen as build/tamsel does on X11" \
    env TAMSEL_PORTABLE_EXE="$root$bundle/tamsel" "$nbuild/tests/e2e/e2e_wayland_test" --gtest_filter='*WaylandPortable*'
else
  echo "skipped: the bundle on a Wayland session (needs weston and $nbuild/tests/e2e/e2e_wayland_test)"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
