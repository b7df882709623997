#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time from its seed corpus.
set -euo pipefail
dir=$1
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
# Targets sit in the fuzz folder or one of its subfolders (fuzz/value/...).
for f in $(find "$dir/fuzz" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort); do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "== $name ($seconds s)"
  if ! "$f" -max_total_time="$seconds" -print_final_stats=0 -detect_leaks=1 "$work" 2>"$work.log"; then
    tail -n 40 "$work.log"
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work.log" | tail -n 1 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
