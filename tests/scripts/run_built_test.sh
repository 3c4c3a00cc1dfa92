#!/usr/bin/env bash
# The program as scripts/run.sh runs it from a terminal without a display, stopped the ways a tool
# stops run.sh: SIGTERM (timeout, an editor's Stop button) or SIGHUP (the terminal closed) sent to
# the script alone ends the program, its private desktop and the double as Ctrl+C does, and leaves
# no desktop folder behind. (Ctrl+C itself reaches every process of the terminal's job at once;
# with_desktop_test.sh covers it.)
#
#   run_built_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
run_built="$1/scripts/run-built.sh"
build=$2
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
# The program's process id, once it runs.
program_of() { ps -eo sid=,pid=,comm= | awk -v session="$1" '$1 == session && $3 == "tavlen-text" { print $2 }'; }
program_runs() { [ -n "$(program_of "$1")" ]; }
session_ended() { [ -z "$(session_processes "$1")" ]; }
# Gone, or dead and waiting to be reaped.
process_ended() { ! ps -o stat= -p "$1" | grep -qv Z; }

for signal in TERM HUP; do
  home="$work/$signal"
  mkdir -p "$home"
  # A session of its own, so that whatever the run leaves is found by its session, with the signals
  # a terminal gives it: one started in the background (nohup, a CI runner) may ignore them.
  env --default-signal=INT,HUP,TERM -u DISPLAY -u WAYLAND_DISPLAY -u TAVLEN_SERVICE_URL -u TAVLEN_IN_DBUS_SESSION HOME="$home" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    setsid "$run_built" "$build" >"$home/output" 2>&1 &
  run=$!
  wait_for program_runs "$run" || { cat "$home/output"; fail "the program did not start"; }
  program=$(program_of "$run")
  runtime=$(tr '\0' '\n' <"/proc/$program/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
  case "$runtime" in /tmp/tavlen-desktop.*) ;; *) fail "unexpected desktop folder '$runtime'" ;; esac

  kill -"$signal" "$run"
  wait_for process_ended "$run" || fail "SIG$signal did not end the run"
  wait "$run" || true
  wait_for session_ended "$run" || fail "SIG$signal left: $(session_processes "$run")"
  [ ! -e "$runtime" ] || fail "SIG$signal left $runtime behind"
  run=""
done
echo "PASS"
