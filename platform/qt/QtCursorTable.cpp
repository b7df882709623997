#include "QtCursorTable.h"

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <array>

namespace zorvex {

QCursor PointCursor() {
  // '.' transparent, '#' black, 'o' white.
  static constexpr std::array<const char*, 5> kDot{".###.", "##o##", "#ooo#", "##o##", ".###."};
  QImage bits(32, 32, QImage::Format_Mono), mask(32, 32, QImage::Format_Mono);
  // Qt's cursor bitmaps: bit 1 with mask 1 is black, bit 0 with mask 1 white, mask 0 lets
  // the screen show.
  for (QImage* i : {&bits, &mask}) {
    i->setColorTable({QColor(Qt::color0).rgb(), QColor(Qt::color1).rgb()});
    i->fill(0);
  }
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) {
      const char c = kDot[static_cast<size_t>(y)][x];
      if (c == '.') continue;
      mask.setPixel(x, y, 1);
      bits.setPixel(x, y, c == '#' ? 1 : 0);
    }
  return QCursor(QBitmap::fromImage(bits), QBitmap::fromImage(mask), 2, 2);
}

QCursor CursorOfNumber(int number) {
  // Numbers 0 to -22, in the hosts' order (docs/desktop.md names them).
  static constexpr std::array<Qt::CursorShape, 23> kShapes{
      Qt::ArrowCursor,         // 0 default
      Qt::BlankCursor,         // -1 none
      Qt::ArrowCursor,         // -2 arrow
      Qt::CrossCursor,         // -3
      Qt::IBeamCursor,         // -4
      Qt::SizeAllCursor,       // -5 the four-arrow move shape
      Qt::SizeBDiagCursor,     // -6 north-east to south-west
      Qt::SizeVerCursor,       // -7
      Qt::SizeFDiagCursor,     // -8 north-west to south-east
      Qt::SizeHorCursor,       // -9
      Qt::UpArrowCursor,       // -10
      Qt::WaitCursor,          // -11 hourglass
      Qt::DragMoveCursor,      // -12 drag
      Qt::ForbiddenCursor,     // -13 no drop
      Qt::SplitHCursor,        // -14
      Qt::SplitVCursor,        // -15
      Qt::DragCopyCursor,      // -16 multi-drag
      Qt::WaitCursor,          // -17 database wait
      Qt::ForbiddenCursor,     // -18 no
      Qt::BusyCursor,          // -19 application starting
      Qt::WhatsThisCursor,     // -20 help
      Qt::PointingHandCursor,  // -21
      Qt::SizeAllCursor,       // -22
  };
  if (number == kPointCursor) {
    static const QCursor point = PointCursor();
    return point;
  }
  if (number <= 0 && number > -static_cast<int>(kShapes.size()))
    return QCursor(kShapes[static_cast<size_t>(-number)]);
  return QCursor(Qt::ArrowCursor);
}

}  // namespace zorvex
