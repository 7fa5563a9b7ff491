# The setup of the real-window test's project, shipped in the archive the test serves. The test
# steers it through files in $E2E_CONTROL: "mode" says what to do (ok, fail, hang, longline or
# noline); the setup leaves "atN" when it has printed step N and waits for "goN" before going
# on to step N.
c="$E2E_CONTROL"
game="$1"
mode=$(cat "$c/mode")
echo $$ > "$c/setup.pid"
# What the setup inherits of the compose table's setting, which Tamsel changes for a moment.
printf '%s' "${XCOMPOSEFILE-unset}" > "$c/xcomposefile"

# Waits for a file of the test; a test that went away never leaves the setup behind for long.
wait_for() {
  i=0
  while [ ! -e "$c/$1" ]; do
    i=$((i + 1))
    if [ "$i" -gt 1200 ]; then
      echo "Setup stopped: the test never made $1"
      exit 9
    fi
    sleep 0.1
  done
}

# A process of the setup that lasts long enough to be seen, but ends on its own at last. Its
# command line names the control folder, so the test finds it in /proc.
linger() {
  sh -c 'i=0; while [ $i -lt 300 ]; do sleep 1; i=$((i + 1)); done' "linger:$c"
}

case "$mode" in
ok)
  echo "Checking the game in $game"
  if [ ! -f "$game/demo.dat" ]; then
    echo "Setup stopped: the game folder has no demo.dat"
    exit 4
  fi
  echo "[1/4] Preparing the tools"
  touch "$c/at1"
  wait_for go2
  echo "[2/4] Compiling the recomp"
  touch "$c/at2"
  wait_for go3
  echo "[3/4] Linking"
  # The launcher records every start, with the folder it was started in.
  cat > "Demo (recomp).sh" <<EOF
printf 'played %s in %s\n' "\$0" "\$(pwd)" >> '$c/played'
EOF
  touch "$c/at3"
  wait_for go4
  echo "[4/4] Finishing"
  exit 0
  ;;
fail)
  echo "[1/2] Checking the game files"
  echo "Error: Setup stopped: the game files are damaged"
  exit 3
  ;;
hang)
  echo "[1/2] Waiting for ever"
  # Everything started from here carries the mark, so the test can look for what is left.
  export E2E_SETUP_MARK="$c"
  # One of them leaves the setup's session and process group.
  setsid sh -c 'i=0; while [ $i -lt 300 ]; do sleep 1; i=$((i + 1)); done' "linger:$c" &
  linger &
  touch "$c/hanging"
  linger
  ;;
longline)
  # One line as long as "length" says, like a compiler's command line, then a failure.
  echo "[1/2] Compiling"
  yes -- '-I/usr/include/x86_64-linux-gnu ' | tr -d '\n' | head -c "$(cat "$c/length")"
  echo
  echo "Setup stopped: the compiler failed"
  exit 1
  ;;
noline)
  # Output without a single line feed, as long as "length" says, then a failure.
  yes -- 'progress. ' | tr -d '\n' | head -c "$(cat "$c/length")"
  touch "$c/printed"
  wait_for go
  exit 1
  ;;
*)
  echo "Setup stopped: unknown mode $mode"
  exit 2
  ;;
esac
