#!/usr/bin/env bash
# A headless KDE Plasma desktop for the host's tests: KWin (a virtual output, software
# OpenGL), PipeWire, WirePlumber, xdg-desktop-portal with xdg-desktop-portal-kde, and a
# program that answers the portal's screen-sharing dialog as a person would (through the
# accessibility bus, with a click put in through the portal's RemoteDesktop interface),
# all in a private D-Bus session of an unprivileged user. The commands are those of
# scripts/wayland-session.sh, which it runs:
#
#   scripts/kde-session.sh start DIR [WIDTH HEIGHT [USER]]
#       Starts everything and returns once the portal answers; DIR/env, DIR/pids and
#       DIR/log/ as for sway (the answerer's lines in DIR/log/answerer.log). The user's
#       XDG data, config, state and cache folders are under DIR/home/, so every session
#       starts without permissions the portal kept.
#   scripts/kde-session.sh answer DIR accept|refuse|ignore
#       What the next dialogs get: the first screen chosen and Share pressed (the
#       default), Cancel, or nothing (left open).
#   scripts/kde-session.sh run DIR COMMAND...
#   scripts/kde-session.sh restart DIR xdg-desktop-portal-kde
#   scripts/kde-session.sh stop DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,20p' "$0" >&2; exit 2; }

case "$cmd" in
start)
  mkdir -p "$dir"
  cp "$here/kde-session-answerer.py" "$dir/kde_dialog_answerer.py"
  cp "$here/../tests/support/portal_dialog_answerer.py" "$dir/portal_dialog_answerer.py"
  # cp leaves the file capability behind (see scripts/kde-session-inner.sh).
  cp /usr/bin/kwin_wayland "$dir/kwin_wayland"
  echo accept > "$dir/answer"
  ;;
answer)
  case "${3:-}" in
  accept | refuse | ignore) echo "$3" > "$dir/answer.new" && mv "$dir/answer.new" "$dir/answer" ;;
  *) echo "answer: accept, refuse or ignore" >&2; exit 2 ;;
  esac
  exit 0
  ;;
esac
ZORVEX_WL_DESKTOP=kde exec "$here/wayland-session.sh" "$@"
