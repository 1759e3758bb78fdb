#!/usr/bin/env bash
# End to end: a weekly reminder typed into the editor, opened from the tray
# menu, comes up in the alert window within two minutes, and "Spunta" moves it
# a week on.
#   editor_e2e.sh <path to kelvarin> [<screenshot folder>]
set -uo pipefail

bin=$1
shots=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home
# A C locale: every date the program shows or reads must still be Italian.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

window_named() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
alert_visible() { [ -n "$(window_named 'Kelvarin - Avvisi')" ]; }
editor_visible() { [ -n "$(window_named 'Kelvarin - Inserisci avvisi')" ]; }
editor_hidden() { ! editor_visible; }
# Clicks at x,y inside a window.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
shoot() { [ -n "$shots" ] && import -window "$1" "$shots/$2"; }

trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
sleep 1

step "first start, then the windows' block placed where the editor fits the screen"
"$bin" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 test -f "$ini" || fail "no kelvarin.ini after the first start"
sleep 1
kill "$first"; wait "$first" 2>/dev/null
sed -i 's/^x=.*/x=100/; s/^y=.*/y=20/' "$ini"

step "start with a tray: nothing but the tray icon"
"$bin" >"$work/kelvarin.log" 2>&1 &
app=$!
pids+=("$app")
sleep 2
tray=""
for w in $(xdotool search --class kelvarin); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if [ "$Y" -ge 736 ] && [ "$WIDTH" -gt 1 ]; then tray=$w; fi
done
[ -n "$tray" ] || fail "no tray icon"

step "the tray menu opens the editor"
xdotool mousemove --window "$tray" 10 15 click 3
sleep 0.7
xdotool key g
wait_for 10 editor_visible || fail "the editor did not open from the tray menu"
ed=$(window_named 'Kelvarin - Inserisci avvisi')
sleep 0.5

step "a new weekly reminder due in one minute"
due_text=$(date -d '+1 min' '+%d/%m/%Y %H:%M')
click "$ed" 208 13                      # Insert
click "$ed" 60 57                       # the date field
xdotool key ctrl+a
xdotool type --delay 30 "$due_text"
click "$ed" 300 56                      # the kind
xdotool type --delay 60 "Sett"
xdotool key Return
sleep 0.3
click "$ed" 200 180                     # the note
xdotool type --delay 20 "Riunione settimanale"
sleep 0.3
shoot "$ed" editor-record.png
click "$ed" 165 57                      # the clock button: the time picker
wait_for 5 test -n "$(window_named 'Impostazione orario')" || fail "no time picker"
if [ -n "$shots" ]; then
  eval "$(xdotool getwindowgeometry --shell "$ed")"
  import -window root -crop "417x140+$X+$Y" "$shots/editor-timepicker.png"
fi
click "$ed" 200 180                     # back into the note: the picker closes
wait_for 5 test -z "$(window_named 'Impostazione orario')" || fail "the time picker stayed open"
[ "$(xdotool getwindowfocus getwindowname)" = "Kelvarin - Inserisci avvisi" ] ||
  fail "the editor did not get the focus back"
click "$ed" 300 13                      # Post
wait_eq 5 1 sql 'select count(*) from zol' || fail "the reminder was not saved"
row=$(sql "select Tipo || '|' || Note || '|' || Visto || '|' || Fatto || '|' || ggant from zol")
[ "$row" = "Settimanale|Riunione settimanale|0|0|0" ] || fail "saved as $row"
id=$(sql 'select ID from zol')
data_saved=$(sql "select Data from zol where ID=$id")
expected=$(python3 -c "import datetime as d; t=d.datetime.strptime('$due_text','%d/%m/%Y %H:%M'); print(round((t-d.datetime(1899,12,30)).total_seconds()/60))")
got=$(python3 -c "print(round($data_saved*1440))")
[ "$got" = "$expected" ] || fail "saved date $data_saved, typed $due_text"

step "the grid lists it"
click "$ed" 318 285                     # grid button
sleep 0.5
shoot "$ed" editor-grid.png
click "$ed" 318 285
step "close the editor"
click "$ed" 375 285                     # Close
wait_for 5 editor_hidden || fail "the editor did not close"

step "the alert window shows it within two minutes"
wait_for 130 alert_visible || fail "no alert for the new reminder"
win=$(window_named 'Kelvarin - Avvisi')
sleep 0.5
wait_eq 5 1 sql "select Visto from zol where ID=$id" || fail "not marked seen"
shoot "$win" alert.png

step "Spunta moves it a week on"
click "$win" 381 256
wait_eq 5 10080.0 sql "select round((Data - $data_saved) * 1440) from zol where ID=$id" ||
  fail "Data is $(sql "select Data from zol where ID=$id"), was $data_saved"
[ "$(sql "select Fatto from zol where ID=$id")" = 0 ] || fail "a weekly reminder was closed"
sleep 0.5
shoot "$win" alert-ticked.png

step "Esci ends the process"
click "$win" 14 12
xdotool key e
wait_for 10 bash -c "! kill -0 $app 2>/dev/null" || fail "Esci did not end the program"
echo "PASS"
