#!/usr/bin/env bash
# Start-up to a shown main window, as a whole process, against a minimal Qt Widgets program
# that shows one window, in the same run, on a private Xvfb with openbox.
#   bench/startup.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
for tool in Xvfb openbox xdotool; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done
display=:$((90 + RANDOM % 100))
Xvfb $display -screen 0 1280x1024x24 >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_CONFIG_HOME=$(mktemp -d)
sleep 1
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $xvfb 2>/dev/null; rm -rf "$XDG_CONFIG_HOME"' EXIT
sleep 1

# Milliseconds from the start of the process until a visible window with the title shows.
time_to_window() {
  local title=$1; shift
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  local pid=$!
  xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null
  end=$(date +%s%N)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true
  echo $(( (end - start) / 1000000 ))
}

ours=0; ref=0
for _ in $(seq "$runs"); do
  ours=$((ours + $(time_to_window Tessella "$build/tessella")))
  ref=$((ref + $(time_to_window Minimal "$build/bench/minimal_window")))
done
python3 -c "o=$ours/$runs; r=$ref/$runs; print(f'tessella {o:.0f} ms, minimal Qt window {r:.0f} ms, ratio {o/r:.2f}')"
