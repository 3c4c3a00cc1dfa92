#!/usr/bin/env bash
# The program as scripts/run.sh runs it from a terminal without a display, as a newcomer meets it:
# "Log In", pressed as the script says, signs in against the double (the private desktop has no
# browser but the stand-in); SIGTERM (timeout, an editor's Stop button) or SIGHUP (the terminal
# closed) sent to the script alone ends the program, its private desktop and the double as Ctrl+C
# does, the script ending as that signal ends a process (143, 129), and leaves no desktop folder
# behind; and the README's clean-up then leaves nothing of the run in the home folder. (Ctrl+C
# itself reaches every process of the terminal's job at once; with_desktop_test.sh covers it.) On a
# desktop of one's own, what the program starts gets the environment the script was given.
#
#   run_built_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
run_built="$source/scripts/run-built.sh"
build=$2
source "$(dirname "$0")/script_run.sh"
# The program's process id, once it runs.
program_of() { ps -eo sid=,pid=,comm= | awk -v session="$1" '$1 == session && $3 == "tavlen-text" { print $2 }'; }
program_runs() { [ -n "$(program_of "$1")" ]; }
# Whether what the program shows (its test control socket's state) has every "key":value given.
program_shows() {
  python3 - "$work/control.sock" "$@" <<'PY'
import json, socket, sys
try:
    with socket.socket(socket.AF_UNIX) as connection:
        connection.settimeout(30)
        connection.connect(sys.argv[1])
        connection.sendall(b"state\n")
        reply = b""
        while not reply.endswith(b"\n"):
            piece = connection.recv(65536)
            if not piece:
                break
            reply += piece
    state = json.loads(reply)
except (OSError, ValueError):
    sys.exit(1)
sys.exit(0 if all(json.dumps(state.get(key)) == value for key, value in
                  (pair.split("=", 1) for pair in sys.argv[2:])) else 1)
PY
}
# The README's clean-up, run in a home folder as its user would.
readme_cleanup() {
  sed -n '/^To remove them all/,/^```$/p' "$source/README.md" | sed -n '/^```sh$/,/^```$/p' | sed '1d;$d'
}
# What is left in a home folder, but for the folders every home has.
left_in() {
  (cd "$1" && find . -mindepth 1 \( -type f -o -type l -o -type d -empty \) |
    grep -vxE '\./(\.config|\.cache|\.local/share|\.local/share/applications)' | sort) || true
}

for signal in TERM HUP; do
  home="$work/$signal"
  mkdir -p "$home"
  # A session of its own, so that whatever the run leaves is found by its session, with the signals
  # a terminal gives it: one started in the background (nohup, a CI runner) may ignore them.
  env --default-signal=INT,HUP,TERM -u DISPLAY -u WAYLAND_DISPLAY -u TAVLEN_SERVICE_URL -u XDG_CONFIG_HOME \
    -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" \
    TAVLEN_TEST_CONTROL_SOCKET="$work/control.sock" setsid "$run_built" "$build" >"$work/output" 2>&1 &
  run=$!
  wait_for program_runs "$run" || { cat "$work/output"; fail "the program did not start"; }
  program=$(program_of "$run")
  runtime=$(tr '\0' '\n' <"/proc/$program/environ" | sed -n 's/^XDG_RUNTIME_DIR=//p')
  case "$runtime" in /tmp/tavlen-desktop.*) ;; *) fail "unexpected desktop folder '$runtime'" ;; esac
  # The start-up is over once the program has named itself the handler of its links: xdg-mime,
  # which it runs for that, stopped halfway would leave its temporary file beside the list.
  wait_for grep -qs '^x-scheme-handler/vivurevavo=' "$home/.config/mimeapps.list" ||
    { cat "$work/output"; fail "the program did not register its links"; }

  if [ "$signal" = TERM ]; then
    # "Log In", pressed as the script tells a newcomer to.
    grep -q 'DISPLAY=:N xdotool key space' "$work/output" || { cat "$work/output"; fail "how to log in is not said"; }
    display=$(sed -n 's/^Private desktop on display \(:[0-9]*\).*/\1/p' "$work/output")
    wait_for program_shows page='"signIn"' windowActive=true || { cat "$work/output"; fail "no sign-in page"; }
    DISPLAY=$display xdotool key space
    wait_for program_shows page='"signedIn"' || { cat "$work/output"; fail "Log In did not sign in"; }
    grep -q "^Opened in the private desktop's stand-in browser: http://127.0.0.1:[0-9]*/login?" "$work/output" ||
      { cat "$work/output"; fail "the sign-in page's address was not printed"; }
  fi

  stop_run "$signal"
  [ ! -e "$runtime" ] || fail "SIG$signal left $runtime behind"

  (cd "$home" && HOME="$home" bash -euc "$(readme_cleanup)") || fail "the README's clean-up failed"
  ! grep -qs vivurevavo "$home/.config/mimeapps.list" || fail "the clean-up left the handler in mimeapps.list"
  left=$(left_in "$home" | grep -vx './.config/mimeapps.list' || true)
  [ -z "$left" ] || fail "the README's clean-up left: $left"
done

# On a desktop of one's own the program runs on it, and what it starts, the browser for its pages
# among them, gets the environment it found: X11 is the program's own command line's choice.
home="$work/display"
mkdir -p "$home"
env --default-signal=INT,HUP,TERM -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TAVLEN_SERVICE_URL \
  -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" \
  setsid "$source/scripts/with-desktop.sh" "$run_built" "$build" >"$work/output" 2>&1 &
run=$!
wait_for program_runs "$run" || { cat "$work/output"; fail "the program did not start on the desktop"; }
program=$(program_of "$run")
! tr '\0' '\n' <"/proc/$program/environ" | grep '^QT_QPA_PLATFORM=' ||
  fail "the program hands QT_QPA_PLATFORM on to what it starts"
wait_for grep -qs '^x-scheme-handler/vivurevavo=' "$home/.config/mimeapps.list" ||
  { cat "$work/output"; fail "the program did not register its links"; }
kill -TERM "$program"
wait_for session_ended "$run" || fail "the run on the desktop left: $(session_processes "$run")"
run=""
echo "PASS"
