#!/usr/bin/env bash
# End to end: the real kelvarin binary on a virtual X display with a tray,
# a fresh HOME, and xdotool standing in for the user.
#   startup_e2e.sh <path to kelvarin> [<screenshot output>]
set -uo pipefail

bin=$1
shot=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home

alert_window() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1; }
alert_visible() { [ -n "$(alert_window)" ]; }
serial_now_minus_hours() {
  python3 -c "import datetime as d; t=d.datetime.now()-d.timedelta(hours=$1); print((t-d.datetime(1899,12,30)).total_seconds()/86400)"
}

step "first start creates the data folder, the database, the backup and the settings"
"$bin" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 test -f "$ini" || fail "no kelvarin.ini after the first start"
for f in "$db" "$data/Zol Backup.mdb" "$ini"; do
  [ -f "$f" ] || fail "missing $f"
done
[ "$(sql 'select count(*) from zol')" = 0 ] || fail "new database not empty"
# No notification area yet: the window stays shown so the program can be reached.
wait_for 10 alert_visible || fail "no alert window without a tray"

step "a second start gives way at once with status 0"
start=$SECONDS
timeout 20 "$bin" >/dev/null 2>&1
rc=$?
[ $rc -eq 0 ] || fail "second instance exited with $rc"
[ $((SECONDS - start)) -le 5 ] || fail "second instance took too long"
kill -0 "$first" 2>/dev/null || fail "the first instance stopped"
kill "$first"; wait "$first" 2>/dev/null

step "a lock another process really holds: the start says so in Italian and exits 0"
python3 -c '
import fcntl, os, socket, sys, time
f = open(sys.argv[1], "w")
f.write("%d\npython3\n%s\n" % (os.getpid(), socket.gethostname()))
f.flush()
fcntl.flock(f, fcntl.LOCK_EX)
time.sleep(600)
' "$data/kelvarin.lock" &
holder=$!
pids+=("$holder")
wait_for 5 test -s "$data/kelvarin.lock" || fail "the lock holder did not start"
"$bin" >"$work/held.log" 2>&1 &
held=$!
pids+=("$held")
message() { xdotool search --onlyvisible --name '^Kelvarin$' | head -n 1; }
has_message() { [ -n "$(message)" ]; }
wait_for 20 has_message || fail "no message about the lock held by process $holder"
alert_visible && fail "a second program started beside the lock's holder"
# No window manager here: the focus is set directly.
xdotool windowfocus --sync "$(message)" key Return
wait_for 10 bash -c "! kill -0 $held 2>/dev/null" || fail "the start did not end after the message"
wait "$held"; rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after the message"
kill "$holder"; wait "$holder" 2>/dev/null

step "dragged off the screen edge, the window comes back inside and its place is saved"
sed -i 's/^FinestreDentroSchermo=.*/FinestreDentroSchermo=1/' "$ini"
"$bin" >"$work/drag.log" 2>&1 &
dragged=$!
pids+=("$dragged")
wait_for 10 alert_visible || fail "no alert window without a tray"
win=$(alert_window)
sleep 0.5
xdotool mousemove --window "$win" 50 240 mousedown 1
for _ in 1 2 3 4 5 6; do xdotool mousemove_relative -- -100 -100; sleep 0.05; done
xdotool mouseup 1
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$X" -eq 0 ] && [ "$Y" -eq 0 ] || fail "window left at $X,$Y instead of 0,0"
[ "$(ini_value Pos x)" = 0 ] && [ "$(ini_value Pos y)" = 0 ] ||
  fail "kelvarin.ini holds $(ini_value Pos x),$(ini_value Pos y)"
kill "$dragged"; wait "$dragged" 2>/dev/null

step "with a tray, a due reminder brings the window up by the first aligned tick"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
sleep 1
due=$(serial_now_minus_hours 1)
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($due, 'Pagare la bolletta della luce', 'Singolo', 1, 0, 0)"
id=$(sql 'select max(ID) from zol')
"$bin" >"$work/alert.log" 2>&1 &
alerting=$!
pids+=("$alerting")
sleep 1
alert_visible && fail "the window is shown before the first tick"
wait_for 65 alert_visible || fail "the alert window did not come up"
win=$(alert_window)
sleep 0.5
[ -n "$shot" ] && import -window root "$shot"

step "Spunta marks the one-off done"
xdotool mousemove --window "$win" 381 256 click 1
wait_eq 5 1 sql "select Fatto from zol where ID=$id" ||
  fail "Spunta did not mark the reminder done"

step "Esci ends the process"
xdotool mousemove --window "$win" 14 12 click 1
sleep 0.5
xdotool key e
wait_for 10 bash -c "! kill -0 $alerting 2>/dev/null" || fail "Esci did not end the program"
wait "$alerting"; rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after Esci"

echo "PASS"
