#!/usr/bin/env bash
# Takes the pictures of the host's consent (docs/desktop.md) with real windows under Xvfb:
#  - docs/host-consent.png: the shared display while zorvex-host-prompt asks whether the
#    viewer "Jan" may watch (zorvex-host with ask_view and ask_control);
#  - docs/host-indicator.png: the same display with the indicator once Jan controls and
#    Anna watches;
#  - docs/desktop-window-control-refused.png: the viewer Ewa's remote desktop window after
#    the person at the host's desktop said no to her control.
# The dialogs are answered with xdotool; the shared display is captured with ImageMagick's
# import, the desktop window (on a display of its own) by itself.
#   scripts/screenshot-consent.sh [BUILD_DIR]   (default build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(cd "${1:-build/debug}" && pwd)
docs=$PWD/docs
run=$(mktemp -d)
pids=()
cleanup() {
  exec 6>&- 7>&- 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$run"
}
trap cleanup EXIT
umask 077
export ASAN_OPTIONS=detect_leaks=0

# Two private displays: the host's (shared) and the viewer's.
display() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$run/$2.fd" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$run/$2.fd" ]] && { echo ":$(head -n 1 "$run/$2.fd")"; return; }
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  exit 1
}
shared=$(display 800x500x24 shared)
viewer=$(display 1024x640x24 viewer)

# Something on the shared desktop.
xlogo -display "$shared" -geometry 180x180+40+60 >/dev/null 2>&1 &
pids+=($!)
xclock -display "$shared" -geometry 160x160+260+300 >/dev/null 2>&1 &
pids+=($!)

key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n' | tr 'a-f' 'A-F')
printf 'secure_key = %s\nbind = 127.0.0.1\n' "$key" >"$run/gateway.conf"
"$dir/gateway/zorvex-gateway" --config "$run/gateway.conf" --port 0 >"$run/gateway.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$run/gateway.log" | head -n 1)
  [[ -n "$port" ]] && break
  sleep 0.1
done
[[ -n "$port" ]] || { cat "$run/gateway.log" >&2; exit 1; }
mkdir -p "$run/xdg/zorvex"
printf 'gateway = 127.0.0.1:%s\nsecure_key = %s\nallow_control = yes\nask_view = yes\nask_control = yes\n' \
  "$port" "$key" >"$run/xdg/zorvex/zorvex.conf"
export XDG_CONFIG_HOME=$run/xdg
"$dir/host/zorvex-host" --display "$shared" </dev/null >"$run/host.log" 2>&1 &
pids+=($!)

# The newest visible window whose title has $1, not among $2 (ids); waits up to 60 s.
window() {
  for _ in $(seq 300); do
    for id in $(DISPLAY=$shared xdotool search --onlyvisible --name "$1" 2>/dev/null); do
      [[ " $2 " == *" $id "* ]] || { echo "$id"; return; }
    done
    sleep 0.2
  done
  echo "no window \"$1\"; the host said:" >&2
  cat "$run/host.log" >&2
  exit 1
}
# Clicks the dialog's Allow (left half of the bottom row) or Deny (right half).
answer() {
  eval "$(DISPLAY=$shared xdotool getwindowgeometry --shell "$1")"
  local x=$((WIDTH / 4))
  [[ "$2" == deny ]] && x=$((WIDTH * 3 / 4))
  DISPLAY=$shared xdotool mousemove --window "$1" "$x" $((HEIGHT - 30)) click 1
}
shot() {
  sleep 1.2
  import -display "$shared" -window root "$1"
  chmod 644 "$1"
  echo "saved $1"
}

# Jan asks to watch: the dialog.
mkfifo "$run/jan.in" "$run/anna.in"
"$dir/tools/zorvex-tool" view --user Jan <"$run/jan.in" >"$run/jan.log" 2>&1 &
pids+=($!)
exec 6>"$run/jan.in"
seen=""
ask=$(window "Zorvex: zgoda" "$seen")
seen="$seen $ask"
shot "$docs/host-consent.png"
answer "$ask" allow
# Jan takes control, Anna watches: the indicator names both.
for _ in $(seq 200); do grep -q '^update 1$' "$run/jan.log" && break; sleep 0.2; done
echo control >&6
ask=$(window "Zorvex: zgoda" "$seen")
seen="$seen $ask"
answer "$ask" allow
"$dir/tools/zorvex-tool" view --user Anna <"$run/anna.in" >"$run/anna.log" 2>&1 &
pids+=($!)
exec 7>"$run/anna.in"
ask=$(window "Zorvex: zgoda" "$seen")
seen="$seen $ask"
answer "$ask" allow
for _ in $(seq 200); do grep -q '^update 1$' "$run/anna.log" && break; sleep 0.2; done
# Control shows in the indicator once Jan's first input went through.
echo "mouse move 400 20" >&6
window "Zorvex: udost" "" >/dev/null
for _ in $(seq 100); do grep -q 'consent: "Jan" to control: allowed' "$run/host.log" && break; sleep 0.2; done
shot "$docs/host-indicator.png"

# Ewa's desktop window: allowed to watch, refused control.
refused=$docs/desktop-window-control-refused.png
DISPLAY=$viewer "$dir/tests/app/desktop_window_screenshot" EWA "$run/ewa.png" --refused "$refused" \
  >"$run/ewa.log" 2>&1 &
ewa=$!
pids+=($ewa)
ask=$(window "Zorvex: zgoda" "$seen")
seen="$seen $ask"
answer "$ask" allow
ask=$(window "Zorvex: zgoda" "$seen")
answer "$ask" deny
if ! wait "$ewa"; then
  cat "$run/ewa.log" >&2
  exit 1
fi
chmod 644 "$refused"
echo "saved $refused"
