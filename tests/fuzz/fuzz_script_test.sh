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
# A program whose source is gone is not run.
cp "$tmp/build/fuzz/fuzz_a_crash" "$tmp/build/fuzz/fuzz_c_gone"
# The targets' sources: a target without its program fails the run before anything runs.
mkdir -p "$tmp/src/x" "$tmp/src/y"
touch "$tmp/src/x/fuzz_a_crash.cpp" "$tmp/src/y/fuzz_b_clean.cpp" "$tmp/src/y/fuzz_d_missing.cpp"

fail() { echo "FAIL: $*"; echo "--- output:"; cat "$tmp/out"; exit 1; }
mkdir "$tmp/work"
export FUZZ_SOURCES="$tmp/src"
if bash "$root/scripts/fuzz.sh" "$tmp/build" 3 >"$tmp/out" 2>&1; then fail "a target that was not built went unnoticed"; fi
grep -q "not built.*fuzz_d_missing" "$tmp/out" || fail "the target not built is not named"
grep -q "== fuzz_" "$tmp/out" && fail "targets ran although one was not built"
rm "$tmp/src/y/fuzz_d_missing.cpp"
if TMPDIR="$tmp/work" FUZZ_SECONDS=9 bash "$root/scripts/fuzz.sh" "$tmp/build" 3 >"$tmp/out" 2>&1; then fail "the run succeeded"; fi
grep -q "== fuzz_c_gone" "$tmp/out" && fail "a program without a source ran"
grep -q "== fuzz_b_clean (3 s)" "$tmp/out" || fail "the time given is not each target's"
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
