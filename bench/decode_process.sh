#!/usr/bin/env bash
# The viewer's decode as a whole process against `djpeg -bmp` of the same file, with
# hyperfine; prints the ratio and the peak memory of one decode.
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v hyperfine >/dev/null || { echo "hyperfine is not installed (apt-get install hyperfine)"; exit 1; }
for kind in baseline progressive; do
  photo=$work/$kind.jpg
  if [ $kind = progressive ]; then "$build/bench/decode_once" --make "$photo" 4000 3000 p; else "$build/bench/decode_once" --make "$photo" 4000 3000; fi
  hyperfine -N --warmup 3 --runs 20 --export-json "$work/$kind.json" \
    "$build/bench/decode_once $photo" "djpeg -bmp -outfile /dev/null $photo" >/dev/null
  python3 - "$work/$kind.json" "$kind" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
ours, ref = runs[0]["mean"], runs[1]["mean"]
print(f"{sys.argv[2]:12s} decode_once {ours*1000:7.1f} ms   djpeg -bmp {ref*1000:7.1f} ms   ratio {ours/ref:.2f}")
PY
  "$build/bench/decode_once" --peak "$photo"
done
