#!/usr/bin/env bash
# On a desktop with a StatusNotifier host instead of an XEmbed tray (KDE,
# GNOME with the AppIndicator extension), the program registers its icon
# and menu with the watcher. Everything on a private session bus.
#   statusnotifier_e2e.sh <path to kelvarin>
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
e2e_display "$@"
e2e_home

step "a private session bus with a StatusNotifier watcher"
bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/bus.pid")
pids+=("$(cat "$work/bus.pid")")
/usr/bin/python3 "$here/sni_watcher.py" "$bus_address" >"$work/watcher.log" 2>&1 &
pids+=("$!")
wait_for 20 grep -q READY "$work/watcher.log" || fail "the watcher did not start"

registered() {
  /usr/bin/python3 - "$bus_address" <<'PY'
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
mock = dbus.Interface(bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher"),
                      "org.freedesktop.DBus.Mock")
for _, args in mock.GetMethodCalls("RegisterStatusNotifierItem"):
    print(args[0])
PY
}

step "the program registers an item with the watcher"
DBUS_SESSION_BUS_ADDRESS=$bus_address "$bin" >"$work/kelvarin.log" 2>&1 &
pids+=("$!")
has_item() { [ -n "$(registered)" ]; }
wait_for 20 has_item
item=$(registered | head -n 1)
[ -n "$item" ] || fail "no RegisterStatusNotifierItem call"
echo "registered: $item"

step "the item answers with the program's title and a menu"
/usr/bin/python3 - "$bus_address" "$item" <<'PY' || fail "the item does not answer"
import sys, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
service = sys.argv[2]
path = "/StatusNotifierItem"
if "/" in service:
    service, path = service.split("/", 1)[0], "/" + service.split("/", 1)[1]
props = dbus.Interface(bus.get_object(service, path), "org.freedesktop.DBus.Properties")
item = props.GetAll("org.kde.StatusNotifierItem")
print({k: str(v)[:60] for k, v in item.items() if k in ("Id", "Title", "Status", "Menu", "ToolTip")})
assert str(item["Menu"]) not in ("", "/"), "no menu"
PY
echo "ok"
