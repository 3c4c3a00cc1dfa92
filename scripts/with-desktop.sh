#!/usr/bin/env bash
# Runs a command inside a private desktop: a virtual X display with a window manager, a D-Bus
# session with the accessibility bus, and an unlocked Secret Service. Everything it starts is
# stopped when the command ends. Used by the tests, and by run.sh when there is no display. Run
# from a desktop session, the command sees none of that session: its windows, clipboard,
# accessibility bus and keyring stay out of reach. TAVLEN_TEST_DESKTOP names the private display.
#
#   scripts/with-desktop.sh COMMAND [ARGS...]
#   TAVLEN_SCREENS=2 scripts/with-desktop.sh ...   # a 3840x1080 display split into two monitors
#   TAVLEN_DESKTOP_LOG=FILE scripts/with-desktop.sh ...
#       for a person at a terminal: says which display it is, how to look at it and how to stop
#       it, and sends what the desktop's own services print to FILE; COMMAND's output stays here.
set -euo pipefail

if [ "${TAVLEN_IN_DBUS_SESSION:-}" != 1 ]; then
  export TAVLEN_IN_DBUS_SESSION=1
  # What would lead the command's programs to the session this was started from: a Wayland
  # display (toolkits prefer it to DISPLAY), its accessibility bus, and its kind of desktop, which
  # the desktop's tools follow (xdg-open hands pages to that desktop's opener).
  unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION
  export XDG_SESSION_TYPE=x11
  runtime_dir=$(mktemp -d /tmp/tavlen-desktop.XXXXXX)
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR="$runtime_dir"
  # Ctrl+C stops the session and its command; the folder goes with them. Where the desktop portal
  # is installed, its document store mounts a FUSE file system in the folder, which a store
  # stopped by a signal (or still ending) leaves mounted: detach what is mounted there first.
  remove_runtime_dir() {
    awk -v folder="$runtime_dir/" 'index($2, folder) == 1 { print $2 }' /proc/mounts |
      while read -r mount_point; do
        fusermount3 -u -z "$mount_point" 2>/dev/null || fusermount -u -z "$mount_point" 2>/dev/null ||
          umount -l "$mount_point" 2>/dev/null || echo "with-desktop: could not unmount $mount_point" >&2
      done
    rm -rf "$runtime_dir"
  }
  trap remove_runtime_dir EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  status=0
  if [ -n "${TAVLEN_DESKTOP_LOG:-}" ]; then
    # The session's services print to the session's error output: into the log. The command
    # gets this terminal's error output back through descriptor 7.
    dbus-run-session -- "$0" "$@" 7>&2 2>>"$TAVLEN_DESKTOP_LOG" || status=$?
  else
    dbus-run-session -- "$0" "$@" || status=$?
  fi
  exit "$status"
fi

# The command may start a private desktop of its own.
unset TAVLEN_IN_DBUS_SESSION
pids=()
keyring_dir=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -z "$keyring_dir" ] || rm -rf "$keyring_dir"
}
trap cleanup EXIT

wait_until() {
  for _ in $(seq 1 200); do "$@" && return 0; sleep 0.05; done
  return 1
}

width=1920
[ "${TAVLEN_SCREENS:-1}" = 2 ] && width=3840

# -displayfd picks a free display number and writes it once the server accepts connections.
# -noreset keeps the monitors set below when their xrandr client disconnects.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${width}x1080x24" -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
pids+=($!)
wait_until test -s "$display_file" || { echo "with-desktop: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
export TAVLEN_TEST_DESKTOP="$DISPLAY"
rm -f "$display_file"

if [ "${TAVLEN_SCREENS:-1}" = 2 ]; then
  output=$(xrandr --listmonitors | awk 'NR==2 {print $NF}')
  xrandr --setmonitor left 1920/508x1080/286+0+0 "$output" >/dev/null
  xrandr --setmonitor right 1920/508x1080/286+1920+0 none >/dev/null
fi

openbox >/dev/null 2>&1 &
pids+=($!)
# A window mapped before the window manager manages the screen is never given the focus: wait
# until it announces itself on the root window.
window_manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until window_manager_runs || echo "with-desktop: the window manager did not start" >&2

# The accessibility bus lets AT-SPI clients read the selection of other applications.
export NO_AT_BRIDGE=0
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)

name_has_owner() {
  dbus-send --session --dest=org.freedesktop.DBus --type=method_call --print-reply /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q true
}
wait_until name_has_owner org.a11y.Bus || echo "with-desktop: the accessibility bus did not start" >&2

# A fresh login keyring, unlocked with an empty password, serves the Secret Service.
keyring_dir=$(mktemp -d)
printf '\n' | XDG_DATA_HOME="$keyring_dir" gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
pids+=($!)
wait_until name_has_owner org.freedesktop.secrets || echo "with-desktop: the Secret Service did not start" >&2

status=0
if [ -n "${TAVLEN_DESKTOP_LOG:-}" ]; then
  cat >&7 <<EOF
Private desktop on display $DISPLAY (what its services print goes to $TAVLEN_DESKTOP_LOG).
  Look at it: import -display $DISPLAY -window root screenshot.png   (a screenshot, from any terminal)
  A live view needs a VNC server pointed at it, such as x11vnc -display $DISPLAY, if one is installed.
  Stop it: Ctrl+C here.
EOF
  "$@" 2>&7 || status=$?
else
  "$@" || status=$?
fi
exit "$status"
