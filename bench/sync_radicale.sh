#!/usr/bin/env bash
# Times kelvarinctl --sincronizza against a Radicale on this machine: the
# first sync of N reminders (default 10000) and a sync with nothing changed,
# with the requests the second one made (from Radicale's log).
# Usage: bench/sync_radicale.sh BUILD_DIR [N]
set -euo pipefail
build=${1:?build folder}
count=${2:-10000}
ctl="$build/bin/kelvarinctl"
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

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
/usr/bin/python3 -m radicale --config "$work/config" > "$work/radicale.log" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.1
done
curl -s -o /dev/null -u bench:x -X MKCALENDAR "http://127.0.0.1:$port/bench/kelvarin/"

data="$work/data"
mkdir -p "$data"
cp "$build/bin/Zol.mdb" "$data/Zol.mdb"
sqlite3 "$data/Zol.mdb" "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)
  INSERT INTO zol (Data, Note, Tipo) SELECT 46400 + (i % 365) + (i % 24) / 24.0,
  'Promemoria ' || i, CASE i % 3 WHEN 0 THEN 'Singolo' WHEN 1 THEN 'Settimanale' ELSE 'Mensile' END FROM n;"
printf '[Sincronizzazione]\nServer=http://127.0.0.1:%s/\nUtente=bench\nCalendario=/bench/kelvarin/\n' \
  "$port" > "$data/kelvarin.ini"

run() {
  /usr/bin/time -f "%e s elapsed, %U s user, %M KB max" "$ctl" --cartella "$data" --sincronizza
}
echo "First sync of $count reminders:"
run
before=$(grep -c ' request for ' "$work/radicale.log" || true)
echo "Sync with nothing changed:"
run
after=$(grep -c ' request for ' "$work/radicale.log" || true)
echo "Requests of the second sync: $((after - before))"
