// The host's encoder hands the blocks of one frame to a pool of threads: what the viewer
// rebuilds from them must be the frame, and the same as from blocks encoded one by one.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <string>

#include "rtcCompress.h"
#include "rtcScrPlayback.h"

namespace zorvex {
namespace {

std::vector<uint8_t> Buffer(const TDib& d) { return {d.Bits(), d.Bits() + d.Size()}; }

// Paints step's picture: a photo-like noise box moving over flat bands, so some blocks
// change wholly, some in part and some not at all.
void Paint(TDib& frame, int step, std::mt19937& rng) {
  for (int y = 0; y < frame.Height(); ++y) {
    uint8_t* line = frame.ScanLine(y);
    for (int x = 0; x < frame.Width(); ++x) {
      uint32_t v = (y / 16) % 2 ? 0x00336699u : 0x00FFFFFFu;
      if (x >= step * 20 && x < step * 20 + 90 && y >= step * 10 && y < step * 10 + 70) v = rng() & 0xFFFFFF;
      std::memcpy(line + 4 * x, &v, 4);
    }
  }
}

TEST(ParallelScreenEncoder, BlocksEncodedSideBySideRebuildEveryFrameAsOneByOne) {
  struct Case {
    const char* name;
    int threads, linesPerBlock;
    bool zip;
  } cases[] = {{"pool, zip", 0, 8, true}, {"four threads, zip", 4, 4, true}, {"four threads, img", 4, 8, false},
               {"many threads, one line a block", 16, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rngSide(11), rngOne(11);
    TDib side(203, 130, 32), one(203, 130, 32);
    TRtcScreenEncoder parallel, serial;
    parallel.Threads = c.threads;
    parallel.ParallelFrom = 0;  // every frame, however small
    serial.Threads = 1;
    for (TRtcScreenEncoder* e : {&parallel, &serial}) {
      e->Zip = c.zip;
      e->LinesPerBlock = c.linesPerBlock;
    }
    TRtcScreenPlayback viewer;
    for (int step = 0; step < 6; ++step) {
      Paint(side, step, rngSide);
      Paint(one, step, rngOne);
      // Damage as a capture reports it: overlapping bands, some covering unchanged lines.
      const std::vector<TDibRowBand> rows{{0, 40}, {step * 10, step * 10 + 80}, {30, 50}, {120, 130}};
      std::unique_ptr<TRtcRecord> a = step == 0 ? parallel.FullUpdate(side) : parallel.ChangeUpdate(side, &rows);
      std::unique_ptr<TRtcRecord> b = step == 0 ? serial.FullUpdate(one) : serial.ChangeUpdate(one, &rows);
      ASSERT_EQ(a != nullptr, b != nullptr);
      if (!a) continue;
      EXPECT_EQ(a->ToCode(), b->ToCode()) << "step " << step;
      ASSERT_TRUE(viewer.ProcessScreen(a->ToCode()));
      ASSERT_EQ(Buffer(*viewer.Image()), Buffer(side)) << "step " << step;
    }
  }
}

// A block covers only what changed: from its first changed word to its last.
TEST(ParallelScreenEncoder, UnchangedBlocksAndUnchangedEndsAreNotSent) {
  TDib frame(64, 64, 32);
  TRtcScreenEncoder enc;
  enc.LinesPerBlock = 16;
  enc.Zip = false;
  enc.FullUpdate(frame);
  // One pixel in buffer line 20; the damage claims every line.
  const uint32_t red = 0xFF0000;
  std::memcpy(frame.Bits() + 20 * frame.Stride() + 4 * 7, &red, 4);
  std::unique_ptr<TRtcRecord> rec = enc.ChangeUpdate(frame);
  ASSERT_NE(rec, nullptr);
  TRtcArray* scr = rec->GetArray("scr");
  ASSERT_EQ(scr->Count(), 1);
  EXPECT_EQ(scr->GetRecord(0)->GetInteger("at"), 20 * frame.Stride() + 4 * 7);
  const std::string block = scr->GetRecord(0)->GetString("img");
  EXPECT_EQ(block, std::string("\xFD\x01\x00\x00\xFF\x00", 6));  // copy one word, nothing more
}

// A capture that records which columns it read has only those compared: rectangles of
// changes, each encoded as the parts of its lines, rebuild the frame at 32 and 16 bits.
TEST(ParallelScreenEncoder, ChangesLimitedToTheirColumnsRebuildEveryFrame) {
  for (int bits : {32, 16}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    std::mt19937 rng(5);
    TDib frame(301, 97, bits);
    for (size_t i = 0; i < frame.Size(); ++i) frame.Bits()[i] = static_cast<uint8_t>(i / 64);
    TRtcScreenEncoder enc;
    enc.LinesPerBlock = 16;
    TRtcScreenPlayback viewer;
    ASSERT_TRUE(viewer.ProcessScreen(enc.FullUpdate(frame)->ToCode()));
    for (int step = 0; step < 12; ++step) {
      // A rectangle at an odd column (a 16-bit pixel that shares a word with its
      // neighbour), part flat, part noise.
      const int left = static_cast<int>(rng() % 250), top = static_cast<int>(rng() % 80);
      const int right = std::min(frame.Width(), left + 1 + static_cast<int>(rng() % 60));
      const int bottom = std::min(frame.Height(), top + 1 + static_cast<int>(rng() % 40));
      const size_t bytes = static_cast<size_t>(bits / 8);
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          for (size_t b = 0; b < bytes; ++b)
            frame.ScanLine(y)[static_cast<size_t>(x) * bytes + b] = static_cast<uint8_t>(x < left + 20 ? step * 17 : rng());
      const std::vector<TDibRowBand> rows{{top, bottom}};
      const TDibColumns columns{left, right};
      std::unique_ptr<TRtcRecord> rec = enc.ChangeUpdate(frame, &rows, &columns);
      if (rec) {
        ASSERT_TRUE(viewer.ProcessScreen(rec->ToCode()));
      }
      ASSERT_EQ(Buffer(*viewer.Image()), Buffer(frame)) << "step " << step;
    }
    EXPECT_EQ(enc.ChangeUpdate(frame), nullptr);  // every change was sent
  }
}

}  // namespace
}  // namespace zorvex
