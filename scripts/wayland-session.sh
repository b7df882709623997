#!/usr/bin/env bash
# A headless Wayland desktop for the host's tests: sway (headless backend, software
# rendering, one output), PipeWire, WirePlumber and xdg-desktop-portal with
# xdg-desktop-portal-wlr (which shares the first output without asking), all in a private
# D-Bus session of an unprivileged user (sway refuses to run as root).
#
#   scripts/wayland-session.sh start DIR [WIDTH HEIGHT [USER]]
#       Starts everything in the background and returns once the portal answers.
#       DIR/env then holds the session's variables (name=value lines) and DIR/pids the
#       process ids; DIR/log/ the programs' output. Run as root: the user (default
#       zorvex-wl) is created when missing; run as another user: that user is used.
#       ZORVEX_WL_REFRESH=HZ sets the output's refresh rate (default the compositor's,
#       60 Hz); ZORVEX_WL_MAX_FPS=N the portal back end's limit (default 60; 0 none).
#   scripts/wayland-session.sh run DIR COMMAND...
#       Runs COMMAND as the session's user with the session's variables.
#   scripts/wayland-session.sh restart DIR NAME
#       Ends one program of the session (xdg-desktop-portal-wlr, or pipewire with
#       wireplumber and the portal back end) and starts it again; returns once it runs.
#   scripts/wayland-session.sh stop DIR
#       Stops every program of the session by its process id.
# ZORVEX_WL_DESKTOP=gnome starts GNOME's instead of sway (see scripts/gnome-session.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { sed -n '2,20p' "$0" >&2; exit 2; }
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)

as_user() {  # as_user USER COMMAND...: COMMAND as USER (root), or as ourselves
  local u=$1
  shift
  if [ "$(id -u)" -eq 0 ] && [ "$u" != root ]; then
    runuser -u "$u" -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  width=${3:-1280}
  height=${4:-720}
  if [ "$(id -u)" -eq 0 ]; then
    user=${5:-zorvex-wl}
    if ! id "$user" >/dev/null 2>&1; then
      useradd --system --user-group --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user"
    fi
  else
    user=$(id -un)
  fi
  mkdir -p "$dir/log" "$dir/runtime"
  chmod 0755 "$dir"
  chmod 0700 "$dir/runtime"
  [ "$(id -u)" -eq 0 ] && chown "$user" "$dir/log" "$dir/runtime"
  rm -f "$dir/env" "$dir/pids" "$dir/ready" "$dir/desktop.sh"
  desktop=${ZORVEX_WL_DESKTOP:-sway}
  echo "${width}x${height}" > "$dir/size"
  if [ "$desktop" != sway ]; then
    cp "$here/$desktop-session-inner.sh" "$dir/desktop.sh"
  else
  cat > "$dir/sway.conf" <<EOF
output HEADLESS-1 mode ${width}x${height}${ZORVEX_WL_REFRESH:+@${ZORVEX_WL_REFRESH}Hz} position 0 0
default_border normal
focus_follows_mouse no
EOF
  cat > "$dir/xdpw.conf" <<EOF
[screencast]
chooser_type=none
EOF
  max_fps=${ZORVEX_WL_MAX_FPS:-60}
  [ "$max_fps" = 0 ] || echo "max_fps=$max_fps" >> "$dir/xdpw.conf"
  # The portal back end asks for GPU frames from a compositor that has no GPU: see the file.
  cc -O2 -shared -fPIC -o "$dir/screencopy-shm.so" "$here/wayland-screencopy-shm.c" -ldl -lwayland-client
  fi
  cp "$here/wayland-session-inner.sh" "$dir/inner.sh"
  chmod 0755 "$dir/inner.sh"
  [ "$(id -u)" -eq 0 ] && chown "$user" "$dir"
  # From DIR: the user may not enter the caller's folder (a checkout under /root).
  cd "$dir"
  # dbus-run-session: the bus lives as long as the inner script, which waits until stopped.
  as_user "$user" env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$user" | cut -d: -f6)" \
    USER="$user" LANG=C.UTF-8 XDG_RUNTIME_DIR="$dir/runtime" \
    setsid dbus-run-session -- "$dir/inner.sh" "$dir" > "$dir/log/session.log" 2>&1 < /dev/null &
  echo "session $!" > "$dir/pids.outer"
  for _ in $(seq 1 300); do
    [ -f "$dir/ready" ] && break
    if ! kill -0 "$(cut -d' ' -f2 "$dir/pids.outer")" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ ! -f "$dir/ready" ]; then
    echo "the Wayland session did not start; its log:" >&2
    tail -n 40 "$dir"/log/*.log >&2 || true
    "$0" stop "$dir" || true
    exit 1
  fi
  echo "user=$user" >> "$dir/env"
  ;;
run)
  shift 2
  user=$(sed -n 's/^user=//p' "$dir/env")
  mapfile -t vars < <(grep -v '^user=' "$dir/env")
  cd "$dir"
  # exec: a signal to this process reaches COMMAND (runuser passes it on).
  if [ "$(id -u)" -eq 0 ] && [ "$user" != root ]; then
    exec runuser -u "$user" -- env "${vars[@]}" "$@"
  fi
  exec env "${vars[@]}" "$@"
  ;;
stop)
  # The inner script stops its programs by their ids when it is ended; then the bus.
  if [ -f "$dir/pids.inner" ]; then
    kill -TERM "$(cat "$dir/pids.inner")" 2>/dev/null || true
  fi
  if [ -f "$dir/pids.outer" ]; then
    pid=$(cut -d' ' -f2 "$dir/pids.outer")
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -TERM "$pid" 2>/dev/null || true
  fi
  if [ -f "$dir/pids" ]; then
    while read -r name pid; do
      kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid" 2>/dev/null || true; echo "$name ($pid) had to be killed" >&2; }
    done < "$dir/pids"
  fi
  rm -f "$dir/pids.inner" "$dir/pids.outer"
  ;;
restart)
  name=${3:?which program}
  rm -f "$dir/restarted"
  echo "$name" > "$dir/restart"
  kill -USR1 "$(cat "$dir/pids.inner")"
  for _ in $(seq 1 200); do [ -f "$dir/restarted" ] && exit 0; sleep 0.1; done
  echo "$name did not start again" >&2
  exit 1
  ;;
*)
  sed -n '2,20p' "$0" >&2
  exit 2
  ;;
esac
