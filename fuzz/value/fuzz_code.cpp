// Arbitrary bytes to ValueFromCode. When they read, the written text must read
// again and write the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TRtcValue> value;
  try {
    value = ValueFromCode(text);
  } catch (const Exception&) {
    return 0;  // refused with a message: fine
  }
  RtcString first;
  try {
    first = value->ToCode();
  } catch (const EConvertError&) {
    return 0;  // a value that has no text form (a date outside the years 1..9999)
  }
  const RtcString second = ValueFromCode(first)->ToCode();
  if (first != second) std::abort();
  return 0;
}
