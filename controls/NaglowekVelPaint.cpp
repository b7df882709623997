/*
 * Color arithmetic and layout for a header's painting: clamped per-channel shifts and scaling,
 * gradients split into horizontal stripes or vertical bands of one color each, the glass look
 * built from such bands, a caption cut to fit with dots, and which right-hand items fit beside the
 * caption. Results are plain ranges and colors for a painter to fill.
 */
#include "NaglowekVelPaint.h"

#include <algorithm>
#include <cstdlib>

namespace zorvex {

namespace {

int Clamp255(int v) noexcept {
  // Keeps each channel in 0..255 after adding or scaling, so AddToColor(c, 77) saturates toward
  // white instead of wrapping.
  return std::clamp(v, 0, 255);
}

}  // namespace

TColor AddToColor(TColor c, int amount) noexcept {
  return RGBColor(Clamp255(RedOf(c) + amount), Clamp255(GreenOf(c) + amount),
                  Clamp255(BlueOf(c) + amount));
}

TColor ScaleColor(TColor c, int percent) noexcept {
  return RGBColor(Clamp255(RedOf(c) * percent / 100), Clamp255(GreenOf(c) * percent / 100),
                  Clamp255(BlueOf(c) * percent / 100));
}

std::vector<TStripe> GradientStripes(TColor from, TColor to, int width) {
  std::vector<TStripe> out;
  if (from == to || width <= 0) return out;
  const int dR = RedOf(to) - RedOf(from), dG = GreenOf(to) - GreenOf(from),
            dB = BlueOf(to) - BlueOf(from);
  // One step per unit of the largest channel difference: black to (0, 100, 0) gives 100 steps, the
  // first already one step past from.
  const int n = std::max({std::abs(dR), std::abs(dG), std::abs(dB)});
  out.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    const TColor c =
        RGBColor(RedOf(from) + dR * i / n, GreenOf(from) + dG * i / n, BlueOf(from) + dB * i / n);
    // The 64-bit product avoids overflow. Steps narrower than a pixel (x1 == x0) are dropped, so
    // with width 50 and 100 steps only every other color gets a stripe.
    const int x0 = static_cast<int>(static_cast<int64_t>(width) * (i - 1) / n);
    const int x1 = static_cast<int>(static_cast<int64_t>(width) * i / n);
    if (x1 > x0) out.push_back({x0, x1, c});
  }
  return out;
}

std::vector<TBand> VerticalGradient(int first, int last, TColor c1, TColor c2) {
  std::vector<TBand> out;
  if (last < first) return out;
  if (c1 == c2) {
    out.push_back({first, last, c1});
    return out;
  }
  // Row first + i gets interpolation step i, and runs of equal colors are merged into one band.
  // With first == last, the loop does not run and the single row gets c1.
  const int n = last - first;
  const int dR = RedOf(c2) - RedOf(c1), dG = GreenOf(c2) - GreenOf(c1),
            dB = BlueOf(c2) - BlueOf(c1);
  TColor current = c1;
  int boundary = first;
  for (int i = 1; i <= n; ++i) {
    const TColor step =
        RGBColor(RedOf(c1) + dR * i / n, GreenOf(c1) + dG * i / n, BlueOf(c1) + dB * i / n);
    if (step != current) {
      const int upTo = i == n ? last : first + i - 1;
      if (upTo >= boundary) out.push_back({boundary, upTo, current});
      boundary = upTo + 1;
      current = step;
    }
  }
  if (boundary <= last) out.push_back({boundary, last, current});
  return out;
}

TColor GlassBase(TColor color, TColor endColor) noexcept {
  // Only the default navy with the default end color is swapped for the glass palette; any other
  // pair is used as given.
  return (color == clNavy && endColor == kNaglowekEndColor) ? kSzkloBase : color;
}

std::vector<TBand> GlassBands(TColor color, TColor endColor, int height) {
  const bool defaults = color == clNavy && endColor == kNaglowekEndColor;
  const TColor b = defaults ? kSzkloBase : color;
  const TColor e = defaults ? kSzkloEnd : endColor;
  // The gloss takes about 10/28 of the inner height: with height 30, k = 10, so rows 1..11 get the
  // gloss and rows 12..29 the body gradient, and the last band repaints row 29 as the darker
  // bottom line.
  const int k = (height - 2) * 10 / 28;
  std::vector<TBand> out{{0, 0, ScaleColor(b, 60)}};
  for (const TBand& band : VerticalGradient(1, k + 1, AddToColor(b, 77), AddToColor(b, 42)))
    out.push_back(band);
  for (const TBand& band : VerticalGradient(k + 2, height - 1, b, e)) out.push_back(band);
  out.push_back({height - 1, height - 1, ScaleColor(e, 60)});
  return out;
}

RtcWideString ShortenCaption(std::u16string_view caption, int width,
                             const std::function<int(std::u16string_view)>& textWidth) {
  // The whole caption is kept while at least 25 px remain beyond its width.
  if (width >= textWidth(caption) + 25) return RtcWideString(caption);
  static constexpr std::u16string_view kDots = u" ...";
  // room leaves space for the dots plus 10 px; when room is negative, only the dots remain,
  // provided widths are not negative.
  const int room = width - textWidth(kDots) - 10;
  // Longest prefix that fits; widths grow with the prefix, so halve the range.
  size_t lo = 0, hi = caption.size();
  while (lo < hi) {
    // Rounding mid up keeps lo advancing when hi is lo + 1, so the loop always ends.
    const size_t mid = (lo + hi + 1) / 2;
    if (textWidth(caption.substr(0, mid)) <= room)
      lo = mid;
    else
      hi = mid - 1;
  }
  return RtcWideString(caption.substr(0, lo)) + RtcWideString(kDots);
}

TNaglowekItems RightItems(int width, int captionExtent, bool daneFirmy, bool logoFirmy,
                          int logoWidth, bool prostokaty) noexcept {
  TNaglowekItems items;
  int r = width;
  // Items are placed right to left, each only if the caption still ends left of it: company data
  // takes kDaneFirmyWidth, the logo logoWidth plus 6 px, and the rectangles need 54 px of what is
  // left.
  if (daneFirmy && captionExtent < width - kDaneFirmyWidth) {
    items.DaneFirmy = true;
    r = width - kDaneFirmyWidth;
  }
  if (logoFirmy && captionExtent < r - logoWidth - 6) {
    r -= logoWidth + 6;
    items.LogoX = r;
  }
  items.Prostokaty = prostokaty && captionExtent < r - 54;
  return items;
}

}  // namespace zorvex
