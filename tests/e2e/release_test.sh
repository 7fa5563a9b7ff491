#!/usr/bin/env bash
# make release end to end with the maker's example manifest (docs/examples/launcher.json): a
# broken manifest, commit or version stops it before anything is built or written; a sound one
# gives the three files, named after the port and the version, with a SHA-256 list that
# checks, and each file holds a Tamsel that embeds that manifest, commit and version (the
# Windows one run under Wine). Takes a build of each kind: not part of ctest; CI runs
# `make test-release`.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=$PWD
example="$here/docs/examples/launcher.json"
commit=c0ffee00000000000000000000000000000a1e01
version=v1.2.3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
ok() { echo "ok: $*"; }
bad() { echo "FAILED: $*"; failures=$((failures + 1)); }

# refuses <what> <expected text> <release.sh arguments...>
refuses() {
  local what=$1 want=$2
  shift 2
  if bash scripts/release.sh "$@" "$tmp/out" >"$tmp/log" 2>&1; then
    bad "$what: the release went ahead"
  elif ! grep -qF -- "$want" "$tmp/log"; then
    bad "$what: no \"$want\" in its output:"; cat "$tmp/log"
  elif [ -e "$tmp/out" ]; then
    bad "$what: it wrote $tmp/out"
  else
    ok "$what is refused"
  fi
}

sed 's/"play": "\* (recomp)\.\*"/"play": "*.exe"/' "$example" >"$tmp/broken.json"
grep -q '"play": "\*.exe"' "$tmp/broken.json" || { echo "the example's play pattern changed: fix this test"; exit 1; }
refuses "a manifest with an error" 'error: play: "*.exe" never names a launch file' "$tmp/broken.json" "$commit" "$version"
refuses "a commit of 39 digits" 'error: commit (TAMSEL_COMMIT)' "$example" "${commit%?}" "$version"
refuses "a version without its v" 'is not a release tag' "$example" "$commit" 1.2.3

# The sound release.
start=$(date +%s)
bash scripts/release.sh "$example" "$commit" "$version" "$tmp/out"
echo "the release took $(( $(date +%s) - start )) s"
out="$tmp/out/lantern-isle-$version"
arch=$(dpkg --print-architecture)
want="SHA256SUMS lantern-isle-$version-linux-x86_64.tar.gz lantern-isle-$version-windows-x64.zip lantern-isle_1.2.3_$arch.deb"
got=$(cd "$out" && ls | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$want" ] && ok "the release folder holds $got" || bad "the release folder holds \"$got\", not \"$want\""
(cd "$out" && sha256sum -c --quiet SHA256SUMS) && ok "SHA256SUMS checks" || bad "SHA256SUMS does not check"
[ "$(wc -l <"$out/SHA256SUMS")" -eq 3 ] && ok "SHA256SUMS lists three files" || bad "SHA256SUMS: $(cat "$out/SHA256SUMS")"

# embeds <program>: the port's manifest and the release's values are inside it.
embeds() {
  grep -qaF '"repo": "example-maker/lantern-isle"' "$1" && grep -qaF "$commit" "$1" && grep -qaF "$version" "$1"
}
# A program run with a home of its own and no display: -check on the example, then the
# screenshot tour, whose start record names the version and the commit.
runs() {  # runs <what> <log> <command...>
  local what=$1 log=$2
  shift 2
  if "$@" -check "$(cat "$tmp/example-path")" >"$tmp/check" 2>&1 && grep -q ': sound$' "$tmp/check"; then
    ok "$what checks the example: $(cat "$tmp/check")"
  else
    bad "$what -check: $(cat "$tmp/check")"
  fi
  if "$@" -shots "$(cat "$tmp/shots-path")" >"$tmp/shots" 2>&1 && grep -q "start .* $version ($commit)" "$log"; then
    ok "$what starts as $version ($commit)"
  else
    bad "$what -shots: $(cat "$tmp/shots"; cat "$log" 2>/dev/null)"
  fi
}
home="$tmp/home"
linux_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" TMPDIR="$tmp"
  TAMSEL_WEB_BASE=http://127.0.0.1:9 TAMSEL_API_BASE=http://127.0.0.1:9 TAMSEL_RAW_BASE=http://127.0.0.1:9)
echo "$example" >"$tmp/example-path"

# The .deb: the port's version, and the program inside.
[ "$(dpkg-deb -f "$out/lantern-isle_1.2.3_$arch.deb" Version)" = 1.2.3 ] && ok "the .deb's version is 1.2.3" ||
  bad "the .deb's version is $(dpkg-deb -f "$out/lantern-isle_1.2.3_$arch.deb" Version)"
dpkg-deb -x "$out/lantern-isle_1.2.3_$arch.deb" "$tmp/deb"
embeds "$tmp/deb/usr/bin/tamsel" && ok "the .deb's tamsel embeds the port" || bad "the .deb's tamsel lacks the port"
mkdir -p "$home" && echo "$tmp/deb-shots" >"$tmp/shots-path"
runs "the .deb's tamsel" "$home/config/tamsel/launcher.log" "${linux_env[@]}" "$tmp/deb/usr/bin/tamsel"

# The portable bundle.
mkdir -p "$tmp/bundle" && tar -C "$tmp/bundle" -xzf "$out/lantern-isle-$version-linux-x86_64.tar.gz"
exe="$tmp/bundle/lantern-isle-$version-linux-x86_64/tamsel"
[ -x "$exe" ] && ok "the bundle unpacks into lantern-isle-$version-linux-x86_64/" || bad "no $exe"
embeds "$exe" && ok "the bundle's tamsel embeds the port" || bad "the bundle's tamsel lacks the port"
rm -rf "$home" && mkdir -p "$home" && echo "$tmp/bundle-shots" >"$tmp/shots-path"
runs "the bundle's tamsel" "$home/config/tamsel/launcher.log" "${linux_env[@]}" "$exe"

# The Windows zip, its tamsel.exe run under Wine in a prefix of this test's own.
mkdir -p "$tmp/zip" && (cd "$tmp/zip" && unzip -q "$out/lantern-isle-$version-windows-x64.zip")
exe="$tmp/zip/lantern-isle-$version-windows-x64/tamsel.exe"
[ -f "$exe" ] && ok "the zip holds lantern-isle-$version-windows-x64/tamsel.exe" || bad "no $exe"
embeds "$exe" && ok "tamsel.exe embeds the port" || bad "tamsel.exe lacks the port"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  bad "Wine is not installed (Debian: wine64)"
else
  export WINEPREFIX="$tmp/wine" WINEDEBUG=-all
  env -u DISPLAY -u WAYLAND_DISPLAY "$wine" wineboot -i >/dev/null 2>&1 || true
  echo "Z:${example//\//\\}" >"$tmp/example-path"
  echo "Z:${tmp//\//\\}\\wine-shots" >"$tmp/shots-path"
  appdata=$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -path '*/AppData/Roaming' | head -n1)
  runs "tamsel.exe under Wine" "$appdata/tamsel/launcher.log" env -u DISPLAY -u WAYLAND_DISPLAY \
    TAMSEL_WEB_BASE=http://127.0.0.1:9 TAMSEL_API_BASE=http://127.0.0.1:9 TAMSEL_RAW_BASE=http://127.0.0.1:9 "$wine" "$exe"
  server=/usr/lib/wine/wineserver64
  [ -x "$server" ] || server=$(command -v wineserver || echo true)
  "$server" -k >/dev/null 2>&1 || true
fi

if [ "$failures" -ne 0 ]; then
  echo "release test: $failures failed"
  exit 1
fi
echo "release test: every check passed"
