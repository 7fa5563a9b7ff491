#!/usr/bin/env bash
# The Linux package: cpack builds the .deb, its dependencies are listed, it unpacks into a
# temporary root with the executable, desktop entry and icon where they belong, the desktop
# entry validates, and the unpacked executable runs (-h, and the screenshot tour).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/tamsel_*_amd64.deb)
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Depends: .*libsdl2' || { echo "no library dependencies in:"; echo "$info"; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/tamsel usr/share/applications/tamsel.desktop usr/share/icons/hicolor/scalable/apps/tamsel.svg; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$root/usr/share/applications/tamsel.desktop" 2>&1) || true
  [ -z "$out" ] || { echo "desktop-file-validate: $out"; exit 1; }
fi

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
"$root/usr/bin/tamsel" -h | grep -q -- '-shots'
"$root/usr/bin/tamsel" -shots "$work/shots"
[ -s "$work/shots/screen-0.png" ] || { echo "the unpacked executable wrote no pictures"; exit 1; }
echo "package ok: $(basename "$deb")"
