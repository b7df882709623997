// Key frames made of kept and new blocks are the same code text as the wire's encoder
// makes of the whole frame, through changes, sizes and formats; only changed blocks are
// encoded again.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "KeyFrameEncoder.h"
#include "rtcCompress.h"

namespace zorvex::recording {
namespace {

// A frame of noisy and flat parts (both kinds of block: zipped and as they are).
std::unique_ptr<TDib> Frame(int width, int height, int bits, uint32_t seed) {
  auto d = std::make_unique<TDib>(width, height, bits);
  std::mt19937 noise(seed);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < d->Stride(); ++i)
      d->ScanLine(y)[i] = y < height / 3 ? static_cast<uint8_t>(noise()) : static_cast<uint8_t>(y / 7 + i / 50);
  return d;
}

void Change(TDib& d, int y0, int y1, uint8_t v) {
  for (int y = y0; y < y1; ++y) std::memset(d.ScanLine(y) + 3, v, 5);
}

TEST(KeyFrameEncoder, GivesTheWireEncodersFullUpdateReusingWhatDidNotChange) {
  TKeyFrameEncoder keys;
  auto expect = [&](const TDib& frame, size_t encoded) {
    TRtcScreenEncoder wire;
    EXPECT_EQ(keys.Encode(frame), wire.FullUpdate(frame)->ToCode());
    EXPECT_EQ(keys.Encoded(), encoded);
  };
  auto a = Frame(300, 200, 32, 1);  // 4 blocks of 64 lines: the last one shorter
  {
    SCOPED_TRACE("first");
    expect(*a, 4);
  }
  {
    SCOPED_TRACE("the same again");
    expect(*a, 0);
  }
  {
    SCOPED_TRACE("lines of one block changed");
    Change(*a, 10, 20, 0x33);  // top lines: the last block of the bottom-up buffer
    expect(*a, 1);
  }
  {
    SCOPED_TRACE("lines across two blocks");
    Change(*a, 120, 140, 0x44);
    expect(*a, 2);
  }
  {
    SCOPED_TRACE("one pixel");
    a->ScanLine(199)[0] ^= 1;
    expect(*a, 1);
  }
  struct TCase {
    const char* name;
    int width, height, bits;
  };
  for (const TCase& c : {TCase{"another size", 333, 70, 32}, TCase{"16 bits", 101, 130, 16},
                         TCase{"8 bits, a palette", 99, 65, 8}, TCase{"4 bits, odd width", 77, 129, 4},
                         TCase{"one line", 50, 1, 32}}) {
    SCOPED_TRACE(c.name);
    auto f = Frame(c.width, c.height, c.bits, 2);
    expect(*f, size_t(c.height + 63) / 64);
    EXPECT_EQ(keys.Blocks(), size_t(c.height + 63) / 64);
    Change(*f, c.height - 1, c.height, 0x21);
    expect(*f, 1);
  }
  {
    SCOPED_TRACE("the palette changed: everything again");
    auto f = Frame(99, 65, 8, 3);
    expect(*f, 2);
    std::vector<uint32_t> palette = f->Palette();
    palette[5] ^= 0x00FF00;
    f->SetPaletteEntries(0, palette);
    expect(*f, 2);
  }
}

}  // namespace
}  // namespace zorvex::recording
