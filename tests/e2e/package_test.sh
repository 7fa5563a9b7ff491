#!/usr/bin/env bash
# The Linux package as Debian users expect it: cpack builds the .deb and its -dbgsym package
# for this machine's architecture; lintian finds no error and no warning; the executable is
# stripped, its debug information in the -dbgsym package; the desktop entry, the AppStream
# metadata and the manual page validate; the fonts' licence is installed; and the unpacked
# executable runs (-h, and the screenshot tour).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work/out" >/dev/null)
arch=$(dpkg --print-architecture)
deb=$(ls "$work"/out/tamsel_*_"$arch".deb)
dbg=$(ls "$work"/out/tamsel-dbgsym_*_"$arch".*deb 2>/dev/null || true)
info=$(dpkg-deb -I "$deb")
echo "$info" | grep -q '^ Depends: .*libsdl2' || fail "no library dependencies in: $info"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "the package's architecture is not $arch"

# lintian, with the package's own override file (one reason per line) as the only exceptions.
if command -v lintian >/dev/null; then
  out=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $out"
  if echo "$out" | grep -E '^[EW]: '; then fail "lintian reports errors or warnings"; fi
fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/tamsel usr/share/applications/tamsel.desktop usr/share/icons/hicolor/scalable/apps/tamsel.svg \
  usr/share/man/man1/tamsel.1.gz usr/share/doc/tamsel/copyright usr/share/doc/tamsel/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$root/usr/share/applications/tamsel.desktop" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
meta=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net --explain "$meta" 2>&1) || fail "appstreamcli validate: $out"
fi
grep -q 'screenshot type="default"' "$meta" || fail "the metadata shows no screenshot"

# The executable is stripped, and its debug information is in the -dbgsym package.
file -L "$root/usr/bin/tamsel" | grep -q ', stripped' || fail "the executable is not stripped: $(file "$root/usr/bin/tamsel")"
[ -n "$dbg" ] || fail "no -dbgsym package beside the .deb"
id=$(readelf -n "$root/usr/bin/tamsel" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
listing=$(dpkg-deb -c "$dbg")
grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$listing" ||
  fail "the -dbgsym package has no debug file for build id $id"

# The manual page documents every option of the usage and renders without a warning.
usage_opts=$("$root/usr/bin/tamsel" -h | sed -n 's/^  \(-[a-z]*\).*/\1/p')
page=$(zcat "$root/usr/share/man/man1/tamsel.1.gz")
for o in $usage_opts; do
  grep -qF -- "\\${o}" <<<"$page" || fail "the manual page lacks the option $o"
done
if command -v man >/dev/null; then
  warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/tamsel.1.gz" 2>&1 >/dev/null) || true
  [ -z "$warn" ] || fail "the manual page renders with warnings: $warn"
fi

# The embedded fonts' licences travel with the package.
for font in "SIL Open Font License" "JetBrains"; do
  grep -q "$font" "$root/usr/share/doc/tamsel/copyright" || fail "the copyright file lacks $font"
done

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" TMPDIR="$work"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"
"$root/usr/bin/tamsel" -h | grep -q -- '-shots'
"$root/usr/bin/tamsel" -shots "$work/shots"
[ -s "$work/shots/screen-0.png" ] || fail "the unpacked executable wrote no pictures"
echo "package ok: $(basename "$deb")"
