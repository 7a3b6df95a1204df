#!/usr/bin/env bash
# Fuzzes the JPEG decoder, the EXIF reader and the DIB header readers with libFuzzer for a few
# minutes.
# Usage: scripts/fuzz.sh [SECONDS]   (each target, default 120)
# Builds with clang into build-fuzz/, seeds the corpora with the fixture writer's pictures,
# and fails when a target crashes; the crashing input is left in build-fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"

./scripts/setup.sh
missing=()
for package in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -q "${missing[@]}"
fi

build=build-fuzz
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTESSELLA_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$build" --target fuzz_decode fuzz_exif fuzz_dib_headers make_fuzz_seeds

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
rm -rf "$build/seeds"
"$build/fuzz/make_fuzz_seeds" "$build/seeds"
mkdir -p "$build/corpus/decode" "$build/corpus/exif" "$build/corpus/dib" "$build/crashes"

status=0
run() {
  local target=$1 corpus=$2 seeds=$3
  shift 3
  echo "== $target for ${seconds}s"
  # Standard error closed for the target: the library warns on almost every input.
  # libFuzzer and the sanitizers still report on their own copy of it.
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" "$@" \
      "$corpus" "$seeds"; then
    echo "$target FAILED: see $build/crashes/" >&2
    status=1
  fi
}
run fuzz_decode "$build/corpus/decode" "$build/seeds/decode" -max_len=65536
run fuzz_exif "$build/corpus/exif" "$build/seeds/exif" -max_len=65527
run fuzz_dib_headers "$build/corpus/dib" "$build/seeds/dib" -max_len=2048
exit $status
