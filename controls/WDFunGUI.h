// Text helpers of the control library: Polish upper-casing in code page 1250 and in
// UTF-16, blank and control-character rules, version texts.
//
// Pure functions; any thread.
#pragma once

#include <string_view>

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

// n / 100, ".", n mod 100 with two digits: 101 gives "1.01", 5 gives "0.05".
RtcString VersionText(int n);

}  // namespace zorvex
