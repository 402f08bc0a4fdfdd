#!/usr/bin/env bash
# The idle probe on a real X display with a window manager, as a desktop runs the program:
# bench/idle_wakeups.sh [seconds] [noblink] (default 60 s, with the cursor blink). Needs xvfb and openbox (scripts/deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
probe="${IDLE_PROBE:-build/bench/idle_probe}"
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>/dev/null)
read -r display <&3
export DISPLAY=":$display"
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; pkill -f "Xvfb -displayfd 1 -screen 0 1600x1000x24" 2>/dev/null || true' EXIT
sleep 1
"$probe" "${1:-60}" ${2:-}
