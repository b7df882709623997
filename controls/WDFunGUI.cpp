#include "WDFunGUI.h"

#include <algorithm>
#include <array>

#include "rtcConv.h"

namespace zorvex {

namespace {

// Lower-case / capital pairs of the Polish letters, code page 1250 and UTF-16.
struct PolishPair {
  unsigned char lower8, upper8;
  char16_t lower16, upper16;
};
constexpr std::array<PolishPair, 9> kPolish{{
    {0xB9, 0xA5, u'ą', u'Ą'},
    {0xE6, 0xC6, u'ć', u'Ć'},
    {0xEA, 0xCA, u'ę', u'Ę'},
    {0xB3, 0xA3, u'ł', u'Ł'},
    {0xF1, 0xD1, u'ń', u'Ń'},
    {0xF3, 0xD3, u'ó', u'Ó'},
    {0x9C, 0x8C, u'ś', u'Ś'},
    {0x9F, 0x8F, u'ź', u'Ź'},
    {0xBF, 0xAF, u'ż', u'Ż'},
}};

template <class Char>
bool IsBlankT(std::basic_string_view<Char> text) noexcept {
  return std::all_of(text.begin(), text.end(),
                     [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) <= 32; });
}

template <class Char>
std::basic_string<Char> RemoveControlCharsT(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  for (Char c : text)
    if (static_cast<std::make_unsigned_t<Char>>(c) >= 32) out.push_back(c);
  return out;
}

}  // namespace

char UpperPL(char c) noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - ('a' - 'A'));
  const auto b = static_cast<unsigned char>(c);
  for (const PolishPair& p : kPolish)
    if (p.lower8 == b) return static_cast<char>(p.upper8);
  return c;
}

char16_t UpperPL(char16_t c) noexcept {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - (u'a' - u'A'));
  for (const PolishPair& p : kPolish)
    if (p.lower16 == c) return p.upper16;
  return c;
}

RtcString UpperPLText(std::string_view text) {
  RtcString out(text);
  for (char& c : out) c = UpperPL(c);
  return out;
}

RtcWideString UpperPLText(std::u16string_view text) {
  RtcWideString out(text);
  for (char16_t& c : out) c = UpperPL(c);
  return out;
}

bool IsBlank(std::string_view text) noexcept {
  return IsBlankT(text);
}
bool IsBlank(std::u16string_view text) noexcept {
  return IsBlankT(text);
}

RtcString RemoveControlChars(std::string_view text) {
  return RemoveControlCharsT(text);
}
RtcWideString RemoveControlChars(std::u16string_view text) {
  return RemoveControlCharsT(text);
}

bool IsAnsiChar(char16_t c) noexcept {
  if (c < 0x80) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // half of a pair: never one byte
  const char16_t one[1] = {c};
  const RtcString narrow = WideToAnsi(std::u16string_view(one, 1));
  return narrow.size() == 1 && narrow[0] != '?';
}

RtcString VersionText(int n) {
  const int major = n / 100;
  const int minor = n % 100 < 0 ? -(n % 100) : n % 100;
  RtcString out = std::to_string(major) + ".";
  if (minor < 10) out += '0';
  out += std::to_string(minor);
  return out;
}

}  // namespace zorvex
