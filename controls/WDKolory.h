// Colours as the original platform stores them (red in bits 0-7, green 8-15, blue
// 16-23) and the named colours the library uses.
#pragma once

#include <cstdint>

namespace zorvex {

using TColor = uint32_t;

constexpr TColor RGBColor(int r, int g, int b) noexcept {
  return static_cast<TColor>(r) | static_cast<TColor>(g) << 8 | static_cast<TColor>(b) << 16;
}
constexpr int RedOf(TColor c) noexcept {
  return static_cast<int>(c & 0xFF);
}
constexpr int GreenOf(TColor c) noexcept {
  return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int BlueOf(TColor c) noexcept {
  return static_cast<int>((c >> 16) & 0xFF);
}

constexpr TColor clBlack = RGBColor(0, 0, 0);
constexpr TColor clMaroon = RGBColor(128, 0, 0);
constexpr TColor clGreen = RGBColor(0, 128, 0);
constexpr TColor clNavy = RGBColor(0, 0, 128);
constexpr TColor clGray = RGBColor(128, 128, 128);
constexpr TColor clSilver = RGBColor(192, 192, 192);
constexpr TColor clRed = RGBColor(255, 0, 0);
constexpr TColor clYellow = RGBColor(255, 255, 0);
constexpr TColor clBlue = RGBColor(0, 0, 255);
constexpr TColor clAqua = RGBColor(0, 255, 255);
constexpr TColor clWhite = RGBColor(255, 255, 255);
// The background of a required box while it is empty.
constexpr TColor kKolorWymagane = RGBColor(255, 128, 128);

}  // namespace zorvex
