#include "NaglowekVel.h"

#include <QImage>

#include "QtTestApp.h"

namespace zorvex {
namespace {

using NaglowekVelTest = QtWidgetTest;

// How many pixels of a region are close to white (the company block's text colour).
int WhitePixels(const QImage& image, const QRect& region) {
  int n = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if (QColor(image.pixel(x, y)).lightness() > 200) ++n;
  return n;
}

TEST_F(NaglowekVelTest, DefaultsAndTheMainWindowsSettings) {
  TNaglowekVel bar;
  EXPECT_EQ(bar.Caption(), QStringLiteral("Nagłówek"));
  EXPECT_EQ(bar.height(), 38);
  EXPECT_EQ(bar.Color(), clNavy);
  EXPECT_EQ(bar.EndColor(), kNaglowekEndColor);
  EXPECT_EQ(bar.CaptionExtent(), 135);
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  bar.SetOpcje(DaneFirmy);
  EXPECT_EQ(bar.height(), 38);  // the fallback font and the company block keep 38
  bar.resize(410, bar.height());
  const QImage image = bar.grab().toImage();
  EXPECT_GT(bar.CaptionExtent(), 25);
  EXPECT_LT(bar.CaptionExtent(), 410 - kDaneFirmyWidth);
  // Left edge: the first stripe of the gradient; right edge: the end colour.
  EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(0, 1, 128));
  EXPECT_EQ(QColor(image.pixel(409, 36)), QColor(16, 132, 208));
  // The last row keeps the start colour.
  EXPECT_EQ(QColor(image.pixel(300, 37)), QColor(0, 0, 128));
  // The company block is drawn in white right of the caption.
  EXPECT_GT(WhitePixels(image, QRect(410 - 235, 1, 230, 34)), 50);
}

TEST_F(NaglowekVelTest, CompanyBlockOnlyWhenAskedAndWhenItFits) {
  TNaglowekVel bar;
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  bar.resize(410, bar.height());
  EXPECT_EQ(WhitePixels(bar.grab().toImage(), QRect(410 - 235 + 60, 1, 170, 34)), 0);
  bar.SetOpcje(DaneFirmy);
  bar.SetCaption(QStringLiteral("Bardzo długi nagłówek okna programu"));
  const QImage image = bar.grab().toImage();
  EXPECT_GE(bar.CaptionExtent(), 410 - kDaneFirmyWidth);  // no room: block left out
  // The caption, shortened, reaches into the block's place; the block's lower right
  // lines (below the caption's letters) stay empty.
  EXPECT_EQ(WhitePixels(image, QRect(410 - 128, 34, 120, 3)), 0);
}

TEST_F(NaglowekVelTest, GlassStyleUsesItsOwnColours) {
  TNaglowekVel bar;
  bar.SetCaption(QString());
  bar.SetTloNaglowka(TTloNaglowkaVel::ttSzklo);
  bar.resize(200, bar.height());
  const QImage image = bar.grab().toImage();
  const TColor top = ScaleColor(kSzkloBase, 60);
  EXPECT_EQ(QColor(image.pixel(150, 0)), QColor(RedOf(top), GreenOf(top), BlueOf(top)));
  const TColor bottom = ScaleColor(kSzkloEnd, 60);
  EXPECT_EQ(QColor(image.pixel(150, 37)), QColor(RedOf(bottom), GreenOf(bottom), BlueOf(bottom)));
}

}  // namespace
}  // namespace zorvex
