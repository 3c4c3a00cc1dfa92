#!/usr/bin/env bash
# scripts/run.sh stopped while it builds, the ways a tool stops it: SIGTERM (timeout, an editor's
# Stop button) or SIGHUP (the terminal closed) sent to the script alone stops the build with it,
# the build tool and its compilers included, and the script ends as that signal ends a process
# (143, 129). run.sh runs from a copy of the checkout in which the package install does nothing
# and cmake is a stand-in: configuring does nothing, and building starts a compiler that runs
# until it is stopped.
#
#   run_sh_build_test.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
source "$(dirname "$0")/script_run.sh"
compiler_runs() { session_processes "$1" | grep -q "stand-in-compiler"; }

mkdir -p "$work/checkout/scripts" "$work/tools"
cp "$source/scripts/run.sh" "$source/scripts/job.sh" "$work/checkout/scripts/"
printf '#!/bin/sh\n' >"$work/checkout/scripts/setup.sh"
cat >"$work/tools/cmake" <<'TOOL'
#!/usr/bin/env bash
[ "$1" = --build ] || exit 0
bash -c 'exec -a stand-in-compiler tail -f /dev/null'
TOOL
chmod +x "$work/tools/cmake"

for signal in TERM HUP; do
  env --default-signal=INT,HUP,TERM PATH="$work/tools:$PATH" setsid "$work/checkout/scripts/run.sh" \
    >"$work/output" 2>&1 &
  run=$!
  wait_for compiler_runs "$run" || { cat "$work/output"; fail "the build did not start"; }
  stop_run "$signal"
done
echo "PASS"
