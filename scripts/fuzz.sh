#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time from its seed
# corpus (fuzz/corpus/<target name without "fuzz_">). Fails when a target finds
# a crash, a leak or undefined behaviour; prints the end of its output then.
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
mapfile -t targets < <(find "$dir/fuzz" -type f -executable -name 'fuzz_*' 2>/dev/null | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets in $dir/fuzz." >&2
  exit 1
fi
for f in "${targets[@]}"; do
  name=$(basename "$f")
  work=$(mktemp -d)
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "== $name ($seconds s)"
  # Crash reproducers go into the work folder, not the source tree.
  if ! (cd "$work" && "$f" -max_total_time="$seconds" -print_final_stats=1 -detect_leaks=1 \
        -artifact_prefix="$work/" "$work" >"$work.log" 2>&1); then
    tail -n 40 "$work.log"
    echo "($name failed; its output is above)"
    status=1
  else
    grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units' "$work.log" | tail -n 2 || true
  fi
  rm -rf "$work" "$work.log"
done
exit $status
