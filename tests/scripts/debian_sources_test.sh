#!/usr/bin/env bash
# scripts/debian-sources.sh: the Debian archive and proxy come from apt's configuration (here a
# private one, through APT_CONFIG, so the machine's own does not count), the variables
# override them, and without any archive the scripts stop with one message naming the
# variable. Nothing goes to the network: apt only lists what it is configured with.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# An apt configuration of the test's own: these sources, this extra setting, no lists read.
apt_with() {  # apt_with <name> <sources.list text> [apt.conf lines]
  local d="$tmp/$1"
  mkdir -p "$d/parts" "$d/lists/partial" "$d/none"
  printf '%s\n' "$2" >"$d/sources.list"
  cat >"$d/apt.conf" <<CONF
Dir::Etc::sourcelist "$d/sources.list";
Dir::Etc::sourceparts "$d/none";
Dir::Etc::parts "$d/parts";
Dir::State::Lists "$d/lists";
${3:-}
CONF
  echo "$d/apt.conf"
}
# Runs a function of the script under that configuration; its output, status and message.
in_apt() {  # in_apt <apt.conf> <shell code>
  APT_CONFIG="$1" TAMSEL_DEBIAN_MIRROR= TAMSEL_DEBIAN_SECURITY_MIRROR= http_proxy= https_proxy= \
    bash -c ". '$root/scripts/debian-sources.sh'; $2"
}

# 1. The archives apt uses, in a one-line list and in the deb822 form, whatever the host.
one=$(apt_with one "deb http://127.0.0.1:9/mirror/debian/ bookworm main
deb http://127.0.0.1:9/mirror/debian-security bookworm-security main")
got=$(in_apt "$one" 'debian_mirror; debian_security_mirror')
[ "$got" = $'http://127.0.0.1:9/mirror/debian\nhttp://127.0.0.1:9/mirror/debian-security' ] ||
  fail "the archives of a sources.list: $got"
deb822=$(apt_with deb822 "")
rm "$tmp/deb822/sources.list"
printf 'Types: deb\nURIs: http://127.0.0.1:9/d/debian\nSuites: bookworm\nComponents: main\n' >"$tmp/deb822/none/d.sources"
got=$(in_apt "$deb822" 'debian_mirror; debian_security_mirror')
[ "$got" = $'http://127.0.0.1:9/d/debian\nhttp://127.0.0.1:9/d/debian-security' ] ||
  fail "the archive of a .sources file, and the security archive beside it: $got"

# 2. The variables win over apt.
got=$(in_apt "$one" 'TAMSEL_DEBIAN_MIRROR=http://127.0.0.1:9/other/debian/; debian_mirror; debian_security_mirror')
[ "$got" = $'http://127.0.0.1:9/other/debian\nhttp://127.0.0.1:9/mirror/debian-security' ] || fail "the override: $got"

# 3. No Debian archive at all: one message that names the variable, and the script stops.
none=$(apt_with none "deb http://127.0.0.1:9/ubuntu jammy main")
out=$(in_apt "$none" 'debian_mirror; echo went on' 2>&1)
status=$?
[ $status -eq 1 ] || fail "no archive gave status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "no archive gave more than one line: $out"
[[ "$out" == *TAMSEL_DEBIAN_MIRROR* ]] || fail "the message does not name the variable: $out"

# 4. apt's proxy reaches the programs that fetch without apt; one already set is kept.
proxied=$(apt_with proxied "deb http://127.0.0.1:9/debian bookworm main" 'Acquire::http::Proxy "http://127.0.0.1:3128/";')
got=$(in_apt "$proxied" 'debian_proxy_env; echo "$http_proxy|${https_proxy:-}"')
[ "$got" = "http://127.0.0.1:3128/|" ] || fail "apt's proxy: $got"
got=$(in_apt "$proxied" 'http_proxy=http://127.0.0.1:8080/; debian_proxy_env; echo "$http_proxy"')
[ "$got" = "http://127.0.0.1:8080/" ] || fail "a proxy already set: $got"

# 5. The scripts hold no archive's host name of their own.
hosts=$(grep -nE 'https?://[a-z]' "$root/scripts/"*.sh "$root/tests/portable/make-root.sh" | grep -v '127\.0\.0\.1' || true)
[ -z "$hosts" ] || fail "a host name is written into a script: $hosts"

[ $failures -eq 0 ] && echo "debian-sources.sh: all checks passed"
exit $((failures > 0))
