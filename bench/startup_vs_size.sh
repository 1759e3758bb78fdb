#!/usr/bin/env bash
# Start to the alert window: the same start with an empty database and with a
# large one (default: 100 000 reminders from the shared generator). Each start
# is timed from launch until the window "Kelvarin - Avvisi" is mapped (no tray
# on the virtual display, so the window shows at start), together with the CPU
# the process used by then. Median of RUNS starts, alternating the two cases.
#
#   bench/startup_vs_size.sh [N] [RUNS]       (default: 100000 10)
#
# Runs the Release build in build-release/ (made if missing) under xvfb-run.
# Needs xvfb, xdotool, sqlite3 and python3 (scripts/deps.sh installs them).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
gen=${GEN_PAIR:-$here/../shared/bench/gen_pair.py}
[ -f "$gen" ] || gen=/work/shared/bench/gen_pair.py
build=${BUILD_DIR:-$here/build-release}
n=${1:-100000}
runs=${2:-10}

if [ -z "${KELVARIN_UNDER_XVFB:-}" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_TESTS=OFF \
    -DKELVARIN_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target kelvarin -j2 >/dev/null
  work=$(mktemp -d /tmp/kelvarin-start.XXXXXX)
  python3 "$gen" "$n" "$work" >/dev/null
  KELVARIN_UNDER_XVFB=1 BIG="$work/kelvarin-$n.mdb" BIN="$build/bin/kelvarin" \
    xvfb-run -a "$0" "$n" "$runs"
  rm -rf "$work"
  exit 0
fi

base=$(mktemp -d /tmp/kelvarin-start.XXXXXX)
trap 'rm -rf "$base"' EXIT
export XDG_RUNTIME_DIR=$base/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS

shown() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' >/dev/null 2>&1; }

use_home() {
  export HOME=$1 XDG_CONFIG_HOME=$1/.config
  mkdir -p "$HOME"
}

# One start until the window shows, then stopped.
start_once() {
  "$BIN" >>"$base/log" 2>&1 &
  local p=$!
  local t0=$(date +%s%N)
  local deadline=$((SECONDS + 30))
  while ! shown; do
    sleep 0.02
    if ! kill -0 "$p" 2>/dev/null || [ $SECONDS -gt $deadline ]; then
      kill "$p" 2>/dev/null || true
      wait "$p" 2>/dev/null || true
      echo -1
      return
    fi
  done
  local t1=$(date +%s%N)
  local ticks=$(awk '{print $14 + $15}' "/proc/$p/stat")
  local hz=$(getconf CLK_TCK)
  kill "$p"
  wait "$p" 2>/dev/null || true
  echo "$(((t1 - t0) / 1000000))/$((ticks * 1000 / hz))"
}

# A first start makes the data folder and kelvarin.ini; with a database, a
# second start adds the program's index to it, as on a user's first run.
prepare() {
  use_home "$1"
  start_once >/dev/null
  if [ -n "$2" ]; then
    cp "$2" "$HOME/Documents/Kelvarin_data/Zol.mdb"
    start_once >/dev/null
  fi
}

prepare "$base/empty" ""
prepare "$base/big" "$BIG"
rows=$(sqlite3 "$base/big/Documents/Kelvarin_data/Zol.mdb" "select count(*) from zol")

empty=()
big=()
for _ in $(seq "$runs"); do
  use_home "$base/empty"
  empty+=("$(start_once)")
  use_home "$base/big"
  big+=("$(start_once)")
done
echo "empty:     ${empty[*]}   (ms to the window / CPU ms)"
echo "$rows rows: ${big[*]}"
python3 - "${empty[*]}" "${big[*]}" "$rows" <<'PY'
import statistics, sys
def parse(text):
    return [tuple(int(v) for v in x.split("/")) for x in text.split() if x != "-1"]
empty, big, rows = parse(sys.argv[1]), parse(sys.argv[2]), int(sys.argv[3])
for i, what in ((0, "to the window"), (1, "CPU")):
    e = statistics.median(x[i] for x in empty)
    b = statistics.median(x[i] for x in big)
    print(f"{what}: empty {e:.0f} ms, {rows:,} rows {b:.0f} ms, ratio {b / e:.2f}")
PY
