// The numbered cursors: the standard shapes and the point cursor as it is drawn.
#include "QtCursorTable.h"

#include <gtest/gtest.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QImage>
#include <memory>

namespace zorvex {
namespace {

class QtCursorTableTest : public ::testing::Test {
 protected:
  void SetUp() override { FApp = std::make_unique<QGuiApplication>(FArgc, FArgv); }
  void TearDown() override { FApp.reset(); }
  std::unique_ptr<QGuiApplication> FApp;

 private:
  int FArgc = 1;
  char FName[20] = "qt_cursor_test";
  char* FArgv[2] = {FName, nullptr};
};

TEST_F(QtCursorTableTest, NumbersNameTheStandardShapes) {
  struct Row {
    int number;
    Qt::CursorShape shape;
  } rows[] = {
      {0, Qt::ArrowCursor},   {-1, Qt::BlankCursor},         {-3, Qt::CrossCursor},
      {-4, Qt::IBeamCursor},  {-7, Qt::SizeVerCursor},       {-9, Qt::SizeHorCursor},
      {-11, Qt::WaitCursor},  {-21, Qt::PointingHandCursor}, {-22, Qt::SizeAllCursor},
      {-23, Qt::ArrowCursor}, {7, Qt::ArrowCursor},          {kPointCursor, Qt::BitmapCursor},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(CursorOfNumber(r.number).shape(), r.shape);
  }
}

TEST_F(QtCursorTableTest, PointCursorIsTheDotInTheCorner) {
  const QCursor c = PointCursor();
  EXPECT_EQ(c.hotSpot(), QPoint(2, 2));
  const QImage bits = c.bitmap().toImage().convertToFormat(QImage::Format_Mono);
  const QImage mask = c.mask().toImage().convertToFormat(QImage::Format_Mono);
  ASSERT_EQ(bits.size(), QSize(32, 32));
  ASSERT_EQ(mask.size(), QSize(32, 32));
  // Black where bit and mask are set, white where only the mask is, elsewhere nothing.
  const char* expect[5] = {".###.", "##o##", "#ooo#", "##o##", ".###."};
  // A bitmap shows a set bit (Qt::color1) as black.
  auto set = [](const QImage& i, int x, int y) { return qGray(i.pixel(x, y)) < 128; };
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const char want = (x < 5 && y < 5) ? expect[y][x] : '.';
      const char got = !set(mask, x, y) ? '.' : set(bits, x, y) ? '#' : 'o';
      EXPECT_EQ(got, want) << x << "," << y;
    }
}

}  // namespace
}  // namespace zorvex
