#!/usr/bin/env bash
# The package's test on a machine where tavlen-text is installed already, as a contributor's own
# copy may be: it reports itself skipped and leaves that package alone, instead of installing over
# it and purging it. dpkg-query and apt-get are stand-ins that report the installed package and
# record what they are asked, so that the machine's packages stay as they are.
#
#   deb_install_keeps_installed_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")

# The package's test runs only as root: as another user it would skip for that reason alone.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the package's test runs only as root"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/tools" "$work/build"
: >"$work/asked"
cat >"$work/tools/dpkg-query" <<'TOOL'
#!/bin/sh
echo "dpkg-query $*" >>"$(dirname "$0")/../asked"
printf 'install ok installed 1.0-contributor'
TOOL
cat >"$work/tools/apt-get" <<'TOOL'
#!/bin/sh
echo "apt-get $*" >>"$(dirname "$0")/../asked"
exit 1
TOOL
chmod +x "$work/tools/dpkg-query" "$work/tools/apt-get"

status=0
PATH="$work/tools:$PATH" bash "$source/tests/packaging/deb_install_test.sh" "$work/build" "$source" \
  >"$work/output" 2>&1 || status=$?
[ "$status" = 77 ] || { cat "$work/output"; fail "the test ended with status $status, not as skipped (77)"; }
grep -q "^skipped: tavlen-text is installed on this machine (install ok installed 1.0-contributor)" "$work/output" ||
  { cat "$work/output"; fail "the skip does not say why"; }
! grep -q "^apt-get" "$work/asked" || fail "the installed package was touched: $(grep "^apt-get" "$work/asked")"
echo "PASS"
