// Text helpers of the control library: Polish upper-casing in code page 1250 and in
// UTF-16, blank and control-character rules, character sets, the pattern matcher,
// prefix and replacement routines, code-page conversions, version texts, the program's
// version data and command-line switches.
//
// Pure functions; any thread (HasSwitch reads the command line once).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// 'a'..'z' and the nine Polish lower-case letters of code page 1250 (ą ć ę ł ń ó ś ź ż)
// to their capitals; every other byte unchanged (so "ä" stays as it is).
char UpperPL(char c) noexcept;
// The same letters in UTF-16; every other character unchanged.
char16_t UpperPL(char16_t c) noexcept;
RtcString UpperPLText(std::string_view text);
RtcWideString UpperPLText(std::u16string_view text);

// True when every character's code is at most 32 (also for the empty text).
bool IsBlank(std::string_view text) noexcept;
bool IsBlank(std::u16string_view text) noexcept;

// The text without the characters below 32.
RtcString RemoveControlChars(std::string_view text);
RtcWideString RemoveControlChars(std::u16string_view text);

// True when code page 1250 has a byte for c, so the character survives the trip to the
// 8-bit texts that reach the gateway ('?' is not a stand-in here).
bool IsAnsiChar(char16_t c) noexcept;

// A set of 8-bit characters (code page 1250), one bit per byte value.
class TCharSet {
 public:
  constexpr TCharSet() = default;
  // The characters of chars.
  constexpr explicit TCharSet(std::string_view chars) {
    for (char c : chars) Add(c);
  }
  constexpr TCharSet& Add(char c) {
    const auto b = static_cast<unsigned char>(c);
    FBits[b >> 6] |= uint64_t{1} << (b & 63);
    return *this;
  }
  // first..last, both included.
  constexpr TCharSet& AddRange(char first, char last) {
    for (int b = static_cast<unsigned char>(first); b <= static_cast<unsigned char>(last); ++b)
      Add(static_cast<char>(b));
    return *this;
  }
  constexpr bool Contains(char c) const {
    const auto b = static_cast<unsigned char>(c);
    return (FBits[b >> 6] >> (b & 63)) & 1;
  }
  // A UTF-16 character belongs when code page 1250 has it and its byte belongs.
  bool Contains(char16_t c) const;
  constexpr TCharSet operator|(const TCharSet& other) const {
    TCharSet r = *this;
    for (size_t i = 0; i < FBits.size(); ++i) r.FBits[i] |= other.FBits[i];
    return r;
  }

 private:
  std::array<uint64_t, 4> FBits{};
};

inline constexpr TCharSet kDigits = TCharSet().AddRange('0', '9');
inline constexpr TCharSet kCapitals = TCharSet().AddRange('A', 'Z');
inline constexpr TCharSet kLetters = TCharSet().AddRange('A', 'Z').AddRange('a', 'z');
// The nine Polish letters and their capitals in code page 1250.
inline constexpr TCharSet kPolishLetters(
    "\xB9\xA5\xE6\xC6\xEA\xCA\xB3\xA3\xF1\xD1\xF3\xD3\x9C\x8C\x9F\x8F\xBF\xAF");

// The text with only the characters in (KeepChars) or not in (RemoveChars) the set, in
// their order.
RtcString KeepChars(std::string_view text, const TCharSet& set);
RtcString RemoveChars(std::string_view text, const TCharSet& set);
RtcWideString KeepChars(std::u16string_view text, const TCharSet& set);
RtcWideString RemoveChars(std::u16string_view text, const TCharSet& set);

// True when text and pattern have the same length and each position matches: pattern
// "0" a digit, "X" a capital 'A'..'Z', "*" a digit or such a capital, any other pattern
// character itself.
bool MatchPattern(std::string_view text, std::string_view pattern) noexcept;

// True when the first prefix.size() characters of text equal prefix. ignoreCase compares
// after UpperPL; skipBlanks first skips the leading characters of text up to the blank
// (codes 0..32).
bool StartsWith(std::string_view text, std::string_view prefix, bool ignoreCase = false,
                bool skipBlanks = false) noexcept;

// Every occurrence of what replaced by with, left to right, without looking into the
// replacements; an empty what changes nothing.
RtcString ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

// n / 100, ".", n mod 100 with two digits: 101 gives "1.01", 5 gives "0.05".
RtcString VersionText(int n);

// Code pages. The system's 8-bit code page is 1250 (kCodePageAnsi stands for it);
// 65001 is UTF-8. Others raise EConvertError: the program exchanges no other. Code page
// 1250 to UTF-16 is AnsiToWide of rtcConv.
constexpr int kCodePageAnsi = 0;
constexpr int kCodePage1250 = 1250;
constexpr int kCodePageUtf8 = 65001;
RtcWideString CodePageToWide(std::string_view text, int codePage);
RtcString CodePageToUtf8(std::string_view text, int codePage);
RtcString Utf8ToCodePage(std::string_view text, int codePage);

// A version resource as the original platform keeps it: the fixed file version, the
// translation table (language, code page) and string values under their paths
// ("\StringFileInfo\041504E2\ProductName").
struct TZasobWersji {
  std::optional<std::pair<uint16_t, uint16_t>> StalaWersja;  // major, minor
  std::vector<std::pair<uint16_t, uint16_t>> Tlumaczenia;    // language, code page
  std::vector<std::pair<RtcString, RtcString>> Wartosci;     // path, value
};
// The value under path, "%LANGID%" standing for the first translation as eight
// hexadecimal digits (language first); paths compare without regard to ASCII case.
std::optional<RtcString> WartoscZasobu(const TZasobWersji& zasob, std::string_view path);
// Major * 100 + minor: from the fixed file version, else from "FileVersion" split at
// "."; 0 when there is neither.
int NumerWersji(const TZasobWersji& zasob);

// The program's own version data, compiled in (product name and version of the build).
const TZasobWersji& ZasobWersjiProgramu();
// The "ProductName" of a file's version data, of the program when file is empty. Linux
// programs carry no version resources: any file but the program has none ("", 0).
RtcString ProductName(const RtcString& file = {});
int VersionNumber(const RtcString& file = {});
// VersionText of the program's VersionNumber, "?.??" when it is 0.
RtcString ProgramVersionText();

// True when a parameter starts with "-" or "/" followed by letter (letter case ignored
// unless caseSensitive). On Linux a parameter that names an existing file or folder
// ("/home/...") is a path, never a switch.
bool HasSwitch(char letter, bool caseSensitive = false);
// The same over given parameters (the program's name not among them).
bool HasSwitchIn(const std::vector<RtcString>& params, char letter, bool caseSensitive);

}  // namespace zorvex
