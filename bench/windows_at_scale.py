#!/usr/bin/python3
"""Times what a user does in the running program on a large database, from
outside: from the key or click (xdotool) until the window is on screen and
the program's main thread has gone quiet (no CPU for QUIET seconds, read in
nanoseconds from /proc/PID/schedstat), with the memory before and after each
window opens and closes. Starts are interleaved with a bare Qt program.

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
import time

QUIET = 0.15
KELVARIN, BARE, DATABASE, RUNS = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
ALERTS = "Kelvarin - Avvisi"
CALENDAR = "Kelvarin - Calendario"
AGENDA = "Kelvarin - Dettaglio memo"
EDITOR = "Kelvarin - Inserisci avvisi"
EPOCH = datetime.datetime(1899, 12, 30)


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
    if that came later). cpu0 is the CPU read before the input was sent: work
    done before the first look here still counts."""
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
            return max(last_change, seen) - t0
        time.sleep(0.002)


def launch(binary, title, env):
    t0 = time.monotonic()
    p = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not window(title):
        if p.poll() is not None or time.monotonic() - t0 > 60:
            raise RuntimeError(f"{binary} did not show {title}")
        time.sleep(0.005)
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
    try:
        env, db = prepare_home(base, DATABASE)
        count = sqlite3.connect(db).execute("select count(*) from zol").fetchone()[0]
        bare_env = dict(env)

        # Starts, interleaved with the bare program.
        starts, bare_starts, mem, bare_mem = [], [], [], []
        # The main thread's CPU until it is quiet: unlike the time to the
        # window, it hardly moves with the machine's load.
        cpu, bare_cpu = [], []
        for _ in range(RUNS):
            clear_of_tick()
            p, t = launch(KELVARIN, ALERTS, env)
            settle(p.pid)
            starts.append(t)
            cpu.append(cpu_ns(p.pid) / 1e6)
            mem.append(status(p.pid, "VmHWM"))
            stop(p)
            p, t = launch(BARE, "bare-qt-window", bare_env)
            settle(p.pid)
            bare_starts.append(t)
            bare_cpu.append(cpu_ns(p.pid) / 1e6)
            bare_mem.append(status(p.pid, "VmHWM"))
            stop(p)
        rows["start to the alert window"] = (statistics.median(starts) * 1000,
                                             statistics.median(bare_starts) * 1000, "ms")
        rows["start: CPU of the main thread"] = (statistics.median(cpu),
                                                 statistics.median(bare_cpu), "ms")
        rows["peak memory after start"] = (statistics.median(mem), statistics.median(bare_mem), "MB")

        # The floor for a window opened from a running program: the bare
        # program's second window, timed as Kelvarin's windows are.
        bare_open, bare_open_cpu = [], []
        p, _ = launch(BARE, "bare-qt-window", bare_env)
        settle(p.pid)
        for _ in range(3):
            activate("bare-qt-window")
            cpu0 = cpu_ns(p.pid)
            t0 = time.monotonic()
            sender = subprocess.Popen(["xdotool", "key", "--clearmodifiers", "n"])
            bare_open.append(settle(p.pid, "bare-qt-second", t0, cpu0=cpu0) * 1000)
            sender.wait()
            bare_open_cpu.append((cpu_ns(p.pid) - cpu0) / 1e6)
            activate("bare-qt-second")
            xdotool("key", "Escape")
            settle(p.pid)
        stop(p)

        # One session: the windows, each opened several times.
        p, _ = launch(KELVARIN, ALERTS, env)
        pid = p.pid
        settle(pid)
        timings = {}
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
            took = settle(pid, title, t0, cpu0=cpu0)
            sender.wait()
            timings.setdefault(name, []).append(took * 1000)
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
    print(f"{'bare Qt: open a second window':<42} {'':>14} {max(bare_open):>7.0f} ms"
          f"          (each: {shown}; main thread CPU: {cpu})")
    print("windows: the slowest of each, and the median against the bare program's second window")
    floor = statistics.median(bare_open)
    for name, values in timings.items():
        shown = " ".join(f"{v:.0f}" for v in values)
        cpu = " ".join(f"{v:.0f}" for v in cpu_ms[name])
        print(f"{name:<42} {max(values):>11.0f} ms {floor:>7.0f} ms {statistics.median(values) / floor:>6.2f}"
              f"   (each: {shown}; main thread CPU: {cpu})")
    print(f"{'every row due: CPU by the first regular tick':<42} {tick_cpu:>11.0f} ms")
    print(f"{'every row due: peak memory by then':<42} {tick_peak:>11.0f} MB")
    print("memory (RSS MB) before -> after each action:")
    for name, before, after in memory:
        print(f"  {name:<40} {before:>5.0f} -> {after:>5.0f}")
    print(f"  {'at the end of the session':<40} {rss_end:>5.0f}")


if __name__ == "__main__":
    main()
