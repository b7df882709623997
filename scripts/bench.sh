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

# The whole path, host display to viewer window, on private Xvfb displays.
if [ -x "$dir/bench/e2e/e2e-animate" ]; then
  echo "== e2e"
  if command -v Xvfb >/dev/null; then
    python3 "$(dirname "$0")/../bench/e2e/e2e.py" "$dir" || echo "(e2e exited $?)"
  else
    echo "(e2e skipped: Xvfb is not installed)"
  fi
fi

# Side by side with TigerVNC on the same animation (its packages: scripts/bench-packages.txt,
# installed by make bench only).
if [ -x "$dir/bench/e2e/e2e-animate" ]; then
  echo "== vnc"
  if command -v Xvnc >/dev/null && command -v xtigervncviewer >/dev/null && command -v Xvfb >/dev/null; then
    python3 "$(dirname "$0")/../bench/vnc/vnc.py" "$dir" || echo "(vnc exited $?)"
  else
    echo "(vnc skipped: Xvnc, xtigervncviewer or Xvfb is not installed; see scripts/bench-packages.txt)"
  fi
fi
