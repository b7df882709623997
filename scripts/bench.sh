#!/usr/bin/env bash
# Runs every benchmark program of a build folder; a benchmark never fails the build.
set -u
dir=$1
# Programs sit in the bench folder or one of its subfolders (bench/value/...).
for b in $(find "$dir/bench" -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort); do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2 || echo "(benchmark $(basename "$b") exited $?)"
done
