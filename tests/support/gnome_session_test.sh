#!/usr/bin/env bash
# The GNOME test desktop (scripts/gnome-session.sh) on its own: the portal's dialog is
# answered as DIR/answer says (accept lets keys and the pointer reach a Wayland client,
# accept-view gives no devices, refuse and ignore give no session), a screen cast's restore
# token brings no dialog, and stop leaves no program of the session running.
#   tests/support/gnome_session_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source folder}
session=$src/scripts/gnome-session.sh
dir=$(mktemp -d /tmp/zorvex-gnome-test.XXXXXX)
chmod 0755 "$dir"
wev_pid=
cleanup() {
  [ -n "$wev_pid" ] && kill "$wev_pid" 2>/dev/null
  "$session" stop "$dir" >/dev/null 2>&1 || true
  [ -n "${KEEP:-}" ] || rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  tail -n 20 "$dir"/log/answerer.log "$dir"/log/session.log >&2 || true
  exit 1
}
# the session's programs: every process whose environment names its runtime folder
session_pids() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' '\n' < "$p/environ"; } 2>/dev/null | grep -qx "XDG_RUNTIME_DIR=$dir/runtime" && echo "${p#/proc/}"
  done
  return 0
}
dialogs() { grep -c '^dialog ' "$dir/log/answerer.log" || true; }
# client ARGS...: the portal's client in the session; prints its output, returns its status
client() {
  "$session" run "$dir" python3 "$dir/portal_remote_desktop.py" --timeout 10 "$@" 2>/dev/null
}

"$session" start "$dir" 1024 768 || fail "the session did not start"
cp "$src/tests/support/portal_remote_desktop.py" "$dir/"

"$session" run "$dir" stdbuf -oL wev > "$dir/wev.log" 2>&1 &
wev_pid=$!
for _ in $(seq 1 50); do grep -q 'xdg_toplevel' "$dir/wev.log" && break; sleep 0.1; done

# accept: a b c typed into wev
out=$(client --keys 30,48,46) || fail "accepted session: $out"
[[ $out == *"started devices=3 streams=1"* ]] || fail "accepted session: $out"
for _ in $(seq 1 30); do [ "$(grep -c 'state: 1 (pressed)' "$dir/wev.log")" -ge 3 ] && break; sleep 0.1; done
typed=$(grep -A1 'state: 1 (pressed)' "$dir/wev.log" | sed -n "s/.*utf8: '\(.\)'.*/\1/p" | tr -d '\n')
[ "$typed" = abc ] || fail "wev got '$typed', not abc"
grep -q 'button: 272' "$dir/wev.log" || fail "wev got no click"

# accept-view: a session without input
"$session" answer "$dir" accept-view
out=$(client --no-input) || fail "view-only session: $out"
[[ $out == *"started devices=0 streams=1"* ]] || fail "view-only session: $out"

# refuse and ignore: no session
"$session" answer "$dir" refuse
status=0; out=$(client --no-input) || status=$?
[ $status = 2 ] || fail "refused session: status $status, $out"
"$session" answer "$dir" ignore
status=0; out=$(client --no-input --timeout 3) || status=$?
[ $status = 3 ] || fail "unanswered session: status $status, $out"
grep -q '"Remote desktop": ignore' "$dir/log/answerer.log" || fail "the answerer did not leave the dialog open"

# a screen cast asks once; its restore token lets the next one in without a dialog
"$session" answer "$dir" accept
out=$(client --screencast --token-file "$dir/token") || fail "screen cast: $out"
[[ $out == *"restored=no"* ]] && [ -s "$dir/token" ] || fail "screen cast without a token: $out"
before=$(dialogs)
out=$(client --screencast --token-file "$dir/token") || fail "restored screen cast: $out"
[[ $out == *"started devices=0 streams=1 restored=yes"* ]] || fail "restored screen cast: $out"
[ "$(dialogs)" = "$before" ] || fail "the restored screen cast showed a dialog"

kill "$wev_pid" 2>/dev/null; wait "$wev_pid" 2>/dev/null || true
wev_pid=
mapfile -t running < <(session_pids)
[ ${#running[@]} -ge 5 ] || fail "only ${#running[@]} programs found in the session"
"$session" stop "$dir"
sleep 0.5
left=$(for p in "${running[@]}"; do kill -0 "$p" 2>/dev/null && ps -o pid=,args= -p "$p"; done || true)
[ -z "$left" ] || fail "still running after stop: $left"
echo "ok: $(dialogs) dialogs answered"
