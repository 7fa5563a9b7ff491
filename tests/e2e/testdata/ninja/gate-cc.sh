#!/bin/sh
# The compiler launcher of the Ninja test's project: a compile of one of the project's own
# sources (partNN.c, main.c) leaves "waiting-<name>" in $E2E_CONTROL and runs once the test
# has made "go-<name>"; CMake's own checks pass straight through. A test that went away never
# leaves the build waiting for long.
name=""
for a in "$@"; do
  case "${a##*/}" in
  part[0-9][0-9].c | main.c) name=${a##*/} name=${name%.c} ;;
  esac
done
if [ -n "$name" ]; then
  c="$E2E_CONTROL"
  : > "$c/waiting-$name"
  i=0
  until [ -e "$c/go-$name" ]; do
    i=$((i + 1))
    if [ "$i" -gt 1200 ]; then
      echo "Setup stopped: the test never let $name go"
      exit 9
    fi
    sleep 0.05
  done
fi
exec "$@"
