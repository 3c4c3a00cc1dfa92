#!/usr/bin/env bash
# The private desktop as a person at a terminal meets it: it says which display it is and how to
# stop it, keeps the command's own output on the terminal, and Ctrl+C (SIGINT to the whole
# process group) leaves no temporary desktop folder behind, nor does a file system that a service
# of the desktop left mounted in it (the portal's document store does, where it is installed).
set -euo pipefail
with_desktop="$1/scripts/with-desktop.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# setsid: the interrupt reaches the desktop's processes, not this test; which take it as from a
# terminal, even where this test started in the background with SIGINT ignored.
status=0
env --default-signal=INT -u TAVLEN_IN_DBUS_SESSION TAVLEN_DESKTOP_LOG="$work/desktop.log" setsid "$with_desktop" \
  bash -c 'echo "$XDG_RUNTIME_DIR" >"$0"; echo "the command speaks" >&2; kill -INT 0' "$work/runtime" \
  2>"$work/terminal" || status=$?

[ "$status" = 130 ] || fail "an interrupted run ends with status $status, not 130"
runtime=$(cat "$work/runtime")
case "$runtime" in /tmp/tavlen-desktop.*) ;; *) fail "unexpected runtime folder '$runtime'" ;; esac
[ ! -e "$runtime" ] || fail "Ctrl+C left $runtime behind"
grep -q "^Private desktop on display :[0-9]" "$work/terminal" || fail "the display is not named"
grep -q "Stop it: Ctrl+C" "$work/terminal" || fail "how to stop it is not said"
grep -q "the command speaks" "$work/terminal" || fail "the command's own output left the terminal"
! grep -q "the command speaks" "$work/desktop.log" || fail "the command's output went to the log"
# Root stands in for the document store with a file system of its own; others cannot mount one.
if [ "$(id -u)" -eq 0 ]; then
  env -u TAVLEN_IN_DBUS_SESSION "$with_desktop" \
    bash -c 'mkdir "$XDG_RUNTIME_DIR/doc" && mount -t tmpfs none "$XDG_RUNTIME_DIR/doc" && echo "$XDG_RUNTIME_DIR" >"$0"' \
    "$work/mounted" 2>/dev/null || true
  if [ -s "$work/mounted" ]; then
    runtime=$(cat "$work/mounted")
    ! grep -q " $runtime/doc " /proc/mounts || { umount -l "$runtime/doc"; rm -rf "$runtime"; fail "the mount in $runtime stayed"; }
    [ ! -e "$runtime" ] || fail "a mount left $runtime behind"
  fi
fi
echo "PASS"
