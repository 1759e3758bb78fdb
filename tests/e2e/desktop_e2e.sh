#!/usr/bin/env bash
# End to end on a desktop with a window manager (openbox): a tray that comes
# after the program and goes again, window-manager close, the session's end,
# a second start, and an alert that comes up while the user types elsewhere.
#   desktop_e2e.sh <path to kelvarin>
set -uo pipefail

bin=$1

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home

# KELVARIN_E2E_KEEP_GOING=1 reports every failing step instead of the first
# (to see which steps an older build fails).
failed=
fail() {
  echo "FAIL: $*"
  failed=1
  [ -n "${KELVARIN_E2E_KEEP_GOING:-}" ] && return 0
  for log in "$work"/*.log; do echo "== $log"; cat "$log"; done
  exit 1
}

alert_window() { xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1; }
alert_visible() { [ -n "$(alert_window)" ]; }
alert_hidden() { ! alert_visible; }
question_visible() { [ -n "$(xdotool search --onlyvisible --name '^Attenzione!$' | head -n 1)" ]; }
running() { kill -0 "$1" 2>/dev/null; }
stopped() { ! kill -0 "$1" 2>/dev/null; }
# Our icon embedded in the panel: a small kelvarin window in the bottom strip.
tray_icon() {
  xwininfo -root -tree | python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"\"kelvarin\": \(\"kelvarin\" \"kelvarin\"\)\s+(\d+)x(\d+)\+\S+\s+\+(-?\d+)\+(-?\d+)", line)
    if m and int(m[1]) <= 48 and int(m[2]) <= 48 and int(m[4]) >= 736:
        sys.exit(0)
sys.exit(1)'
}
no_tray_icon() { ! tray_icon; }
# A balloon: a visible kelvarin window that is neither the alert window nor the icon.
balloon() {
  for w in $(xdotool search --onlyvisible --class kelvarin); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$(xdotool getwindowname "$w")" != "Kelvarin - Avvisi" ] && [ "$WIDTH" -gt 100 ] && [ "$HEIGHT" -gt 30 ] && return 0
  done
  return 1
}
start_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
  tray=$!
  pids+=("$tray")
}
start_kelvarin() {
  "$bin" >"$work/$1.log" 2>&1 &
  kelvarin=$!
  pids+=("$kelvarin")
}
serial_now_minus_hours() {
  python3 -c "import datetime as d; t=d.datetime.now()-d.timedelta(hours=$1); print((t-d.datetime(1899,12,30)).total_seconds()/86400)"
}

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

step "without a tray the window has a taskbar entry"
start_kelvarin first
wait_for 15 alert_visible || fail "no alert window without a tray"
win=$(alert_window)
# Taskbars leave out utility (tool) windows and those that ask to be skipped.
window_type() { xprop -id "$1" _NET_WM_WINDOW_TYPE _NET_WM_STATE; }
window_type "$win" | grep -q -e UTILITY -e SKIP_TASKBAR && fail "kept off the taskbar without a tray: $(window_type "$win")"

step "a tray started five seconds later is used: the window hides to its icon"
sleep 5
start_tray
# With a tray it is a tool window again, off the taskbar.
utility() { xprop -id "$(alert_window)" _NET_WM_WINDOW_TYPE | grep -q UTILITY; }
wait_for 10 utility || fail "still on the taskbar with a tray"
win=$(alert_window)
alert_visible || fail "the window went away when the tray came"
xdotool mousemove --window "$win" 402 13 click 1
wait_for 10 alert_hidden || fail "the hide button did nothing with a late tray"
wait_for 10 tray_icon || fail "no icon in the late tray"
# The first start's balloon waited for the icon.
wait_for 5 balloon || fail "no first-start balloon when the icon first showed"

step "a second start shows the running program's window and exits 0 at once"
start=$SECONDS
timeout 20 "$bin" >"$work/second.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "second start exited with $rc"
[ $((SECONDS - start)) -le 5 ] || fail "second start took $((SECONDS - start)) s"
wait_for 5 alert_visible || fail "the running program did not show its window"
running "$kelvarin" || fail "the first instance stopped"

step "Alt+F4 with a tray hides the window to the tray"
win=$(alert_window)
xdotool windowactivate --sync "$win" || fail "could not activate the alert window"
xdotool key alt+F4
wait_for 5 alert_hidden || fail "Alt+F4 left the window up"
sleep 1
running "$kelvarin" || fail "Alt+F4 ended the program"
tray_icon || fail "no tray icon after Alt+F4"

step "the session's end quits cleanly and writes nothing to the settings"
# Every option is saved when it is confirmed: the end writes nothing.
before=$(sha256sum <"$ini")
kill -TERM "$kelvarin"
wait_for 10 stopped "$kelvarin" || fail "SIGTERM did not end the program"
wait "$kelvarin"; rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after SIGTERM"
[ "$(sha256sum <"$ini")" = "$before" ] || fail "the settings file was written at the end"

step "an alert comes up while the user types elsewhere: nothing in Kelvarin changes"
due=$(serial_now_minus_hours 1)
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($due, 'Telefonare al dentista', 'Singolo', 1, 0, 0)"
id=$(sql 'select max(ID) from zol')
xev -event keyboard >"$work/xev.log" 2>&1 &
pids+=($!)
wait_for 10 xdotool search --onlyvisible --name '^Event Tester$' || fail "no window to type in"
typing=$(xdotool search --onlyvisible --name '^Event Tester$' | head -n 1)
xdotool windowactivate --sync "$typing"
start_kelvarin alert
wait_for 10 tray_icon || fail "no tray icon at start"
# Space and Enter, the keys that once hid or ticked the alert, all the while.
end=$((SECONDS + 75))
shown_at=
while [ $SECONDS -lt $end ]; do
  xdotool key space Return
  if [ -z "$shown_at" ] && alert_visible; then shown_at=$SECONDS; fi
  [ -n "$shown_at" ] && [ $((SECONDS - shown_at)) -ge 3 ] && break
  sleep 0.2
done
[ -n "$shown_at" ] || fail "the alert did not come up"
alert_visible || fail "a key typed elsewhere hid the alert"
[ "$(sql "select Fatto from zol where ID=$id")" = 0 ] || fail "a key typed elsewhere ticked the reminder"
[ "$(xdotool getactivewindow)" = "$typing" ] || fail "the alert took the keyboard"
presses=$(grep -c '^KeyPress' "$work/xev.log")
[ "$presses" -ge 10 ] || fail "the other window got only $presses key presses"

step "a click gives the alert the keyboard; Escape hides it to the tray"
win=$(alert_window)
xdotool mousemove --window "$win" 200 130 click 1
wait_eq 5 "$win" xdotool getactivewindow || fail "a click did not give the alert the focus"
xdotool key Escape
wait_for 5 alert_hidden || fail "Escape did not hide the window"
[ "$(sql "select Fatto from zol where ID=$id")" = 0 ] || fail "the reminder was ticked"

step "the tray goes away: the window comes back"
kill "$tray"
wait_for 10 alert_visible || fail "the window stayed hidden after the tray went"

step "without a tray Alt+F4 asks first"
win=$(alert_window)
xdotool windowactivate --sync "$win"
xdotool key alt+F4
wait_for 5 question_visible || fail "Alt+F4 without a tray did not ask"
xdotool key Escape
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Attenzione!$" | grep -q .' || fail "the question stayed"
sleep 0.5
running "$kelvarin" || fail "answering No ended the program"
alert_visible || fail "answering No hid the window"
xdotool windowactivate --sync "$win"
xdotool key alt+F4
wait_for 5 question_visible || fail "the second Alt+F4 did not ask"
question=$(xdotool search --onlyvisible --name '^Attenzione!$' | head -n 1)
xdotool windowactivate --sync "$question"
xdotool key shift+Tab space
wait_for 10 stopped "$kelvarin" || { fail "answering Yes did not end the program"; kill "$kelvarin"; }
wait "$kelvarin"; rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after closing"

step "the very first start with a tray says where Kelvarin lives"
start_tray
sleep 1
export HOME=$work/home2 XDG_CONFIG_HOME=$work/home2/.config
mkdir -p "$HOME"
e2e_login_answered
start_kelvarin fresh
wait_for 15 tray_icon || fail "no tray icon at a first start"
wait_for 5 balloon || fail "no balloon at the first start"
kill "$kelvarin"; wait "$kelvarin" 2>/dev/null

[ -n "$failed" ] && exit 1
echo "PASS"
