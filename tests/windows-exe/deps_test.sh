#!/usr/bin/env bash
# scripts/windows-deps.sh when something is wrong: a missing mingw-w64 package is named in
# one message; a library that fails to build stops the script with its name and the end of
# its log, and no prefix is marked complete; a complete prefix is left alone. Needs the
# sources fetched already (make windows does it): the test itself never goes to the network.
# Usage: deps_test.sh
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
script="$root/scripts/windows-deps.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A PATH with every program of /usr/bin but the ones named, which may be replaced.
bin_without() {
  local dir="$tmp/bin-$1"
  mkdir -p "$dir"
  for p in /usr/bin/*; do ln -s "$p" "$dir/" 2>/dev/null; done
  for hide in "$@"; do rm -f "$dir/$hide"; done
  echo "$dir"
}

# 1. No mingw-w64 g++.
bin="$(bin_without x86_64-w64-mingw32-g++-posix)"
out="$(PATH="$bin" bash "$script" 2>&1 >/dev/null)"
status=$?
[ $status -eq 1 ] || fail "a missing g++ gave status $status"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "a missing g++ gave more than one line: $out"
[[ "$out" == *"install the Debian package g++-mingw-w64-x86-64-posix"* ]] || fail "the message names no package: $out"

# 2. The first library fails to build (a cmake that refuses); a prefix of the test's own.
bin="$(bin_without cmake)"
printf '#!/bin/sh\necho "cmake: refused by the test" >&2\nexit 1\n' >"$bin/cmake"
chmod +x "$bin/cmake"
out="$(PATH="$bin" TAMSEL_WINDOWS_PREFIX="$tmp/prefix" bash "$script" 2>&1 >/dev/null)"
status=$?
[ $status -eq 1 ] || fail "a failing library gave status $status"
[[ "$out" == *"libpng failed to build"* ]] || fail "the failing library is not named: $out"
[[ "$out" == *"cmake: refused by the test"* ]] || fail "the end of its log is not shown: $out"
[ ! -e "$tmp/prefix/.complete" ] || fail "a prefix without libpng is marked complete"

# 3. The real prefix, when complete, is left as it is: nothing built, its path printed.
prefix="$(bash "$script" --print-prefix)"
if [ -f "$prefix/.complete" ]; then
  before="$(find "$prefix" -newer "$prefix/.complete" | wc -l)"
  out="$(bash "$script" 2>&1)"
  [ "$out" = "$prefix" ] || fail "a complete prefix was not left alone: $out"
  [ "$(find "$prefix" -newer "$prefix/.complete" | wc -l)" = "$before" ] || fail "a complete prefix was changed"
else
  echo "SKIPPED the complete prefix: $prefix is not built (make windows builds it)"
fi

[ $failures -eq 0 ] && echo "windows-deps.sh: all checks passed"
exit $((failures > 0))
