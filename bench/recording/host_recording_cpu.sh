#!/bin/bash
# The host's processor time with and without record = FOLDER, on a private 1920 x 1080
# Xvfb display where /work/shared/perf's animation changes D% of the screen at 60 frames a
# second, through a gateway on a free port to zorvex-tool view. Runs alternate (off, on,
# off, on ...) so that drift hits both alike; prints the host's processor time per second
# and per update the viewer got, per run, and the ratio of the medians (on / off).
#   bench/recording/host_recording_cpu.sh BUILD [REPS=3] [SECONDS=20] [DAMAGE=10]
# Needs the animation (ANIM, default $TMPDIR/zorvex-perf-anim: /work/shared/perf/build.sh).
# Timing: run it under flock /tmp/zorvex-perf.lock.
set -u
B=$(cd "${1:?build folder}" && pwd); REPS=${2:-3}; SECONDS_RUN=${3:-20}; DAMAGE=${4:-10}
ANIM=${ANIM:-${TMPDIR:-/tmp}/zorvex-perf-anim}
W=$(mktemp -d)
pids=()
stop() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; pids=(); }
trap 'stop; rm -rf "$W"' EXIT
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
tick=$(getconf CLK_TCK)
declare -A results
for rep in $(seq "$REPS"); do
  for mode in off on; do
    R=$W/$rep-$mode; mkdir -p "$R/zorvex"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$R/display" >/dev/null 2>&1 &
    pids+=($!)
    for i in $(seq 100); do [ -s "$R/display" ] && break; sleep 0.1; done
    D=:$(cat "$R/display")
    key=$(head -c16 /dev/urandom | od -An -tx1 | tr -d ' \n' | tr a-f A-F)
    printf 'secure_key = %s\nbind = 127.0.0.1\n' "$key" > "$R/gateway.conf"
    "$B/gateway/zorvex-gateway" --config "$R/gateway.conf" --port 0 > "$R/gateway.out" 2>/dev/null &
    pids+=($!)
    for i in $(seq 100); do grep -q '^listening on' "$R/gateway.out" 2>/dev/null && break; sleep 0.1; done
    port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$R/gateway.out" | head -1)
    printf 'gateway = 127.0.0.1:%s\nsecure_key = %s\n' "$port" "$key" > "$R/zorvex/zorvex.conf"
    [ "$mode" = on ] && printf 'record = %s/rec\n' "$R" >> "$R/zorvex/zorvex.conf"
    "$ANIM" --display "$D" --fps 60 --damage "$DAMAGE" --seconds $((SECONDS_RUN + 15)) >/dev/null 2>&1 &
    pids+=($!)
    XDG_CONFIG_HOME=$R "$B/host/zorvex-host" --display "$D" < /dev/null > /dev/null 2> "$R/host.log" &
    host=$!; pids+=($host)
    sleep 1
    sleep $((SECONDS_RUN + 10)) | XDG_CONFIG_HOME=$R "$B/tools/zorvex-tool" view --user BENCH > "$R/view.out" 2>&1 &
    pids+=($!)
    sleep 5
    c0=$(cpu "$host"); u0=$(grep -c '^update' "$R/view.out")
    sleep "$SECONDS_RUN"
    c1=$(cpu "$host"); u1=$(grep -c '^update' "$R/view.out")
    stop
    updates=$((u1 - u0))
    ms=$(awk -v c=$((c1 - c0)) -v t="$tick" -v s="$SECONDS_RUN" 'BEGIN{printf "%.1f", c*1000/t/s}')
    per=$(awk -v c=$((c1 - c0)) -v t="$tick" -v u="$updates" 'BEGIN{printf "%.3f", (u>0)? c*1000/t/u : 0}')
    size=$(du -sb "$R/rec" 2>/dev/null | cut -f1)
    echo "rep $rep record $mode: host ${ms} ms/s, ${per} ms per update, $updates updates${size:+, recordings $size bytes}"
    results[$mode]+="$per "
  done
done
med() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
off=$(echo "${results[off]}" | med); on=$(echo "${results[on]}" | med)
awk -v a="$on" -v b="$off" 'BEGIN{printf "median per update: off %.3f ms, on %.3f ms, on/off %.3f\n", b, a, a/b}'
