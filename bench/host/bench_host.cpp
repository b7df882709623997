// The host's work per picture at 1920 x 1080: the screen read where it changed (DAMAGE,
// shared memory) and encoded against the last picture sent (blocks, zlib), for 1%, 10% and
// 100% of the screen changed, at 32 and 16 bits per pixel. A private Xvfb display; the
// drawing of the change by another client is not counted. Counters: bytes of the update
// text per picture, and pictures per second of processor time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "X11Capture.h"
#include "XvfbProcess.h"
#include "rtcCompress.h"

// Last: the X headers' macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zorvex {
namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// A desktop-like picture: flat background and title bars, a page of text, a photo-like
// area. Variant 1 is variant 0 with every pixel's colour inverted in its top bits: every
// pixel of a changed area differs, and it compresses as well as the original.
std::vector<uint32_t> Picture(int variant) {
  std::vector<uint32_t> p(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = 0x3A6EA5u;
      if (x >= 100 && x < 1000 && y >= 80 && y < 780) {
        const int row = (y - 80) % 16, cell = (x - 100) / 7, at = (x - 100) % 7;
        const bool stroke = y >= 110 && row < 10 && cell % 9 != 8 && at == (cell * 5 + row) % 6;
        c = y < 110 ? 0x0050A0u : stroke ? 0x202020u : 0xFFFFFFu;
      } else if (x >= 1100 && x < 1800 && y >= 200 && y < 700) {
        c = static_cast<uint32_t>(((x * 3 + y * 5) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 | ((x ^ y) & 0xFF));
      }
      p[static_cast<size_t>(y) * kWidth + x] = variant ? c ^ 0x808080u : c;
    }
  return p;
}

// The display, the drawing client and two pictures, made once for every case.
struct TRig {
  testing::XvfbProcess x{kWidth, kHeight, 24};
  Display* dpy = nullptr;
  std::vector<uint32_t> pictures[2] = {Picture(0), Picture(1)};
  XImage* images[2] = {};

  TRig() {
    if (!x.started()) return;
    dpy = XOpenDisplay(x.display().c_str());
    for (int i = 0; i < 2; ++i)
      images[i] = XCreateImage(dpy, DefaultVisual(dpy, 0), 24, ZPixmap, 0, reinterpret_cast<char*>(pictures[i].data()),
                               kWidth, kHeight, 32, kWidth * 4);
    Draw(0, 0, 0, kWidth, kHeight);
  }
  // Draws the rectangle of picture variant onto the screen and waits until it is there.
  void Draw(int variant, int left, int top, int w, int h) {
    XPutImage(dpy, DefaultRootWindow(dpy), DefaultGC(dpy, 0), images[variant], left, top, left, top,
              static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(dpy, False);
  }
};

TRig& Rig() {
  static TRig rig;
  return rig;
}

// The changed rectangle for a share of the screen in percent: 1% inside the photo, 10% a
// window's worth over the page's edge, the background and the photo.
void Area(int percent, int& left, int& top, int& w, int& h) {
  if (percent >= 100) {
    left = top = 0, w = kWidth, h = kHeight;
  } else if (percent >= 10) {
    left = 800, top = 150, w = 600, h = 350;  // 10.1%
  } else {
    left = 1200, top = 300, w = 192, h = 108;  // 1%
  }
}

void BM_CaptureAndEncode(benchmark::State& state) {
  const int percent = static_cast<int>(state.range(0)), bits = static_cast<int>(state.range(1));
  TRig& rig = Rig();
  if (!rig.dpy) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  TX11Capture capture(rig.x.display());
  std::unique_ptr<TDib> frame;
  TRtcScreenEncoder encoder;
  rig.Draw(0, 0, 0, kWidth, kHeight);
  capture.Grab(frame, bits);
  frame->ClearChanges();
  encoder.FullUpdate(*frame);
  int left, top, w, h;
  Area(percent, left, top, w, h);
  int variant = 0;
  int64_t bytes = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    variant ^= 1;
    rig.Draw(variant, left, top, w, h);
    state.ResumeTiming();
    const std::vector<TDibRowBand> rows = capture.Grab(frame, bits);
    // As the host does: only the columns the capture read are compared.
    const TDibColumns columns = frame->ChangedColumns();
    frame->ClearChanges();
    std::unique_ptr<TRtcRecord> update = encoder.ChangeUpdate(*frame, &rows, &columns);
    const std::string text = update ? update->ToCode() : std::string();
    bytes += static_cast<int64_t>(text.size());
    ++frames;
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes_per_frame"] = frames ? static_cast<double>(bytes) / static_cast<double>(frames) : 0;
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetLabel(std::to_string(percent) + "% changed, " + std::to_string(bits) + " bits" +
                 (capture.SharedMemory() ? ", shared memory" : ", plain images"));
}
BENCHMARK(BM_CaptureAndEncode)
    ->ArgsProduct({{1, 10, 100}, {32, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zorvex

BENCHMARK_MAIN();
