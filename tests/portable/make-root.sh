#!/usr/bin/env bash
# Makes, once, a bare Debian 13 root (debootstrap --variant=minbase trixie) for the portable
# build's test, and prints its path. It lives outside the repository, so later runs reuse it;
# a root whose making broke off is made again. Needs root (debootstrap and chroot do).
set -euo pipefail

root=${TAMSEL_TRIXIE_ROOT:-${XDG_CACHE_HOME:-$HOME/.cache}/tamsel/trixie-root}
# One making at a time: CI starts it early, in the background, and the test may ask meanwhile.
mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
if [ -f "$root/.tamsel-complete" ]; then
  echo "$root"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "making the Debian 13 root needs root (debootstrap)" >&2
  exit 1
fi
command -v debootstrap >/dev/null || { echo "debootstrap is missing: bash scripts/install-deps.sh portable" >&2; exit 1; }

# The archive this machine's apt uses, and its proxy (scripts/debian-sources.sh).
# shellcheck source=scripts/debian-sources.sh
. "$(dirname "$0")/../../scripts/debian-sources.sh"
mirror=$(debian_mirror)
debian_proxy_env

rm -rf "$root"
echo "Making a bare Debian 13 root in $root from $mirror (once) ..." >&2
log="$(dirname "$root")/trixie-root.log"
if ! debootstrap --variant=minbase trixie "$root" "$mirror" >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "debootstrap failed; its log: $log" >&2
  exit 1
fi
touch "$root/.tamsel-complete"
echo "$root"
