# GNOME's part of the inside of scripts/wayland-session.sh, sourced by
# scripts/wayland-session-inner.sh as DIR/desktop.sh: mutter headless with one virtual
# monitor, xdg-desktop-portal-gnome, and the answerer of the portal's dialog
# (DIR/portal_dialog_answerer.py, told what to answer by DIR/answer).
# shellcheck shell=bash disable=SC2154  # dir, log, add, wait_for: the sourcing script's

export XDG_CURRENT_DESKTOP=GNOME

use_portal_backend gnome org.freedesktop.impl.portal.desktop.gnome

start_desktop() {
  mutter --wayland --headless --no-x11 --virtual-monitor "$(cat "$dir/size")" > "$log/mutter.log" 2>&1 &
  add mutter $!
  wayland_display || return 1
  wait_for 'busctl --user status org.gnome.Mutter.ScreenCast >/dev/null 2>&1' || return 1
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR || return 1
  start_portal_backend || return 1
  python3 -u "$dir/portal_dialog_answerer.py" --answer-file "$dir/answer" > "$log/answerer.log" 2>&1 &
  add answerer $!
}
desktop_env() { portal_backend_env; }
restart_program() { restart_portal_backend "$1"; }
