#!/usr/bin/env bash
# End to end: the options window opened from the tray menu on a virtual X
# display, the sound switched off by a click, "&OK", and the settings file.
#   options_e2e.sh <path to kelvarin> [<folder for screenshots of the pages>]
set -uo pipefail

bin=$1
shots=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home

options_window() { xdotool search --onlyvisible --name '^Kelvarin - Opzioni$' | head -n 1; }
options_visible() { [ -n "$(options_window)" ]; }
options_hidden() { [ -z "$(options_window)" ]; }
shot() { [ -n "$shots" ] && import -window "$(options_window)" "$shots/$1.png"; }

# The tray menu's "&Opzioni..." by its mnemonic, from a right click on our
# icon, the only one in the tray's right end.
open_options() {
  eval "$(xdotool getwindowgeometry --shell "$tray")"
  xdotool mousemove $((X + WIDTH - 13)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
  xdotool key o
  wait_for 10 options_visible
}

[ -n "$shots" ] && mkdir -p "$shots"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
wait_for 10 xdotool search --name '^panel$' || fail "no tray"
tray=$(xdotool search --name '^panel$' | head -n 1)

step "first start writes the sound on"
"$bin" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 test -f "$ini" || fail "no kelvarin.ini after the first start"
[ "$(ini_value Suono Abilitato)" = 1 ] || fail "sound not on at the first start"
kill "$first"; wait "$first" 2>/dev/null
# Kept inside the screen, the whole window can be seen and clicked.
sed -i 's/^FinestreDentroSchermo=.*/FinestreDentroSchermo=1/' "$ini"

step "Opzioni... from the tray menu opens the window on Avvisi"
"$bin" >"$work/options.log" 2>&1 &
pids+=($!)
sleep 2
open_options || fail "the options window did not open from the tray menu"
win=$(options_window)
sleep 0.5
shot 1-avvisi

step "the sound's \"...\" opens \"Apri\" in front; cancelled, the window stays"
dialog_visible() { [ -n "$(xdotool search --onlyvisible --name '^Apri$' | head -n 1)" ]; }
dialog_gone() { ! dialog_visible; }
xdotool mousemove --window "$win" 330 96 click 1
wait_for 10 dialog_visible || fail "no file dialog"
options_visible || fail "the options window went away under the dialog"
[ -n "$shots" ] && import -window root "$shots/0-apri.png"
xdotool key Escape
wait_for 5 dialog_gone || fail "the file dialog did not close"
options_visible || fail "the options window went away after the dialog"

step "a click switches the sound off, \"&OK\" writes Abilitato=0 under [Suono]"
# CheckBox1 sits at the page's top left; the page starts below the tabs.
xdotool mousemove --window "$win" 19 44 click 1
sleep 0.3
xdotool mousemove --window "$win" 333 271 click 1
wait_for 5 options_hidden || fail "\"&OK\" did not close the window"
wait_eq 5 0 ini_value Suono Abilitato ||
  fail "kelvarin.ini holds Abilitato=$(ini_value Suono Abilitato) under [Suono]"

step "opened again: the box shows the option, and every page can be shown"
open_options || fail "the options window did not open a second time"
win=$(options_window)
sleep 0.3
shot 1-avvisi-sound-off
# Each tab by a click on its middle (the tabs as this display's font draws them).
for page in 2-backup:65 3-aggiornamenti:128 4-calendario:200 5-varie:248 6-sincronizzazione:310; do
  xdotool mousemove --window "$win" "${page#*:}" 18 click 1
  sleep 0.5
  shot "${page%%:*}"
done
xdotool mousemove --window "$win" 333 271 click 1
wait_for 5 options_hidden || fail "\"&OK\" did not close the window"
[ "$(ini_value Suono Abilitato)" = 0 ] || fail "the second close turned the sound back on"

echo "PASS"
