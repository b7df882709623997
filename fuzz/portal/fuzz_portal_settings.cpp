// The settings file reader (a file the user edits).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtcPortalSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const zorvex::TRtcPortalSettings s =
        zorvex::TRtcPortalSettings::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    zorvex::RtcString host, port;
    zorvex::SplitGatewayAddress(s.Gateway, host, port);
  } catch (const zorvex::Exception&) {
  }
  return 0;
}
