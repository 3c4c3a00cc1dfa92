#!/usr/bin/env bash
# Runs the program of a build folder against the local double of the rewrite and analytics
# services (or against TAVLEN_SERVICE_URL when it is set). Without a display it runs on a private
# virtual desktop and says how to look at it and stop it. The service double stops when the
# program ends. scripts/run.sh builds, then hands over to this; the tests run it on their build.
#
#   scripts/run-built.sh BUILD_DIR [PROGRAM ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/job.sh

build=$1
shift
devserver_pid=""
cleanup() {
  if [ -n "$devserver_pid" ]; then
    kill "$devserver_pid" 2>/dev/null || true
    wait "$devserver_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

if [ -z "${TAVLEN_SERVICE_URL:-}" ]; then
  log=$(mktemp)
  "$build/devserver/tavlen-devserver" --port "${TAVLEN_DEVSERVER_PORT:-0}" >"$log" 2>&1 &
  devserver_pid=$!
  # It either says where it listens or ends, however long a busy machine makes it take.
  until grep -q "listening on" "$log"; do
    kill -0 "$devserver_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  TAVLEN_SERVICE_URL=$(grep -o 'http://[0-9.:]*' "$log" | head -n1)
  rm -f "$log"
  echo "Local service double: $TAVLEN_SERVICE_URL (sign in with the browser; it approves at once)."
  # The double's update feed, empty until a release is published through its control API.
  export TAVLEN_UPDATE_FEED="${TAVLEN_UPDATE_FEED:-$TAVLEN_SERVICE_URL/updates/appcast.xml}"
  # The program's analytics go to the double too.
  export DIDEDOR_HOST="${DIDEDOR_HOST:-$TAVLEN_SERVICE_URL}"
  export DIDEDOR_PROJECT_TOKEN="${DIDEDOR_PROJECT_TOKEN:-tok_local_double}"
  echo "Analytics events the double received: curl -s '$TAVLEN_SERVICE_URL/__control/analytics/uploads?kind=batch'"
fi
export TAVLEN_SERVICE_URL

# The program, or the private desktop around it, runs as a job of its own (scripts/job.sh), which
# whatever stops this script stops as Ctrl+C would; the double is stopped once the job has ended.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # On Wayland the program runs through XWayland, which its own command line asks Qt for.
  run_job "$build/app/tavlen-text" "$@"
else
  cat >&2 <<EOF
No display found: running on a private virtual desktop. "Log In" there has the keyboard focus at
first: press it from a terminal with DISPLAY=:N xdotool key space, N as named below. The pages the
program opens go to a stand-in browser, which prints their address and fetches them (the double
approves a sign-in at once).
EOF
  desktop_log="$build/private-desktop.log"
  : >"$desktop_log"
  run_job env PATH="$PWD/scripts/stand-in-browser:$PATH" TAVLEN_DESKTOP_LOG="$desktop_log" \
    scripts/with-desktop.sh "$build/app/tavlen-text" "$@"
fi
