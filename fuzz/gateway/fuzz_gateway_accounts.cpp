// Arbitrary accounts files (the gateway reads one at start and after each change): never
// a crash, a file either read or refused with a message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtcAccounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  // The input lives in memory, read through its /proc path: a file on disk truncated and
  // written anew for every input cost milliseconds of flushing each (hundreds of inputs a
  // second instead of thousands).
  static const int fd = ::memfd_create("fuzz_gateway_accounts", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // The hash for unknown names costs microseconds here (fuzz builds only).
  static const bool cheap = (TGatewayAccounts::UseCheapHashes(), true);
  static TGatewayAccounts accounts;
  (void)cheap;
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    return 0;
  try {
    accounts.Load(path);
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  return 0;
}
