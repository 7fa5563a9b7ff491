#!/usr/bin/env bash
# Starts Tamsel; without a display it runs the screenshot tour into shots/ instead.
set -euo pipefail
exe=$1
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe"
fi
mkdir -p shots
echo "No display found (neither DISPLAY nor WAYLAND_DISPLAY is set): rendering the screenshot tour instead."
"$exe" -shots shots
echo "The screens are in $(cd shots && pwd)/ (screen-0.png and on)."
