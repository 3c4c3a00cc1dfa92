#!/usr/bin/env bash
# Installs what is needed, builds, and runs Tavlen Text against the local double of the rewrite
# and analytics services (or against TAVLEN_SERVICE_URL when it is set): scripts/run-built.sh does
# the running.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/job.sh

# Not a job: sudo may ask for a password on the terminal, and an install stopped halfway would
# leave the package database for the user to repair. A signal ends this script and leaves it to
# finish.
bash scripts/setup.sh
# The build is stopped with this script, compilers and all.
run_job cmake --preset release
run_job cmake --build --preset release -j "$(nproc)" --target tavlen-text tavlen-devserver

exec scripts/run-built.sh build/release "$@"
