#!/usr/bin/env bash
# The inside of scripts/wayland-session.sh: runs in the private D-Bus session as the
# session's user, starts the programs one after the other (each once the one before is
# ready), writes the variables and process ids, and stops them by id when ended.
set -uo pipefail
dir=$1
log=$dir/log
echo $$ > "$dir/pids.inner"
pids=()
add() { pids+=("$2"); echo "$1 $2" >> "$dir/pids"; }
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
  for p in "${pids[@]}"; do
    for _ in $(seq 1 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  exit 0
}
trap stop_all TERM INT HUP

# waits (up to 10 s) for a condition
wait_for() { for _ in $(seq 1 100); do eval "$1" && return 0; sleep 0.1; done; echo "timed out: $1" >&2; return 1; }

export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland

pipewire > "$log/pipewire.log" 2>&1 &
add pipewire $!
wait_for '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]' || stop_all
wireplumber > "$log/wireplumber.log" 2>&1 &
add wireplumber $!

WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$dir/sway.conf" > "$log/sway.log" 2>&1 &
add sway $!
wait_for 'ls "$XDG_RUNTIME_DIR"/wayland-* 2>/dev/null | grep -qv lock' || stop_all
WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -n 1)")
export WAYLAND_DISPLAY
# sway's own socket, for swaymsg
SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* 2>/dev/null | head -n 1)
export SWAYSOCK

# The portal's back end first, so that the portal finds it when it starts.
LD_PRELOAD=$dir/screencopy-shm.so /usr/libexec/xdg-desktop-portal-wlr -l DEBUG -c "$dir/xdpw.conf" > "$log/xdpw.log" 2>&1 &
add xdg-desktop-portal-wlr $!
wait_for 'busctl --user status org.freedesktop.impl.portal.desktop.wlr >/dev/null 2>&1' || stop_all
/usr/libexec/xdg-desktop-portal -r > "$log/portal.log" 2>&1 &
add xdg-desktop-portal $!
wait_for 'busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop org.freedesktop.portal.ScreenCast version >/dev/null 2>&1' || stop_all

{
  echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  echo "SWAYSOCK=$SWAYSOCK"
  echo "XDG_CURRENT_DESKTOP=sway"
  echo "XDG_SESSION_TYPE=wayland"
  echo "HOME=$HOME"
  echo "PATH=$PATH"
  echo "LANG=C.UTF-8"
} > "$dir/env"
touch "$dir/ready"
# Until stopped; the programs ending on their own ends the session too.
wait -n "${pids[@]}"
stop_all
