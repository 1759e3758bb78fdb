#!/usr/bin/env bash
# End to end: the two colour looks. The alert window, the month calendar and
# the day agenda (opened from the calendar with Enter) are shot with
# "Colori ad alto contrasto" off and on; the contrast of their texts is
# measured on the pixels drawn: the layout's colours by default, at least
# 4.5:1 in the high-contrast look.
#   contrast_e2e.sh <path to kelvarin> [<screenshot folder>]
set -uo pipefail

bin=$1
shots=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home
[ -n "$shots" ] && mkdir -p "$shots"

window() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
visible() { [ -n "$(window "$1")" ]; }
# Serial date of today (or a day before) at a time.
serial() { python3 - "$1" "$2" "$3" <<'PY'
import datetime as d, sys
t = d.datetime.combine(d.date.today() - d.timedelta(days=int(sys.argv[1])),
                       d.time(int(sys.argv[2]), int(sys.argv[3])))
print((t - d.datetime(1899, 12, 30)).total_seconds() / 86400)
PY
}
# Centre of a day's number of the current month in the calendar.
daycell() { python3 - "$1" <<'PY'
import datetime as d, sys
t = d.date.today().replace(day=1)
cell = t.weekday() + int(sys.argv[1]) - 1
row, col = divmod(cell, 7)
print(8 + 51 * col, 91 + 35 * row)
PY
}
# contrast <image> <x> <y> <w> <h>: the region's most frequent colour is the
# background, the pixel furthest from it in WCAG terms the text; prints
# "ratio text background".
contrast() {
  convert "$1" -crop "$4x$5+$2+$3" +repage txt:- 2>/dev/null | python3 -c '
import re, sys, collections
def lin(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
def lum(p): return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2])
def ratio(a, b):
    x, y = lum(a), lum(b)
    return (max(x, y) + 0.05) / (min(x, y) + 0.05)
px = [tuple(int(v) for v in m.groups()[:3]) for m in
      (re.search(r"\((\d+),(\d+),(\d+)", l) for l in sys.stdin if not l.startswith("#")) if m]
bg = collections.Counter(px).most_common(1)[0][0]
text = max(px, key=lambda p: ratio(p, bg))
print("%.2f rgb%s rgb%s" % (ratio(text, bg), text, bg))'
}
report=$work/report.txt
# measure <look> <what> <image> <x> <y> <w> <h>: records the ratio.
measure() {
  local look=$1 what=$2; shift 2
  local r; r=$(contrast "$@")
  echo "$look | $what | $r" | tee -a "$report"
  [ -n "$shots" ] && echo "$look | $what | $r" >>"$shots/ratios.txt"
  ratios+=("$look ${r%% *}")
}

step "first start makes the settings and the database"
"$bin" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 test -f "$ini" || fail "no kelvarin.ini after the first start"
kill "$first"; wait "$first" 2>/dev/null
grep -q '^AltoContrasto=0$' "$ini" || fail "the first start did not write AltoContrasto=0: $(grep -i contrasto "$ini")"
# A block place from which the calendar, at the lower right, fits the screen.
sed -i 's/^x=.*/x=100/; s/^y=.*/y=40/' "$ini"
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial 0 0 5), 'Dentista: portare le lastre', 'Singolo', 0, 0, 0)"
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial 1 0 1), 'Pillola', 'Giornaliero', 0, 0, 0)"
[ -n "$shots" ] && rm -f "$shots/ratios.txt"
ratios=()

for look in default high; do
  step "$look look"
  sed -i "s/^AltoContrasto=.*/AltoContrasto=$([ $look = high ] && echo 1 || echo 0)/" "$ini"
  sql "update zol set Visto = 0"
  "$bin" >"$work/$look.log" 2>&1 &
  app=$!
  pids+=("$app")
  # No tray here: the alert window shows the due reminders.
  wait_for 15 visible "Kelvarin - Avvisi" || fail "no alert window ($look)"
  alert=$(window "Kelvarin - Avvisi")
  # The due list is read at the first tick, aligned on the minute.
  sleep $((62 - 10#$(date +%S)))
  import -window "$alert" "$work/alert-$look.png"
  measure $look "alert: record label" "$work/alert-$look.png" 96 229 224 16
  measure $look "alert: note" "$work/alert-$look.png" 10 50 300 20
  measure $look "alert: date" "$work/alert-$look.png" 7 27 200 18
  measure $look "alert: menu bar" "$work/alert-$look.png" 2 2 150 22

  step "$look: the File menu"
  xdotool mousemove --window "$alert" 200 120 click 1
  sleep 0.3
  xdotool key alt+f
  sleep 0.7
  menu=$(xdotool search --onlyvisible --class kelvarin 2>/dev/null | while read -r w; do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -lt 300 ] && [ "$HEIGHT" -gt 40 ] && [ "$HEIGHT" -lt 200 ] && echo "$w"
  done | head -n 1)
  [ -n "$menu" ] || fail "the File menu did not open ($look)"
  import -window "$menu" "$work/menu-$look.png"
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  measure $look "menu: items" "$work/menu-$look.png" 2 2 $((WIDTH - 4)) 20
  # One Escape: a second would hide the alert window to the tray.
  xdotool key Escape

  step "$look: Agenda > Calendario... from the keyboard"
  xdotool mousemove --window "$alert" 200 120 click 1
  sleep 0.3
  xdotool key alt+a
  sleep 0.5
  xdotool key c
  wait_for 10 visible "Kelvarin - Calendario" || fail "the calendar did not open ($look)"
  cal=$(window "Kelvarin - Calendario")
  sleep 1
  import -window "$cal" "$work/calendar-$look.png"
  for d in 5 6 26; do
    read -r cx cy < <(daycell $d)
    measure $look "calendar: day $d ($(date -d "$(date +%Y-%m)-$d" +%A))" "$work/calendar-$look.png" \
      $((cx + 14)) $((cy + 2)) 30 29
  done

  step "$look: Enter opens today's agenda"
  xdotool mousemove --window "$cal" 180 70 click 1
  sleep 0.3
  xdotool key Return
  wait_for 10 visible "Kelvarin - Dettaglio memo" || fail "Enter did not open the agenda ($look)"
  agenda=$(window "Kelvarin - Dettaglio memo")
  sleep 1
  import -window "$agenda" "$work/agenda-$look.png"
  measure $look "agenda: time on lime" "$work/agenda-$look.png" 9 45 60 13
  measure $look "agenda: time on red" "$work/agenda-$look.png" 9 170 60 13

  step "$look: Right shows tomorrow, its empty upper box says so"
  xdotool key Right
  sleep 0.7
  import -window "$agenda" "$work/agenda-tomorrow-$look.png"
  measure $look "agenda: empty box's words" "$work/agenda-tomorrow-$look.png" 9 45 200 20
  [ -n "$shots" ] && cp "$work/agenda-tomorrow-$look.png" "$shots/"
  if [ -n "$shots" ]; then
    cp "$work/alert-$look.png" "$work/menu-$look.png" "$work/calendar-$look.png" \
       "$work/agenda-$look.png" "$shots/"
    import -window root "$shots/screen-$look.png"
  fi
  kill "$app"; wait "$app" 2>/dev/null
  sleep 0.5
done

step "the ratios"
for r in "${ratios[@]}"; do
  set -- $r
  if [ "$1" = high ]; then
    python3 -c "import sys; sys.exit(0 if float('$2') >= 4.5 else 1)" ||
      fail "a text under 4.5:1 in the high-contrast look: $(cat "$report")"
  fi
done
grep -q "empty box's words | 1\.00" "$report" && fail "an empty box is a bare coloured block: $(cat "$report")"
grep -q '^default | alert: record label | 2\.3' "$report" || fail "the default look lost the layout's orange: $(cat "$report")"
echo "PASS"
