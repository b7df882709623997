#!/usr/bin/env bash
# Every program's manual page as a build makes it (BUILD/man/man1): it renders with
# `man -l` without a warning from groff, names its program, and has its version filled in.
#   tests/packaging/man_pages_test.sh BUILD_DIR PROGRAM...
set -uo pipefail
dir=${1:?build folder}
shift
failed=0
for program in "$@"; do
  page=$dir/man/man1/$program.1
  if [[ ! -f "$page" ]]; then
    echo "FAILED: $program: no page $page" >&2
    failed=$((failed + 1))
    continue
  fi
  out=$(MANWIDTH=80 man --warnings -l "$page" 2>"$dir/man/$program.warnings")
  if [[ -s "$dir/man/$program.warnings" ]]; then
    echo "FAILED: $program: groff warns:" >&2
    cat "$dir/man/$program.warnings" >&2
    failed=$((failed + 1))
  fi
  if ! grep -q "^NAME" <<<"$out" || ! grep -q "$program" <<<"$out"; then
    echo "FAILED: $program: the page does not render its NAME section" >&2
    failed=$((failed + 1))
  fi
  if grep -q "@VERSION@" "$page"; then
    echo "FAILED: $program: the version is not filled in" >&2
    failed=$((failed + 1))
  fi
  # No line wider than the width asked for (a table or a literal that overflows).
  wide=$(awk 'length > 80' <<<"$out" | head -n 3)
  if [[ -n "$wide" ]]; then
    echo "FAILED: $program: lines wider than 80 columns:" >&2
    echo "$wide" >&2
    failed=$((failed + 1))
  fi
  echo "$program: $(wc -l <<<"$out") lines"
done
[[ $failed == 0 ]]
