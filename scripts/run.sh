#!/usr/bin/env bash
# Starts what the project has built so far from a build folder: the local gateway with a
# freshly generated secure key, and a matching zorvex.conf for the programs that read it.
set -euo pipefail
dir=$1
echo "Built into $dir. Programs so far:"
ls "$dir"/tools/zorvex-tool "$dir"/gateway/zorvex-gateway 2>/dev/null || true
gw="$dir/gateway/zorvex-gateway"
[ -x "$gw" ] || { echo "No gateway built."; exit 0; }
key=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
umask 077  # the key stays readable by this user only
printf 'secure_key = %s\nbind = 127.0.0.1\nport = 8182\n' "$key" >"$dir/gateway/gateway.conf"
printf 'gateway = 127.0.0.1\nsecure_key = %s\n' "$key" >"$dir/tools/zorvex.conf"
echo "Settings: $dir/gateway/gateway.conf and $dir/tools/zorvex.conf (same secure key)."
echo "The host and the client are started here once they exist. Gateway until Ctrl+C:"
exec "$gw" --config "$dir/gateway/gateway.conf"
