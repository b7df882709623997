// A recording's chat and input records (outside input: the file comes from anywhere): who
// and what, read from any bytes. What reads writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RecordingFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  using namespace zorvex::recording;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RtcString user, text;
  try {
    DecodeChat(bytes, user, text);
  } catch (const Exception&) {
    // Only a record too short for the name it claims is refused.
    if (size >= 2 && size - 2 >= (data[0] | size_t{data[1]} << 8)) std::abort();
    return 0;
  }
  if (EncodeChat(user, text) != bytes) std::abort();
  return 0;
}
