#!/usr/bin/env bash
# CPU of the running program between two minute ticks, with a large database
# (BIG, e.g. kelvarin-100000.mdb from the shared generator) moved so that
# about 300 reminders are due and the window shows them.
#   xvfb-run -a bench/idle_cpu.sh build-release/bin/kelvarin BIG
set -u
bin=$1; big=$2
base=$(mktemp -d)
export XDG_RUNTIME_DIR=$base/run; mkdir -p $XDG_RUNTIME_DIR; chmod 700 $XDG_RUNTIME_DIR
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
export HOME=$base/home XDG_CONFIG_HOME=$base/home/.config; mkdir -p $HOME
visible() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' >/dev/null 2>&1; }
"$bin" >/dev/null 2>&1 & p=$!
for i in $(seq 200); do visible && break; sleep 0.1; done
kill $p; wait $p 2>/dev/null
db=$HOME/Documents/Kelvarin_data/Zol.mdb
cp "$big" $db
now=$(python3 -c "import datetime as d; t=d.datetime.now(); print((t-d.datetime(1899,12,30)).total_seconds()/86400)")
v=$(sqlite3 $db "SELECT Data - ggant FROM zol WHERE NOT Fatto ORDER BY 1 LIMIT 1 OFFSET 299")
sqlite3 $db "UPDATE zol SET Data = Data + ($now - 0.0001 - $v)"
echo "due now: $(sqlite3 $db "SELECT count(*) FROM zol WHERE Data - ggant <= $now AND NOT Fatto")"
rm -f $HOME/Documents/Kelvarin_data/kelvarin.lock
"$bin" >$base/run.log 2>&1 & p=$!
# CPU time of every thread of the program, in microseconds.
cpu() { cat /proc/$p/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d", ns / 1000}'; }
# Wait for the first tick (second 1 of the next minute) and a few seconds more.
sleep $(( 61 - $(date +%-S) + 4 ))
echo "seen after first tick: $(sqlite3 $db 'SELECT count(*) FROM zol WHERE Visto')"
a=$(cpu); ta=$(date +%s.%N); sleep 60; b=$(cpu); tb=$(date +%s.%N)
echo "CPU over $(python3 -c "print(round($tb-$ta,1))") s including one tick: $(( (b - a) / 1000 )).$(( (b - a) % 1000 / 100 )) ms"
# And between two ticks only: second 5 to second 58.
sleep $(( (65 - $(date +%-S)) % 60 ))
a=$(cpu); sleep 53; b=$(cpu)
echo "CPU over 53 s between ticks: $(( (b - a) / 1000 )).$(( (b - a) % 1000 / 100 )) ms"
kill $p; wait $p 2>/dev/null
rm -rf "$base"
