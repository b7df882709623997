#include "rtcConv.h"

#include <array>
#include <cstdint>

namespace zorvex {
namespace {

// Code page 1250, bytes 0x80..0xFF. Undefined bytes (0x81, 0x83, 0x88, 0x90,
// 0x98) keep their own number, as the platform's converter does.
constexpr std::array<char16_t, 128> kHigh1250 = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, 0x0088, 0x2030, 0x0160,
    0x2039, 0x015A, 0x0164, 0x017D, 0x0179, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0,
    0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6,
    0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1,
    0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A,
    0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2,
    0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
    0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159,
    0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The reverse table, built once: UTF-16 unit -> byte, 0 where there is none.
struct Reverse1250 {
  std::array<unsigned char, 0x10000> byte{};
  constexpr Reverse1250() {
    for (int i = 0; i < 0x80; ++i) byte[i] = static_cast<unsigned char>(i);
    for (int i = 0; i < 0x80; ++i) byte[kHigh1250[i]] = static_cast<unsigned char>(0x80 + i);
  }
};
const Reverse1250& Reverse() {
  static const Reverse1250 table;
  return table;
}

}  // namespace

RtcWideString AnsiToWide(std::string_view text) {
  RtcWideString r(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    r[i] = b < 0x80 ? char16_t(b) : kHigh1250[b - 0x80];
  }
  return r;
}

RtcString WideToAnsi(std::u16string_view text) {
  const Reverse1250& rev = Reverse();
  RtcString r(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const unsigned char b = rev.byte[c];
    r[i] = (b != 0 || c == 0) ? static_cast<char>(b) : '?';
  }
  return r;
}

RtcString WideToUtf8(std::u16string_view text) {
  RtcString r;
  r.reserve(text.size() * 3 / 2 + 1);
  for (const char16_t c : text) {
    if (c < 0x80) {
      r.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      r.push_back(static_cast<char>(0xC0 | (c >> 6)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      r.push_back(static_cast<char>(0xE0 | (c >> 12)));
      r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

RtcWideString Utf8ToWide(std::string_view text) {
  RtcWideString r;
  r.reserve(text.size());
  const size_t n = text.size();
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto continuation = [&](size_t i) { return i < n && (byte(i) & 0xC0) == 0x80; };
  for (size_t i = 0; i < n;) {
    const unsigned char c = byte(i);
    if (c < 0x80 || c < 0xC0) {
      // ASCII; a stray continuation byte is kept as the unit of its number.
      r.push_back(c);
      i += 1;
    } else if (c < 0xE0) {
      if (!continuation(i + 1)) return {};
      r.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (byte(i + 1) & 0x3F)));
      i += 2;
    } else if (c < 0xF0) {
      if (!continuation(i + 1) || !continuation(i + 2)) return {};
      r.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) |
                                        (byte(i + 2) & 0x3F)));
      i += 3;
    } else {
      if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return {};
      const uint32_t cp = ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                          ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        r.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        r.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        r.push_back(u'\uFFFD');
      }
      i += 4;
    }
  }
  return r;
}

RtcString TextToUtf8(std::string_view text) { return WideToUtf8(AnsiToWide(text)); }

RtcString Utf8ToText(std::string_view text) { return WideToAnsi(Utf8ToWide(text)); }

}  // namespace zorvex
