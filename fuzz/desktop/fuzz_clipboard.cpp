// The clipboard data set a host sends (outside input): put on the clipboard, read back,
// put again: the second reading equals the first; its size (what the limit counts) is
// measured without a fault and never exceeds the bytes it holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DesktopMessages.h"
#include "rtcpDesktopControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvex::TRtcPDesktopControl module;
  try {
    module.PutClipboardCode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  const zorvex::RtcString first = module.GetClipboardCode();
  // UTF-8 takes at most 3 bytes per UTF-16 unit (2 bytes) or per code page 1250 byte.
  size_t bytes = 0;
  const auto blocks = zorvex::desktop_protocol::ClipboardBlocksFromCode(first);
  for (const auto& b : blocks) bytes += b.Data.size();
  if (zorvex::desktop_protocol::ClipboardSize(blocks) > 3 * bytes) __builtin_trap();
  module.PutClipboardCode(first);
  if (module.GetClipboardCode() != first) __builtin_trap();
  return 0;
}
