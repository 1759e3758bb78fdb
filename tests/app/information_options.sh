#!/usr/bin/env bash
# kelvarin --help and --version answer in a terminal with no display at all,
# and never count as a second running Kelvarin.
set -u
kelvarin=$1 version=$2
fail() { echo "FAIL: $*"; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=/nonexistent "$kelvarin" "$@"; }

for opt in --help -h; do
  out=$(run "$opt" 2>&1); status=$?
  [ $status -eq 0 ] || fail "$opt exited $status: $out"
  case $out in "Uso: kelvarin"*) ;; *) fail "$opt printed: $out" ;; esac
  grep -q -- "--version" <<<"$out" || fail "$opt does not list --version"
done
for opt in --version -v; do
  out=$(run "$opt" 2>&1); status=$?
  [ $status -eq 0 ] || fail "$opt exited $status: $out"
  [ "$out" = "Kelvarin $version" ] || fail "$opt printed: $out"
done
echo "ok"
