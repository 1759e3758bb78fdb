#!/usr/bin/env bash
# End to end on a desktop with a window manager and a tray: "Rimanda" ›
# "10 minuti" on the one due reminder hides the alert, and the alert comes
# back in the minute it was put off to. The program runs under libfaketime at
# 20 times the speed of the clock, so the ten minutes take half a minute.
#   putoff_e2e.sh <path to kelvarin> [screenshot.png]
set -uo pipefail

bin=$1
shot=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home

alert_window() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1; }
alert_visible() { [ -n "$(alert_window)" ]; }
alert_hidden() { ! alert_visible; }
now_serial() {
  python3 -c "import datetime as d; t=d.datetime.now()-d.timedelta(hours=$1); print((t-d.datetime(1899,12,30)).total_seconds()/86400)"
}
real_now() { python3 -c 'import time; print(time.time())'; }

mkdir -p "$data"
printf '[Varie]\nAgendaDelGiorno=2\n[Aggiornamenti]\nAttivo=0\n' >"$ini"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
sleep 1

step "the first tick shows the due reminder"
start=$(python3 -c 'import time; print(time.time())')
env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME="+0 x20" \
  "$bin" >"$work/kelvarin.log" 2>&1 &
kelvarin=$!
pids+=("$kelvarin")
wait_for 15 test -f "$db" || fail "no database"
# Seeded once the program made the database; due an hour ago.
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(now_serial 1), 'Chiamare il meccanico', 'Settimanale', 0, 0, 0)"
data_before=$(sql 'select Data from zol')
wait_for 20 alert_visible || fail "the due reminder was not shown"
win=$(alert_window)

step "Rimanda opens its choices; 10 minuti puts the reminder off"
xdotool windowactivate --sync "$win" >/dev/null 2>&1
xdotool key --window "$win" alt+r
# The choices' menu: a visible kelvarin window other than the alert window.
menu_open() (
  for w in $(xdotool search --onlyvisible --class kelvarin); do
    [ "$w" != "$win" ] || continue
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$HEIGHT" -gt 60 ] && [ "$WIDTH" -lt 400 ] && exit 0
  done
  exit 1
)
wait_for 5 menu_open || fail "Alt+R did not open the choices"
if [ -n "$shot" ]; then
  sleep 0.3
  import -window root "$shot" || fail "no screenshot"
fi
xdotool key 1
wait_eq 5 1 sql 'select Rinvio is not null from zol' || fail "nothing put off"
put_off_at=$(real_now)
until=$(sql 'select Rinvio from zol')
[ "$(sql 'select Data from zol')" = "$data_before" ] || fail "the date changed"
[ "$(sql 'select Visto from zol')" = 0 ] || fail "put off but left seen"
wait_for 5 alert_hidden || fail "the window stayed up with nothing left to show"

step "the alert comes back in the minute it was put off to"
# Put off in the program's minute M to M+10: its clock, 20 times as fast,
# reaches M+10 (and the tick at second 1) between 27 and 30 seconds later.
# Never earlier; on a loaded machine every real second the program waits for
# the processor is 20 of its seconds, so lateness is allowed generously: the
# exact minute is proven by the widget test on a fake clock.
while alert_hidden; do
  kill -0 "$kelvarin" 2>/dev/null || fail "the program ended"
  python3 -c "import sys; sys.exit(0 if $(real_now) < $put_off_at + 90 else 1)" || fail "no alert 90 s (30 minutes) after the put-off"
  sleep 0.1
done
delay=$(python3 -c "print(round($(real_now) - $put_off_at, 2))")
echo "back after $delay s, that is $(python3 -c "print(round($delay * 20))") s of the program's clock"
python3 -c "import sys; sys.exit(0 if 26.5 <= $delay <= 75 else 1)" \
  || fail "came back after $delay s instead of in the minute it was put off to (27 to 30 s; 75 at the most on a loaded machine)"
[ "$(sql 'select Data from zol')" = "$data_before" ] || fail "the date changed"
echo OK
