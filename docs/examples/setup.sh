#!/usr/bin/env bash
# Lantern Isle's setup on Linux and macOS, as Tamsel runs it: in the project's own folder, with
# the player's game folder and the ticked targets as arguments. It reports its steps as
# "[n/m] label" lines and, when it fails, one "Setup stopped: <reason>" line and a non-zero
# exit code.
set -Eeuo pipefail

game="" targets=""
while [ $# -gt 0 ]; do
  case "$1" in
    --game) game=$2; shift 2 ;;
    --targets) targets=$2; shift 2 ;;
    *) echo "Setup stopped: unknown argument $1"; exit 2 ;;
  esac
done

# Any command that fails ends the setup with a reason that Tamsel shows the player.
step="starting"
trap 'echo "Setup stopped: $step failed (exit code $?)"' ERR

echo "[1/3] Checking the game files"
step="checking the game files"
if [ ! -f "$game/data/lantern.pak" ]; then
  echo "Setup stopped: $game has no data/lantern.pak"
  exit 3
fi

echo "[2/3] Building for ${targets:-native}"
step="building"
mkdir -p build
# A real port compiles here; the game's data stays where it is and is only read.
cp "$game/data/lantern.pak" build/
for target in ${targets//,/ }; do
  echo "  target $target"
done

echo "[3/3] Writing the launcher"
step="writing the launcher"
cat > "Lantern Isle (recomp).sh" <<'LAUNCHER'
#!/bin/sh
cd "$(dirname "$0")/build" && exec ./lantern-isle "$@"
LAUNCHER
chmod +x "Lantern Isle (recomp).sh"
