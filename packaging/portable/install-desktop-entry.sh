#!/bin/sh
# Adds Tamsel to this user's application menu, pointing at the tamsel beside this script; no
# root needed. Run it again after moving the folder. "--remove" takes the entry out again.
set -eu

here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}
entry="$data/applications/tamsel.desktop"
icon="$data/icons/hicolor/scalable/apps/tamsel.svg"

refresh() {
  command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" 2>/dev/null || true
  command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
}

if [ "${1:-}" = "--remove" ]; then
  rm -f "$entry" "$icon"
  refresh
  echo "Removed Tamsel from the application menu."
  exit 0
fi
if [ $# -gt 0 ]; then
  echo "usage: $0 [--remove]" >&2
  exit 2
fi

exe="$here/tamsel"
[ -x "$exe" ] || { echo "No tamsel program beside this script (in $here)." >&2; exit 1; }
case "$exe" in
  *"
"*) echo "The folder's name holds a line break, which a menu entry cannot hold: move the folder." >&2; exit 1 ;;
esac

# The desktop entry's rules: inside Exec's double quotes, \ " ` and $ take a backslash and %
# is doubled; then every backslash of the value is doubled once more. TryExec is a plain value.
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
plain=$(printf '%s' "$exe" | sed -e 's/\\/\\\\/g')

mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
cp "$here/tamsel.svg" "$icon"
tmp="$entry.new.$$"
cat >"$tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Tamsel
GenericName=Recomp installer
Comment=Build and play recompiled PC ports from your own copy of the game
TryExec=$plain
Exec="$quoted"
Icon=tamsel
Terminal=false
Categories=Game;
Keywords=recomp;installer;launcher;
ENTRY
chmod 0644 "$tmp"
mv "$tmp" "$entry"
refresh
echo "Added Tamsel to the application menu ($entry)."
