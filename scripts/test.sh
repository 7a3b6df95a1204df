#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then the suite again under the
# sanitizers (address, undefined behaviour and leaks; threads for the timer and slideshow).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
./scripts/sanitizers.sh
