#!/usr/bin/env bash
# The test suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (preset asan, build-asan/), then the timer, slideshow, open-flow, decode-ahead, confined
# open, two-thread paint and image tests under ThreadSanitizer (preset tsan, build-tsan/).
# Both the viewer and its decoder processes run sanitized: the decoder is built with the same
# flags, stays confined, and reports on the standard error stream it shares with the test
# (its leak checker is off: it would need the threads and ptrace its filter forbids). Any
# report fails the run; both stages run either way.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
started=$SECONDS
status=0

# The build runs each test program once to list its tests: leaks are judged in the runs.
# The end-to-end suite runs here under openbox only, which keeps CI short; the plain build
# runs it under metacity, mutter and KWin as well.
[ -f build-asan/build.ninja ] || cmake --preset asan
ASAN_OPTIONS=detect_leaks=0 cmake --build --preset asan
echo "asan build done: $((SECONDS - started)) s"
ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1" \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --preset asan -j "$(nproc)" -E '^e2e_(metacity|mutter|kwin)$' || status=1
echo "asan tests done: $((SECONDS - started)) s"

[ -f build-tsan/build.ninja ] || cmake --preset tsan
cmake --build --preset tsan --target test_platform test_shell test_collection test_image
echo "tsan build done: $((SECONDS - started)) s"
tsan() {
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp" QT_QPA_PLATFORM=offscreen \
    "./build-tsan/tests/$1" "${@:2}" || status=1
}
for program in test_platform test_shell test_collection; do
  tsan $program --gtest_filter='MultimediaTimer*:Slideshow*:OpenFlow*:OpenStage*:DecodeAhead*:ConfinedOpen*:WindowPainting.WhatIsShown*:WindowMessages.*'
done
# Every image test: the decoder and its EXIF reader run on the decode workers.
tsan test_image
echo "tsan tests done: $((SECONDS - started)) s"
exit $status
