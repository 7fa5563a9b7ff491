#!/usr/bin/env bash
# Runs a test program with an X display: the caller's own when there is one, else a private
# Xvfb on a display number the server picks itself, so parallel tests never collide. Listing
# the tests needs no display. Without Xvfb the program runs as it is and skips what needs one.
set -u
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || ! command -v Xvfb >/dev/null ||
   [[ " $* " == *" --gtest_list_tests "* ]]; then
  exec "$@"
fi
number=$(mktemp)
trap 'rm -f "$number"' EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1200x24 3>"$number" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  grep -q . "$number" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q . "$number"; then
  echo "with-display: Xvfb did not start" >&2
  kill "$server" 2>/dev/null
  exit 1
fi
DISPLAY=":$(head -n1 "$number")" "$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit "$status"
