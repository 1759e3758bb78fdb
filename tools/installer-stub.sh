#!/bin/sh
# Kelvarin self-extracting installer. Installs the program folder carried
# below into the folder given with "/dir=", without any question, then starts
# the new program with "/updated". Other switches ("/verysilent", ...) are
# accepted and need nothing here; "/nolaunch" only installs.
set -u

dir=""
launch=1
for arg in "$@"; do
  case "$arg" in
    /dir=*) dir=${arg#/dir=} ;;
    /nolaunch) launch=0 ;;
  esac
done
if [ -z "$dir" ]; then
  echo "uso: $0 /dir=<cartella del programma>" >&2
  exit 2
fi

# The program that started us ends at once; wait for it so the new one does
# not find it still running and give way.
if [ -n "${KELVARIN_WAIT_PID:-}" ]; then
  i=0
  while kill -0 "$KELVARIN_WAIT_PID" 2>/dev/null && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
fi

mkdir -p "$dir" || exit 3
# Unpacked beside the target so every file moves into place by a rename.
tmp=$(mktemp -d "$dir/.kelvarin-setup.XXXXXX") || exit 3
trap 'rm -rf "$tmp"' EXIT INT TERM

line=$(awk '/^__KELVARIN_PAYLOAD__$/ { print NR + 1; exit }' "$0")
[ -n "$line" ] || exit 4
tail -n +"$line" "$0" | tar -xzf - -C "$tmp" || exit 4

(cd "$tmp" && find . -mindepth 1 -type d) | while IFS= read -r d; do
  mkdir -p "$dir/$d" || exit 5
done || exit 5
(cd "$tmp" && find . ! -type d) | while IFS= read -r f; do
  mv -f "$tmp/$f" "$dir/$f" || exit 5
done || exit 5

if [ $launch -eq 1 ]; then
  cd "$dir" && nohup "$dir/kelvarin" /updated </dev/null >/dev/null 2>&1 &
fi
exit 0
__KELVARIN_PAYLOAD__
