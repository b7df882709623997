#include "NaglowekVelPaint.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

TEST(NaglowekVelPaint, ColourHelpersClampEachChannel) {
  EXPECT_EQ(AddToColor(RGBColor(250, 10, 128), 10), RGBColor(255, 20, 138));
  EXPECT_EQ(AddToColor(RGBColor(5, 10, 128), -10), RGBColor(0, 0, 118));
  EXPECT_EQ(ScaleColor(RGBColor(100, 200, 50), 60), RGBColor(60, 120, 30));
  EXPECT_EQ(ScaleColor(RGBColor(100, 200, 50), 200), RGBColor(200, 255, 100));
  EXPECT_EQ(clNavy, RGBColor(0, 0, 128));
  EXPECT_EQ(kNaglowekEndColor, RGBColor(16, 132, 208));
  EXPECT_EQ(kSzkloBase, RGBColor(0, 16, 96));
  EXPECT_EQ(kSzkloEnd, RGBColor(0, 128, 255));
}

TEST(NaglowekVelPaint, HorizontalGradientCoversTheWidthInSteps) {
  // Default colours: the largest channel difference (red 16, green 132, blue 80) is 132.
  const auto stripes = GradientStripes(clNavy, kNaglowekEndColor, 410);
  ASSERT_FALSE(stripes.empty());
  EXPECT_EQ(stripes.front().X0, 0);
  EXPECT_EQ(stripes.back().X1, 410);
  EXPECT_EQ(stripes.back().Color, kNaglowekEndColor);
  for (size_t i = 1; i < stripes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stripes[i].X0, stripes[i - 1].X1);  // no gap, no overlap
  }
  // First step: i = 1 of 132.
  EXPECT_EQ(stripes.front().Color, RGBColor(16 * 1 / 132, 132 * 1 / 132, 128 + 80 / 132));
  // Equal colours: one plain fill, no stripes.
  EXPECT_TRUE(GradientStripes(clNavy, clNavy, 410).empty());
  // A narrow bar: stripes of zero width are dropped, the edges still meet.
  const auto narrow = GradientStripes(clBlack, clWhite, 10);
  EXPECT_EQ(narrow.back().X1, 10);
}

TEST(NaglowekVelPaint, VerticalGradientBands) {
  // Equal colours: one fill.
  EXPECT_EQ(VerticalGradient(2, 9, clNavy, clNavy), (std::vector<TBand>{{2, 9, clNavy}}));
  // Black to (3,3,3) over rows 0..3: steps 1, 2, 3 each change the colour.
  const std::vector<TBand> expected{
      {0, 0, clBlack}, {1, 1, RGBColor(1, 1, 1)}, {2, 3, RGBColor(2, 2, 2)}};
  // At i = n the last change fills up to the last row, which the final colour then
  // finds already past; so the last row keeps the colour before the final step.
  EXPECT_EQ(VerticalGradient(0, 3, clBlack, RGBColor(3, 3, 3)), expected);
  // Every row is covered exactly once.
  const auto bands = VerticalGradient(5, 30, RGBColor(0, 16, 96), RGBColor(0, 128, 255));
  int next = 5;
  for (const TBand& b : bands) {
    EXPECT_EQ(b.Row0, next);
    next = b.Row1 + 1;
  }
  EXPECT_EQ(next, 31);
}

TEST(NaglowekVelPaint, GlassUsesItsOwnPairForTheDefaultColours) {
  const auto bands = GlassBands(clNavy, kNaglowekEndColor, 38);
  ASSERT_GE(bands.size(), 4u);
  EXPECT_EQ(bands.front(), (TBand{0, 0, ScaleColor(kSzkloBase, 60)}));
  EXPECT_EQ(bands[1].Row0, 1);
  EXPECT_EQ(bands[1].Color, AddToColor(kSzkloBase, 77));
  EXPECT_EQ(bands.back(), (TBand{37, 37, ScaleColor(kSzkloEnd, 60)}));
  // Other colours are taken as they are.
  const auto own = GlassBands(RGBColor(10, 20, 30), RGBColor(40, 50, 60), 38);
  EXPECT_EQ(own.front().Color, ScaleColor(RGBColor(10, 20, 30), 60));
  EXPECT_EQ(GlassBase(clNavy, kNaglowekEndColor), kSzkloBase);
  EXPECT_EQ(GlassBase(clNavy, clWhite), clNavy);
}

TEST(NaglowekVelPaint, CaptionIsShortenedToFitWithDots) {
  auto width = [](std::u16string_view s) { return static_cast<int>(s.size()) * 10; };
  // "Zorvex 1.01" is 110 wide: whole from 135 on.
  EXPECT_EQ(ShortenCaption(u"Zorvex 1.01", 135, width), u"Zorvex 1.01");
  // At 134: prefix p with 10|p| + 40 + 10 <= 134: 8 characters.
  EXPECT_EQ(ShortenCaption(u"Zorvex 1.01", 134, width), u"Zorvex 1 ...");
  for (int w = 0; w < 140; ++w) {
    SCOPED_TRACE(w);
    const std::u16string shown = ShortenCaption(u"Zorvex 1.01", w, width);
    if (shown != u"Zorvex 1.01") {
      const size_t prefix = shown.size() - 4;
      EXPECT_TRUE(prefix == 0 || width(shown.substr(0, prefix)) + 40 + 10 <= w);
    }
  }
}

TEST(NaglowekVelPaint, RightHandItemsNeedTheirRoom) {
  // The main window's bar: 410 wide, caption extent 135 leaves room for the block.
  EXPECT_TRUE(RightItems(410, 135, true, false, 0, false).DaneFirmy);
  EXPECT_FALSE(RightItems(410, 175, true, false, 0, false).DaneFirmy);  // 175 = 410 - 235
  EXPECT_FALSE(RightItems(410, 135, false, false, 0, false).DaneFirmy);
  // Logo left of the block: 410 - 235 - 40 - 6 = 129.
  const auto items = RightItems(410, 100, true, true, 40, true);
  EXPECT_EQ(items.LogoX, 129);
  EXPECT_FALSE(items.Prostokaty);  // 100 < 129 - 54 fails
  EXPECT_TRUE(RightItems(410, 74, true, true, 40, true).Prostokaty);
  EXPECT_EQ(RightItems(410, 140, true, true, 40, false).LogoX, -1);
}

}  // namespace
}  // namespace zorvex
