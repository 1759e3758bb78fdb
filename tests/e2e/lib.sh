# Shared by the end-to-end scripts: waiting for something the program does.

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
