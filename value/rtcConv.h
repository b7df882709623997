// Text conversions: code page 1250 <-> UTF-16 <-> UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// 8-bit text in code page 1250 to UTF-16 ("widened"). Bytes the code page
// leaves undefined map to the code point of the same number.
RtcWideString AnsiToWide(std::string_view text);
// UTF-16 to code page 1250 ("narrowed"); characters the code page lacks become '?'.
RtcString WideToAnsi(std::u16string_view text);

// Each UTF-16 unit on its own: one byte below 0x80, two below 0x800, else three
// (so a surrogate pair becomes two three-byte sequences).
RtcString WideToUtf8(std::u16string_view text);
// One-, two- and three-byte sequences (four-byte ones become a surrogate pair).
// A lead byte without enough continuation bytes makes the whole result empty.
RtcWideString Utf8ToWide(std::string_view text);
// WideToUtf8 of the widened text; the narrowed Utf8ToWide.
RtcString TextToUtf8(std::string_view text);
RtcString Utf8ToText(std::string_view text);

}  // namespace zorvex
