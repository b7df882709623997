# KDE Plasma's part of the inside of scripts/wayland-session.sh, sourced by
# scripts/wayland-session-inner.sh as DIR/desktop.sh: KWin with a virtual output (software
# OpenGL), xdg-desktop-portal-kde, the accessibility bus, and the answerer of the portal's
# dialog (DIR/kde_dialog_answerer.py, told what to answer by DIR/answer).
# shellcheck shell=bash disable=SC2154  # dir, log, add, wait_for: the sourcing script's

export XDG_CURRENT_DESKTOP=KDE
# The portal keeps its permissions (and KWin its settings) under these: each session starts
# without any, so a test sees the dialog a new user would.
export XDG_DATA_HOME=$dir/home/data XDG_CONFIG_HOME=$dir/home/config \
  XDG_STATE_HOME=$dir/home/state XDG_CACHE_HOME=$dir/home/cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
# Only KDE's back end: others installed (gtk, gnome) would be started for the interfaces
# KDE's lacks, and fail without their desktop.
mkdir -p "$dir/portals"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$dir/portals/"
export XDG_DESKTOP_PORTAL_DIR=$dir/portals
# The back end's dialogs are Qt windows on KWin; the answerer reads them through the
# accessibility bus, which Qt serves only when asked to.
export QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

kde_backend=org.freedesktop.impl.portal.desktop.kde
# Started by D-Bus, as in Plasma's own session, so that one that ended is started again
# by the next call.
start_portal_kde() {
  busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    StartServiceByName su $kde_backend 0 >/dev/null
}
portal_kde_pid() { busctl --user status $kde_backend 2>/dev/null | sed -n 's/^PID=//p'; }

start_desktop() {
  local size
  size=$(cat "$dir/size")
  # DIR/kwin_wayland: a copy without the file capability of /usr/bin/kwin_wayland, which
  # a process whose bounding set lacks CAP_SYS_RESOURCE (a container's) may not execute.
  # KWIN_SCREENSHOT_NO_PERMISSION_CHECKS: a test may take the screen as it is through
  # org.kde.KWin.ScreenShot2 (as grim on sway) without a desktop file that grants it.
  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 "$dir/kwin_wayland" --virtual --width "${size%x*}" --height "${size#*x}" --socket wayland-0 \
    --no-lockscreen --no-global-shortcuts --no-kactivities > "$log/kwin.log" 2>&1 &
  add kwin_wayland $!
  wayland_display || return 1
  wait_for 'busctl --user status org.kde.KWin >/dev/null 2>&1' || return 1
  busctl --user set-property org.a11y.Bus /org/a11y/bus org.a11y.Status IsEnabled b true || return 1
  dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_DESKTOP_PORTAL_DIR \
    QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON || return 1
  start_portal_kde || return 1
  python3 -u "$dir/kde_dialog_answerer.py" --answer-file "$dir/answer" > "$log/answerer.log" 2>&1 &
  add answerer $!
}
desktop_env() {
  echo "XDG_DATA_HOME=$XDG_DATA_HOME"
  echo "XDG_CONFIG_HOME=$XDG_CONFIG_HOME"
  echo "XDG_STATE_HOME=$XDG_STATE_HOME"
  echo "XDG_CACHE_HOME=$XDG_CACHE_HOME"
}
# restart_program xdg-desktop-portal-kde: the back end ended and started again (by D-Bus).
restart_program() {
  local pid
  if [ "$1" != xdg-desktop-portal-kde ]; then echo "cannot restart '$1'" >&2; return; fi
  pid=$(portal_kde_pid)
  if [ -n "$pid" ]; then
    kill -TERM "$pid"
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  start_portal_kde
}
