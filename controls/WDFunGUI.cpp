/*
 * Text helpers in 8-bit and UTF-16 forms for the edit box rules: Polish-aware upper-casing, blank
 * and character-set tests, pattern and prefix matching, replacement and code-page conversion.
 * Letters outside ASCII are raised through the kPolish table, and what counts as an ANSI character
 * follows WideToAnsi.
 */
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
// Each row pairs a lower-case letter with its capital in both encodings; UpperPL looks up the
// 8-bit columns for char and the UTF-16 columns for char16_t.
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
  // Every unit up to 32, the space and the control codes, counts as blank, and an empty text is
  // blank too.
  return std::all_of(text.begin(), text.end(),
                     [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) <= 32; });
}

template <class Char>
std::basic_string<Char> RemoveControlCharsT(std::basic_string_view<Char> text) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  // Units below 32 are dropped and the space is kept; the unsigned cast keeps bytes from 0x80 up
  // in 8-bit text.
  for (Char c : text)
    if (static_cast<std::make_unsigned_t<Char>>(c) >= 32) out.push_back(c);
  return out;
}

}  // namespace

char UpperPL(char c) noexcept {
  // ASCII letters shift by the fixed case distance and the nine Polish letters come from the
  // table; everything else, capitals included, is returned as it is.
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
  // Any other unit is converted alone and counts as ANSI when it becomes exactly one byte other
  // than '?'. A literal '?' is below 0x80 and was accepted above, so '?' here means the conversion
  // failed.
  const char16_t one[1] = {c};
  const RtcString narrow = WideToAnsi(std::u16string_view(one, 1));
  return narrow.size() == 1 && narrow[0] != '?';
}

bool TCharSet::Contains(char16_t c) const {
  // ASCII is looked up directly; any other unit is looked up by its single converted byte, and
  // only when IsAnsiChar accepts it.
  if (c < 0x80) return Contains(static_cast<char>(c));
  if (!IsAnsiChar(c)) return false;
  const char16_t one[1] = {c};
  return Contains(WideToAnsi(std::u16string_view(one, 1))[0]);
}

namespace {

template <class Char>
std::basic_string<Char> FilterChars(std::basic_string_view<Char> text, const TCharSet& set,
                                    bool keep) {
  std::basic_string<Char> out;
  out.reserve(text.size());
  for (Char c : text)
    if (set.Contains(c) == keep) out.push_back(c);
  return out;
}

}  // namespace

RtcString KeepChars(std::string_view text, const TCharSet& set) {
  return FilterChars(text, set, true);
}
RtcString RemoveChars(std::string_view text, const TCharSet& set) {
  return FilterChars(text, set, false);
}
RtcWideString KeepChars(std::u16string_view text, const TCharSet& set) {
  return FilterChars(text, set, true);
}
RtcWideString RemoveChars(std::u16string_view text, const TCharSet& set) {
  return FilterChars(text, set, false);
}

bool MatchPattern(std::string_view text, std::string_view pattern) noexcept {
  // Lengths must match exactly; '0' takes a digit of kDigits, 'X' a character of kCapitals, '*'
  // either, and any other pattern character only itself: "AB12" matches both "XX00" and "**00".
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (pattern[i]) {
      case '0':
        if (!kDigits.Contains(c)) return false;
        break;
      case 'X':
        if (!kCapitals.Contains(c)) return false;
        break;
      case '*':
        if (!kDigits.Contains(c) && !kCapitals.Contains(c)) return false;
        break;
      default:
        if (c != pattern[i]) return false;
    }
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase,
                bool skipBlanks) noexcept {
  if (skipBlanks) {
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    text.remove_prefix(i);
  }
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = ignoreCase ? UpperPL(text[i]) : text[i];
    const char b = ignoreCase ? UpperPL(prefix[i]) : prefix[i];
    if (a != b) return false;
  }
  return true;
}

RtcString ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  // An empty search text returns a copy, because find would otherwise match it at the same place
  // forever.
  if (what.empty()) return RtcString(text);
  RtcString out;
  out.reserve(text.size());
  size_t at = 0;
  // Matches are replaced left to right without overlap, the search resuming after each one: "aaa"
  // with "aa" replaced by "b" gives "ba".
  for (size_t found; (found = text.find(what, at)) != std::string_view::npos;
       at = found + what.size()) {
    out.append(text.substr(at, found - at));
    out.append(with);
  }
  out.append(text.substr(at));
  return out;
}

namespace {

[[noreturn]] void UnknownCodePage(int codePage) {
  throw EConvertError("Code page " + std::to_string(codePage) + " is not supported");
}

bool IsAnsiCodePage(int codePage) noexcept {
  return codePage == kCodePageAnsi || codePage == kCodePage1250;
}

}  // namespace

RtcWideString CodePageToWide(std::string_view text, int codePage) {
  // The system ANSI code page and 1250 both go through the ANSI conversion, UTF-8 passes through
  // or is widened, and any other code page throws EConvertError.
  if (IsAnsiCodePage(codePage)) return AnsiToWide(text);
  if (codePage == kCodePageUtf8) return Utf8ToWide(text);
  UnknownCodePage(codePage);
}

RtcString CodePageToUtf8(std::string_view text, int codePage) {
  if (IsAnsiCodePage(codePage)) return TextToUtf8(text);
  if (codePage == kCodePageUtf8) return RtcString(text);
  UnknownCodePage(codePage);
}

RtcString Utf8ToCodePage(std::string_view text, int codePage) {
  if (IsAnsiCodePage(codePage)) return Utf8ToText(text);
  if (codePage == kCodePageUtf8) return RtcString(text);
  UnknownCodePage(codePage);
}

RtcString VersionText(int n) {
  // The hundreds give the major part, and the absolute remainder gives two minor digits: 1205
  // gives "12.05" and 710 gives "7.10".
  const int major = n / 100;
  const int minor = n % 100 < 0 ? -(n % 100) : n % 100;
  RtcString out = std::to_string(major) + ".";
  if (minor < 10) out += '0';
  out += std::to_string(minor);
  return out;
}

}  // namespace zorvex
