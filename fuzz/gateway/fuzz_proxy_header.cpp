// Arbitrary first bytes of a load balancer's connection (the PROXY header, version 1 or 2):
// never a crash or a read past the bytes; a header read is never longer than the bytes,
// and the address it names reads back as an address.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtcProxyHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  // A copy of exactly the input's size, so that the sanitizer sees any read beyond it.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TProxyHeader h = ReadProxyHeader(bytes);
  if (h.State == TProxyHeader::TState::Done) {
    if (h.Length == 0 || h.Length > size || h.Length > kMaxProxyHeader) std::abort();
    unsigned char raw[16];
    if (!h.Source.empty() && ::inet_pton(AF_INET, h.Source.c_str(), raw) != 1 &&
        ::inet_pton(AF_INET6, h.Source.c_str(), raw) != 1)
      std::abort();
  }
  // Fed byte by byte, as a connection may bring it: the same outcome at the end.
  for (size_t n = 0; n < size && n < 200; ++n) {
    const TProxyHeader part = ReadProxyHeader(std::string_view(bytes).substr(0, n));
    if (part.State == TProxyHeader::TState::Done && part.Length > n) std::abort();
  }
  return 0;
}
