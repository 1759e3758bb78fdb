#!/usr/bin/env bash
# End to end on a 1280 x 800 screen with a window manager (openbox): the first
# start on an empty database with a tray that comes late, the editor below a
# centred alert window, and windows that keep the focus while the user types
# into another program.
#   firsthour_e2e.sh <path to kelvarin> <folder for screenshots>
set -uo pipefail

bin=$1
shots=$2

E2E_SCREEN=1280x800x24
. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home
mkdir -p "$shots"

# KELVARIN_E2E_KEEP_GOING=1 reports every failing step instead of the first.
failed=
fail() {
  echo "FAIL: $*"
  failed=1
  [ -n "${KELVARIN_E2E_KEEP_GOING:-}" ] && return 0
  for log in "$work"/*.log; do echo "== $log"; cat "$log"; done
  exit 1
}

window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
visible() { [ -n "$(window "$1")" ]; }
hidden() { ! visible "$1"; }
alert='^Kelvarin - Avvisi$'
editor='^Kelvarin - Inserisci avvisi$'
agenda='^Kelvarin - Dettaglio memo$'
about='^Kelvarin - Informazioni$'
geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# The icon embedded in the panel along the bottom: "x y" of its centre.
tray_icon() {
  xwininfo -root -tree | python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r"\"kelvarin\": \(\"kelvarin\" \"kelvarin\"\)\s+(\d+)x(\d+)\+\S+\s+\+(-?\d+)\+(-?\d+)", line)
    if m and int(m[1]) <= 48 and int(m[2]) <= 48 and int(m[4]) >= 768:
        print(int(m[3]) + int(m[1]) // 2, int(m[4]) + int(m[2]) // 2)
        sys.exit(0)
sys.exit(1)'
}
# A balloon: a visible kelvarin window wider than 100 px that is none of ours by name.
balloon_geometry() {
  for w in $(xdotool search --onlyvisible --class kelvarin); do
    case "$(xdotool getwindowname "$w")" in "Kelvarin - "*) continue ;; esac
    geometry "$w"
    [ "$WIDTH" -gt 100 ] && [ "$HEIGHT" -gt 30 ] && { echo "$X $Y $WIDTH $HEIGHT"; return 0; }
  done
  return 1
}
start_tray() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
  pids+=($!)
}
start_kelvarin() {
  "$bin" >"$work/$1.log" 2>&1 &
  kelvarin=$!
  pids+=("$kelvarin")
}
# What the other program's window received, as text (xev's KeyPress lines).
typed() {
  python3 - "$work/xev.log" <<'PY'
import re, sys
out, press = [], False
for line in open(sys.argv[1], errors="replace"):
    if line.startswith("KeyPress"):
        press = True
    elif line.startswith("KeyRelease"):
        press = False
    m = re.search(r'XLookupString gives 1 bytes: \(..\) "(.)"', line)
    if m and press:
        out.append(m[1])
print("".join(out))
PY
}
# Types into the other program's window while one of ours is open; every
# character must arrive there.
type_elsewhere() {
  local text=$1 before
  xdotool windowactivate --sync "$typing" || fail "could not activate the other program"
  sleep 1 # time for a window of ours to take the focus back, if it would
  before=$(typed)
  xdotool type --delay 40 "$text"
  wait_eq 5 "$before$text" typed || fail "typed '$text' with $2 open, the other program got '$(typed | cut -c $((${#before} + 1))-)'"
}

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

step "first start without a tray: the empty window says what to do"
start_kelvarin first
wait_for 15 visible "$alert" || fail "no alert window at the first start"
sleep 1
import -window root "$shots/first-start.png"

step "the tray comes late: the window stays and says where Kelvarin lives"
start_tray
# The program takes the tray in when the panel has settled; under load that
# can be seconds after the panel starts. A window that has taken it in is a
# utility window (no taskbar entry).
tray_taken() { xprop -id "$(window "$alert")" _NET_WM_WINDOW_TYPE | grep -q UTILITY; }
wait_for 30 tray_taken || fail "the window did not notice the tray"
sleep 1
visible "$alert" || fail "the window went away when the tray came"
import -window root "$shots/first-start-late-tray.png"

step "the editor opened from the empty window is whole on an 800 px screen"
win=$(window "$alert")
geometry "$win"
ax=$X ay=$Y
# The button under the note, centred in the window.
xdotool mousemove --window "$win" 208 190 click 1
wait_for 10 visible "$editor" || fail "the button of the empty window opened no editor"
sleep 1
geometry "$(window "$editor")"
[ $((Y + HEIGHT)) -le 800 ] || fail "the editor ends at $((Y + HEIGHT)), below the 800 px screen"
[ $((X + WIDTH)) -le 1280 ] || fail "the editor ends at x $((X + WIDTH))"
ey=$Y
# The window manager may still be moving the alert window out of the way.
alert_above_editor() { geometry "$(window "$alert")"; [ $((Y + 297 + 1)) -eq "$ey" ]; }
wait_for 10 alert_above_editor || fail "the alert window at $Y no longer sits above the editor at $ey"
import -window root "$shots/editor-800.png"

step "hidden, the window's icon shows the first-start balloon at the icon"
# Pressed and released through the server in one go: sent to a window that
# closes on the press, the release could fail and leave the key held down,
# repeating into whichever window comes next.
xdotool windowactivate --sync "$(window "$editor")" 2>/dev/null
xdotool key Escape
# The alert window goes back to its place once the editor has gone: clicked
# before it settles, the click would land where it was.
wait_for 10 hidden "$editor" || fail "Escape did not close the editor"
sleep 1
xdotool mousemove --window "$(window "$alert")" 402 13 click 1
wait_for 10 hidden "$alert" || fail "the hide button did nothing"
wait_for 10 tray_icon || fail "no icon in the tray"
wait_for 8 balloon_geometry || fail "no balloon when the icon first showed: $(for w in $(xdotool search --onlyvisible --class kelvarin); do echo "$(xdotool getwindowname "$w") $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"; done)"
read -r ix iy <<<"$(tray_icon)"
read -r bx by bw bh <<<"$(balloon_geometry)"
import -window root "$shots/first-start-balloon.png"
# Within the balloon's width of the icon, and down by the panel.
[ $((bx + bw + 40)) -ge "$ix" ] && [ "$bx" -le "$ix" ] || fail "balloon at x $bx..$((bx + bw)), icon at x $ix"
[ $((by + bh + 60)) -ge "$iy" ] || fail "balloon at y $by..$((by + bh)), icon at y $iy"
kill "$kelvarin"; wait "$kelvarin" 2>/dev/null

step "the agenda at start does not take the keys typed into another program"
sed -i 's/^AgendaDelGiorno=.*/AgendaDelGiorno=0/' "$ini"
grep -q '^AgendaDelGiorno=0' "$ini" || fail "no AgendaDelGiorno in the settings"
xev -event keyboard >"$work/xev.log" 2>&1 &
pids+=($!)
wait_for 10 visible '^Event Tester$' || fail "no window to type in"
typing=$(window '^Event Tester$')
start_kelvarin second
wait_for 15 visible "$agenda" || fail "no agenda at start"
sleep 1
type_elsewhere "agenda aperta 1" "the agenda"
visible "$agenda" || fail "the agenda closed"

step "nor does the About box"
due=$(python3 -c "import datetime as d; t=d.datetime.now()-d.timedelta(hours=1); print((t-d.datetime(1899,12,30)).total_seconds()/86400)")
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($due, 'Chiamare Anna', 'Singolo', 0, 0, 0)"
read -r ix iy <<<"$(tray_icon)"
xdotool mousemove "$ix" "$iy" click 3
wait_for 10 menu_open || fail "the icon's menu did not open"
xdotool key i
wait_for 10 visible "$about" || fail "the tray menu opened no About box"
type_elsewhere "about aperto 2" "the About box"
visible "$about" || fail "the About box closed"

step "the alert window raised by the tick stays below the agenda and the About box"
wait_for 70 visible "$alert" || fail "the due reminder did not come up"
sleep 1
stack=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
pos() { local i=0 id; for id in $stack; do [ $((id)) -eq "$1" ] && { echo $i; return; }; i=$((i + 1)); done; echo -1; }
pa=$(pos "$(window "$alert")") pg=$(pos "$(window "$agenda")") pb=$(pos "$(window "$about")")
[ "$pa" -ge 0 ] && [ "$pg" -gt "$pa" ] || fail "the alert window ($pa) covers the agenda ($pg): $stack"
[ "$pb" -gt "$pa" ] || fail "the alert window ($pa) covers the About box ($pb): $stack"
import -window root "$shots/alert-below-agenda.png"
type_elsewhere "dopo avviso 3" "the agenda, the About box and the alert window"

[ -n "$failed" ] && exit 1
echo "PASS"
