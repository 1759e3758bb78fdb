#!/usr/bin/env bash
# End to end on a private session bus with a notification server: a due
# reminder is posted as a desktop notification with its buttons; "Spunta"
# pressed in the notification ticks it in the database and the alert goes;
# a reminder ticked in the alert window has its notification closed.
#   notifications_e2e.sh <path to kelvarin>
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_display "$@"
e2e_home

alert_window() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1; }
alert_visible() { [ -n "$(alert_window)" ]; }
serial_ago() {
  python3 -c "import datetime as d; t=d.datetime.now()-d.timedelta(minutes=$1); print((t-d.datetime(1899,12,30)).total_seconds()/86400)"
}

step "a private session bus with a notification server"
bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid")
pids+=("$(cat "$work/bus.pid")")
DBUS_SESSION_BUS_ADDRESS=$bus_address /usr/bin/python3 -m dbusmock --session \
  -t notification_daemon >"$work/daemon.log" 2>&1 &
pids+=("$!")
# The mock's calls and a signal of its own, through its control interface.
mock() {
  /usr/bin/python3 - "$bus_address" "$@" <<'PY'
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object("org.freedesktop.Notifications",
                                     "/org/freedesktop/Notifications"),
                      "org.freedesktop.DBus.Mock")
what = sys.argv[2]
if what == "calls":
    for _, args in mock.GetMethodCalls(sys.argv[3]):
        # One line a call; the body's own lines joined by a blank.
        print("|".join((str(a) if not isinstance(a, dbus.Array) else ",".join(map(str, a)))
                       .replace("\n", " ") for a in args))
elif what == "press":
    mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                    [dbus.UInt32(int(sys.argv[3])), sys.argv[4]])
PY
}
server_up() { mock calls Notify >/dev/null; }
wait_for 20 server_up || fail "the notification server did not start"

step "the due reminder is posted with its buttons"
mkdir -p "$data"
printf '[Varie]\nAgendaDelGiorno=2\n[Aggiornamenti]\nAttivo=0\n' >"$ini"
DBUS_SESSION_BUS_ADDRESS=$bus_address "$bin" >"$work/kelvarin.log" 2>&1 &
pids+=("$!")
wait_for 15 test -f "$db" || fail "no database"
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial_ago 5), 'Pagare la bolletta del gas', 'Singolo', 0, 0, 0)"
# Seeded after the start: the next regular tick, at second 1, brings it.
posted() { mock calls Notify | grep -q 'Pagare la bolletta'; }
wait_for 75 posted || fail "no notification for the due reminder"
call=$(mock calls Notify | grep 'Pagare la bolletta' | tail -n 1)
echo "Notify: $call"
IFS='|' read -r app replaces icon summary body actions _ <<<"$call"
[ "$summary" = "Kelvarin" ] || fail "summary is '$summary'"
case "$actions" in *spunta*Spunta*rimanda*"Rimanda 10 minuti"*apri*Apri*) ;;
  *) fail "the buttons are '$actions'" ;; esac
alert_visible || fail "the alert window did not come up beside the notification"

step "Spunta in the notification ticks the reminder"
# The mock numbers notifications from 1; this is the only one.
mock press 1 spunta
wait_eq 10 1 sql 'select Fatto from zol where Note like "Pagare%"' || fail "not ticked"
closed() { mock calls CloseNotification | grep -q .; }

step "a reminder ticked in the alert window has its notification closed"
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial_ago 3), 'Ritirare il pacco', 'Singolo', 0, 0, 0)"
second() { mock calls Notify | grep -q 'Ritirare il pacco'; }
wait_for 75 second || fail "no notification for the second reminder"
wait_for 10 alert_visible || fail "the alert window is not shown"
win=$(alert_window)
before=$(mock calls CloseNotification | wc -l)
xdotool windowactivate --sync "$win" >/dev/null 2>&1
# "Spunta" at its place in the window.
xdotool mousemove --window "$win" 381 256 click 1
wait_eq 10 1 sql 'select Fatto from zol where Note like "Ritirare%"' || fail "the window's Spunta did not tick"
more_closed() { [ "$(mock calls CloseNotification | wc -l)" -gt "$before" ]; }
wait_for 10 more_closed || fail "the notification stayed after the tick"
echo "ok"
