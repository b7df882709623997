// The desktop window on a screen scaled by two (QT_SCALE_FACTOR=2): at 100% one remote
// pixel is one device pixel, the window's logical size is half the remote screen's, and
// the mouse reaches the host in remote pixels.
#include <QLabel>
#include <QPointer>
#include <QtTest/QTest>
#include <cstdlib>

#include "DesktopWindowUiTest.h"

namespace zorvex {
namespace {

using testing::PlacePicture;

class DesktopHiDpiTest : public testing::DesktopWindowUiTest {
 protected:
  void SetUp() override {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    DesktopWindowUiTest::SetUp();
  }
  void TearDown() override {
    DesktopWindowUiTest::TearDown();
    ::unsetenv("QT_SCALE_FACTOR");
  }
};

TEST_F(DesktopHiDpiTest, AtOneHundredPercentOneRemotePixelIsOneDevicePixel) {
  ASSERT_EQ(form->devicePixelRatioF(), 2.0);
  OpenSession();
  const std::unique_ptr<TDib> picture = PlacePicture(400, 300);
  SendFull(*picture);
  Settle();
  ASSERT_TRUE(form->sStatus->isHidden());
  EXPECT_EQ(form->pImage->size(), QSize(200, 150));  // logical pixels
  EXPECT_EQ(form->myUI.Scale(), 0.5);

  // What the viewer paints, in device pixels, is the picture itself.
  const QImage shot = form->pImage->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shot.size(), QSize(400, 300));
  int wrong = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) wrong += (shot.pixel(x, y) & 0xFFFFFF) != picture->PixelRgb(x, y);
  EXPECT_EQ(wrong, 0);

  // The fixed scales count device pixels too.
  form->SetScalePercent(50);
  EXPECT_EQ(form->pImage->size(), QSize(100, 75));
  form->SetScalePercent(100);
  EXPECT_EQ(form->pImage->size(), QSize(200, 150));
}

}  // namespace
}  // namespace zorvex
