#!/usr/bin/env bash
# End to end under LANG=C.UTF-8, the default of minimal systems: the real
# kelvarin binary started three times makes one backup (the backup date it
# writes reads back); a stale lock and the leftovers of cut-off saves do not
# stop it; a live lock held by another process makes a second start give way.
#   settings_e2e.sh <path to kelvarin> [<folder for screenshots>]
set -uo pipefail

. "$(dirname "$0")/lib.sh"

bin=$1
shots=${2:-}

if [ -z "${KELVARIN_E2E_INNER:-}" ]; then
  export KELVARIN_E2E_INNER=1
  # One real kelvarin at a time per user: the single-instance test is per user.
  # A display number of our own (others' runs start their search at 99) and
  # no server reset between our starts, when no client is connected.
  exec flock -w 1200 /tmp/kelvarin-e2e.lock xvfb-run -a -n $((200 + RANDOM % 700)) \
    -s "-screen 0 1024x768x24 -noreset" "$0" "$@"
fi

work=$(mktemp -d)
pids=()
mounted=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$mounted" ] && umount -l "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
export LANG=C.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
e2e_login_answered
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS LANGUAGE
data=$HOME/Documents/Kelvarin_data
ini=$data/kelvarin.ini

alert_visible() { [ -n "$(xdotool search --onlyvisible --name '^Kelvarin - Avvisi$' | head -n 1)" ]; }

# start_once <name>: runs kelvarin until its window is up, then ends it.
start_once() {
  "$bin" >"$work/$1.log" 2>&1 &
  local p=$!
  pids+=("$p")
  wait_for 20 alert_visible || fail "$1: no alert window"
  kill "$p"; wait "$p" 2>/dev/null
  wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Kelvarin - Avvisi$'" || true
}

step "three starts under LANG=C.UTF-8 make one backup"
for n in 1 2 3; do
  start_once "start$n"
  [ -f "$data/Zol Backup.mdb" ] || fail "no backup after start $n"
done
[ -e "$data/Zol Backup 2.mdb" ] && fail "a second backup generation after three starts"
date_written=$(ini_value AutoBackup DataUltimoBackup)
[[ "$date_written" =~ ^[0-9]{2}/[0-9]{2}/[0-9]{4}$ ]] || fail "DataUltimoBackup=$date_written"
[ "$date_written" = "$(date +%d/%m/%Y)" ] || fail "DataUltimoBackup=$date_written is not today"
[[ "$(ini_value Snooze Ora)" =~ ^[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] || fail "Snooze/Ora=$(ini_value Snooze Ora)"

step "a damaged lock from another computer and the leftovers of cut-off saves"
printf '4711\nkelvarin\nportatile-di-casa\n' >"$data/kelvarin.lock"
printf 'mezzo' >"$data/kelvarin.ini.Xy12Zw"
printf 'mezzo' >"$data/Zol_nw.mdb"
start_once leftovers
for f in kelvarin.ini.Xy12Zw Zol_nw.mdb; do
  [ -e "$data/$f" ] && fail "$f still there"
done

step "a lock held by a running process under another name makes a second start give way"
cp "$bin" "$work/kelvarin-copia"
"$work/kelvarin-copia" >"$work/copy.log" 2>&1 &
copy=$!
pids+=("$copy")
wait_for 20 alert_visible || fail "the copy did not come up"
timeout 20 "$bin" >"$work/second.log" 2>&1
rc=$?
[ $rc -eq 0 ] || fail "the second start ended with $rc"
kill -0 "$copy" 2>/dev/null || fail "the running copy stopped"
kill "$copy"; wait "$copy" 2>/dev/null

step "on a full disk the settings file stays whole and the message line says so"
cp -a "$data" "$work/saved"
if mount -t tmpfs -o size=400k tmpfs "$data" 2>/dev/null; then
  mounted=$data
  cp -a "$work/saved/." "$data/"
  cp "$ini" "$work/ini.before"
  dd if=/dev/zero of="$data/.filler" bs=4k 2>/dev/null
  "$bin" >"$work/full.log" 2>&1 &
  full=$!
  pids+=("$full")
  wait_for 20 alert_visible || fail "no alert window on a full disk"
  sleep 1
  [ -n "$shots" ] && import -window root "$shots/full-disk-message-line.png"
  cmp -s "$ini" "$work/ini.before" || fail "kelvarin.ini changed on a full disk"
  [ -s "$ini" ] || fail "kelvarin.ini emptied"
  kill "$full"; wait "$full" 2>/dev/null
  umount -l "$data" && mounted=
else
  echo "(tmpfs cannot be mounted here: the unit tests cover the full disk with a file-size limit)"
fi

echo "PASS"
