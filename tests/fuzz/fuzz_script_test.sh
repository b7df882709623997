#!/usr/bin/env bash
# scripts/fuzz.sh on a build folder of two stand-in targets: one that crashes on any
# input of three bytes or more, then one that finds nothing. The run must fail, name the
# findings folder, and leave the crashing input there (it still crashes the target) with
# the target's output, while the clean target's run leaves nothing behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/build/fuzz"
cat >"$tmp/crash.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
#include <cstdlib>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t size) {
  if (size >= 3) std::abort();
  return 0;
}
CPP
cat >"$tmp/clean.cpp" <<'CPP'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
CPP
clang++ -fsanitize=fuzzer -o "$tmp/build/fuzz/fuzz_a_crash" "$tmp/crash.cpp"
clang++ -fsanitize=fuzzer -o "$tmp/build/fuzz/fuzz_b_clean" "$tmp/clean.cpp"

fail() { echo "FAIL: $*"; echo "--- output:"; cat "$tmp/out"; exit 1; }
mkdir "$tmp/work"
if TMPDIR="$tmp/work" bash "$root/scripts/fuzz.sh" "$tmp/build" 3 >"$tmp/out" 2>&1; then fail "the run succeeded"; fi
keep="$tmp/build/findings/fuzz_a_crash"
grep -qF "kept in $keep" "$tmp/out" || fail "the findings folder is not named"
mapfile -t crashes < <(find "$keep" -name 'crash-*')
[ ${#crashes[@]} -ge 1 ] || fail "no crash input in $keep"
for c in "${crashes[@]}"; do
  grep -qF "$c" "$tmp/out" || fail "$c is not named"
  if "$tmp/build/fuzz/fuzz_a_crash" "$c" >/dev/null 2>&1; then fail "$c does not crash the target"; fi
done
ls "$keep"/output-*.log >/dev/null 2>&1 || fail "no output kept"
grep -q "deadly signal" "$keep"/output-*.log || fail "the kept output is not the target's"
[ ! -e "$tmp/build/findings/fuzz_b_clean" ] || fail "the clean target left findings"
grep -q "== fuzz_b_clean" "$tmp/out" || fail "the run stopped at the crash"
[ -z "$(ls -A "$tmp/work")" ] || fail "work folders were left behind"
echo "fuzz.sh keeps ${#crashes[@]} crash input(s) in $keep"
