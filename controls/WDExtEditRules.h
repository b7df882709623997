// Rules of the extended edit box that need no toolkit: where its companions go, how
// wide MaxLength makes it, how its text is limited.
//
// Pure functions; any thread. controls/ui/WDExtEdit applies them to widgets.
#pragma once

#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// Caption label position: left of the box or above it.
enum class TOpisPoz { opLewo, opGora };
// Comment label position: right of the box (after its buttons) or below it.
enum class TKomentarzPoz { kpPrawo, kpDol };

// Rectangle in parent coordinates: left, top, width, height.
struct TWDRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const noexcept { return Left + Width; }  // first column past the box
  int Bottom() const noexcept { return Top + Height; }
  friend bool operator==(const TWDRect&, const TWDRect&) = default;
};
struct TWDPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TWDPoint&, const TWDPoint&) = default;
};

constexpr int kDefaultOdstep = 4;  // gap between the box and each companion

// The width that AutoWidth gives a box of maxLength characters (20 give 148); 0 for
// maxLength 0, which means "no limit" and leaves the width alone.
int AutoWidthForMaxLength(int maxLength) noexcept;

// The caption label's top-left corner. verticalCorrection is the k of the left-hand
// placement: 0 for a borderless box, 4 for a box with a border.
TWDPoint OpisPlacement(const TWDRect& edit, int labelWidth, int labelHeight, TOpisPoz pozycja,
                       int odstep, int verticalCorrection) noexcept;

// The comment label's top-left corner; buttonsExtent is the width, gaps included, of the
// visible buttons right of the box (0 without buttons).
TWDPoint KomentarzPlacement(const TWDRect& edit, int labelHeight, TKomentarzPoz pozycja, int odstep,
                            int buttonsExtent) noexcept;

// The text cut to maxLength characters when it is longer and maxLength is not 0.
// Characters are UTF-16 units: the box holds only code page 1250 characters (see
// KeepAnsiChars), each one unit here and one byte on the wire.
RtcWideString CutToMaxLength(std::u16string_view text, int maxLength);

// The text with only the characters code page 1250 has, in their order: the box's text
// becomes an 8-bit text for the gateway, where any other character would turn into '?'.
RtcWideString KeepAnsiChars(std::u16string_view text);

}  // namespace zorvex
