#!/usr/bin/env bash
# Takes docs/main-window.png: the main window under Xvfb, logged in at a local gateway
# with the host "ZORVEX" present, started the way make run starts it.
#   scripts/screenshot.sh [BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(cd "${1:-build/debug}" && pwd)
out=$PWD/docs/main-window.png
# The sanitizers of a debug build would report the X and D-Bus libraries' own leaks.
ASAN_OPTIONS=detect_leaks=0 ZORVEX_RUN_CLIENT="$dir/tests/app/main_window_screenshot JAN $out" \
  xvfb-run -a -s "-screen 0 640x400x24" bash scripts/run.sh "$dir"
chmod 644 "$out"
echo "saved $out"
