#!/usr/bin/env bash
# Takes the pictures of the documentation under Xvfb:
#  - docs/main-window.png: the main window logged in at a local gateway with the host
#    "ZORVEX" present, started the way make run starts it;
#  - docs/desktop-window.png: the remote desktop window "&Podgląd" opens, showing the
#    test host's moving picture, against a gateway of its own on a free port;
#    docs/desktop-window-control.png the same in control (switched on from the toolbar),
#    docs/desktop-window-reconnecting.png after that gateway stopped.
#   scripts/screenshot.sh [BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."

# The desktop window's session, run inside xvfb-run: gateway, test host, window.
if [[ "${1:-}" == "--desktop-session" ]]; then
  dir=$2 out=$3 control=$4 reconnecting=$5
  run=$(mktemp -d)
  gateway_pid="" host_pid=""
  cleanup() {
    exec 5>&- 2>/dev/null || true  # the host's input ends: it logs out
    [[ -n "$host_pid" ]] && { wait "$host_pid" 2>/dev/null || true; }
    [[ -n "$gateway_pid" ]] && { kill "$gateway_pid" 2>/dev/null || true; wait "$gateway_pid" 2>/dev/null || true; }
    rm -rf "$run"
  }
  trap cleanup EXIT
  umask 077
  key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
  printf 'secure_key = %s\nbind = 127.0.0.1\n' "$key" >"$run/gateway.conf"
  "$dir/gateway/zorvex-gateway" --config "$run/gateway.conf" --port 0 >"$run/gateway.log" 2>&1 &
  gateway_pid=$!
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/gateway.log" | head -n 1)
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  [[ -n "$port" ]] || { cat "$run/gateway.log" >&2; exit 1; }
  mkdir -p "$run/xdg/zorvex"
  printf 'gateway = 127.0.0.1:%s\nsecure_key = %s\n' "$port" "$key" >"$run/xdg/zorvex/zorvex.conf"
  export XDG_CONFIG_HOME=$run/xdg
  mkfifo "$run/host.in"
  "$dir/tests/desktop/zorvex-test-host" --width 800 --height 500 --interval 100 --cursor 300,180 \
    <"$run/host.in" >"$run/host.log" 2>&1 &
  host_pid=$!
  exec 5>"$run/host.in"
  "$dir/tests/app/desktop_window_screenshot" JAN "$out" "$control" "$reconnecting" "$gateway_pid" 5>&-
  exit
fi

dir=$(cd "${1:-build/debug}" && pwd)
out=$PWD/docs/main-window.png
# The sanitizers of a debug build would report the X and D-Bus libraries' own leaks.
ASAN_OPTIONS=detect_leaks=0 ZORVEX_RUN_CLIENT="$dir/tests/app/main_window_screenshot JAN $out" \
  xvfb-run -a -s "-screen 0 640x400x24" bash scripts/run.sh "$dir"
chmod 644 "$out"
echo "saved $out"

desktop=$PWD/docs/desktop-window.png
control=$PWD/docs/desktop-window-control.png
reconnecting=$PWD/docs/desktop-window-reconnecting.png
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1024x640x24" bash "$0" --desktop-session "$dir" "$desktop" \
  "$control" "$reconnecting"
chmod 644 "$desktop" "$control" "$reconnecting"
echo "saved $desktop $control $reconnecting"
