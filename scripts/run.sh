#!/usr/bin/env bash
# make run: starts the viewer client from a build folder. Unless a settings file names
# another gateway, it first starts a local zorvex-gateway on 127.0.0.1 (on the port the
# settings name, else the gateway's default) with a freshly generated secure key and the
# host "ZORVEX" (zorvex-host), and stops them when the window closes. The host shares the
# display HOST_DISPLAY names (":0" shares your own desktop), else a private Xvfb display
# with a few programs alive on it (a clock, eyes, a spinning polyhedron).
#
#   scripts/run.sh BUILD_DIR
#
# ZORVEX_RUN_CLIENT may give another command to start instead of the client (the
# screenshot script uses it); its settings file is written next to that program.
#
# Settings are read by the programs alone ("zorvex-tool settings" says what the client
# finds); the port comes from the gateway's "listening on" line.
set -euo pipefail

dir=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
read -ra client_cmd <<<"${ZORVEX_RUN_CLIENT:-$dir/app/zorvex}"
client=${client_cmd[0]}
gateway_program=$dir/gateway/zorvex-gateway
tool=$dir/tools/zorvex-tool
host_program=$dir/host/zorvex-host
marker="# Written by make run for its local gateway; replaced on every run."

say() { echo "make run: $*" >&2; }

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  say "no display to show the window on (DISPLAY is not set)."
  say "Run it in a graphical session, or under a virtual one: xvfb-run make run"
  exit 1
fi
if [[ ! -x "$client" ]]; then
  say "the client $client is not built."
  exit 1
fi

if [[ ! -x "$tool" ]]; then
  say "zorvex-tool is not built in $dir yet."
  exit 1
fi
# What the client finds: its settings file (next to it, else the user's) and the gateway.
settings=-
gw_host=127.0.0.1
port=""
while read -r name a b; do
  case "$name" in
    file) settings=$a ;;
    gateway) gw_host=$a port=$b ;;
  esac
done < <("$tool" settings --program "$client")
app_conf=$(dirname "$client")/zorvex.conf
user_conf=${XDG_CONFIG_HOME:-$HOME/.config}/zorvex/zorvex.conf

if [[ "$settings" != - ]]; then
  case "$gw_host" in
    127.0.0.1 | localhost) ;;
    *)
      say "$settings names the gateway $gw_host:$port: starting only the client."
      exec "${client_cmd[@]}"
      ;;
  esac
  if [[ "$settings" == "$app_conf" ]]; then
    say "$app_conf names the local gateway, and the client would read its key instead of"
    say "the one make run generates: remove it, or start the gateway yourself."
    exit 1
  fi
fi

if [[ ! -x "$gateway_program" ]]; then
  say "zorvex-gateway is not built in $dir yet: no local gateway to start."
  exit 1
fi
if [[ ! -x "$host_program" ]]; then
  say "zorvex-host is not built in $dir yet: no host to start."
  exit 1
fi
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  say "port $port on 127.0.0.1 is already in use (another gateway?); stop it first,"
  say "or name that gateway in $user_conf."
  exit 1
fi

# A fresh secure key for both sides, in the run folder: the gateway's file and a settings
# file that the host and the client find through XDG_CONFIG_HOME. Nothing is written next
# to the programs, so tests that run them meanwhile keep their own settings.
run=$dir/run
mkdir -p "$run/xdg/zorvex"
umask 077
key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
printf '%s\nsecure_key = %s\nbind = 127.0.0.1\nport = %s\n' "$marker" "$key" "$port" >"$run/gateway.conf"
printf '%s\ngateway = 127.0.0.1:%s\nsecure_key = %s\n' "$marker" "$port" "$key" >"$run/xdg/zorvex/zorvex.conf"
tool_conf=$dir/tools/zorvex.conf
if [[ -f "$tool_conf" ]]; then
  say "$tool_conf would give the host other settings; remove it first."
  exit 1
fi
export XDG_CONFIG_HOME=$run/xdg

gateway_pid="" host_pid="" console_pid="" xvfb_pid="" app_pids=()
stop() {
  trap - EXIT INT TERM
  if [[ -n "$console_pid" ]]; then
    kill "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
  fi
  if [[ -n "$host_pid" ]]; then
    kill -TERM "$host_pid" 2>/dev/null || true  # the host logs out and exits
    for _ in $(seq 50); do kill -0 "$host_pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$host_pid" 2>/dev/null || true
    wait "$host_pid" 2>/dev/null || true
    exec 5>&-
  fi
  for pid in "${app_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${app_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ -n "$xvfb_pid" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [[ -n "$gateway_pid" ]]; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
}
trap stop EXIT
trap 'exit 130' INT TERM

# The gateway says where it listens once it is ready ("listening on HOST:PORT").
rm -f "$run/gateway.out"
mkfifo "$run/gateway.out"
"$gateway_program" --config "$run/gateway.conf" >"$run/gateway.out" 2>"$run/gateway.log" &
gateway_pid=$!
exec 6<"$run/gateway.out"
if ! read -r -t 30 listening <&6 || [[ "$listening" != "listening on 127.0.0.1:$port" ]]; then
  say "zorvex-gateway did not start; its log:"
  cat "$run/gateway.log" >&2
  exit 1
fi
say "gateway on 127.0.0.1:$port (log: $run/gateway.log)"

# The display the host shares: the one HOST_DISPLAY names, else a private Xvfb display
# (it picks a free number itself) with something alive on it.
host_display=${HOST_DISPLAY:-}
if [[ -z "$host_display" ]]; then
  if ! command -v Xvfb >/dev/null; then
    say "Xvfb is not installed: name a display for the host to share (make run HOST_DISPLAY=:0)."
    exit 1
  fi
  rm -f "$run/xvfb.out"
  mkfifo "$run/xvfb.out"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$run/xvfb.out" 2>"$run/xvfb.log" &
  xvfb_pid=$!
  exec 8<"$run/xvfb.out"
  if ! read -r -t 30 number <&8; then
    say "Xvfb did not start; its log:"
    cat "$run/xvfb.log" >&2
    exit 1
  fi
  host_display=:$number
  for app in "xclock -update 1 -geometry 220x220+60+60" "xeyes -geometry 200x140+320+80" \
             "ico -geometry 400x400+600+120 -faces" "xlogo -geometry 180x180+120+400"; do
    read -ra words <<<"$app"
    if command -v "${words[0]}" >/dev/null; then
      "${words[0]}" -display "$host_display" "${words[@]:1}" >/dev/null 2>&1 &
      app_pids+=($!)
    fi
  done
  say "the host shares a private display $host_display (1280x800); make run HOST_DISPLAY=:0 shares yours"
fi

# The host "ZORVEX": shares the display and keeps the chat room. This terminal is its
# console: every line typed here is the host's message, and what the user says in the
# chat window is printed here, with the host's log lines.
rm -f "$run/host.in"
mkfifo "$run/host.in"
"$host_program" --display "$host_display" --gateway "127.0.0.1:$port" <"$run/host.in" > >(tee "$run/host.log") 2>&1 &
host_pid=$!  # the host itself (its output goes through tee)
exec 5>"$run/host.in"
if [[ -t 0 ]]; then
  exec 7<&0  # a job in the background reads the terminal only through a copy of it
  cat <&7 >&5 &
  console_pid=$!
fi
say "host ZORVEX shares $host_display and keeps the chat room; type here to answer in the chat (log: $run/host.log)"

"${client_cmd[@]}"
