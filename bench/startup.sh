#!/usr/bin/env bash
# Start-up to the main window's first paint, as a whole process, against a minimal Qt Widgets
# program that shows one window, in the same run, on a private Xvfb with openbox. The paint is
# timed by build/bench/first_paint, which sees the first drawing into the window reach the X
# server (the Damage extension): no polling, and the window manager's frame does not count.
# Each program is started once untimed first, so that both run from a warm file cache; the
# timed runs take turns, and the medians are compared. Then as many runs again, untimed, print
# the program's own start-up phases (TESSELLA_STARTUP_PHASES=1), whose medians follow: the
# timed runs print nothing.
#   bench/startup.sh [build-dir] [runs]
set -euo pipefail
# A desktop session has a session bus, which Qt programs ask for (menus, accessibility);
# without one, libdbus tries to start one, at a cost no user pays.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@"
fi
build=${1:-build}
runs=${2:-10}
for tool in Xvfb openbox xdpyinfo xprop; do
  command -v $tool >/dev/null || { echo "$tool is not installed"; exit 1; }
done
for program in tessella bench/minimal_window bench/first_paint; do
  [ -x "$build/$program" ] || { echo "$build/$program is not built"; exit 1; }
done

# Waits up to ten seconds for a command to succeed.
wait_for() {
  for _ in $(seq 1000); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.01
  done
  echo "gave up waiting for: $*"
  exit 1
}

# The server takes the first free display number itself and writes it once it is ready: a
# number picked here could be one another server holds, which would then be timed instead.
scratch=$(mktemp -d)
export XDG_CONFIG_HOME=$scratch/config
mkdir "$XDG_CONFIG_HOME"
Xvfb -displayfd 3 -screen 0 1280x1024x24 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill ${wm:-} $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT
wait_for grep -q '^[0-9]' "$scratch/display"
export DISPLAY=:$(head -n 1 "$scratch/display")
wait_for xdpyinfo
openbox >/dev/null 2>&1 &
wm=$!
wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

first_paint() {
  local title=$1; shift
  "$build/bench/first_paint" "$title" "$@"
}

first_paint Tessella "$build/tessella" >/dev/null
first_paint Minimal "$build/bench/minimal_window" >/dev/null
ours=(); ref=()
for _ in $(seq "$runs"); do
  ours+=("$(first_paint Tessella "$build/tessella")")
  ref+=("$(first_paint Minimal "$build/bench/minimal_window")")
done
phases=$scratch/phases
for _ in $(seq "$runs"); do
  : >"$phases.run"
  TESSELLA_STARTUP_PHASES=1 first_paint Tessella sh -c 'exec "$0" 2>"$1"' "$build/tessella" "$phases.run" >/dev/null
  cat "$phases.run" >>"$phases"
  echo >>"$phases"
done
python3 - "${ours[*]}" "${ref[*]}" "$phases" <<'EOF'
import re, statistics, sys
ours = [float(v) for v in sys.argv[1].split()]
ref = [float(v) for v in sys.argv[2].split()]
o, r = statistics.median(ours), statistics.median(ref)
print(f"start to first paint, median of {len(ours)}: tessella {o:.0f} ms, minimal Qt window {r:.0f} ms, ratio {o / r:.2f}")
phases = {}
with open(sys.argv[3], errors="replace") as lines:
    for line in lines:
        m = re.match(r"tessella startup: ([\d.]+) ms (.*)", line.rstrip("\n"))
        if m:
            phases.setdefault(m.group(2), []).append(float(m.group(1)))
print("tessella's phases, milliseconds since its start, medians:")
for name, times in phases.items():
    print(f"  {statistics.median(times):6.1f}  {name}")
EOF
