#!/usr/bin/env bash
# Times kelvarinctl --sincronizza against a CalDAV server on this machine
# (Radicale or Xandikos, from Debian), with N reminders (default 10000):
#   upload    the first sync of N reminders made here into an empty calendar
#   download  the first sync of an empty data folder from a calendar holding
#             N events of another client (written straight into the server's
#             storage, then read once, as on a server that has been running)
# then, in both, a sync with nothing changed, and one with 50 new reminders
# here (the cost of a write at that size). For each: wall and CPU time of
# kelvarinctl, its requests by method, and the CPU the server spent on them.
# Usage: bench/sync_at_scale.sh BUILD_DIR [N] [upload|download] [radicale|xandikos]
set -euo pipefail
build=${1:?build folder}
count=${2:-10000}
mode=${3:-upload}
kind=${4:-radicale}
ctl="$build/bin/kelvarinctl"
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }; rm -rf "$work"' EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

# Another client's events, one file each, in FOLDER.
write_events() {
  /usr/bin/python3 - "$1" "$count" <<'PY'
import datetime, os, sys
d, n = sys.argv[1], int(sys.argv[2])
start = datetime.datetime(2027, 1, 1, 9, 0)
for i in range(n):
    t = start + datetime.timedelta(days=i % 365, hours=i % 10)
    rule = ["", "RRULE:FREQ=WEEKLY\r\n", "RRULE:FREQ=MONTHLY\r\n"][i % 3]
    with open(os.path.join(d, "altro-%d.ics" % i), "w", newline="") as f:
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//altro//EN\r\nBEGIN:VEVENT\r\n"
                "UID:altro-%d\r\nDTSTAMP:20261215T000000Z\r\nDTSTART:%s\r\n%sSUMMARY:Evento %d\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n" % (i, t.strftime("%Y%m%dT%H%M%S"), rule, i))
PY
}

if [ "$kind" = radicale ]; then
  calendar=/bench/kelvarin/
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
    d="$work/collections/collection-root/bench/kelvarin"
    mkdir -p "$d"
    printf '{"tag": "VCALENDAR", "D:displayname": "Kelvarin"}' > "$d/.Radicale.props"
    write_events "$d"
  fi
  /usr/bin/python3 -m radicale --config "$work/config" > "$work/server.log" 2>&1 &
  server=$!
elif [ "$kind" = xandikos ]; then
  calendar=/user/calendars/calendar/
  /usr/bin/python3 -m xandikos.web --defaults -d "$work/dav" -l 127.0.0.1 -p "$port" \
    > "$work/server.log" 2>&1 &
  server=$!
else
  echo "unknown server: $kind" >&2
  exit 2
fi
for _ in $(seq 1 300); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
if [ "$kind" = radicale ] && [ "$mode" = upload ]; then
  curl -s -o /dev/null -u bench:x -X MKCALENDAR "http://127.0.0.1:$port$calendar"
fi
if [ "$kind" = xandikos ] && [ "$mode" = download ]; then
  # The calendar is a git repository: the events go in as one commit.
  d="$work/dav$calendar"
  write_events "$d"
  git -C "$d" add -A >/dev/null
  git -C "$d" -c user.name=bench -c user.email=bench@localhost commit -qm events
fi
if [ "$mode" = download ]; then
  echo "$kind reads the $count events once (not timed)..."
  curl -s -o /dev/null -X PROPFIND -H 'Depth: 1' "http://127.0.0.1:$port$calendar"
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
printf '[Sincronizzazione]\nServer=http://127.0.0.1:%s/\nUtente=bench\nCalendario=%s\n' \
  "$port" "$calendar" > "$data/kelvarin.ini"

server_cpu() { # user+system CPU of the server so far, in ms
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print ($12 + $13) * 1000 / hz }' \
    "/proc/$server/stat"
}
requests() { # METHOD count lines of the log, for either server
  grep -oE '"(GET|PUT|DELETE|PROPFIND|REPORT|MKCALENDAR|OPTIONS) |\] (GET|PUT|DELETE|PROPFIND|REPORT|MKCALENDAR|OPTIONS) response status' \
    "$work/server.log" | grep -oE 'GET|PUT|DELETE|PROPFIND|REPORT|MKCALENDAR|OPTIONS' || true
}

run() { # run TITLE
  local before after cpu0 cpu1
  before=$(requests | wc -l)
  cpu0=$(server_cpu)
  echo "$1:"
  /usr/bin/time -f "  %e s wall, %U s user + %S s sys CPU, %M KB max" \
    "$ctl" --cartella "$data" --sincronizza 2>&1 | sed 's/^/  /' || echo "  (the sync failed)"
  cpu1=$(server_cpu)
  after=$(requests | wc -l)
  requests | tail -n "$((after - before))" | sort | uniq -c |
    awk -v cpu0="$cpu0" -v cpu1="$cpu1" '{ total += $1; parts = parts ", " $1 " " $2 }
      END { printf "  requests: %d%s; the server spent %.2f s CPU on them\n", total, parts, (cpu1 - cpu0) / 1000 }'
}
if [ "$mode" = upload ]; then
  run "First sync of $count reminders into an empty calendar ($kind)"
else
  run "First sync of an empty data folder from $count events ($kind)"
fi
run "Sync with nothing changed ($count, $kind)"
add_here 100001 100050
run "Sync of 50 new reminders at $count ($kind)"
run "Sync with nothing changed ($((count + 50)), $kind)"
