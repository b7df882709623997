// Any text as zorvex-gateway's settings file: read whole, or refused with its reason (an
// Exception «SOURCE:LINE: reason»), never a crash or another kind of error; what is read
// is sized from an open-file limit without a fault and keeps every limit positive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcGatewayConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  TGatewayConfig c;
  try {
    ReadGatewayConfig(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.conf", c);
  } catch (const Exception&) {
    return 0;
  }
  for (int64_t files : {int64_t{0}, int64_t{100}, int64_t{20000}, int64_t{1} << 40}) {
    SizeForOpenFiles(c, files);
    if (c.Http.MaxConnections < 1 || c.Portal.MaxUsers < 1 || c.Server.MaxSessions < 1 || c.Portal.MaxQueuedItems < 1 ||
        c.Portal.MaxQueuedBytes < 1 || c.Portal.MaxPutRows < 1 || c.Portal.MaxPutItems < 1 ||
        c.Portal.MaxPutRelayBytes < 1 || c.Portal.MaxItemBytes < 1 || c.Server.MaxBodySize < 1)
      std::abort();
  }
  return 0;
}
