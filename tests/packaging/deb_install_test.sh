#!/usr/bin/env bash
# Builds the .deb, checks it with lintian (hardening included), installs it with apt-get as a user
# would, finds its desktop entry registered as the handler of vivurevavo:// URLs, starts the
# installed program against the local service double (also for a user who ran the build tree's
# program before, whose handler it takes over), and purges the package again. Changes the system:
# it needs root (CI runs as root) and is skipped (77) otherwise, and also where a tavlen-text
# package is installed already.
#
#   deb_install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")

if [ "$(id -u)" -ne 0 ] || ! command -v apt-get > /dev/null; then
  echo "skipped: installing a package needs root and apt-get"
  exit 77
fi
# The installed program needs a display: the private test desktop's, never one's own, where it
# would read and could delete the session an installed copy keeps in the keyring.
if [ -z "${TAVLEN_TEST_DESKTOP:-}" ] || [ "${DISPLAY:-}" != "$TAVLEN_TEST_DESKTOP" ]; then
  exec "$source/scripts/with-desktop.sh" "$0" "$@"
fi

# The system has one tavlen-text package: a second run of this test on the machine (another
# checkout's) waits until this one has purged it, instead of installing over it or purging it
# under this one.
exec {machine_lock}> /var/lock/tavlen-text-package-test.lock
flock "$machine_lock"

# One that was there before, such as a contributor's own, stays: the test would replace it and
# purge it at its end.
installed=$(dpkg-query -W -f='${Status} ${Version}' tavlen-text 2> /dev/null || true)
case $installed in
  "" | *" not-installed "*) ;;
  *)
    echo "skipped: tavlen-text is installed on this machine ($installed) and is left as it is;" \
      "the test installs and purges a package of its own once it is gone (apt-get purge tavlen-text)"
    exit 77
    ;;
esac

work=$(mktemp -d /tmp/tavlen-deb-test.XXXXXX)
devserver_pid=""
program_pid=""
running_tree_pid=""
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2> /dev/null || true
  [ -z "$running_tree_pid" ] || kill "$running_tree_pid" 2> /dev/null || true
  [ -z "$devserver_pid" ] || kill "$devserver_pid" 2> /dev/null || true
  wait 2> /dev/null || true
  apt_get purge tavlen-text > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# apt-get as an installing user runs it, except that it waits while another install (an update in
# the background, another test) holds the package database, instead of failing at once.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
# Waits up to 30 s for a command to succeed.
wait_for() {
  for _ in $(seq 1 300); do "$@" && return 0; sleep 0.1; done
  return 1
}

echo "== build the package"
rm -f "$build"/package/tavlen-text_*.deb
(cd "$build" && cpack -G DEB > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$build"/package/tavlen-text_*.deb)
# Read whole before it is searched: a `grep -q` that stops at the match would leave dpkg-deb writing
# into a closed pipe, and pipefail would take its SIGPIPE for a package without dependencies.
info=$(dpkg-deb --info "$deb")
grep -q "^ Depends: .*libqt6core6" <<<"$info" ||
  { cat "$work/cpack.log"; fail "the package lists no library dependencies"; }
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
! grep -E "(pre|post)(inst|rm)$" <<<"$control_files" || fail "the package has maintainer scripts"

echo "== lintian"
lintian --fail-on error --display-info --allow-root "$deb" | tee "$work/lintian.log"
# The program parses network input: the package must carry every hardening feature lintian checks.
! grep "hardening-" "$work/lintian.log" || fail "the program is built without the hardening above"
! grep "no-manual-page" "$work/lintian.log" || fail "the program has no manual page"
# It links only the system's libraries: a search path of its own could only load someone else's.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tavlen-text >"$work/tavlen-text"
! readelf -d "$work/tavlen-text" | grep -E "R(UN)?PATH" || fail "the program has a library search path of its own"

# Sets `as_user` to the command prefix that runs a command as a user whose home is the given
# folder, with only what the system installed. An array, not a function: a program started through
# it in the background is then the process that $! names and `kill` stops, not a shell around it.
user_in() {
  local home=$1
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  as_user=(env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_DIRS=/usr/local/share:/usr/share
    XDG_CONFIG_DIRS=/etc/xdg XDG_CURRENT_DESKTOP= DE=)
}
# The default handler of vivurevavo:// URLs as xdg-mime answers it for the user in that home.
handler_of() {
  user_in "$1"
  "${as_user[@]}" xdg-mime query default x-scheme-handler/vivurevavo
}
# Starts a copy of the program against the double as the user in that home; $program_pid is its.
start_program() {
  local home=$1 program=$2
  user_in "$home"
  "${as_user[@]}" TAVLEN_SERVICE_URL="$service" TAVLEN_UPDATE_FEED="$service/updates/appcast.xml" \
    QT_QPA_PLATFORM=xcb "$program" > "$work/program.log" 2>&1 &
  program_pid=$!
}
# Waits until a copy names `handler` as the handler of vivurevavo:// URLs for the user in that
# home, and checks that xdg-mime answers that. (The package's entry answers for a user who names
# none, so the answer alone would not show what the program did.)
wait_for_handler() {
  local home=$1 handler=$2
  wait_for grep -qs "^x-scheme-handler/vivurevavo=$handler" "$home/config/mimeapps.list" ||
    { cat "$work/program.log" "$home/config/mimeapps.list"; fail "no copy named $handler as the handler"; }
  local answer
  answer=$(handler_of "$home")
  [ "$answer" = "$handler" ] || fail "$handler was named, yet vivurevavo:// is handled by '$answer'"
}
# Checks that the copy started last still runs, quits it and waits until it has ended.
quit_program() {
  kill -0 "$program_pid" 2> /dev/null || { cat "$work/program.log"; fail "the program ended"; }
  kill "$program_pid"
  wait "$program_pid" 2> /dev/null || true
  program_pid=""
}
# Runs a copy of the program as that user until it names `handler`, then quits it.
run_until_handler() {
  start_program "$1" "$2"
  wait_for_handler "$1" "$3"
  quit_program
}

"$build/devserver/tavlen-devserver" --port 0 > "$work/devserver.log" 2>&1 &
devserver_pid=$!
wait_for grep -q "listening on" "$work/devserver.log" || fail "the double did not start"
service=$(grep -o 'http://[0-9.:]*' "$work/devserver.log" | head -n1)

# A user who tries the build tree first, as scripts/run.sh runs it, then installs the package.
tried="$work/tried"
echo "== the build tree's program as a user who then installs the package"
run_until_handler "$tried" "$build/app/tavlen-text" tavlen-text-local.desktop
[ ! -e "$tried/data/applications/tavlen-text.desktop" ] || fail "the build tree hides the package's desktop entry"
# Another, whose build tree's copy still runs when the installed program is started.
trying="$work/trying"
start_program "$trying" "$build/app/tavlen-text"
wait_for_handler "$trying" tavlen-text-local.desktop
running_tree_pid=$program_pid
program_pid=""

echo "== install"
apt_get purge tavlen-text > /dev/null 2>&1 || true
apt_get install --no-install-recommends "$deb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
[ -x /usr/bin/tavlen-text ] || fail "no /usr/bin/tavlen-text"
man -w tavlen-text > /dev/null || fail "man finds no manual page for tavlen-text"

# A user who never ran the program: only what the package installed can answer.
fresh="$work/fresh"
handler=$(handler_of "$fresh")
[ "$handler" = tavlen-text.desktop ] || fail "vivurevavo:// is handled by '$handler', not tavlen-text.desktop"

echo "== start the installed program against the double"
# It registers itself through the package's entry, writing none of its own that would hide the
# package's from the application menu.
run_until_handler "$fresh" /usr/bin/tavlen-text tavlen-text.desktop
[ ! -e "$fresh/data/applications/tavlen-text.desktop" ] || fail "the program hid the package's desktop entry"

echo "== the installed program takes the handler from the build tree's"
run_until_handler "$tried" /usr/bin/tavlen-text tavlen-text.desktop
# No user entry is left to start the build tree's copy or hide the package's menu entry.
[ -z "$(ls -A "$tried/data/applications")" ] ||
  fail "entries of another copy are left: $(ls "$tried/data/applications")"

echo "== the installed program hands over to the build tree's running copy and takes its handler"
user_in "$trying"
"${as_user[@]}" QT_QPA_PLATFORM=xcb /usr/bin/tavlen-text > "$work/program.log" 2>&1 ||
  { cat "$work/program.log"; fail "the installed program failed handing over"; }
wait_for_handler "$trying" tavlen-text.desktop
[ -z "$(ls -A "$trying/data/applications")" ] ||
  fail "entries of another copy are left: $(ls "$trying/data/applications")"
program_pid=$running_tree_pid
running_tree_pid=""
quit_program

echo "== purge"
apt_get purge tavlen-text > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
! dpkg-query -W -f='${Status}' tavlen-text 2> /dev/null | grep -q installed || fail "still installed"
for path in /usr/bin/tavlen-text /usr/share/man/man1/tavlen-text.1.gz /usr/share/applications/tavlen-text.desktop \
  /etc/xdg/autostart/tavlen-text.desktop; do
  [ ! -e "$path" ] || fail "$path is left after the purge"
done
echo "passed"
