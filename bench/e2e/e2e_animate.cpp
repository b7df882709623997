// e2e-animate: the moving picture of the end-to-end benchmark. Changes a chosen share of an X
// display's screen every frame at a steady rate and stamps the frame's number into the
// picture, so that a viewer can say which frame it shows; writes "frame N T" (T: the
// monotonic clock in microseconds when the frame went to the X server) for every frame.
//
//   e2e-animate --display :N --share PERCENT [--fps 60] [--seconds S] [--log FILE]
//
// The changed area is a rectangle at the screen's top-left corner (1%: 192 x 108, 10%:
// 640 x 324, 50%: the top half; others: the full width, as many lines as the share needs).
// It shows a desktop-like picture (page of text, title bar, background, a photo) panned
// sideways by 8 pixels a frame, so nearly every pixel changes, as when a page scrolls.
// The stamp sits in its top-left corner (desktop/rtcFrameTrace.h).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rtcFrameTrace.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

int64_t NowMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
}

void SleepUntil(int64_t us) {
  timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0 && !gStop) {
  }
}

// The content, twice as wide as the screen so a pan never runs out: a background, a
// window with a title bar and a page of text, and a photo-like area, as bench/host draws.
std::vector<uint32_t> Content(int width, int height) {
  std::vector<uint32_t> p(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int xs = x % 1920;
      uint32_t c = 0x3A6EA5u;
      if (xs >= 100 && xs < 1000 && y >= 40 && y < 1000) {
        const int row = (y - 40) % 16, cell = (xs - 100) / 7, at = (xs - 100) % 7;
        const bool stroke = y >= 70 && row < 10 && cell % 9 != 8 && at == (cell * 5 + row) % 6;
        c = y < 70 ? 0x0050A0u : stroke ? 0x202020u : 0xFFFFFFu;
      } else if (xs >= 1100 && xs < 1800 && y >= 100 && y < 900) {
        c = static_cast<uint32_t>(((x * 3 + y * 5) & 0xFF) << 16 | ((x * y) & 0xFF) << 8 | ((x ^ y) & 0xFF));
      }
      p[static_cast<size_t>(y) * width + x] = c;
    }
  return p;
}

void Usage() {
  std::fputs("usage: e2e-animate --display :N --share PERCENT [--fps 60] [--seconds S] [--log FILE]\n",
             stderr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string display, logPath;
  int share = 10, fps = 60;
  double seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const char* v = argv[++i];
    if (a == "--display") display = v;
    else if (a == "--share") share = std::atoi(v);
    else if (a == "--fps") fps = std::atoi(v);
    else if (a == "--seconds") seconds = std::atof(v);
    else if (a == "--log") logPath = v;
    else {
      Usage();
      return 2;
    }
  }
  if (share < 1 || share > 100 || fps < 1 || fps > 1000) {
    Usage();
    return 2;
  }
  std::signal(SIGTERM, [](int) { gStop = 1; });
  std::signal(SIGINT, [](int) { gStop = 1; });

  Display* dpy = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!dpy) {
    std::fprintf(stderr, "e2e-animate: cannot open display %s\n", display.c_str());
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const int sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
  if (DefaultDepth(dpy, screen) != 24) {
    std::fputs("e2e-animate: the display must have depth 24\n", stderr);
    return 1;
  }
  int w = sw, h = sh;
  if (share == 1) w = 192, h = 108;
  else if (share == 10) w = 640, h = 324;
  else h = static_cast<int>(static_cast<int64_t>(sh) * share / 100);
  w = std::min(w, sw), h = std::max(zorvex::kFrameStampCell, std::min(h, sh));

  const int cw = 2 * 1920;
  const std::vector<uint32_t> content = Content(cw, std::max(h, 1080));

  // One shared-memory image of the changed area, filled anew every frame.
  XShmSegmentInfo shm{};
  XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, screen), 24, ZPixmap, nullptr, &shm,
                                static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!img) {
    std::fputs("e2e-animate: no shared-memory image\n", stderr);
    return 1;
  }
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
  shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  GC gc = DefaultGC(dpy, screen);
  const Window root = DefaultRootWindow(dpy);

  FILE* log = logPath.empty() ? stdout : std::fopen(logPath.c_str(), "w");
  if (!log) {
    std::perror(logPath.c_str());
    return 1;
  }
  const int64_t period = 1000000 / fps;
  const int64_t start = NowMicroseconds();
  const int64_t end = seconds > 0 ? start + static_cast<int64_t>(seconds * 1e6) : INT64_MAX;
  for (uint32_t frame = 1; !gStop; ++frame) {
    const int64_t due = start + static_cast<int64_t>(frame - 1) * period;
    if (due >= end) break;
    SleepUntil(due);
    const int pan = static_cast<int>((frame * 8u) % 1920u);
    for (int y = 0; y < h; ++y) {
      auto* line = reinterpret_cast<uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line);
      std::memcpy(line, &content[static_cast<size_t>(y) * cw + pan], static_cast<size_t>(w) * 4);
    }
    zorvex::WriteFrameStamp(frame, [&](int x, int y, bool on) {
      if (x < w && y < h)
        reinterpret_cast<uint32_t*>(img->data + static_cast<size_t>(y) * img->bytes_per_line)[x] =
            on ? 0xFFFFFFu : 0x000000u;
    });
    // The time the change is handed to the X server: a viewer may paint it before XSync
    // returns here on a busy machine, so latency counts from this moment on.
    const int64_t put = NowMicroseconds();
    XShmPutImage(dpy, root, gc, img, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), False);
    XSync(dpy, False);
    std::fprintf(log, "frame %u %lld\n", frame, static_cast<long long>(put));
  }
  std::fflush(log);
  XShmDetach(dpy, &shm);
  XSync(dpy, False);
  shmdt(shm.shmaddr);
  XCloseDisplay(dpy);
  return 0;
}
