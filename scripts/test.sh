#!/usr/bin/env bash
# The project's whole test run, exactly as CI runs it: install packages, check formatting, build
# everything with warnings as errors, run every test (inside a private desktop when no display is
# set), then build and test the analytics SDK and the crash reporter under ASan+UBSan and TSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

jobs=$(nproc)
# Paths relative to the checkout let a second clone on the same machine reuse the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
build_and_test() {
  local preset=$1
  cmake --preset "$preset" -DTAVLEN_WARNINGS_AS_ERRORS=ON
  cmake --build --preset "$preset" -j "$jobs"
  local runner=()
  # Two monitors, so that panels are checked to open on the one that holds the pointer.
  [ -n "${DISPLAY:-}" ] || runner=(env TAVLEN_SCREENS=2 scripts/with-desktop.sh)
  # Newer kernels randomise mappings more than this compiler's TSan runtime can handle.
  [ "$preset" = tsan ] && runner=(setarch "$(uname -m)" -R "${runner[@]}")
  "${runner[@]}" ctest --preset "$preset" -j "$jobs"
}

build_and_test debug
build_and_test asan
build_and_test tsan
