#!/usr/bin/env bash
# The tests that keep a session in the keyring, run on a desktop whose keyring holds the program's
# own item, as a contributor's does once an installed copy has signed in: the item is left exactly
# as it was. Of the application's tests, one end-to-end case signs in through the browser (the
# program writes its item), another keeps a session for the program (the test writes it), and the
# container's tests write theirs; the services' and the stores' keychain tests run whole. The
# desktop is one of its own, apart from the one the other tests share.
#
#   keyring_left_alone_test.sh SOURCE_DIR APP_TESTS [KEYCHAIN_TESTS...]
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec env -u TAVLEN_IN_DBUS_SESSION "$1/scripts/with-desktop.sh" bash "$0" --inside "$@"
fi
app_tests=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Its path, label, secret, times and attributes. (secret-tool names an item's schema only now and
# then, for the same item alike.)
program_item() {
  secret-tool search --all --unlock server tavlen-text user native-session-token 2>&1 | grep -v '^schema = '
}

# As the program stores it: the token's bytes in base64.
printf %s "$(printf the-users-own-session | base64)" |
  secret-tool store --label=tavlen-text server tavlen-text user native-session-token type base64
program_item >"$work/before"
grep -q "^secret = " "$work/before" || fail "the item was not stored: $(cat "$work/before")"

run() { "$@" >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "$* failed"; }; }
for program in "$@"; do
  run "$program"
done
run "$app_tests" --gtest_filter='EndToEndTest.SignInRewriteReplaceUndoAndHistory:EndToEndTest.DebugLinesShowOnlyWhenTheLoggingRulesAskForThem:AppContainerTest.*'

program_item >"$work/after"
diff -u "$work/before" "$work/after" || fail "the program's keyring item changed"
echo "PASS"
