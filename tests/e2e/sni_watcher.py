#!/usr/bin/python3
"""A StatusNotifier watcher and host on the session bus, for the tests: a
python-dbusmock object with the watcher's interface that records each item
registered. Prints READY once the name is owned."""
import subprocess
import sys
import time

import dbus

bus_address = sys.argv[1]
mock = subprocess.Popen(
    ["/usr/bin/python3", "-m", "dbusmock", "org.kde.StatusNotifierWatcher",
     "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"],
    env={"DBUS_SESSION_BUS_ADDRESS": bus_address, "PATH": "/usr/bin:/bin"})
bus = dbus.bus.BusConnection(bus_address)
for _ in range(100):
    if bus.name_has_owner("org.kde.StatusNotifierWatcher"):
        break
    time.sleep(0.1)
obj = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher")
control = dbus.Interface(obj, "org.freedesktop.DBus.Mock")
control.AddMethods("org.kde.StatusNotifierWatcher", [
    ("RegisterStatusNotifierItem", "s", "", ""),
    ("RegisterStatusNotifierHost", "s", "", ""),
])
control.AddProperties("org.kde.StatusNotifierWatcher", {
    "IsStatusNotifierHostRegistered": dbus.Boolean(True),
    "ProtocolVersion": dbus.Int32(0),
    "RegisteredStatusNotifierItems": dbus.Array([], signature="s"),
})
print("READY", flush=True)
mock.wait()
