#!/usr/bin/env bash
# Installs what is needed, builds, and starts the local double of the web services.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target tavlen-devserver

echo "Starting the local service double (Ctrl+C stops it)."
exec build/release/devserver/tavlen-devserver --port "${TAVLEN_DEVSERVER_PORT:-8787}"
