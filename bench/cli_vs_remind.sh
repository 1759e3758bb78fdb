#!/usr/bin/env bash
# The month in detail as a whole process: kelvarinctl --mese --dettaglio against
# remind -c1 on the same reminders, side by side with hyperfine, at
# N = 100, 1 000, 10 000 and 100 000; then the start-up time on an empty
# database. Builds kelvarinctl in Release in its own build folder.
#
#   bench/cli_vs_remind.sh [SIZES...]     (default: 100 1000 10000 100000)
#
# Needs remind, hyperfine and python3 (scripts/deps.sh installs them) and the
# shared generator (GEN_PAIR, default ../shared/bench/gen_pair.py).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
gen=${GEN_PAIR:-$here/../shared/bench/gen_pair.py}
[ -f "$gen" ] || gen=/work/shared/bench/gen_pair.py
build=${BUILD_DIR:-$here/build-release}
work=${WORK_DIR:-$(mktemp -d /tmp/kelvarin-bench.XXXXXX)}
mkdir -p "$work"
month=${MONTH:-2025-03}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 1000 10000 100000)

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARIN_BUILD_TESTS=OFF \
  -DKELVARIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kelvarinctl -j2 >/dev/null
ctl=$build/bin/kelvarinctl

# remind wants the month as "Mar 2025".
remind_month=$(python3 -c "import datetime,sys; d=datetime.date.fromisoformat(sys.argv[1]+'-01'); print(d.strftime('1 %b %Y'))" "$month")

echo "N | Kelvarin rows | kelvarinctl (ms) | remind -c1 (ms) | ratio"
echo "---|---|---|---|---"
for n in "${sizes[@]}"; do
  python3 "$gen" "$n" "$work" 2>/dev/null
  mkdir -p "$work/k$n"
  cp "$work/kelvarin-$n.mdb" "$work/k$n/Zol.mdb"
  rows=$(sqlite3 "$work/k$n/Zol.mdb" "select count(*) from zol")
  # One run first: the first opening adds the program's index to the file.
  "$ctl" --cartella "$work/k$n" --mese "$month" --dettaglio >/dev/null
  # remind takes minutes at the largest size: fewer runs there.
  if [ "$n" -ge 100000 ]; then runs=(--runs 2); else runs=(--warmup 1 --min-runs 5); fi
  LC_ALL=C.UTF-8 hyperfine -N "${runs[@]}" --export-json "$work/h$n.json" \
    "$ctl --cartella $work/k$n --mese $month --dettaglio" \
    "remind -c1 $work/remind-$n.rem $remind_month" >"$work/h$n.log" 2>&1
  python3 - "$work/h$n.json" "$n" "$rows" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
k, m = r[0]["mean"] * 1000, r[1]["mean"] * 1000
print(f"{int(sys.argv[2]):,} | {int(sys.argv[3]):,} | {k:.1f} ± {r[0]['stddev']*1000:.1f} | "
      f"{m:.1f} ± {(r[1]['stddev'] or 0)*1000:.1f} | {m / k:.1f}x")
PY
done

# Start-up of the command line with an empty database.
mkdir -p "$work/empty"
cp "$build/bin/Zol.mdb" "$work/empty/Zol.mdb"
LC_ALL=C.UTF-8 hyperfine -N --warmup 5 --min-runs 50 --export-json "$work/empty.json" \
  "$ctl --cartella $work/empty --mese $month" >"$work/empty.log" 2>&1
python3 - "$work/empty.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print(f"\nEmpty database, --mese: {r['mean']*1000:.1f} ms ± {r['stddev']*1000:.1f} "
      f"(min {r['min']*1000:.1f} ms, median {r['median']*1000:.1f} ms)")
PY
echo "Data and hyperfine logs: $work"
