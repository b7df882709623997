# KDE Plasma's part of the inside of scripts/wayland-session.sh, sourced by
# scripts/wayland-session-inner.sh as DIR/desktop.sh: KWin with a virtual output (software
# OpenGL), xdg-desktop-portal-kde, the accessibility bus, and the answerer of the portal's
# dialog (DIR/kde_dialog_answerer.py, told what to answer by DIR/answer).
# shellcheck shell=bash disable=SC2154  # dir, log, add, wait_for: the sourcing script's

export XDG_CURRENT_DESKTOP=KDE
# The back end's dialogs are Qt windows on KWin; the answerer reads them through the
# accessibility bus, which Qt serves only when asked to.
export QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

use_portal_backend kde org.freedesktop.impl.portal.desktop.kde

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
  start_portal_backend || return 1
  python3 -u "$dir/kde_dialog_answerer.py" --answer-file "$dir/answer" > "$log/answerer.log" 2>&1 &
  add answerer $!
}
desktop_env() { portal_backend_env; }
restart_program() { restart_portal_backend "$1"; }
