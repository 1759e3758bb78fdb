#!/usr/bin/python3
"""Times what a user does in the running program on a large database, from
outside: from the key or click (xdotool) until the window is painted, both
read on the X server's clock (RECORD: the input as the server took it, and
the program's last image put on screen before its main thread went quiet).
The main thread's CPU (from /proc/PID/schedstat) and the memory before and
after each window are shown beside it. Starts are interleaved with a bare Qt
program.

Run by windows_at_scale.sh under a virtual X display with a window manager;
arguments: KELVARIN BARE DATABASE RUNS.
"""
import datetime
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display
from Xlib.ext import record

QUIET = 0.15
# The server takes a paint a moment after the program's CPU did it: past the
# quiet moment by at most this; a text cursor blinks 0.5 s later.
PAINT_SLACK = 0.02
KELVARIN, BARE, DATABASE, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ALERTS = "Kelvarin - Avvisi"
CALENDAR = "Kelvarin - Calendario"
AGENDA = "Kelvarin - Dettaglio memo"
EDITOR = "Kelvarin - Inserisci avvisi"
EPOCH = datetime.datetime(1899, 12, 30)


class ServerRecord:
    """What the X server did and when, on its own millisecond clock (the
    system's monotonic clock, as time.monotonic() reads it): every input
    event, and every image the clients started from now on put into a
    window (MIT-SHM's ShmPutImage or the core PutImage: how Qt's backing
    store puts a painted window on screen)."""

    PUT_IMAGE = 72
    SHM_PUT_IMAGE = 3

    def __init__(self):
        self.control = display.Display()
        self.stream = display.Display()
        self.mask = self.control.display.info.resource_id_mask
        shm = self.control.query_extension("MIT-SHM")
        self.shm = shm.major_opcode if shm and shm.present else 0
        self.lock = threading.Lock()
        self.presses = []  # server time of each key or button press
        self.paints = []  # (server time, the client's resource base)
        ranges = [{
            "core_requests": (self.PUT_IMAGE, self.PUT_IMAGE), "core_replies": (0, 0),
            "ext_requests": (self.shm, self.shm, self.SHM_PUT_IMAGE, self.SHM_PUT_IMAGE),
            "ext_replies": (0, 0, 0, 0), "delivered_events": (0, 0),
            "device_events": (X.KeyPress, X.ButtonPress), "errors": (0, 0),
            "client_started": False, "client_died": False}]
        self.context = self.control.record_create_context(record.FromServerTime,
                                                          [record.FutureClients], ranges)
        self.control.sync()
        self.offset = self.clock_offset()
        threading.Thread(target=self.stream.record_enable_context,
                         args=(self.context, self.received), daemon=True).start()

    def clock_offset(self):
        """The server's clock less the monotonic one, in ms (0 on a server
        that reads the same clock), from a property change's time stamp."""
        root = self.control.screen().root
        probe = root.create_window(0, 0, 1, 1, 0, self.control.screen().root_depth,
                                   event_mask=X.PropertyChangeMask)
        atom = self.control.intern_atom("KELVARIN_BENCH_CLOCK")
        offsets = []
        for _ in range(5):
            before = time.monotonic()
            probe.change_property(atom, atom, 8, b"t")
            self.control.flush()
            event = self.control.next_event()
            after = time.monotonic()
            offsets.append(event.time - int((before + after) * 500))
        probe.destroy()
        self.control.sync()
        return statistics.median(offsets)

    def received(self, reply):
        data = bytes(reply.data)
        with self.lock:
            if reply.category == record.FromServer:
                # Each event comes after its own 4-byte server time.
                for at in range(0, len(data) - 35, 36):
                    if data[at + 4] in (X.KeyPress, X.ButtonPress):
                        self.presses.append(int.from_bytes(data[at:at + 4], "little"))
            elif reply.category == record.FromClient:
                # The requests of one reply, one after another.
                at = 0
                while at + 4 <= len(data):
                    size = int.from_bytes(data[at + 2:at + 4], "little") * 4
                    if size == 0:  # BIG-REQUESTS: the length follows
                        size = int.from_bytes(data[at + 4:at + 8], "little") * 4
                    opcode, minor = data[at], data[at + 1]
                    if opcode == self.PUT_IMAGE or (opcode == self.shm and
                                                    minor == self.SHM_PUT_IMAGE):
                        self.paints.append((reply.server_time, reply.id_base))
                    at += max(size, 4)

    def server_ms(self, monotonic):
        return (int(monotonic * 1000) + self.offset) & 0xFFFFFFFF

    def client_of(self, window_id):
        return int(window_id) & ~self.mask

    def last_press(self, since):
        with self.lock:
            return max((t for t in self.presses if t >= self.server_ms(since)), default=None)

    def last_paint(self, client, since, until):
        """The last image the client put on screen between the two
        monotonic times (seconds)."""
        low, high = self.server_ms(since), self.server_ms(until)
        with self.lock:
            return max((t for t, base in self.paints if base == client and low <= t <= high),
                       default=None)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout.split()


def window(title):
    found = xdotool("search", "--onlyvisible", "--name", f"^{title}$")
    return found[0] if found else None


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024  # MB
    return -1


def clear_of_tick():
    """Waits while the program's minute tick (at second 1) may run, so that
    its work is not taken for the window's."""
    second = datetime.datetime.now().second + datetime.datetime.now().microsecond / 1e6
    if second >= 57 or second < 6:
        time.sleep((66 - second) % 60)


def settle(pid, title=None, t0=None, limit=120.0, cpu0=None):
    """Waits until title (if any) is visible and the main thread is quiet;
    returns the seconds from t0 to the last CPU it used (or to the window,
    if that came later), and that moment itself. cpu0 is the CPU read before
    the input was sent: work done before the first look here still counts."""
    t0 = t0 if t0 is not None else time.monotonic()
    last = cpu_ns(pid) if cpu0 is None else cpu0
    last_change = t0
    seen = None if title else t0
    next_look = 0.0
    while True:
        now = time.monotonic()
        if now - t0 > limit:
            raise RuntimeError(f"no answer within {limit} s ({title})")
        value = cpu_ns(pid)
        if value != last:
            last, last_change = value, now
        if seen is None and now >= next_look:
            if window(title):
                seen = time.monotonic()
            next_look = time.monotonic() + 0.01
        if seen is not None and now - last_change >= QUIET:
            return max(last_change, seen) - t0, max(last_change, seen)
        time.sleep(0.002)


def launch(binary, title, env):
    t0 = time.monotonic()
    p = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not window(title):
        if p.poll() is not None or time.monotonic() - t0 > 60:
            raise RuntimeError(f"{binary} did not show {title}")
        time.sleep(0.005)
    p.launched_at = t0
    return p, time.monotonic() - t0


def stop(p):
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()


def activate(title):
    w = window(title)
    xdotool("windowactivate", "--sync", w)
    time.sleep(0.3)
    return w


def prepare_home(base, database):
    home = os.path.join(base, "home")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    os.makedirs(home)
    p, _ = launch(KELVARIN, ALERTS, env)  # makes the data folder and the settings
    stop(p)
    data = os.path.join(home, "Documents", "Kelvarin_data")
    shutil.copy(database, os.path.join(data, "Zol.mdb"))
    p, _ = launch(KELVARIN, ALERTS, env)  # the program's own index, once
    settle(p.pid)
    stop(p)
    return env, os.path.join(data, "Zol.mdb")


def busiest_day(env, folder):
    """The day of this month with the most entries in the agenda."""
    ctl = os.path.join(os.path.dirname(KELVARIN), "kelvarinctl")
    import json
    out = subprocess.run([ctl, "--cartella", folder, "--mese", "--json"], env=env,
                         capture_output=True, text=True, check=True).stdout
    days = json.loads(out)["giorni"]
    best = max(days, key=lambda d: d["memorizzati"] + d["ripetizioni"])
    return datetime.date.fromisoformat(best["data"]), best["memorizzati"] + best["ripetizioni"]


def main():
    base = tempfile.mkdtemp(prefix="kelvarin-windows.")
    rows = {}
    recorder = ServerRecord()

    def start_painted(p, title, quiet_at):
        """From the program's launch to its window's last paint before it
        went quiet, in ms."""
        client = recorder.client_of(window(title))
        paint = recorder.last_paint(client, p.launched_at, quiet_at + PAINT_SLACK)
        if paint is None:
            raise RuntimeError(f"{title}: no paint recorded")
        return (paint - recorder.server_ms(p.launched_at)) % 2**32

    def input_painted(client, t0, quiet_at):
        """From the last key or button press after t0 to the client's last
        paint before it went quiet, in ms, both on the server's clock."""
        press = recorder.last_press(t0)
        paint = recorder.last_paint(client, t0, quiet_at + PAINT_SLACK)
        if press is None or paint is None:
            raise RuntimeError(f"no {'input' if press is None else 'paint'} recorded")
        return (paint - press) % 2**32

    try:
        env, db = prepare_home(base, DATABASE)
        count = sqlite3.connect(db).execute("select count(*) from zol").fetchone()[0]
        bare_env = dict(env)

        # Starts, interleaved with the bare program.
        starts, bare_starts, mem, bare_mem = [], [], [], []
        found, bare_found = [], []
        # The main thread's CPU until it is quiet: unlike the time to the
        # window, it hardly moves with the machine's load.
        cpu, bare_cpu = [], []
        for _ in range(RUNS):
            clear_of_tick()
            p, t = launch(KELVARIN, ALERTS, env)
            _, quiet_at = settle(p.pid)
            found.append(t)
            starts.append(start_painted(p, ALERTS, quiet_at))
            cpu.append(cpu_ns(p.pid) / 1e6)
            mem.append(status(p.pid, "VmHWM"))
            stop(p)
            p, t = launch(BARE, "bare-qt-window", bare_env)
            _, quiet_at = settle(p.pid)
            bare_found.append(t)
            bare_starts.append(start_painted(p, "bare-qt-window", quiet_at))
            bare_cpu.append(cpu_ns(p.pid) / 1e6)
            bare_mem.append(status(p.pid, "VmHWM"))
            stop(p)
        rows["start to the alert window painted"] = (statistics.median(starts),
                                                     statistics.median(bare_starts), "ms")
        rows["start to the window found by xdotool"] = (statistics.median(found) * 1000,
                                                        statistics.median(bare_found) * 1000, "ms")
        rows["start: CPU of the main thread"] = (statistics.median(cpu),
                                                 statistics.median(bare_cpu), "ms")
        rows["peak memory after start"] = (statistics.median(mem), statistics.median(bare_mem), "MB")

        # The floor for a window opened from a running program: the bare
        # program's second window, timed as Kelvarin's windows are.
        bare_open, bare_open_cpu = [], []
        p, _ = launch(BARE, "bare-qt-window", bare_env)
        settle(p.pid)
        bare_client = recorder.client_of(window("bare-qt-window"))
        for _ in range(3):
            activate("bare-qt-window")
            cpu0 = cpu_ns(p.pid)
            t0 = time.monotonic()
            sender = subprocess.Popen(["xdotool", "key", "--clearmodifiers", "n"])
            _, quiet_at = settle(p.pid, "bare-qt-second", t0, cpu0=cpu0)
            sender.wait()
            bare_open.append(input_painted(bare_client, t0, quiet_at))
            bare_open_cpu.append((cpu_ns(p.pid) - cpu0) / 1e6)
            activate("bare-qt-second")
            xdotool("key", "Escape")
            settle(p.pid)
        stop(p)

        # One session: the windows, each opened several times.
        p, _ = launch(KELVARIN, ALERTS, env)
        pid = p.pid
        settle(pid)
        client = recorder.client_of(window(ALERTS))
        timings = {}
        quiet_ms = {}
        cpu_ms = {}
        memory = []

        def timed(name, keys=None, click=None, title=None, on=None):
            w = activate(on) if on else None
            before = status(pid, "VmRSS")
            # The input is sent without waiting for xdotool, and the program's
            # CPU is watched from before it: a window that answers while
            # xdotool is still running is timed, not taken for 0 ms.
            cpu0 = cpu_ns(pid)
            t0 = time.monotonic()
            if keys:
                sender = subprocess.Popen(["xdotool", "key", "--clearmodifiers", *keys])
            if click:
                sender = subprocess.Popen(["xdotool", "mousemove", "--window", w, str(click[0]),
                                           str(click[1]), "click", "1"])
            took, quiet_at = settle(pid, title, t0, cpu0=cpu0)
            sender.wait()
            timings.setdefault(name, []).append(input_painted(client, t0, quiet_at))
            # The older measure, from the moment xdotool was started to the
            # program gone quiet.
            quiet_ms.setdefault(name, []).append(took * 1000)
            # The main thread's CPU: what the action cost, whatever the load.
            cpu_ms.setdefault(name, []).append((cpu_ns(pid) - cpu0) / 1e6)
            memory.append((name, before, status(pid, "VmRSS")))

        day, entries = busiest_day(env, os.path.dirname(db))
        today = datetime.date.today()
        for _ in range(3):
            timed("open the month calendar", ["alt+a", "c"], title=CALENDAR, on=ALERTS)
            for _ in range(3):
                timed("step a month forward", ["Next"], on=CALENDAR)
            for _ in range(3):
                xdotool("key", "Prior")
                settle(pid)
            # To the busiest day, then its agenda, opened and closed again.
            activate(CALENDAR)
            step = "Right" if day >= today else "Left"
            for _ in range(abs((day - today).days)):
                xdotool("key", step)
            settle(pid)
            for _ in range(2):
                timed(f"open the day agenda ({entries} entries)", ["Return"], title=AGENDA,
                      on=CALENDAR)
                activate(AGENDA)
                xdotool("key", "Escape")
                settle(pid)
            activate(CALENDAR)
            xdotool("key", "Escape")
            settle(pid)

            # A row written by another process: the next open reads the rows again.
            ctl = os.path.join(os.path.dirname(KELVARIN), "kelvarinctl")
            subprocess.run([ctl, "--cartella", os.path.dirname(db), "--aggiungi",
                            f"{today.isoformat()}T12:00", "scritto da fuori"],
                           env=env, capture_output=True, check=True)
            timed("open the calendar after a kelvarinctl write", ["alt+a", "c"], title=CALENDAR,
                  on=ALERTS)
            activate(CALENDAR)
            xdotool("key", "Escape")
            settle(pid)

            timed("open the editor", ["alt+a", "g"], title=EDITOR, on=ALERTS)
            # The grid's button, at the editor's lower edge.
            timed("open the editor's grid view", click=(319, 285), on=EDITOR)
            timed("close the grid view", click=(319, 285), on=EDITOR)
            activate(EDITOR)
            xdotool("key", "Escape")
            settle(pid)
        rss_end = status(pid, "VmRSS")
        stop(p)

        # The first tick with every row due.
        due = os.path.join(base, "due.mdb")
        shutil.copy(db, due)
        yesterday = (datetime.datetime.now() - datetime.timedelta(days=1) - EPOCH)
        with sqlite3.connect(due) as c:
            c.execute("update zol set Data = ?, Fatto = 0, Visto = 0, ggant = 0",
                      (yesterday.days + yesterday.seconds / 86400,))
        shutil.copy(due, db)
        p, t = launch(KELVARIN, ALERTS, env)
        settle(p.pid)
        # The regular tick runs at second 1 of the minute: past the next one.
        time.sleep(60 - datetime.datetime.now().second + 3)
        settle(p.pid)
        with open(f"/proc/{p.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        tick_cpu = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
        tick_peak = status(p.pid, "VmHWM")
        stop(p)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    print(f"{count:,} reminders; median of {RUNS} starts; windows opened 3 times each")
    print(f"{'what':<42} {'Kelvarin':>14} {'bare Qt':>10} {'ratio':>6}")
    for name, (k, b, unit) in rows.items():
        digits = 1 if unit == "MB" else 0
        print(f"{name:<42} {k:>11.{digits}f} {unit:<2} {b:>7.{digits}f} {unit:<2} {k / b:>6.2f}")
    shown = " ".join(f"{v:.0f}" for v in bare_open)
    cpu = " ".join(f"{v:.0f}" for v in bare_open_cpu)
    print(f"{'bare Qt: open a second window, painted':<42} {'':>14} {max(bare_open):>7.0f} ms"
          f"          (each: {shown}; main thread CPU: {cpu})")
    print("windows, from the key or click to the last paint on the server's clock:"
          " the slowest of each, its median, the bare program's second window's median")
    floor = statistics.median(bare_open)
    for name, values in timings.items():
        shown = " ".join(f"{v:.0f}" for v in values)
        cpu = " ".join(f"{v:.0f}" for v in cpu_ms[name])
        quiet = " ".join(f"{v:.0f}" for v in quiet_ms[name])
        print(f"{name:<42} {max(values):>11.0f} ms {statistics.median(values):>5.0f} ms"
              f" {floor:>4.0f} ms   (each: {shown}; main thread CPU: {cpu};"
              f" xdotool started to quiet: {quiet})")
    print(f"{'every row due: CPU by the first regular tick':<42} {tick_cpu:>11.0f} ms")
    print(f"{'every row due: peak memory by then':<42} {tick_peak:>11.0f} MB")
    print("memory (RSS MB) before -> after each action:")
    for name, before, after in memory:
        print(f"  {name:<40} {before:>5.0f} -> {after:>5.0f}")
    print(f"  {'at the end of the session':<40} {rss_end:>5.0f}")


if __name__ == "__main__":
    main()
