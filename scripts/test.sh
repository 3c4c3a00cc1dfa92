#!/usr/bin/env bash
# The project's whole test run, exactly as CI runs it: install packages, check formatting, build
# the application and its tests with warnings as errors and run them (inside a private desktop
# when no display is set); build and test the service double, the analytics SDK and the crash
# reporter under ASan+UBSan and TSan; then build what ships with the release preset, with the
# benchmarks, and run the SDK's and the crash reporter's tests and the package's test there.
# Each stage's wall-clock and CPU time (user + system, child processes included) is printed when it
# ends, and all of them again at the end, also when a stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=$(mktemp)
print_timings() {
  awk '{ printf "time: %-14s %7.1f s wall %6.1f CPU-min\n", $1, $2, ($3 + $4) / 60 }' "$@"
}
report_timings() {
  print_timings "$timings"
  awk '{ wall += $2; cpu += $3 + $4 } END { printf "time: %-14s %7.1f s wall %6.1f CPU-min\n", "total", wall, cpu / 60 }' \
    "$timings"
  rm -f "$timings"
}
trap report_timings EXIT
# Runs one stage and appends "NAME WALL USER SYSTEM" (seconds) to the timings.
stage() {
  local TIMEFORMAT="$1 %R %U %S"
  shift
  { time "$@" 2>&4; } 4>&2 2>>"$timings"
  print_timings <(tail -n1 "$timings")
}

stage setup bash scripts/setup.sh
stage format bash scripts/check-format.sh

jobs=$(nproc)
# Paths relative to the checkout let a second clone on the same machine reuse the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# build PRESET [-DNAME=VALUE...] [TARGET...]: configures with the options, builds the targets (all
# when none is named). Line tables are all the debug information CI's stack traces need. A unity
# build compiles each target's files in groups, so the headers and the templates they share are
# parsed and instantiated once a group instead of once a file, for a fraction of the CPU time.
build() {
  local preset=$1 options=() targets=()
  shift
  for arg in "$@"; do
    case $arg in
      -D*) options+=("$arg") ;;
      *) targets+=(--target "$arg") ;;
    esac
  done
  cmake --preset "$preset" -DTAVLEN_WARNINGS_AS_ERRORS=ON -DTAVLEN_LINE_TABLES_ONLY=ON -DCMAKE_UNITY_BUILD=ON \
    "${options[@]}"
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
run_tests() {
  local preset=$1
  shift
  local runner=()
  # Two monitors, so that panels are checked to open on the one that holds the pointer.
  [ -n "${DISPLAY:-}" ] || runner=(env TAVLEN_SCREENS=2 scripts/with-desktop.sh)
  # Newer kernels randomise mappings more than this compiler's TSan runtime can handle.
  [ "$preset" = tsan ] && runner=(setarch "$(uname -m)" -R "${runner[@]}")
  "${runner[@]}" ctest --preset "$preset" -j "$jobs" "$@"
}

# The tests of the SDK, the crash reporter and the service double run in the sanitizer stages (which
# are debug builds too) and, for the first two, in the release stage: the debug stage builds and runs
# the application's.
stage debug-build build debug -DTAVLEN_BUILD_QT_FREE_TESTS=OFF
stage debug-tests run_tests debug
for preset in asan tsan; do
  stage "$preset-build" build "$preset"
  stage "$preset-tests" run_tests "$preset"
done

# The optimised build that ships: the program and its package, the SDK and the crash reporter with
# their tests, and the benchmarks, which must keep compiling.
stage release-build build release tavlen-text tavlen-icons tavlen-package-docs tavlen-devserver \
  tests-DideDor tests-crashreporter benchmarks
stage release-tests run_tests release -L '^(DideDor|crashreporter|packaging)$'
