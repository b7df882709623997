#include "rtcFrameTrace.h"

#include <time.h>

#include <cstdlib>

namespace zorvex {

int32_t ReadFrameStamp(const TDib& pic) noexcept {
  if (pic.Width() < kFrameStampCells * kFrameStampCell || pic.Height() < kFrameStampCell) return -1;
  uint32_t bits = 0;
  for (int i = 0; i < kFrameStampCells; ++i) {
    // The middle of the cell; green above half is a 1 (it survives 16-bit colour).
    const uint32_t rgb = pic.PixelRgb(i * kFrameStampCell + kFrameStampCell / 2, kFrameStampCell / 2);
    bits = bits << 1 | (((rgb >> 8) & 0xFFu) >= 0x80u ? 1u : 0u);
  }
  if ((bits >> 16) != (~bits & 0xFFFFu)) return -1;
  return static_cast<int32_t>(bits >> 16);
}

TFrameTrace* TFrameTrace::FromEnvironment() {
  // Decided once per process; the object lives as long as the process.
  static TFrameTrace* const trace = []() -> TFrameTrace* {
    const char* path = std::getenv("ZORVEX_FRAME_TRACE");
    if (!path || !*path) return nullptr;
    std::FILE* f = std::fopen(path, "a");
    if (!f) return nullptr;
    std::setvbuf(f, nullptr, _IOLBF, 4096);
    static TFrameTrace t(f);
    return &t;
  }();
  return trace;
}

void TFrameTrace::Note(const char* what, const TDib& pic) noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  std::fprintf(FFile, "%s %d %lld\n", what, ReadFrameStamp(pic),
               static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000);
}

}  // namespace zorvex
