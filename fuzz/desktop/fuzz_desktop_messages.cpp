// The desktop messages' decoder on any call (outside input from a viewer or a host):
// whatever it accepts must encode and decode back to the same message, and what it refuses
// must say why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DesktopMessages.h"

using namespace zorvex;
using namespace zorvex::desktop_protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<TRtcValue> value;
  try {
    value = ValueFromCode(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  if (!value || value->GetType() != vt_FunctionCall) return 0;
  const TDesktopDecoded d = DecodeDesktopMessage(*value->GetFunctionInfo());
  if (!d.Message) return 0;
  if (!d.Error.empty()) std::abort();
  const std::unique_ptr<TRtcFunctionInfo> call = Encode(*d.Message);
  const TDesktopDecoded again = DecodeDesktopMessage(*ValueFromCode(call->ToCode())->GetFunctionInfo());
  if (!again.Message || !(*again.Message == *d.Message)) std::abort();
  return 0;
}
