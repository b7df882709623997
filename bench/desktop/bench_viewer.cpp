// The desktop window's cost per frame of a 1920 x 1080 32-bit stream in which a window of
// a tenth of the screen changes: the link reads the update's text, decodes it into the
// bitmap and paints what changed into the window's backing store (Qt's offscreen
// platform), at 100% and scaled to 1280 x 720 (plain and smooth); and painting alone. The
// update comes as plain blocks and as zlib blocks (what hosts send). CPU is the whole
// process's processor time (Qt's smooth scaling helps itself to more threads). The ratios
// at the end compare a frame with memcpy of the bytes the update changes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QtTest/QTest>
#include <cstdlib>

#include "RatioReporter.h"
#include "ScreenCases.h"
#include "rtcpDesktopControlUI.h"

namespace zorvex {
namespace {

using namespace bench;

const RtcString& FirstScreen() {
  static const RtcString text = [] {
    TRtcScreenEncoder e;
    return e.FullUpdate(*Desktop())->ToCode();
  }();
  return text;
}
const RtcString& TenthText(bool zip) {
  static const RtcString img = Tenth().img->ToCode(), zipped = Tenth().zip->ToCode();
  return zip ? zipped : img;
}

// Counts the viewer's paints and the pixels they cover.
class PaintCounter : public QObject {
 public:
  int64_t paints = 0, pixels = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
        pixels += int64_t{r.width()} * r.height();
    }
    return false;
  }
};

// A window with the viewer filling it, showing the desktop.
struct TViewerRig {
  QWidget window;
  TRtcPDesktopViewer* viewer;
  TRtcPDesktopControlUI link;  // the desktop's standard cursors

  TViewerRig(QSize size, bool smooth) {
    window.resize(size);
    viewer = new TRtcPDesktopViewer(&window);
    viewer->resize(size);
    link.SetViewer(viewer);
    link.SetSmoothScale(smooth);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    link.DoOpen(nullptr);
    link.DoData(nullptr, FirstScreen(), {});
    Flush();
  }
  // Paints what is waiting into the backing store, as the event loop would: the link's
  // posted notice of the update, then the repaint it asks for.
  void Flush() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }
};

void Frame(benchmark::State& state, QSize view, bool smooth, bool zip) {
  TViewerRig rig(view, smooth);
  PaintCounter counter;
  rig.viewer->installEventFilter(&counter);
  const RtcString& text = TenthText(zip);
  for (auto _ : state) {
    rig.link.DoData(nullptr, text, {});
    rig.Flush();
  }
  rig.viewer->removeEventFilter(&counter);
  if (counter.paints != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("not one paint a frame");
  state.counters["painted_px"] =
      static_cast<double>(counter.pixels) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Tenth().written);
}

// A cursor update alone: the host's pointer moved, in a standard shape, drawn into the
// picture (it was moved by the host's user).
void BM_Cursor_Move(benchmark::State& state) {
  TViewerRig rig({kWidth, kHeight}, false);
  RtcString moves[2];
  for (int i = 0; i < 2; ++i) {
    TRtcRecord c;
    c.SetInteger("X", 500 + 40 * i);
    c.SetInteger("Y", 400);
    c.SetString("U", "host");
    c.SetBoolean("v", true);
    c.SetInteger("C", 2);
    moves[i] = c.ToCode();
  }
  int i = 0;
  for (auto _ : state) {
    rig.link.DoData(nullptr, {}, moves[i ^= 1]);
    rig.Flush();
  }
}
BENCHMARK(BM_Cursor_Move)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Painting alone: the rectangle of the tenth painted again, as after its update.
void Paint(benchmark::State& state, QSize view, bool smooth) {
  TViewerRig rig(view, smooth);
  const double s = rig.link.Scale();
  const QRect tenth(static_cast<int>(600 * s) - 1, static_cast<int>(300 * s) - 1,
                    static_cast<int>(600 * s) + 3, static_cast<int>(350 * s) + 3);
  for (auto _ : state) {
    rig.viewer->update(tenth);
    rig.Flush();
  }
}

const QSize kFull(kWidth, kHeight), k720(1280, 720);
void BM_Paint_100(benchmark::State& s) {
  Paint(s, kFull, false);
}
void BM_Paint_720(benchmark::State& s) {
  Paint(s, k720, false);
}
void BM_Paint_720_Smooth(benchmark::State& s) {
  Paint(s, k720, true);
}
BENCHMARK(BM_Paint_100)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Paint_720)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Paint_720_Smooth)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
void BM_Frame_100_Img(benchmark::State& s) {
  Frame(s, kFull, false, false);
}
void BM_Frame_100_Zip(benchmark::State& s) {
  Frame(s, kFull, false, true);
}
void BM_Frame_720_Img(benchmark::State& s) {
  Frame(s, k720, false, false);
}
void BM_Frame_720_Zip(benchmark::State& s) {
  Frame(s, k720, false, true);
}
void BM_Frame_720_Smooth_Img(benchmark::State& s) {
  Frame(s, k720, true, false);
}
void BM_Memcpy_Changed(benchmark::State& s) {
  Memcpy(s, Tenth());
}
BENCHMARK(BM_Frame_100_Img)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame_100_Zip)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame_720_Img)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame_720_Zip)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Frame_720_Smooth_Img)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Memcpy_Changed)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace zorvex

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  zorvex::RatioReporter reporter;
  if (!zorvex::RunBenchmarks(argc, argv, reporter)) return 1;
  std::printf("time ratios, one frame (read, decode, paint) / memcpy of the changed bytes\n");
  reporter.PrintRatio("100%, plain blocks", "BM_Frame_100_Img/process_time",
                      "BM_Memcpy_Changed/process_time");
  reporter.PrintRatio("100%, zlib blocks", "BM_Frame_100_Zip/process_time",
                      "BM_Memcpy_Changed/process_time");
  reporter.PrintRatio("1280 x 720, plain blocks", "BM_Frame_720_Img/process_time",
                      "BM_Memcpy_Changed/process_time");
  reporter.PrintRatio("1280 x 720, zlib blocks", "BM_Frame_720_Zip/process_time",
                      "BM_Memcpy_Changed/process_time");
  reporter.PrintRatio("1280 x 720 smooth, plain blocks", "BM_Frame_720_Smooth_Img/process_time",
                      "BM_Memcpy_Changed/process_time");
  return 0;
}
