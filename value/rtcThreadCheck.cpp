/*
 * Prints the broken contract with its place to standard error, flushes so it survives, then
 * aborts.
 */
#include "rtcThreadCheck.h"

#include <cstdio>
#include <cstdlib>

namespace zorvex {

void ThreadContractBroken(const char* contract, const char* file, int line) noexcept {
  std::fprintf(stderr, "%s:%d: thread contract broken: %s\n", file, line, contract);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zorvex
