#!/usr/bin/env bash
# Runs every benchmark program of a build folder; a benchmark never fails the build.
set -u
dir=$1
found=0
while IFS= read -r b; do
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || echo "(benchmark $(basename "$b") exited $?)"
done < <(find "$dir/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort)
[ $found -eq 1 ] || echo "No benchmark programs in $dir/bench."
