#!/usr/bin/env bash
# retry.sh <tries> <command...>: runs an end-to-end script again when it
# fails, for the steps that race the window manager on a loaded machine.
# Every failed try is printed, so a flake stays visible in the log.
tries=$1; shift
for ((i = 1; i <= tries; i++)); do
  "$@" && { [ "$i" -gt 1 ] && echo "passed at try $i of $tries"; exit 0; }
  echo "=== try $i of $tries failed"
done
exit 1
