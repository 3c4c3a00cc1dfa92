#!/usr/bin/env bash
# Installs what is needed, builds, and runs Tavlen Text against the local double of the rewrite
# and analytics services (or against TAVLEN_SERVICE_URL when it is set): scripts/run-built.sh does
# the running.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target tavlen-text tavlen-devserver

exec scripts/run-built.sh build/release "$@"
