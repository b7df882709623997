// Arbitrary accounts files (the gateway reads one at start and after each change): never
// a crash, a file either read or refused with a message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "rtcAccounts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  static const std::string path = "/tmp/fuzz_gateway_accounts." + std::to_string(::getpid());
  // The hash for unknown names costs microseconds here (fuzz builds only).
  static const bool cheap = (TGatewayAccounts::UseCheapHashes(), true);
  static TGatewayAccounts accounts;
  (void)cheap;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  try {
    accounts.Load(path);
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  return 0;
}
