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
# finds); the port comes from the gateway's "listening on" line. The run folder's settings
# (BUILD_DIR/run/gateway.conf, BUILD_DIR/run/xdg/zorvex/zorvex.conf) are written once: a
# later run adds only what is missing, so what the user changed there (by hand or in the
# connection dialog) stays. One make run at a time per build folder; programs left from
# an earlier one (killed, or restarted by hand) are stopped first.
#
# Sourced (RUN_SH_LIB=1 source scripts/run.sh), it only defines its functions: the tests
# call the settings step without starting anything.

say() { echo "make run: $*" >&2; }

marker="# Written by make run for its local gateway and host; what you change here stays (remove the file to start afresh)."
old_marker="# Written by make run for its local gateway; replaced on every run."

# The value of KEY in a settings file ("key = value" lines; the last one counts), and
# whether the file has such a line at all.
conf_has() { [[ -f "$1" ]] && grep -Eq "^[[:space:]]*$2[[:space:]]*=" "$1"; }
conf_get() {
  [[ -f "$1" ]] || return 0
  sed -nE "s/^[[:space:]]*$2[[:space:]]*=[[:space:]]*(.*[^[:space:]])?[[:space:]]*$/\\1/p" "$1" | tail -n 1
}
# Adds "KEY = VALUE" to the file when it has no line for KEY; every other line stays.
conf_ensure() {
  conf_has "$1" "$2" && return 0
  printf '%s = %s\n' "$2" "$3" >>"$1"
}

# The settings step: the run folder RUN's gateway file and the settings file the host and
# the client read (through XDG_CONFIG_HOME=RUN/xdg), for a gateway on 127.0.0.1:PORT. Each
# file is written when missing; in a file that exists, only the names make run needs and
# the file lacks are added. A name the user changed keeps its value. Sets run_port (the
# port the gateway's file names) and run_key.
run_settings() {
  local run=$1 port=$2
  local gateway_conf=$run/gateway.conf settings_conf=$run/xdg/zorvex/zorvex.conf f
  mkdir -p "$run/xdg/zorvex"
  for f in "$gateway_conf" "$settings_conf"; do
    if [[ ! -e "$f" ]]; then
      (umask 077 && printf '%s\n' "$marker" >"$f")
    elif grep -qxF "$old_marker" "$f"; then
      # Files of an earlier make run said they were replaced on every run: no longer true.
      sed -i "s|^${old_marker//\*/\\*}\$|$marker|" "$f"
    fi
  done
  # One key for both sides: the one already there (the client's first), else a fresh one.
  run_key=$(conf_get "$settings_conf" secure_key)
  [[ -n "$run_key" ]] || run_key=$(conf_get "$gateway_conf" secure_key)
  [[ -n "$run_key" ]] || run_key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
  run_port=$(conf_get "$gateway_conf" port)
  [[ -n "$run_port" ]] || run_port=$port
  conf_ensure "$gateway_conf" secure_key "$run_key"
  conf_ensure "$gateway_conf" bind 127.0.0.1
  conf_ensure "$gateway_conf" port "$run_port"
  conf_ensure "$settings_conf" gateway "127.0.0.1:$run_port"
  conf_ensure "$settings_conf" secure_key "$run_key"
  # The host make run starts is the user's own desktop (or a private one): its viewer may
  # control it.
  conf_ensure "$settings_conf" allow_control yes
  local gk ck
  gk=$(conf_get "$gateway_conf" secure_key) ck=$(conf_get "$settings_conf" secure_key)
  if [[ "$gk" != "$ck" ]]; then
    say "the secure keys in $gateway_conf and $settings_conf differ: the client will not get in"
    say "until they are the same (or remove both files for fresh ones)."
  fi
  local named
  named=$(conf_get "$settings_conf" gateway)
  if [[ "$named" != "127.0.0.1:$run_port" && "$named" != "localhost:$run_port" ]]; then
    say "$settings_conf names the gateway $named, not the local one on 127.0.0.1:$run_port."
  fi
}

# Programs this script started are listed in RUN/pids ("PID PROGRAM" lines, the program's
# real path: what /proc/PID/exe shows once the job has started it) until they are stopped.
note_started() { echo "$1 $(readlink -f "$(command -v "$2")" 2>/dev/null || echo -)" >>"$run/pids"; }

# Stops PID (TERM, then KILL after 10 s) and waits for it when it is a child.
stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Programs left from an earlier make run of this build folder (killed before it could
# stop them, or restarted by hand with its settings): stopped. Only processes running
# this build's programs or the ones the pid file names (the same program still) count.
stop_leftovers() {
  local pid exe
  if [[ -f "$run/pids" ]]; then
    while read -r pid exe; do
      [[ "$pid" =~ ^[0-9]+$ && "$exe" != - ]] || continue
      if [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$exe" ]]; then
        say "stopping $(basename "$exe") (pid $pid), left from an earlier make run"
        stop_pid "$pid"
      fi
    done <"$run/pids"
    rm -f "$run/pids"
  fi
  local dir_exe
  for exe in "$gateway_program" "$host_program"; do
    dir_exe=$(readlink -f "$exe")
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$dir_exe" ]] || continue
      # Ours: started with the run folder's settings (its file, or its XDG folder).
      if tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF "$run/gateway.conf" ||
         tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "XDG_CONFIG_HOME=$run/xdg"; then
        say "stopping $(basename "$exe") (pid $pid), started with make run's settings in $run"
        stop_pid "$pid"
      fi
    done
  done
}

# What holds TCP port PORT on 127.0.0.1: "PID COMMAND", or nothing when ss cannot tell.
port_holder() {
  local pid
  pid=$(ss -Hltnp "sport = :$1" 2>/dev/null | grep -oE 'pid=[0-9]+' | head -n 1 | cut -d= -f2 || true)
  [[ -n "$pid" ]] || return 0
  echo "$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
}

main() {
  dir=$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)
  read -ra client_cmd <<<"${ZORVEX_RUN_CLIENT:-$dir/app/zorvex}"
  client=${client_cmd[0]}
  gateway_program=$dir/gateway/zorvex-gateway
  tool=$dir/tools/zorvex-tool
  host_program=$dir/host/zorvex-host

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
  local settings=- gw_host=127.0.0.1 port="" name a b
  while read -r name a b; do
    case "$name" in
      file) settings=$a ;;
      gateway) gw_host=$a port=$b ;;
    esac
  done < <("$tool" settings --program "$client")
  local app_conf user_conf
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
      say "the one make run keeps: remove it, or start the gateway yourself."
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
  local tool_conf=$dir/tools/zorvex.conf
  if [[ -f "$tool_conf" ]]; then
    say "$tool_conf would give the host other settings; remove it first."
    exit 1
  fi

  # One make run per build folder: a second one would share the first one's run folder.
  run=$dir/run
  mkdir -p "$run"
  exec 9>"$run/lock"
  if ! flock -n 9; then
    say "another make run of $dir is running (pid $(cat "$run/run.pid" 2>/dev/null || echo ?)); close its window first."
    exit 1
  fi
  echo $$ >"$run/run.pid"
  stop_leftovers

  # The settings in the run folder: the gateway's file and a settings file that the host
  # and the client find through XDG_CONFIG_HOME. Nothing is written next to the programs,
  # so tests that run them meanwhile keep their own settings.
  run_settings "$run" "$port"
  port=$run_port
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    local holder
    holder=$(port_holder "$port")
    if [[ -n "$holder" ]]; then
      say "port $port on 127.0.0.1 is held by pid ${holder%% *} (${holder#* }); stop it first,"
    else
      say "port $port on 127.0.0.1 is already in use (another gateway?); stop it first,"
    fi
    say "or name that gateway in $user_conf (or another port in $run/gateway.conf)."
    exit 1
  fi
  export XDG_CONFIG_HOME=$run/xdg

  gateway_pid="" host_pid="" console_pid="" xvfb_pid="" app_pids=()
  trap stop EXIT
  trap 'exit 130' INT TERM

  # The gateway says where it listens once it is ready ("listening on HOST:PORT").
  rm -f "$run/gateway.out"
  mkfifo "$run/gateway.out"
  "$gateway_program" --config "$run/gateway.conf" >"$run/gateway.out" 2>"$run/gateway.log" 9>&- &
  gateway_pid=$!
  note_started "$gateway_pid" "$gateway_program"
  exec 6<"$run/gateway.out"
  local listening
  if ! read -r -t 30 listening <&6 || [[ "$listening" != "listening on 127.0.0.1:$port" ]]; then
    say "zorvex-gateway did not start; its log:"
    cat "$run/gateway.log" >&2
    exit 1
  fi
  say "gateway on 127.0.0.1:$port (log: $run/gateway.log; settings: $run/gateway.conf)"

  # The display the host shares: the one HOST_DISPLAY names, else a private Xvfb display
  # (it picks a free number itself) with something alive on it.
  local host_display=${HOST_DISPLAY:-} number app words
  if [[ -z "$host_display" ]]; then
    if ! command -v Xvfb >/dev/null; then
      say "Xvfb is not installed: name a display for the host to share (make run HOST_DISPLAY=:0)."
      exit 1
    fi
    rm -f "$run/xvfb.out"
    mkfifo "$run/xvfb.out"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$run/xvfb.out" 2>"$run/xvfb.log" 9>&- &
    xvfb_pid=$!
    note_started "$xvfb_pid" Xvfb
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
        "${words[0]}" -display "$host_display" "${words[@]:1}" >/dev/null 2>&1 9>&- &
        app_pids+=($!)
        note_started "$!" "${words[0]}"
      fi
    done
    say "the host shares a private display $host_display (1280x800); make run HOST_DISPLAY=:0 shares yours"
  fi

  # The host "ZORVEX": shares the display and keeps the chat room. This terminal is its
  # console: every line typed here is the host's message, and what the user says in the
  # chat window is printed here, with the host's log lines.
  rm -f "$run/host.in"
  mkfifo "$run/host.in"
  "$host_program" --display "$host_display" --gateway "127.0.0.1:$port" <"$run/host.in" > >(tee "$run/host.log" 9>&-) 2>&1 9>&- &
  host_pid=$!  # the host itself (its output goes through tee)
  note_started "$host_pid" "$host_program"
  exec 5>"$run/host.in"
  if [[ -t 0 ]]; then
    exec 7<&0  # a job in the background reads the terminal only through a copy of it
    cat <&7 >&5 9>&- &
    console_pid=$!
  fi
  say "host ZORVEX shares $host_display and may be controlled (allow_control in $run/xdg/zorvex/zorvex.conf);"
  say "type here to answer in the chat (log: $run/host.log)"
  if [[ -d "$dir/man/man1" ]]; then
    say "manual pages: man -l $dir/man/man1/zorvex.1 (zorvex-gateway.1, zorvex-host.1, zorvex-tool.1)"
  fi

  "${client_cmd[@]}" 9>&-
}

stop() {
  trap - EXIT INT TERM
  if [[ -n "$console_pid" ]]; then
    kill "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
  fi
  if [[ -n "$host_pid" ]]; then
    stop_pid "$host_pid"  # the host logs out and exits on TERM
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
  rm -f "$run/pids" "$run/run.pid"
}

if [[ -z "${RUN_SH_LIB:-}" ]]; then
  set -euo pipefail
  main "$@"
fi
