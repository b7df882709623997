#!/usr/bin/env bash
# A headless GNOME desktop for the host's tests: mutter (headless, one virtual monitor, no
# X11), PipeWire, WirePlumber, xdg-desktop-portal with xdg-desktop-portal-gnome, and a
# program that answers the portal's screen-sharing dialog as a person would (through the
# accessibility bus), all in a private D-Bus session of an unprivileged user. The commands
# are those of scripts/wayland-session.sh, which it runs:
#
#   scripts/gnome-session.sh start DIR [WIDTH HEIGHT [USER]]
#       Starts everything and returns once the portal answers; DIR/env, DIR/pids and
#       DIR/log/ as for sway (the answerer's lines in DIR/log/answerer.log). The user's
#       XDG data, config, state and cache folders are under DIR/home/, so every session
#       starts without permissions the portal kept.
#   scripts/gnome-session.sh answer DIR accept|accept-view|refuse|ignore
#       What the next dialogs get: Share with remote interaction allowed (the default),
#       Share without it, Cancel, or nothing (left open).
#   scripts/gnome-session.sh run DIR COMMAND...
#   scripts/gnome-session.sh restart DIR xdg-desktop-portal-gnome
#   scripts/gnome-session.sh stop DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,19p' "$0" >&2; exit 2; }

case "$cmd" in
start)
  mkdir -p "$dir"
  cp "$here/../tests/support/portal_dialog_answerer.py" "$dir/portal_dialog_answerer.py"
  echo accept > "$dir/answer"
  ;;
answer)
  case "${3:-}" in
  accept | accept-view | refuse | ignore) echo "$3" > "$dir/answer.new" && mv "$dir/answer.new" "$dir/answer" ;;
  *) echo "answer: accept, accept-view, refuse or ignore" >&2; exit 2 ;;
  esac
  exit 0
  ;;
esac
ZORVEX_WL_DESKTOP=gnome exec "$here/wayland-session.sh" "$@"
