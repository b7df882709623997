# GNOME's part of the inside of scripts/wayland-session.sh, sourced by
# scripts/wayland-session-inner.sh as DIR/desktop.sh: mutter headless with one virtual
# monitor, xdg-desktop-portal-gnome, and the answerer of the portal's dialog
# (DIR/portal_dialog_answerer.py, told what to answer by DIR/answer).
# shellcheck shell=bash disable=SC2154  # dir, log, add, wait_for: the sourcing script's

export XDG_CURRENT_DESKTOP=GNOME
# The portal keeps its permissions (and GNOME its settings) under these: each session
# starts without any, so a test sees the dialog a new user would.
export XDG_DATA_HOME=$dir/home/data XDG_CONFIG_HOME=$dir/home/config \
  XDG_STATE_HOME=$dir/home/state XDG_CACHE_HOME=$dir/home/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
# Only GNOME's back end: with others installed (gtk, kde, wlr) the portal would start each
# of them for the interfaces they share.
mkdir -p "$dir/portals"
cp /usr/share/xdg-desktop-portal/portals/gnome.portal "$dir/portals/"
export XDG_DESKTOP_PORTAL_DIR=$dir/portals

gnome_backend=org.freedesktop.impl.portal.desktop.gnome
# The back end is started by D-Bus, as in GNOME's own session, so that one that crashed
# (xdg-desktop-portal-gnome 43.1 does when a client closes an unanswered request) is
# started again by the next call instead of ending the session.
start_portal_gnome() {
  busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    StartServiceByName su $gnome_backend 0 >/dev/null
}
portal_gnome_pid() { busctl --user status $gnome_backend 2>/dev/null | sed -n 's/^PID=//p'; }

start_desktop() {
  mutter --wayland --headless --no-x11 --virtual-monitor "$(cat "$dir/size")" > "$log/mutter.log" 2>&1 &
  add mutter $!
  wayland_display || return 1
  wait_for 'busctl --user status org.gnome.Mutter.ScreenCast >/dev/null 2>&1' || return 1
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR || return 1
  start_portal_gnome || return 1
  python3 -u "$dir/portal_dialog_answerer.py" --answer-file "$dir/answer" > "$log/answerer.log" 2>&1 &
  add answerer $!
}
desktop_env() {
  echo "XDG_DATA_HOME=$XDG_DATA_HOME"
  echo "XDG_CONFIG_HOME=$XDG_CONFIG_HOME"
  echo "XDG_STATE_HOME=$XDG_STATE_HOME"
  echo "XDG_CACHE_HOME=$XDG_CACHE_HOME"
}
# restart_program xdg-desktop-portal-gnome: the back end ended and started again (by D-Bus).
restart_program() {
  local pid
  if [ "$1" != xdg-desktop-portal-gnome ]; then echo "cannot restart '$1'" >&2; return; fi
  pid=$(portal_gnome_pid)
  if [ -n "$pid" ]; then
    kill -TERM "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  start_portal_gnome
}
