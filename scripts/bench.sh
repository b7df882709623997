#!/usr/bin/env bash
# Runs every benchmark program of a build folder; a benchmark never fails the build.
set -u
dir=$1
for b in $(find "$dir/bench" -name "bench_*" -type f -perm -u+x | sort); do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || echo "(benchmark $(basename "$b") exited $?)"
done
