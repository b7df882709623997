// The chat messages' decoder on any call, and the typing notices on any text (outside
// input from members and hosts): what is accepted encodes and decodes back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ChatMessages.h"

using namespace zorvex;
using namespace zorvex::chat_protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<TTypingNotice> n = TypingNoticeOf(RtcString(text)); n) {
    if (TextOf(*n) != text || !(TypingNoticeOf(TextOf(*n)) == n)) std::abort();
  } else if (!text.empty()) {
    std::abort();
  }
  std::unique_ptr<TRtcValue> value;
  try {
    value = ValueFromCode(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (!value || value->GetType() != vt_FunctionCall) return 0;
  const TChatDecoded d = DecodeChatMessage(*value->GetFunctionInfo());
  if (!d.Message) return 0;
  const std::unique_ptr<TRtcFunctionInfo> call = Encode(*d.Message);
  const TChatDecoded again = DecodeChatMessage(*ValueFromCode(call->ToCode())->GetFunctionInfo());
  if (!again.Message || !(*again.Message == *d.Message)) std::abort();
  return 0;
}
