#!/usr/bin/env bash
# Soak: the slideshow at its shortest interval over 100 pictures while pictures are opened and
# closed at random, first under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (preset asan, build-asan/), then under ThreadSanitizer (preset tsan, build-tsan/).
# Usage: scripts/soak.sh [MINUTES] [SEED]   (each sanitizer, default 10 minutes; seed 1)
# Not part of CI. Fails when a sanitizer reports anything or a block is left at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
seed="${2:-1}"
./scripts/setup.sh
status=0

# Building runs the test programs once to list their tests: leaks are judged in the soak.
[ -f build-asan/build.ninja ] || cmake --preset asan
ASAN_OPTIONS=detect_leaks=0 cmake --build --preset asan --target soak
echo "== soak under ASan, UBSan and LSan: $minutes min"
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:check_initialization_order=1:detect_stack_use_after_return=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ./build-asan/bench/soak "$minutes" "$seed" || { echo "soak under ASan FAILED" >&2; status=1; }

[ -f build-tsan/build.ninja ] || cmake --preset tsan
cmake --build --preset tsan --target soak
echo "== soak under TSan: $minutes min"
TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp" \
  ./build-tsan/bench/soak "$minutes" "$seed" || { echo "soak under TSan FAILED" >&2; status=1; }
exit $status
