#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; builds the Debian package and tries
# it as installed; then the suite again under the sanitizers (address, undefined behaviour and
# leaks; threads for the timer, the slideshow and the open flow).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The Debian package, built, checked by lintian and tried as installed. nocheck: the unit
# tests have just run, so the package build compiles the program alone.
DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_BUILD_PROFILES=nocheck ./scripts/package.sh
tests/package/installed.sh build-deb/tessella_*.deb build
./scripts/sanitizers.sh
