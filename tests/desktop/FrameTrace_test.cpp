// The benchmark's frame stamps: what the animation writes, a viewer reads back.
#include "rtcFrameTrace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zorvex {
namespace {

void Stamp(TDib& pic, uint32_t frame) {
  WriteFrameStamp(frame, [&](int x, int y, bool on) {
    const uint32_t rgb = on ? 0xFFFFFFu : 0;
    std::memcpy(pic.ScanLine(y) + 4 * x, &rgb, 4);
  });
}

TEST(FrameStamp, ReadsBackWhatWasWrittenAndNothingElse) {
  TDib pic(200, 20, 32);
  EXPECT_EQ(ReadFrameStamp(pic), -1);  // black: the complement does not match
  for (const uint32_t frame : {0u, 1u, 4660u, 65535u, 65536u + 7u}) {
    Stamp(pic, frame);
    EXPECT_EQ(ReadFrameStamp(pic), static_cast<int32_t>(frame & 0xFFFF)) << frame;
  }
  // One cell changed (cell 20 of 4660's stamp is white): no stamp.
  Stamp(pic, 4660);
  uint32_t black = 0;
  for (int y = 0; y < kFrameStampCell; ++y)
    for (int x = 0; x < kFrameStampCell; ++x) std::memcpy(pic.ScanLine(y) + 4 * (20 * kFrameStampCell + x), &black, 4);
  EXPECT_EQ(ReadFrameStamp(pic), -1);
  // Too small to hold one.
  TDib small(kFrameStampCells * kFrameStampCell - 1, 20, 32);
  EXPECT_EQ(ReadFrameStamp(small), -1);
}

}  // namespace
}  // namespace zorvex
