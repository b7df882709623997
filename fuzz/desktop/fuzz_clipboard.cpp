// The clipboard data set a host sends (outside input): put on the clipboard, read back,
// put again: the second reading equals the first.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtcpDesktopControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvex::TRtcPDesktopControl module;
  try {
    module.PutClipboardCode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  const zorvex::RtcString first = module.GetClipboardCode();
  module.PutClipboardCode(first);
  if (module.GetClipboardCode() != first) __builtin_trap();
  return 0;
}
