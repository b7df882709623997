// Feeds arbitrary bytes to the Base64 and UTF-8 readers, and checks the round
// trips that must hold for every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtcConv.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();  // libFuzzer reports the input that got here
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Base64: any text decodes; any bytes survive encoding and decoding, and the
  // encoded length follows 4 * ceil(n / 3) + 2 * floor((n - 1) / 57).
  const RtcString decoded = Base64Decode(bytes);
  Require(decoded.size() <= bytes.size() / 4 * 3 + 2);
  for (const std::string_view x : {bytes, std::string_view(decoded)}) {
    const RtcString encoded = Base64Encode(x);
    const size_t n = x.size();
    Require(encoded.size() == (n == 0 ? 0 : 4 * ((n + 2) / 3) + 2 * ((n - 1) / 57)));
    Require(Base64Decode(encoded) == x);
  }

  // UTF-8: any bytes decode (possibly to nothing); what decodes re-encodes to
  // text that decodes to the same units.
  const RtcWideString wide = Utf8ToWide(bytes);
  Require(wide.size() <= bytes.size());
  Require(Utf8ToWide(WideToUtf8(wide)) == wide);

  // Every sequence of UTF-16 units, lone surrogates included, survives UTF-8.
  RtcWideString units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  Require(Utf8ToWide(WideToUtf8(units)) == units);

  // Code page 1250 text: every byte survives the trip through UTF-8.
  (void)Utf8ToText(bytes);
  Require(Utf8ToText(TextToUtf8(bytes)) == bytes);
  return 0;
}
