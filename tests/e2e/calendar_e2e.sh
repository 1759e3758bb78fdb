#!/usr/bin/env bash
# End to end: the month calendar opened from the tray menu shows a seeded
# database's reminders as markers; a marker click opens that day's agenda; a
# double-click on a day starts a new reminder on it in the editor, whose date
# picker then moves it to another day keeping the time.
#   calendar_e2e.sh <path to kelvarin> [<screenshot folder>]
set -uo pipefail

bin=$1
shots=${2:-}

. "$(dirname "$0")/lib.sh"
e2e_display "$@"

e2e_home
[ -n "$shots" ] && mkdir -p "$shots"

window() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
visible() { [ -n "$(window "$1")" ]; }
shoot() { [ -n "$shots" ] && import -window root "$shots/$1"; }
# Colour of one pixel of a window, as ImageMagick names it.
pixel() {
  import -window "$1" "$work/win.png" 2>/dev/null
  convert "$work/win.png" -format "%[pixel:p{$2,$3}]" info:- 2>/dev/null
}
# Serial date (days since 30 December 1899) of a day of next month at a time.
serial() { python3 - "$1" "$2" "$3" <<'PY'
import datetime as d, sys
t = d.date.today().replace(day=1) + d.timedelta(days=32)
t = d.datetime(t.year, t.month, int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]))
print((t - d.datetime(1899, 12, 30)).total_seconds() / 86400)
PY
}
# Upper or lower marker centre of a day of next month, in window pixels.
marker() { python3 - "$1" "$2" <<'PY'
import datetime as d, sys
t = d.date.today().replace(day=1) + d.timedelta(days=32)
cell = t.replace(day=1).weekday() + int(sys.argv[1]) - 1
row, col = divmod(cell, 7)
print(8 + 51 * col + 3 + 4, 91 + 35 * row + (14 if sys.argv[2] == "upper" else 22) + 4)
PY
}

# Centre of a day's number of next month, in window pixels; the third
# argument scales the layout (the date picker is a smaller copy).
daycell() { python3 - "$1" "${2:-1}" <<'PY'
import datetime as d, sys
t = d.date.today().replace(day=1) + d.timedelta(days=32)
cell = t.replace(day=1).weekday() + int(sys.argv[1]) - 1
row, col = divmod(cell, 7)
k = float(sys.argv[2])
print(round((8 + 51 * col + 30) * k), round((91 + 35 * row + 16) * k))
PY
}
# A stored date as "yyyy-mm-dd hh:mm", to the nearest minute.
stored() { python3 - "$(sql "select Data from zol where ID=$1")" <<'PY'
import datetime as d, sys
m = round(float(sys.argv[1]) * 1440)
print((d.datetime(1899, 12, 30) + d.timedelta(minutes=m)).strftime('%Y-%m-%d %H:%M'))
PY
}
# "yyyy-mm-dd" of a day of next month.
nextday() { python3 -c "import datetime as d; t=d.date.today().replace(day=1)+d.timedelta(days=32); print(t.replace(day=$1))"; }

step "first start makes the database; reminders are seeded next month"
"$bin" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 15 test -f "$ini" || fail "no kelvarin.ini after the first start"
kill "$first"; wait "$first" 2>/dev/null
# A block place from which the calendar, at the lower right, fits the screen.
sed -i 's/^x=.*/x=100/; s/^y=.*/y=60/' "$ini"
for t in "9 0" "12 30" "17 30"; do
  sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial 10 $t), 'Riunione alle $t', 'Singolo', 0, 0, 0)"
done
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial 3 10 0), 'Palestra', 'Settimanale', 0, 0, 0)"
# Years of ticked reminders make the file as large as a long-time user's
# (over 1 MiB): the calendar then reads its rows on a thread of its own and
# shows the markers when they are in.
sql "with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000)
     insert into zol (Data, Note, Tipo, Visto, Fatto, ggant)
     select 40000 + i, printf('Fatto %d %.180c', i, '.'), 'Singolo', 1, 1, 0 from n"
[ "$(stat -c %s "$db")" -gt 1048576 ] || fail "the seeded file is not over 1 MiB: $(stat -c %s "$db")"

step "the tray menu's Calendario... opens the calendar"
trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=($!)
sleep 1
"$bin" >"$work/run.log" 2>&1 &
app=$!
pids+=("$app")
sleep 3
kill -0 "$app" 2>/dev/null || fail "the program did not start"
# The tray icon sits at the right end of the trayer strip along the bottom.
xdotool mousemove 1012 752 click 3
sleep 1
xdotool key c
wait_for 10 visible "Kelvarin - Calendario" || fail "the calendar did not open from the tray menu"
cal=$(window "Kelvarin - Calendario")
sleep 0.7
shoot calendar-opened.png

step "next month shows the seeded reminders as markers"
xdotool mousemove --window "$cal" 321 35 click 1
sleep 0.7
read -r ux uy < <(marker 10 upper)
read -r lx ly < <(marker 17 lower)
[ "$(pixel "$cal" "$ux" "$uy")" = "srgb(0,255,0)" ] || fail "no upper marker on the 10th: $(pixel "$cal" "$ux" "$uy")"
[ "$(pixel "$cal" "$lx" "$ly")" = "srgb(255,0,0)" ] || fail "no lower marker on the 17th: $(pixel "$cal" "$lx" "$ly")"
shoot calendar-next-month.png

step "a reminder added elsewhere shows at the next recomputation"
sql "insert into zol (Data, Note, Tipo, Visto, Fatto, ggant) values ($(serial 20 8 0), 'Dentista', 'Singolo', 0, 0, 0)"
read -r nx ny < <(marker 20 upper)
[ "$(pixel "$cal" "$nx" "$ny")" = "srgb(0,255,0)" ] && fail "marker before any recomputation"
# No window manager here to move the focus away and back: a month back and
# forth recomputes the same way (activation itself is a widget test).
xdotool mousemove --window "$cal" 46 35 click 1
sleep 0.3
xdotool mousemove --window "$cal" 321 35 click 1
sleep 0.7
[ "$(pixel "$cal" "$nx" "$ny")" = "srgb(0,255,0)" ] || fail "the new reminder has no marker"

step "a marker click opens the day agenda of that day"
xdotool mousemove --window "$cal" "$ux" "$uy" click 1
wait_for 10 visible "Kelvarin - Dettaglio memo" || fail "the agenda did not open"
agenda=$(window "Kelvarin - Dettaglio memo")
sleep 0.7
# The upper box holds the day's three entries on lime.
[ "$(pixel "$agenda" 400 140)" = "srgb(0,255,0)" ] || fail "upper box not lime"
shoot agenda.png

step "the lower marker opens the agenda in place with the weekly reminder"
eval "$(xdotool getwindowgeometry --shell "$agenda")"; ax=$X; ay=$Y
xdotool mousemove --window "$cal" "$lx" "$ly" click 1
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$agenda")"
[ "$X" = "$ax" ] && [ "$Y" = "$ay" ] || fail "the agenda moved from $ax,$ay to $X,$Y"
shoot agenda-lower.png

step "the agenda's close button hides it"
xdotool mousemove --window "$agenda" 440 14 click 1
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Kelvarin - Dettaglio memo\$'" || fail "agenda still shown"

step "a double-click on a day opens the editor with a new reminder on that day"
rows=$(sql 'select count(*) from zol')
read -r dx dy < <(daycell 25)
before=$(date +%s)
xdotool mousemove --window "$cal" "$dx" "$dy" click --repeat 2 --delay 80 1
wait_for 10 visible "Kelvarin - Inserisci avvisi" || fail "the editor did not open"
ed=$(window "Kelvarin - Inserisci avvisi")
after=$(date +%s)
sleep 0.7
shoot calendar-double-click.png
[ -n "$shots" ] && import -window "$ed" "$shots/editor-new-record.png"
[ "$(sql 'select count(*) from zol')" = "$rows" ] || fail "a record was stored before saving"
xdotool mousemove --window "$ed" 300 13 click 1       # Post
wait_eq 5 $((rows + 1)) sql 'select count(*) from zol' || fail "the new reminder was not saved"
id=$(sql 'select max(ID) from zol')
saved=$(stored "$id")
[ "${saved% *}" = "$(nextday 25)" ] || fail "the new reminder is on $saved, not on the 25th"
time=${saved#* }
# The time of day is the clock's when the editor opened, cut to the minute.
at=$(date -d "$(date +%F) $time" +%s)
[ "$at" -gt $((before - 60)) ] && [ "$at" -le "$after" ] ||
  fail "new reminder at $time, the clock said $(date -d @"$before" +%T)-$(date -d @"$after" +%T)"
[ "$(sql "select Tipo || '|' || Fatto from zol where ID=$id")" = "Singolo|0" ] || fail "unexpected new record"

step "the editor's date picker moves it to another day, keeping the time"
xdotool mousemove --window "$ed" 141 57 click 1      # the calendar button beside the date field
wait_for 5 visible "seleziona la data" || fail "the date picker did not open"
picker=$(window "seleziona la data")
sleep 0.7
shoot date-picker-open.png
[ -n "$shots" ] && import -window "$picker" "$shots/date-picker.png"
read -r px py < <(daycell 12 0.59)
xdotool mousemove --window "$picker" "$px" "$py" click 1
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^seleziona la data\$'" || fail "the picker stayed open"
sleep 0.3
[ -n "$shots" ] && import -window "$ed" "$shots/editor-picked-date.png"
xdotool mousemove --window "$ed" 300 13 click 1       # Post
wait_eq 5 "$(nextday 12) $time" stored "$id" || fail "after the picker the reminder is on $(stored "$id")"
[ "$(sql 'select count(*) from zol')" = $((rows + 1)) ] || fail "the picker's day made another record"
xdotool mousemove --window "$ed" 375 285 click 1      # Close
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Kelvarin - Inserisci avvisi\$'" || fail "editor still shown"

step "the calendar's close button hides it"
xdotool mousemove --window "$cal" 355 9 click 1
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Kelvarin - Calendario\$'" || fail "calendar still shown"
kill -0 "$app" 2>/dev/null || fail "the program stopped"
echo "PASS"
