#!/usr/bin/env bash
# End to end: Kelvarin 1.1.6 installed from the build's own installer finds
# 1.1.7 on a local web site, downloads it, checks it and installs it.
#   update_e2e.sh <installer> <kelvarin-sign> <source dir> [<screenshot folder>]
# The 1.1.7 release is this same build with the version text of a copy of the
# binary patched to 1.1.7, packed by the project's installer script and signed
# with a test key. The 30-minute update timer is reached by running the
# program under libfaketime at 60 times the speed of the clock.
set -uo pipefail

. "$(dirname "$0")/lib.sh"

installer=$1
signer=$2
src=$3
shots=${4:-}

if [ -z "${KELVARIN_E2E_INNER:-}" ]; then
  export KELVARIN_E2E_INNER=1
  exec flock -w 1200 /tmp/kelvarin-e2e.lock xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
prog=$work/program
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  # The program the installer started.
  for p in $(pgrep -u "$(id -u)" -x kelvarin); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$prog/kelvarin" ] && kill "$p"
  done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
e2e_login_answered
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS http_proxy https_proxy
data=$HOME/Documents/Kelvarin_data
ini=$data/kelvarin.ini
site=$work/site
fast=(env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 FAKETIME="+0 x60")

fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do echo "== $log"; cat "$log"; done
  [ -f "$ini" ] && { echo "== $ini"; cat "$ini"; }
  exit 1
}
version_of() {
  python3 - "$1" <<'PY'
import re, sys
m = re.findall(rb"@\(#\)kelvarin-version:(Version [0-9.]+)", open(sys.argv[1], "rb").read())
# The text and its copy in the debugging information.
print(m[0].decode() if m and len(set(m)) == 1 else "?")
PY
}
update_window() { xdotool search --onlyvisible --name '^Kelvarin - Update$' | head -n 1; }
has_update_window() { [ -n "$(update_window)" ]; }
ini_has() { grep -q "^$1=" "$ini"; }
shot_window() { # shot_window <window id> <file>
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$2"
}

step "Kelvarin 1.1.6 installed into a program folder by the build's installer"
sh "$installer" "/dir=$prog" /nolaunch || fail "installer failed"
[ -x "$prog/kelvarin" ] && [ -f "$prog/kelvarin-net.so" ] && [ -f "$prog/Zol.mdb" ] &&
  [ -f "$prog/help/intro.html" ] ||
  fail "program folder incomplete"
[ "$(version_of "$prog/kelvarin")" = "Version 1.1.6" ] || fail "installed program is not 1.1.6"

step "release 1.1.7: the same build, its version text patched, packed and signed"
sh "$installer" "/dir=$work/release" /nolaunch || fail "unpacking the release copy"
python3 - "$work/release/kelvarin" <<'PY' || fail "patching the version"
import sys
path = sys.argv[1]
data = open(path, "rb").read()
old, new = b"@(#)kelvarin-version:Version 1.1.6\0", b"@(#)kelvarin-version:Version 1.1.7\0"
assert data.count(old) >= 1
open(path, "wb").write(data.replace(old, new))
PY
mkdir -p "$site/software/version"
"$src/tools/make-installer.sh" "$work/release" "$site/software/Kelvarin_setup.exe" || fail "make-installer"
"$signer" keygen "$work/test.sec" "$work/test.pub" >/dev/null || fail "keygen"
"$signer" release "$work/test.sec" 1.1.7 "$site/software/Kelvarin_setup.exe" \
  "$site/software/version/ver.txt" || fail "signing"
echo "<html><body>Grazie</body></html>" >"$site/software/aggiornamento.asp"

python3 "$src/tests/update/update_server.py" "$site" "$work/port" >"$work/server.log" 2>&1 &
pids+=("$!")
wait_for 10 test -s "$work/port" || fail "web site did not start"
port=$(cat "$work/port")

trayer --edge bottom --align right --widthtype pixel --width 120 --height 32 >/dev/null 2>&1 &
pids+=("$!")

seed_ini() { # seed_ini <mode>
  mkdir -p "$data"
  cat >"$ini" <<INI
[Aggiornamenti]
Attivo=1
Modo=$1
Tipo_conn=1
Sito=http://127.0.0.1:$port
ChiavePubblica=$(cat "$work/test.pub")

[Varie]
AgendaDelGiorno=2
INI
}

step "mode 1: the timer's check downloads and verifies, the window keeps its log"
seed_ini 1
"${fast[@]}" "$prog/kelvarin" >"$work/mode1.log" 2>&1 &
first=$!
pids+=("$first")
wait_for 90 has_update_window || fail "no update window within the timer's period"
wait_for 60 ini_has DataUltimaRicerca || fail "the check did not complete"
sleep 1
win=$(update_window)
[ -n "$win" ] || fail "the update window closed after a good download in mode 1"
shot_window "$win" "$shots/update-window-mode1.png"
[ -f "$data/agg_kelvarin.exe" ] || fail "no installer kept"
cmp -s "$data/agg_kelvarin.exe" "$site/software/Kelvarin_setup.exe" || fail "installer differs"
kill "$first"; wait "$first" 2>/dev/null
[ "$(version_of "$prog/kelvarin")" = "Version 1.1.6" ] || fail "mode 1 installed something"

step "mode 2: downloads, verifies, installs, exits 0; the new program says so"
seed_ini 2
"${fast[@]}" "$prog/kelvarin" >"$work/mode2.log" 2>&1 &
second=$!
wait_for 90 has_update_window || fail "no update window in mode 2"
win=$(update_window)
# The old program ends by itself once the installer is started.
end=$((SECONDS + 90))
while kill -0 "$second" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
kill -0 "$second" 2>/dev/null && fail "the program did not end to install"
wait "$second"
rc=$?
[ $rc -eq 0 ] || fail "the program ended with status $rc"
# A function, so that each poll reads the program again.
installed_117() { [ "$(version_of "$prog/kelvarin")" = "Version 1.1.7" ]; }
wait_for 30 installed_117 || fail "1.1.7 not installed"
new_pid() {
  for p in $(pgrep -u "$(id -u)" -x kelvarin); do
    [ "$(readlink "/proc/$p/exe")" = "$prog/kelvarin" ] && { echo "$p"; return 0; }
  done
  return 1
}
wait_for 30 new_pid || fail "the new program did not start"
tr '\0' ' ' <"/proc/$(new_pid)/cmdline" | grep -q -- "/updated" || fail "not started with /updated"
message() { xdotool search --onlyvisible --name '^Kelvarin$' | head -n 1; }
# A loaded machine may take a while to map the box; say whether the program
# was still there when it did not come.
has_message() { [ -n "$(message)" ]; }
wait_for 60 has_message ||
  fail "no update message (new program $(new_pid >/dev/null && echo running || echo gone))"
shot_window "$(message)" "$shots/updated-message.png"
[ -z "$(ls -A "$prog" | grep '^\.kelvarin-setup')" ] || fail "installer left its temporary folder"
echo "PASS"
