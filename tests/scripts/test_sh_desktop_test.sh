#!/usr/bin/env bash
# scripts/test.sh started on a contributor's own desktop: every stage's tests run on a private
# desktop of their own, out of reach of the contributor's display, Wayland display, accessibility
# bus and session bus (their windows, clipboard and keyring). The contributor's desktop is a
# private desktop too; test.sh runs from a copy of the checkout in which the package install, the
# format check and the build do nothing, and ctest only writes down where it runs.
#
#   test_sh_desktop_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/checkout/scripts" "$work/tools"
cp "$source/scripts/test.sh" "$source/scripts/with-desktop.sh" "$work/checkout/scripts/"
printf '#!/bin/sh\n' >"$work/checkout/scripts/setup.sh"
printf '#!/bin/sh\n' >"$work/checkout/scripts/check-format.sh"
printf '#!/bin/sh\n' >"$work/tools/cmake"
cat >"$work/tools/ctest" <<'TOOL'
#!/bin/sh
echo "$DISPLAY|$DBUS_SESSION_BUS_ADDRESS|${WAYLAND_DISPLAY:-}|${AT_SPI_BUS_ADDRESS:-}" >>"$TEST_RUNS"
TOOL
chmod +x "$work/checkout/scripts/"*.sh "$work/tools/"*

# The contributor's session: their display and bus, a Wayland display and an accessibility bus of
# its own, and none of the variables by which the private desktop knows itself.
env -u TAVLEN_IN_DBUS_SESSION "$source/scripts/with-desktop.sh" bash -c '
  unset TAVLEN_TEST_DESKTOP
  export WAYLAND_DISPLAY=wayland-contributor AT_SPI_BUS_ADDRESS=unix:path=/nonexistent/contributor-a11y
  echo "$DISPLAY|$DBUS_SESSION_BUS_ADDRESS|$WAYLAND_DISPLAY|$AT_SPI_BUS_ADDRESS" >"$0/contributor"
  TEST_RUNS="$0/runs" PATH="$0/tools:$PATH" "$0/checkout/scripts/test.sh" >"$0/output" 2>&1 ||
    { cat "$0/output"; exit 1; }
' "$work" || fail "test.sh failed"

IFS='|' read -r display bus _ <"$work/contributor"
[ "$(wc -l <"$work/runs")" = 3 ] || fail "expected the tests of three stages, got: $(cat "$work/runs")"
while IFS='|' read -r run_display run_bus run_wayland run_a11y; do
  [ -n "$run_display" ] && [ "$run_display" != "$display" ] || fail "tests ran on display '$run_display'"
  [ -n "$run_bus" ] && [ "$run_bus" != "$bus" ] || fail "tests ran on the contributor's session bus"
  [ -z "$run_wayland" ] || fail "tests saw the Wayland display $run_wayland"
  [ -z "$run_a11y" ] || fail "tests saw the accessibility bus $run_a11y"
done <"$work/runs"
echo "PASS"
