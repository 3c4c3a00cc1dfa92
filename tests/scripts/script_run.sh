# Sourced by the tests that run a script as from a person's terminal, in a session of its own
# (setsid), so that whatever the run leaves is found by its session. A test sets `run` to the
# process id of the run it starts and sends the run's output to "$work/output"; `work` is its
# temporary folder, removed at the end with whatever the run left.
work=$(mktemp -d)
run=""
# What still runs in a session.
session_processes() { ps -eo sid=,pid=,args= | awk -v session="$1" '$1 == session { $1 = ""; print }'; }
# A test that fails ends what its run left, one process at a time.
end_run() {
  [ -z "$run" ] || session_processes "$run" | awk '{ print $1 }' | xargs -r kill 2>/dev/null || true
  rm -rf "$work"
}
trap end_run EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to a minute for a command to succeed: only a run that never gets there fails.
wait_for() {
  for _ in $(seq 1 600); do "$@" && return 0; sleep 0.1; done
  return 1
}
session_ended() { [ -z "$(session_processes "$1")" ]; }
# Gone, or dead and waiting to be reaped.
process_ended() { ! ps -o stat= -p "$1" | grep -qv Z; }

# Sends a signal (TERM, HUP) to the script alone, as a tool or a closed terminal does, and checks
# that the run ends as that signal ends a process (128 + its number) and leaves no process behind.
stop_run() {
  local signal=$1 status=0 expected
  kill -"$signal" "$run"
  wait_for process_ended "$run" || fail "SIG$signal did not end the run"
  wait "$run" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || { cat "$work/output"; fail "SIG$signal ended the run with status $status, not $expected"; }
  wait_for session_ended "$run" || fail "SIG$signal left: $(session_processes "$run")"
  run=""
}
