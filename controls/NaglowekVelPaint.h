// Painting arithmetic of the header bar: colour helpers, the horizontal and the glass
// gradients, caption shortening and which right-hand items fit.
//
// Pure functions; any thread. controls/ui/NaglowekVel draws what they compute.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "WDKolory.h"
#include "rtcTypes.h"

namespace zorvex {

constexpr TColor kNaglowekEndColor = 13665296;
// The default pair is painted in these colours in the glass style.
constexpr TColor kSzkloBase = 6295552;
constexpr TColor kSzkloEnd = 16744448;

// Each channel plus amount, clamped to 0..255.
TColor AddToColor(TColor c, int amount) noexcept;
// Each channel times percent / 100, clamped at 255.
TColor ScaleColor(TColor c, int percent) noexcept;

// Columns [X0, X1) in one colour.
struct TStripe {
  int X0 = 0, X1 = 0;
  TColor Color = 0;
  friend bool operator==(const TStripe&, const TStripe&) = default;
};
// Rows [Row0, Row1] in one colour.
struct TBand {
  int Row0 = 0, Row1 = 0;
  TColor Color = 0;
  friend bool operator==(const TBand&, const TBand&) = default;
};

// The stripes of the horizontal gradient over a bar of this width, painted over a fill
// of `from`; none when the two colours are equal.
std::vector<TStripe> GradientStripes(TColor from, TColor to, int width);

// The vertical gradient over rows first..last from c1 to c2, as bands of equal colour.
std::vector<TBand> VerticalGradient(int first, int last, TColor c1, TColor c2);

// Every band of the glass background of a bar of this height, in painting order.
std::vector<TBand> GlassBands(TColor color, TColor endColor, int height);
// The base colour the glass style uses for `color` (its shadow colour too).
TColor GlassBase(TColor color, TColor endColor) noexcept;

// The caption as drawn on a bar of this width: whole when width >= textWidth(caption)
// + 25, else its longest prefix p with textWidth(p) + textWidth(" ...") + 10 <= width,
// followed by " ...".
RtcWideString ShortenCaption(std::u16string_view caption, int width,
                             const std::function<int(std::u16string_view)>& textWidth);

// Which right-hand items fit beside a caption extent (text width + 25) on a bar.
struct TNaglowekItems {
  bool DaneFirmy = false;   // the company block, at width - 235
  int LogoX = -1;           // the logo's left edge, -1 when it is left out
  bool Prostokaty = false;  // the three boxes, at the caption extent
};
TNaglowekItems RightItems(int width, int captionExtent, bool daneFirmy, bool logoFirmy,
                          int logoWidth, bool prostokaty) noexcept;

constexpr int kDaneFirmyWidth = 235;

}  // namespace zorvex
