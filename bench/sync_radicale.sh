#!/usr/bin/env bash
# Times kelvarinctl --sincronizza against a Radicale on this machine, with N
# reminders (default 10000):
#   upload    the first sync of N reminders made here into an empty calendar
#   download  the first sync of an empty data folder from a calendar holding
#             N events of another client (written straight into Radicale's
#             storage, then read once so its cache is built, as on a server
#             that has been running)
# then, in both, a sync with nothing changed, and one with 50 new reminders
# here (the cost of a write at that size). For each: wall and CPU time of
# kelvarinctl, its requests, and Radicale's longest answer (its own time for
# a lone request; with writes in flight, their wait for its lock too).
# Usage: bench/sync_radicale.sh BUILD_DIR [N] [upload|download]
set -euo pipefail
build=${1:?build folder}
count=${2:-10000}
mode=${3:-upload}
ctl="$build/bin/kelvarinctl"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }; rm -rf "$work"' EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/config" <<CONF
[server]
hosts = 127.0.0.1:$port
[auth]
type = none
[storage]
filesystem_folder = $work/collections
[logging]
level = info
CONF

if [ "$mode" = download ]; then
  /usr/bin/python3 - "$work/collections" "$count" <<'PY'
import datetime, json, os, sys
root, n = sys.argv[1], int(sys.argv[2])
d = os.path.join(root, "collection-root", "bench", "kelvarin")
os.makedirs(d)
with open(os.path.join(d, ".Radicale.props"), "w") as f:
    json.dump({"tag": "VCALENDAR", "D:displayname": "Kelvarin"}, f)
start = datetime.datetime(2027, 1, 1, 9, 0)
for i in range(n):
    t = start + datetime.timedelta(days=i % 365, hours=i % 10)
    rule = ["", "RRULE:FREQ=WEEKLY\r\n", "RRULE:FREQ=MONTHLY\r\n"][i % 3]
    with open(os.path.join(d, "altro-%d.ics" % i), "w", newline="") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//altro//EN\r\nBEGIN:VEVENT\r\n"
                "UID:altro-%d\r\nDTSTAMP:20261215T000000Z\r\nDTSTART:%s\r\n%sSUMMARY:Evento %d\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n" % (i, t.strftime("%Y%m%dT%H%M%S"), rule, i))
PY
fi

/usr/bin/python3 -m radicale --config "$work/config" > "$work/radicale.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
if [ "$mode" = download ]; then
  echo "Radicale builds its cache of $count events (not timed)..."
  curl -s -o /dev/null -X PROPFIND -H 'Depth: 1' "http://127.0.0.1:$port/bench/kelvarin/"
else
  curl -s -o /dev/null -u bench:x -X MKCALENDAR "http://127.0.0.1:$port/bench/kelvarin/"
fi

data="$work/data"
mkdir -p "$data"
cp "$build/bin/Zol.mdb" "$data/Zol.mdb"
add_here() { # add_here FROM TO
  sqlite3 "$data/Zol.mdb" "WITH RECURSIVE n(i) AS (SELECT $1 UNION ALL SELECT i + 1 FROM n WHERE i < $2)
    INSERT INTO zol (Data, Note, Tipo) SELECT 46400 + (i % 365) + (i % 24) / 24.0,
    'Promemoria ' || i, CASE i % 3 WHEN 0 THEN 'Singolo' WHEN 1 THEN 'Settimanale' ELSE 'Mensile' END FROM n;"
}
[ "$mode" = upload ] && add_here 1 "$count"
printf '[Sincronizzazione]\nServer=http://127.0.0.1:%s/\nUtente=bench\nCalendario=/bench/kelvarin/\n' \
  "$port" > "$data/kelvarin.ini"

run() { # run TITLE
  local before after
  before=$(grep -c ' response status for ' "$work/radicale.log" || true)
  echo "$1:"
  /usr/bin/time -f "  %e s wall, %U s user + %S s sys CPU, %M KB max" \
    "$ctl" --cartella "$data" --sincronizza | sed 's/^/  /'
  after=$(grep -c ' response status for ' "$work/radicale.log" || true)
  grep ' response status for ' "$work/radicale.log" | tail -n "$((after - before))" |
    sed -n 's/^.*\] \([A-Z]*\) response status.* in \([0-9.]*\) seconds.*$/\1 \2/p' |
    awk '{ n[$1]++; if ($2 > most) most = $2 }
         END { printf "  requests: %d", NR; for (v in n) printf ", %d %s", n[v], v;
               printf "; Radicale took up to %.2f s for one\n", most }'
}
if [ "$mode" = upload ]; then
  run "First sync of $count reminders into an empty calendar"
else
  run "First sync of an empty data folder from $count events"
fi
run "Sync with nothing changed ($count)"
add_here 100001 100050
run "Sync of 50 new reminders at $count"
run "Sync with nothing changed ($((count + 50)))"
