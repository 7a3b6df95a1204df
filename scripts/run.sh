#!/usr/bin/env bash
# Installs what is missing, builds, makes a few sample pictures and starts Tessella with them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
[ -d build/samples ] || ./build/make_samples build/samples
exec ./build/tessella --open build/samples "$@"
