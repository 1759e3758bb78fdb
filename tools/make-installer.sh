#!/bin/sh
# make-installer.sh <program folder> <output>: the self-extracting installer,
# the stub beside this script followed by the folder's files as tar.gz.
set -eu
src=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
tmp="$out.tmp"
cp "$here/installer-stub.sh" "$tmp"
(cd "$src" && tar -czf - --owner=0 --group=0 kelvarin kelvarin-sound.so kelvarin-net.so \
  Zol.mdb avviso.wav rewind.wav help) >>"$tmp"
chmod 755 "$tmp"
mv -f "$tmp" "$out"
