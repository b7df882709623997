// The desktop window's drawing of what a host sends (outside input): a screen update or a
// cursor update over a known screen, then drawn at 100%, shrunk (plain or smooth) and
// enlarged. The first byte chooses: bit 0 a screen update (else a cursor update), bit 1
// smoothing.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcCompress.h"
#include "rtcpDesktopControlUI.h"

namespace {

void StartQt() {
  static int argc = 1;
  static char name[] = "fuzz_desktop_view";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(argc, argv);
}

// A small known screen as the host's first update.
const zorvex::RtcString& FirstScreen() {
  static const zorvex::RtcString text = [] {
    zorvex::TDib d(64, 48, 32);
    for (size_t i = 0; i < d.Size(); ++i) d.Bits()[i] = static_cast<uint8_t>(i * 7);
    zorvex::TRtcScreenEncoder e;
    e.Zip = false;
    return e.FullUpdate(d)->ToCode();
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 1) return 0;
  StartQt();
  const RtcString update(reinterpret_cast<const char*>(data + 1), size - 1);
  TRtcPDesktopControlUI link(std::make_unique<TBuiltinCursors>());
  TRtcPDesktopViewer viewer;
  link.SetViewer(&viewer);
  link.DoOpen(nullptr);
  link.DoData(nullptr, FirstScreen(), {});
  try {
    if (data[0] & 1) link.DoData(nullptr, update, {});
    else link.DoData(nullptr, {}, update);
  } catch (const std::exception&) {
  }
  link.SetSmoothScale(data[0] & 2);
  for (const QSize view : {QSize(64, 48), QSize(31, 40), QSize(150, 100)}) {
    viewer.resize(view);
    link.DrawScreen(viewer);
    QImage target(view, QImage::Format_RGB32);
    QPainter painter(&target);
    link.Paint(viewer, painter, QRegion(QRect(QPoint(0, 0), view)));
  }
  return 0;
}
