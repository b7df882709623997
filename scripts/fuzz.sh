#!/usr/bin/env bash
# Runs every fuzz target of a build folder for a bounded time from its seed
# corpus (fuzz/corpus/<target name without "fuzz_">). Fails when a target finds
# a crash, a leak, undefined behaviour or a timeout; prints the end of its output
# then, and keeps what it found: the inputs and the target's output go into
# <build folder>/findings/<target>/ (the folder is printed), where they outlive
# the run's temporary work folder.
# Every target of the sources (fuzz/*/fuzz_*.cpp) runs, each for the whole time given; one
# that was not built fails the run, and programs of targets whose source is gone are not run.
#   usage: fuzz.sh BUILD_FOLDER [SECONDS]
#   SECONDS       per target: the second argument, else FUZZ_SECONDS, else 60
#   FUZZ_TIMEOUT  seconds one input may take before it counts as a timeout (25)
#   FUZZ_SOURCES  the folder of the targets' sources (fuzz/ of the project)
set -euo pipefail
dir=$(cd "$1" && pwd)
seconds=${2:-${FUZZ_SECONDS:-60}}
timeout=${FUZZ_TIMEOUT:-25}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
targets=()
missing=()
while read -r source; do
  name=$(basename "$source" .cpp)
  built=$(find "$dir/fuzz" -type f -executable -name "$name" 2>/dev/null | head -n 1)
  if [ -n "$built" ]; then targets+=("$built"); else missing+=("$name"); fi
done < <(find "${FUZZ_SOURCES:-$root/fuzz}" -name 'fuzz_*.cpp' | sort)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Fuzz targets not built in $dir/fuzz (add them to their folder's CMakeLists.txt): ${missing[*]}" >&2
  exit 1
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz targets in ${FUZZ_SOURCES:-$root/fuzz}." >&2
  exit 1
fi
echo "${#targets[@]} fuzz targets, $seconds s each"
work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT
for f in "${targets[@]}"; do
  name=$(basename "$f")
  work=$(mktemp -d)
  mkdir "$work/corpus" "$work/found"
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/
  echo "== $name ($seconds s)"
  # What the target finds goes into the work folder, not the source tree; kept below.
  if ! (cd "$work" && "$f" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1 \
        -detect_leaks=1 -artifact_prefix="$work/found/" "$work/corpus" >"$work/output.log" 2>&1); then
    tail -n 40 "$work/output.log"
    keep="$dir/findings/$name"
    mkdir -p "$keep"
    # Earlier findings stay; the names of inputs are their hashes, a log its time.
    cp -r "$work/found/." "$keep/"
    cp "$work/output.log" "$keep/output-$(date -u +%Y%m%dT%H%M%SZ).log"
    echo "($name failed; its output is above; what it found and its output are kept in $keep)"
    ls -1 "$work/found" | sed "s|^|  $keep/|"
    status=1
  else
    grep -E '^#[0-9]+.*DONE|^stat::number_of_executed_units' "$work/output.log" | tail -n 2 || true
  fi
  rm -rf "$work"
  work=""
done
exit $status
