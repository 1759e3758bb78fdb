# Shared by the end-to-end scripts: the run under a virtual display, a
# temporary HOME, and waiting for something the program does. Sourced first:
#   . "$(dirname "$0")/lib.sh"; e2e_display "$@"; e2e_home

# Runs the calling script again under its own X display, one at a time per
# user: a real kelvarin counts every kelvarin process of the user. E2E_SCREEN
# sets another screen size (default 1024x768x24).
e2e_display() {
  if [ -z "${KELVARIN_E2E_INNER:-}" ]; then
    export KELVARIN_E2E_INNER=1
    exec flock -w 1200 /tmp/kelvarin-e2e.lock xvfb-run -a -s "-screen 0 ${E2E_SCREEN:-1024x768x24}" "$0" "$@"
  fi
}

# A fresh HOME, data and runtime folder under $work, removed at exit with
# every process listed in pids.
e2e_home() {
  work=$(mktemp -d)
  pids=()
  trap e2e_cleanup EXIT
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  e2e_login_answered
  unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
  data=$HOME/Documents/Kelvarin_data
  db=$data/Zol.mdb
  ini=$data/kelvarin.ini
}
# An autostart entry (turned off) is an answer already given: a first start
# asks nothing, so no question box waits in front of the test.
e2e_login_answered() {
  mkdir -p "$XDG_CONFIG_HOME/autostart"
  printf '[Desktop Entry]\nType=Application\nName=Kelvarin\nExec=true\nHidden=true\n' \
    >"$XDG_CONFIG_HOME/autostart/kelvarin.desktop"
}
e2e_cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}

# fail prints the program's logs and ends the test; a script may define its own.
fail() {
  echo "FAIL: $*"
  for log in "$work"/*.log; do echo "== $log"; cat "$log"; done
  exit 1
}
step() { echo "--- $*"; }

# sql <statement>: runs it on the test's Zol.mdb and prints the rows.
sql() { sqlite3 "$db" "$1"; }

# ini_value <section> <key>: the value in the test's kelvarin.ini (empty when missing).
ini_value() { sed -n "/^\[$1\]/,/^\[/{s/^$2=//p}" "$ini" | tr -d '\r' | head -n 1; }

# wait_for <seconds> <command...>: polls until the command succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# wait_eq <seconds> <expected> <command...>: polls until the command prints
# exactly <expected>. The command runs at every try, so a value that changes
# after the call is seen (a "$(...)" argument to wait_for would be read once).
wait_eq() {
  local limit=$1 expected=$2; shift 2
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    [ "$("$@" 2>/dev/null)" = "$expected" ] && return 0
    sleep 0.2
  done
  return 1
}

# menu_open: one of the program's popup menus is on screen, so a key now
# goes to it (a sleep instead is too short on a loaded machine). Qt maps a
# menu as an untitled override-redirect window; so is a balloon, which a
# caller must not have on screen.
menu_open() {
  local w
  for w in $(xdotool search --onlyvisible --class kelvarin 2>/dev/null); do
    case "$(xdotool getwindowname "$w")" in "Kelvarin - "*) continue ;; esac
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -gt 100 ] && xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
