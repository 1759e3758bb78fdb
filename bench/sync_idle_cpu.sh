#!/usr/bin/env bash
# CPU of the running program's sync between two syncs: Kelvarin started
# against a Radicale on this machine (timed sync every 15 minutes), the start
# sync checked on the server, then the sync thread's and the whole
# program's CPU over a minute. Runs under its own display, one at a time.
#   bench/sync_idle_cpu.sh BUILD_DIR
set -u
build=$(cd "${1:?build folder}" && pwd)
. "$(dirname "$0")/../tests/e2e/lib.sh"
e2e_display "$@"
e2e_home
bin=$build/bin/kelvarin

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[server]\nhosts = 127.0.0.1:%s\n[auth]\ntype = none\n[storage]\nfilesystem_folder = %s/collections\n' \
  "$port" "$work" > "$work/radicale.conf"
/usr/bin/python3 -m radicale --config "$work/radicale.conf" > "$work/radicale.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
curl -s -o /dev/null -u bench:x -X MKCALENDAR "http://127.0.0.1:$port/bench/kelvarin/"

# A first start makes the data folder, the database and the settings file.
"$bin" >/dev/null 2>&1 & p=$!
for _ in $(seq 200); do [ -f "$ini" ] && [ -f "$db" ] && break; sleep 0.1; done
sleep 2; kill $p; wait $p 2>/dev/null
rm -f "$data/kelvarin.lock"
sqlite3 "$db" "INSERT INTO zol (Data, Note, Tipo) VALUES (46500.375, 'Pagare la luce', 'Singolo')"
printf '[Sincronizzazione]\nServer=http://127.0.0.1:%s/\nUtente=bench\nCalendario=/bench/kelvarin/\nMinuti=15\n' \
  "$port" >> "$ini"

"$bin" > "$work/run.log" 2>&1 & p=$!
pids+=($p)
objects() { find "$work/collections" -name '.Radicale*' -prune -o -name '*.ics' -print 2>/dev/null | wc -l; }
for _ in $(seq 300); do [ "$(objects)" -ge 1 ] && break; sleep 0.1; done
echo "objects on the server after the start sync: $(objects)"
sleep 3
syncthread() { for t in /proc/$p/task/*; do [ "$(cat $t/comm)" = sync ] && echo $t; done; }
t=$(syncthread)
[ -n "$t" ] || { echo "no sync thread"; exit 1; }
# CPU time in microseconds from schedstat (nanoseconds).
ns() { cat "$@" 2>/dev/null | awk '{ns += $1} END {printf "%d", ns / 1000}'; }
a=$(ns $t/schedstat); wa=$(awk '{print $1}' $t/stat 2>/dev/null); pa=$(ns /proc/$p/task/*/schedstat)
sleep 60
b=$(ns $t/schedstat); pb=$(ns /proc/$p/task/*/schedstat)
echo "sync thread CPU over 60 s: $(( (b - a) )) us"
echo "whole program CPU over 60 s (one minute tick included): $(( (pb - pa) / 1000 )) ms"
kill $p; wait $p 2>/dev/null
