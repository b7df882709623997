#!/usr/bin/env bash
# The inside of scripts/wayland-session.sh: runs in the private D-Bus session as the
# session's user, starts the programs one after the other (each once the one before is
# ready), writes the variables and process ids, and stops them by id when ended. On
# SIGUSR1 it restarts the program named in DIR/restart (as a desktop whose portal or
# PipeWire is restarted) and then touches DIR/restarted.
set -uo pipefail
dir=$1
log=$dir/log
echo $$ > "$dir/pids.inner"
names=()
declare -A pid_of
# add NAME PID: a program started (again); DIR/pids lists them in the order they started.
add() {
  [ -n "${pid_of[$1]:-}" ] || names+=("$1")
  pid_of[$1]=$2
  for n in "${names[@]}"; do echo "$n ${pid_of[$n]}"; done > "$dir/pids.new"
  mv "$dir/pids.new" "$dir/pids"
}
# activated_pids: the programs D-Bus started for the session (the portal's permission
# store, the accessibility bus and its own bus daemon, other portal back ends), which are
# no children of ours and outlive the bus for a while
activated_pids() {
  local pid
  for pid in $(busctl --user list --no-legend 2>/dev/null | awk '$1 ~ /^:/ {print $2}' | sort -u); do
    [ "$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')" = 1 ] || continue
    echo "$pid"
    ps -o pid= --ppid "$pid" 2>/dev/null
  done
}
stop_all() {
  local activated
  activated=$(activated_pids)
  for ((i = ${#names[@]} - 1; i >= 0; i--)); do kill -TERM "${pid_of[${names[i]}]}" 2>/dev/null; done
  for n in "${names[@]}"; do
    for _ in $(seq 1 30); do kill -0 "${pid_of[$n]}" 2>/dev/null || break; sleep 0.1; done
  done
  for pid in $activated; do kill -TERM "$pid" 2>/dev/null; done
  exit 0
}
trap 'echo "stopped by SIGTERM, SIGINT or SIGHUP" >&2; stop_all' TERM INT HUP

# stop_programs NAME...: ends these programs and waits for them
stop_programs() {
  local n
  for n in "$@"; do kill -TERM "${pid_of[$n]}" 2>/dev/null; done
  for n in "$@"; do
    for _ in $(seq 1 50); do kill -0 "${pid_of[$n]}" 2>/dev/null || break; sleep 0.1; done
    wait "${pid_of[$n]}" 2>/dev/null
  done
}
# waits (up to 10 s) for a condition
wait_for() { for _ in $(seq 1 100); do eval "$1" && return 0; sleep 0.1; done; echo "timed out: $1" >&2; return 1; }

export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland

start_pipewire() {
  pipewire >> "$log/pipewire.log" 2>&1 &
  add pipewire $!
  wait_for '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]'
}
# Without its Bluetooth monitor: that one asks logind whose seat is active, and WirePlumber
# exits when logind has never run on the machine (no /run/systemd/seats, as in a container
# or a fresh CI machine). Its own config folder, read after the system's, says so.
start_wireplumber() {
  mkdir -p "$dir/wireplumber/wireplumber/bluetooth.lua.d"
  echo 'bluez_monitor.enabled = false' > "$dir/wireplumber/wireplumber/bluetooth.lua.d/60-no-bluetooth.lua"
  XDG_CONFIG_HOME=$dir/wireplumber wireplumber >> "$log/wireplumber.log" 2>&1 &
  add wireplumber $!
}
start_portal_wlr() {
  LD_PRELOAD=$dir/screencopy-shm.so /usr/libexec/xdg-desktop-portal-wlr -l DEBUG -c "$dir/xdpw.conf" >> "$log/xdpw.log" 2>&1 &
  add xdg-desktop-portal-wlr $!
  wait_for 'busctl --user status org.freedesktop.impl.portal.desktop.wlr >/dev/null 2>&1'
}
# WAYLAND_DISPLAY: the compositor's socket, once it is there
wayland_display() {
  wait_for 'ls "$XDG_RUNTIME_DIR"/wayland-* 2>/dev/null | grep -qv lock' || return 1
  WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n 1)")
  export WAYLAND_DISPLAY
}

# What differs between desktops, here sway's; DIR/desktop.sh (another desktop's, as
# scripts/gnome-session-inner.sh) replaces these functions. start_desktop: the compositor
# and the portal's back end; desktop_env: DIR/env's lines of its own; restart_program.
start_desktop() {
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$dir/sway.conf" > "$log/sway.log" 2>&1 &
  add sway $!
  wayland_display || return 1
  # sway's own socket, for swaymsg
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* 2>/dev/null | head -n 1)
  export SWAYSOCK
  # The portal's back end first, so that the portal finds it when it starts.
  start_portal_wlr
}
desktop_env() { echo "SWAYSOCK=$SWAYSOCK"; }
# restart_program NAME: ends NAME and starts it again (PipeWire with WirePlumber, which
# serves it, and the portal back end, which does not connect to PipeWire again by itself).
restart_program() {
  local again=()
  case "$1" in
  pipewire) again=(xdg-desktop-portal-wlr wireplumber pipewire) ;;
  xdg-desktop-portal-wlr) again=(xdg-desktop-portal-wlr) ;;
  *) echo "cannot restart '$1'" >&2; return ;;
  esac
  stop_programs "${again[@]}"
  case "$1" in
  pipewire) start_pipewire && start_wireplumber && start_portal_wlr ;;
  xdg-desktop-portal-wlr) start_portal_wlr ;;
  esac
}
# For the desktops whose portal back end D-Bus starts, as their own sessions do, so that
# one that crashed (xdg-desktop-portal-gnome 43.1 does when a client closes an unanswered
# request) is started again by the next call instead of ending the session (GNOME's, KDE's;
# called by their DIR/desktop.sh): use_portal_backend NAME BUS offers the portal only
# that back end (NAME.portal: others installed would be started for the interfaces they
# share, and fail without their desktop) and gives the session folders of its own, where
# the portal keeps its permissions, so that each session starts without any and a test
# sees the dialog a new user would.
use_portal_backend() {
  portal_backend_name=$1 portal_backend_bus=$2
  export XDG_DATA_HOME=$dir/home/data XDG_CONFIG_HOME=$dir/home/config \
    XDG_STATE_HOME=$dir/home/state XDG_CACHE_HOME=$dir/home/cache
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
  mkdir -p "$dir/portals"
  cp "/usr/share/xdg-desktop-portal/portals/$1.portal" "$dir/portals/"
  export XDG_DESKTOP_PORTAL_DIR=$dir/portals
}
start_portal_backend() {
  busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    StartServiceByName su "$portal_backend_bus" 0 >/dev/null
}
portal_backend_pid() { busctl --user status "$portal_backend_bus" 2>/dev/null | sed -n 's/^PID=//p'; }
portal_backend_env() {
  echo "XDG_DATA_HOME=$XDG_DATA_HOME"
  echo "XDG_CONFIG_HOME=$XDG_CONFIG_HOME"
  echo "XDG_STATE_HOME=$XDG_STATE_HOME"
  echo "XDG_CACHE_HOME=$XDG_CACHE_HOME"
}
# restart_portal_backend xdg-desktop-portal-NAME: ends the back end; D-Bus starts it again.
restart_portal_backend() {
  local pid
  if [ "$1" != "xdg-desktop-portal-$portal_backend_name" ]; then echo "cannot restart '$1'" >&2; return; fi
  pid=$(portal_backend_pid)
  if [ -n "$pid" ]; then
    kill -TERM "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  start_portal_backend
}
if [ -f "$dir/desktop.sh" ]; then . "$dir/desktop.sh"; fi

start_pipewire || stop_all
start_wireplumber
start_desktop || stop_all
/usr/libexec/xdg-desktop-portal -r > "$log/portal.log" 2>&1 &
add xdg-desktop-portal $!
wait_for 'busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.freedesktop.portal.ScreenCast version >/dev/null 2>&1' || stop_all

{
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  desktop_env
  echo "XDG_CURRENT_DESKTOP=$XDG_CURRENT_DESKTOP"
  echo "XDG_SESSION_TYPE=wayland"
  echo "HOME=$HOME"
  echo "PATH=$PATH"
  echo "LANG=C.UTF-8"
} > "$dir/env"
# restart: ends the program DIR/restart names and starts it again.
restart() {
  local name
  name=$(cat "$dir/restart" 2>/dev/null)
  rm -f "$dir/restart"
  restart_program "$name"
  touch "$dir/restarted"
}
trap restart USR1

touch "$dir/ready"
# Until stopped; a program ending on its own (not restarted) ends the session too.
for (( ; ; )); do
  wait -n -p ended "${pid_of[@]}"
  status=$?
  for n in "${names[@]}"; do
    if ! kill -0 "${pid_of[$n]}" 2>/dev/null; then
      [ "${pid_of[$n]}" = "${ended:-}" ] && echo "$n ended by itself (status $status); stopping the session" >&2
      stop_all
    fi
  done
done
