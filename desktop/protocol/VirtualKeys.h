// The Windows virtual-key codes the desktop messages carry, by name: the one place that
// says which number is which key. Viewer, host and tools use these names.
#pragma once

#include <cstdint>

namespace zorvex::vk {

inline constexpr uint16_t kBack = 8;
inline constexpr uint16_t kTab = 9;
inline constexpr uint16_t kReturn = 13;
inline constexpr uint16_t kShift = 16;
inline constexpr uint16_t kControl = 17;
inline constexpr uint16_t kMenu = 18;  // Alt
inline constexpr uint16_t kCapital = 20;  // Caps Lock
inline constexpr uint16_t kEscape = 27;
inline constexpr uint16_t kSpace = 32;
inline constexpr uint16_t kInsert = 45;
inline constexpr uint16_t kDelete = 46;
inline constexpr uint16_t k0 = 48;  // the first key that can make a character
inline constexpr uint16_t kA = 65;
inline constexpr uint16_t kC = 67;
inline constexpr uint16_t kS = 83;
inline constexpr uint16_t kW = 87;
inline constexpr uint16_t kZ = 90;
inline constexpr uint16_t kLeftWin = 91;
inline constexpr uint16_t kRightWin = 92;
inline constexpr uint16_t kNumLock = 144;
inline constexpr uint16_t kLeftShift = 160;  // 160..165: the left and right Shift, Ctrl, Alt
inline constexpr uint16_t kRightMenu = 165;  // the right Alt: AltGr where the layout has one
inline constexpr uint16_t kOem1 = 186;  // ";:" on a US keyboard
inline constexpr uint16_t kOem3 = 192;  // "`~"
inline constexpr uint16_t kOem7 = 222;  // "'\""

constexpr bool IsLetter(uint16_t key) noexcept { return key >= kA && key <= kZ; }
constexpr bool IsWinKey(uint16_t key) noexcept { return key == kLeftWin || key == kRightWin; }
// Shift, Ctrl, Alt (either side) and AltGr.
constexpr bool IsModifier(uint16_t key) noexcept {
  return (key >= kShift && key <= kMenu) || (key >= kLeftShift && key <= kRightMenu);
}
// Keys that Caps Lock shifts like letters (the letters and three punctuation keys that
// carry letters on some layouts).
constexpr bool IsLetterLike(uint16_t key) noexcept {
  return IsLetter(key) || key == kOem1 || key == kOem3 || key == kOem7;
}

}  // namespace zorvex::vk
