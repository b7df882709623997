#!/usr/bin/env bash
# make run's own steps (scripts/run.sh sourced, nothing of the GUI started): its settings
# are written once and keep what the user changed, what it needs and is missing is added,
# its local host may be controlled; programs left from an earlier run are stopped, and a
# port held by something else is named.
#   tests/support/run_script_test.sh SOURCE_DIR GATEWAY_PROGRAM
set -uo pipefail
src=${1:?source folder}
gateway_bin=${2:?zorvex-gateway program}
work=$(mktemp -d /tmp/zorvex-run-test.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
RUN_SH_LIB=1 source "$src/scripts/run.sh"

failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
value_is() { [[ "$(conf_get "$1" "$2")" == "$3" ]]; }
lines_of() { grep -cE "^[[:space:]]*$2[[:space:]]*=" "$1"; }

run=$work/run
gw=$run/gateway.conf
cl=$run/xdg/zorvex/zorvex.conf

# --- first run: both files written, one key, the host controllable
run_settings "$run" 8182 2>"$work/say"
check "first run: the gateway listens where the client looks" value_is "$cl" gateway "127.0.0.1:8182"
check "first run: the gateway's port" value_is "$gw" port 8182
check "first run: bind to loopback" value_is "$gw" bind 127.0.0.1
check "first run: a 32-digit key" grep -qxE "secure_key = [0-9A-F]{32}" "$gw"
check "first run: the same key on both sides" value_is "$cl" secure_key "$(conf_get "$gw" secure_key)"
check "first run: the local host may be controlled" value_is "$cl" allow_control yes
check "first run: the files are the user's alone" test "$(stat -c %a "$gw") $(stat -c %a "$cl")" = "600 600"
check "first run: nothing to say" test ! -s "$work/say"
key=$(conf_get "$gw" secure_key)

# --- second run: nothing rewritten
cp "$gw" "$work/gw.before" && cp "$cl" "$work/cl.before"
run_settings "$run" 8182 2>"$work/say"
check "second run: the gateway's file unchanged" cmp -s "$gw" "$work/gw.before"
check "second run: the client's file unchanged" cmp -s "$cl" "$work/cl.before"

# --- the user's edits: changed keys stay, added lines stay, removed needed lines come back
sed -i 's/^allow_control = yes$/allow_control = anna/' "$cl"
echo "max_screen = 1920x1080" >>"$cl"
echo "# my note" >>"$cl"
sed -i '/^bind/d' "$gw"
echo "max_users = 7" >>"$gw"
run_settings "$run" 9999 2>"$work/say"
check "edited: allow_control keeps the user's value" value_is "$cl" allow_control anna
check "edited: one allow_control line" test "$(lines_of "$cl" allow_control)" = 1
check "edited: an added setting stays" value_is "$cl" max_screen 1920x1080
check "edited: a comment stays" grep -qx "# my note" "$cl"
check "edited: a removed bind comes back" value_is "$gw" bind 127.0.0.1
check "edited: the gateway's added line stays" value_is "$gw" max_users 7
check "edited: the gateway keeps its port (not the new default)" value_is "$gw" port 8182
check "edited: the port in force is the file's" test "$run_port" = 8182
check "edited: the key stays" value_is "$cl" secure_key "$key"

# --- a file missing a needed name gets only that name
sed -i '/^secure_key/d' "$cl"
run_settings "$run" 8182 2>"$work/say"
check "a key removed from the client's file comes back from the gateway's" value_is "$cl" secure_key "$key"

# --- keys that differ are said, not overwritten
sed -i "s/^secure_key = .*/secure_key = 00112233445566778899AABBCCDDEEFF/" "$cl"
run_settings "$run" 8182 2>"$work/say"
check "different keys: the client's stays" value_is "$cl" secure_key 00112233445566778899AABBCCDDEEFF
check "different keys: the gateway's stays" value_is "$gw" secure_key "$key"
check "different keys: said" grep -q "secure keys .* differ" "$work/say"

# --- files of an earlier version (rewritten on every run) keep their values, lose the claim
run2=$work/run2
mkdir -p "$run2/xdg/zorvex"
printf '%s\nsecure_key = ABCD\nbind = 127.0.0.1\nport = 8200\n' "$old_marker" >"$run2/gateway.conf"
printf '%s\ngateway = 127.0.0.1:8200\nsecure_key = ABCD\n' "$old_marker" >"$run2/xdg/zorvex/zorvex.conf"
run_settings "$run2" 8182 2>"$work/say"
check "old files: allow_control added" value_is "$run2/xdg/zorvex/zorvex.conf" allow_control yes
check "old files: the key stays" value_is "$run2/xdg/zorvex/zorvex.conf" secure_key ABCD
check "old files: the port stays" test "$run_port" = 8200
check "old files: no longer claim to be replaced" bash -c "! grep -qF 'replaced on every run' '$run2/gateway.conf' '$run2/xdg/zorvex/zorvex.conf'"

# --- leftovers: a gateway restarted by hand with the run folder's settings, and a program
# the pid file names, are stopped; the port's holder is named first.
run3=$work/run3
mkdir -p "$work/build/gateway" "$work/build/host"
ln -s "$(readlink -f "$gateway_bin")" "$work/build/gateway/zorvex-gateway"
gateway_program=$work/build/gateway/zorvex-gateway
host_program=$work/build/host/zorvex-host
run_settings "$run3" 0 2>/dev/null
mkfifo "$work/gw.out"
"$gateway_program" --config "$run3/gateway.conf" >"$work/gw.out" 2>"$work/gw.log" &
gw_pid=$!
pids+=("$gw_pid")
exec 6<"$work/gw.out"
if read -r -t 60 listening <&6; then
  port=${listening##*:}
  holder=$(port_holder "$port")
  check "the port's holder is named" test "${holder%% *}" = "$gw_pid"
  check "the port's holder's command is named" grep -q "zorvex-gateway --config" <<<"$holder"
else
  check "the gateway started" false
fi
check "a port nobody holds names nobody (and stops nothing under set -e)" \
  bash -c "set -euo pipefail; RUN_SH_LIB=1 source '$src/scripts/run.sh'; h=\$(port_holder 1); test -z \"\$h\""
sleep 1000 &
sleeper=$!
pids+=("$sleeper")
run=$run3
note_started "$sleeper" sleep
stop_leftovers 2>"$work/say"
check "a gateway started by hand with make run's settings is stopped" bash -c "! kill -0 $gw_pid 2>/dev/null"
check "a program the pid file names is stopped" bash -c "! kill -0 $sleeper 2>/dev/null"
check "the stops are said" test "$(grep -c stopping "$work/say")" = 2
check "the pid file is gone" test ! -e "$run3/pids"
# A pid file naming a process that is now another program stops nothing.
sleep 1000 &
other=$!
pids+=("$other")
echo "$other /usr/bin/not-this-program" >"$run3/pids"
stop_leftovers 2>/dev/null
check "a pid now used by another program is left alone" kill -0 "$other"

echo "$failed failed"
[[ $failed == 0 ]]
