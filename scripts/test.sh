#!/usr/bin/env bash
# The project's whole test run, exactly as CI runs it: install packages, check formatting; build and
# test the service double, the analytics SDK and the crash reporter under ASan+UBSan and TSan, and
# under TSan also the application's tests that run its threads (which ones, and why:
# tavlen_thread_tests in tests/CMakeLists.txt); then build what ships with the release preset, with
# every other test and the benchmarks, all with warnings as errors, and run those tests optimised,
# the package's test included. Every stage's tests run inside a private desktop, also on a
# desktop of one's own, whose windows, clipboard and keyring they must not touch.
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
# A whole run mostly misses the cache (CI's is empty): keyed by the dependency file the compiler
# writes anyway, a miss costs no preprocessor run beside the compile, about a seventh of a unity
# file's CPU time. A compile keyed so is found again only from the same checkout, as that file names
# the headers by their full paths, so a contributor's own builds keep the usual keying.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true CCACHE_DEPEND=true
# build PRESET [-DNAME=VALUE...] [TARGET...]: configures with the options, builds the targets (all
# when none is named). Line tables are all the debug information CI's stack traces need. A unity
# build compiles each target's files as one, so the headers and the templates they share (the
# standard library, JSON, GoogleTest, Qt) are parsed and instantiated once a target instead of once
# a file, for a fraction of the CPU time; with all of them in one group, none pays for a second
# parse. That leaves precompiled headers nothing to save: making one costs as much as compiling a
# group, and loading it (well over 100 MB) into every group's compile costs more system time than
# parsing the headers it holds.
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
    -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON "${options[@]}"
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
run_tests() {
  local preset=$1
  shift
  # Two monitors, so that panels are checked to open on the one that holds the pointer.
  local runner=(env TAVLEN_SCREENS=2 scripts/with-desktop.sh)
  # Newer kernels randomise mappings more than this compiler's TSan runtime can handle.
  [ "$preset" = tsan ] && runner=(setarch "$(uname -m)" -R "${runner[@]}")
  "${runner[@]}" ctest --preset "$preset" -j "$jobs" "$@"
}

for preset in asan tsan; do
  stage "$preset-build" build "$preset"
  stage "$preset-tests" run_tests "$preset"
done

# The optimised build that ships, the program and its package, with the tests of everything but the
# service double and the analytics SDK (whose tests both sanitizer stages run, the SDK's being
# the longest build of them, a third time here): the application's tests check the code users
# run, as the optimiser made it, instead of a separate unoptimised build of it all, and the crash
# reporter's walk the frames of optimised code. The benchmarks must keep compiling. The tests' own
# code is compiled at -O1, which takes far less time than -O2 and leaves the libraries it tests as
# they ship.
stage release-build build release -DTAVLEN_TESTS_LESS_OPTIMISED=ON tavlen-text tavlen-icons \
  tavlen-package-docs tavlen-devserver tests-model tests-platform tests-services tests-stores \
  tests-ui tests-app tests-crashreporter benchmarks
stage release-tests run_tests release -LE '^(devserver|DideDor)$'
