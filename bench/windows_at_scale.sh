#!/usr/bin/env bash
# What a user does in the program's windows, on a large database (default:
# 100 000 reminders from the shared generator), timed from outside: from the
# key or click until the window is painted and the program is quiet, with the
# memory around each window, and the starts interleaved with a bare Qt
# program. Prints the table with ratios.
#
#   bench/windows_at_scale.sh [N] [RUNS]       (default: 100000 5)
#
# Builds the Release build in build-release/ (made if missing) and runs under
# xvfb-run with openbox, one at a time with the end-to-end tests (the same
# lock). Needs xvfb, openbox, xdotool and python3 (scripts/deps.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
gen=${GEN_PAIR:-$here/../shared/bench/gen_pair.py}
[ -f "$gen" ] || gen=/work/shared/bench/gen_pair.py
build=${BUILD_DIR:-$here/build-release}
n=${1:-100000}
runs=${2:-5}

if [ -z "${KELVARIN_UNDER_XVFB:-}" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_TESTS=OFF \
    -DKELVARIN_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target kelvarin kelvarinctl bare_qt_window -j2 >/dev/null
  work=$(mktemp -d /tmp/kelvarin-windows.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  /usr/bin/python3 "$gen" "$n" "$work" 1 >/dev/null
  export KELVARIN_UNDER_XVFB=1
  # A desktop session has a session bus: without one, the tray's first look
  # waits on a bus that is not there and the start measures that instead.
  bus=()
  command -v dbus-run-session >/dev/null && bus=(dbus-run-session --)
  flock -w 1200 /tmp/kelvarin-e2e.lock \
    xvfb-run -a -s "-screen 0 1280x1024x24" "${bus[@]}" "$0" "$work/kelvarin-$n.mdb" "$runs"
  exit 0
fi

export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d /tmp/kelvarin-windows-run.XXXXXX)
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
sleep 1
/usr/bin/python3 "$here/bench/windows_at_scale.py" "$build/bin/kelvarin" \
  "$build/bin/bare_qt_window" "$1" "$2"
