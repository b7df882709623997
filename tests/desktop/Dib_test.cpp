#include "Dib.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DibBmp.h"

namespace zorvex {
namespace {

TEST(Dib, LinesArePaddedToWholeWordsAndStartAtTheBottom) {
  struct Row {
    int width, bpp, stride;
  } rows[] = {{1, 4, 4}, {9, 4, 8}, {3, 8, 4}, {5, 8, 8}, {3, 16, 8}, {1, 24, 4}, {5, 24, 16}, {3, 32, 12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " px at " + std::to_string(r.bpp));
    TDib d(r.width, 3, r.bpp);
    EXPECT_EQ(d.Stride(), r.stride);
    EXPECT_EQ(d.Size(), static_cast<size_t>(r.stride) * 3);
    EXPECT_EQ(d.ScanLine(2), d.Bits());                 // the bottom line comes first
    EXPECT_EQ(d.ScanLine(0), d.Bits() + 2 * r.stride);  // the top line last
  }
}

TEST(Dib, RefusesFormatsAndSizesOutsideTheLimits) {
  struct Row {
    int w, h, bpp;
  } rows[] = {{0, 1, 32}, {1, 0, 32}, {-5, 1, 32}, {TDib::kMaxSide + 1, 1, 8}, {1, TDib::kMaxSide + 1, 8},
              {TDib::kMaxSide, TDib::kMaxSide, 32}, {10, 10, 1}, {10, 10, 15}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h) + "@" + std::to_string(r.bpp));
    EXPECT_THROW(TDib(r.w, r.h, r.bpp), EDibError);
  }
}

TEST(Dib, ColoursOfEveryFormat) {
  TDib d4(3, 1, 4), d8(1, 1, 8), d16(1, 1, 16), d24(1, 1, 24), d32(1, 1, 32);
  d4.Bits()[0] = 0x9F;  // left pixel in the high nibble: red (9), then white (15)
  d4.Bits()[1] = 0x40;  // navy
  EXPECT_EQ(d4.PixelRgb(0, 0), 0xFF0000u);
  EXPECT_EQ(d4.PixelRgb(1, 0), 0xFFFFFFu);
  EXPECT_EQ(d4.PixelRgb(2, 0), 0x000080u);
  d8.SetPaletteEntries(7, {0x123456});
  d8.Bits()[0] = 7;
  EXPECT_EQ(d8.PixelRgb(0, 0), 0x123456u);
  // 5-6-5: red 0b10001, green 0b100001, blue 0b00011 widened by repeating the top bits.
  const uint16_t v = 0b10001'100001'00011;
  d16.Bits()[0] = v & 0xFF;
  d16.Bits()[1] = v >> 8;
  EXPECT_EQ(d16.PixelRgb(0, 0), (0x8Cu << 16) | (0x86u << 8) | 0x18u);
  const uint8_t bgr[4] = {1, 2, 3, 4};
  std::memcpy(d24.Bits(), bgr, 3);
  std::memcpy(d32.Bits(), bgr, 4);
  EXPECT_EQ(d24.PixelRgb(0, 0), 0x030201u);
  EXPECT_EQ(d32.PixelRgb(0, 0), 0x030201u);
  EXPECT_EQ(d32.ToRgb24(), std::string("\3\2\1", 3));
}

TEST(Dib, DefaultPalettesHaveTheSystemColoursFirst) {
  EXPECT_EQ(TDib::DefaultPalette(4).size(), 16u);
  const auto p8 = TDib::DefaultPalette(8);
  ASSERT_EQ(p8.size(), 256u);
  EXPECT_EQ(p8[9], 0xFFFF0000u);
  EXPECT_EQ(p8[255], 0xFFFFFFFFu);
  EXPECT_TRUE(TDib::DefaultPalette(32).empty());
}

TEST(Dib, RecordsChangedLinesAsBandsFromTheTop) {
  TDib d(2, 6, 32);  // stride 8; buffer line 0 is screen line 5
  EXPECT_EQ(d.TakeChangedRows(), (std::vector<TDibRowBand>{{0, 6}}));  // a new bitmap is all new
  EXPECT_FALSE(d.HasChanges());
  d.MarkChanged(0, 1);   // buffer line 0
  d.MarkChanged(12, 8);  // buffer lines 1 and 2
  d.MarkChanged(40, 8);  // buffer line 5
  EXPECT_EQ(d.ChangedRows(), (std::vector<TDibRowBand>{{0, 1}, {3, 6}}));
  EXPECT_EQ(d.ChangedColumns(), (TDibColumns{0, 2}));  // a write across lines covers them whole
  d.ClearChanges();
  EXPECT_TRUE(d.ChangedRows().empty());
  EXPECT_EQ(d.ChangedColumns(), TDibColumns{});
  d.SetPaletteEntries(0, {1});  // no palette: nothing changes
  EXPECT_FALSE(d.HasChanges());
}

TEST(Dib, RecordsTheColumnsOfTheChangedPixels) {
  struct Row {
    int width, bits;
    std::vector<std::pair<size_t, size_t>> writes;  // offset, length
    TDibColumns columns;
  } rows[] = {
      {100, 32, {{4 * 10, 4 * 5}}, {10, 15}},
      {100, 32, {{4 * 10, 4}, {400 + 4 * 50, 8}}, {10, 52}},  // one range for all lines
      {100, 24, {{3 * 7 + 1, 2}}, {7, 8}},                     // a part of a pixel is the pixel
      {99, 24, {{298, 2}}, {99, 99}},                          // the line's padding is no pixel
      {9, 4, {{1, 1}}, {2, 4}},                                // two pixels a byte
      {10, 16, {{6, 2}}, {3, 4}},
      {10, 8, {{8, 30}}, {0, 10}},  // across lines: the whole width
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.bits));
    TDib d(r.width, 3, r.bits);
    d.ClearChanges();
    for (const auto& [offset, length] : r.writes) d.MarkChanged(offset, length);
    EXPECT_EQ(d.ChangedColumns(), r.columns);
  }
}

TEST(DibBmp, FilesOfEveryFormatReadBackAsTheirColours) {
  for (int bpp : {4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bpp);
    TDib d(5, 3, bpp);
    for (size_t i = 0; i < d.Size(); ++i) d.Bits()[i] = static_cast<uint8_t>(i * 37 + 11);
    const auto back = DibFromBmp(BmpFromDib(d));
    ASSERT_EQ(back->BitsPerPixel(), 32);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(back->PixelRgb(x, y), d.PixelRgb(x, y)) << x << "," << y;
    const auto packed = DibFromPackedDib(PackedDibFromDib(d));
    EXPECT_EQ(packed->ToRgb24(), d.ToRgb24());
  }
}

// A 2 x 2 bitmap file, 1 bit per pixel, with a two-colour table; tests bend its fields.
std::string MonoBmp() {
  std::string s = "BM";
  auto put = [&s](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  };
  put(14 + 40 + 8 + 8, 4);
  put(0, 4);
  put(14 + 40 + 8, 4);  // pixels at 62
  put(40, 4);
  put(2, 4);
  put(2, 4);
  put(1, 2);
  put(1, 2);
  put(0, 4);
  put(8, 4);
  put(0, 4);
  put(0, 4);
  put(2, 4);  // colours used
  put(0, 4);
  put(0x000000, 4);
  put(0xFFFFFF, 4);
  put(0x40, 4);  // bottom line: black, white
  put(0x80, 4);  // top line: white, black
  return s;
}

TEST(DibBmp, ReadsMonochromeAndTopDownFiles) {
  auto d = DibFromBmp(MonoBmp());
  EXPECT_EQ(d->PixelRgb(0, 0), 0xFFFFFFu);
  EXPECT_EQ(d->PixelRgb(1, 0), 0u);
  EXPECT_EQ(d->PixelRgb(0, 1), 0u);
  EXPECT_EQ(d->PixelRgb(1, 1), 0xFFFFFFu);
  std::string top = MonoBmp();
  top[22] = '\xFE';  // height -2: lines stored top line first
  top[23] = top[24] = top[25] = '\xFF';
  d = DibFromBmp(top);
  EXPECT_EQ(d->PixelRgb(0, 0), 0u);
  EXPECT_EQ(d->PixelRgb(1, 0), 0xFFFFFFu);
}

TEST(DibBmp, RefusesHeadersThatLieAboutTheirSizes) {
  struct Row {
    const char* what;
    size_t at;
    std::string bytes;  // written at offset "at" of the good file
  } rows[] = {
      {"pixel offset past the end", 10, std::string("\xFF\x00\x00\x00", 4)},
      {"taller than the pixels", 22, std::string("\x40\x00\x00\x00", 4)},
      {"height of -2^31", 22, std::string("\x00\x00\x00\x80", 4)},
      {"wider than the limit", 18, std::string("\x00\x10\x00\x00", 4)},
      {"more colours than 1 bit holds", 46, std::string("\x03\x00\x00\x00", 4)},
      {"colour table past the end", 46, std::string("\x02\x00\x00\x00", 4)},  // with the file cut below
      {"unknown header size", 14, std::string("\x29\x00\x00\x00", 4)},
      {"run-length compression", 30, std::string("\x01\x00\x00\x00", 4)},
      {"bits per pixel 2", 28, std::string("\x02\x00", 2)},
      {"no file header", 0, "XX"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string f = MonoBmp();
    f.replace(r.at, r.bytes.size(), r.bytes);
    if (std::string_view(r.what) == "colour table past the end") f.resize(58);
    EXPECT_THROW(DibFromBmp(f, 64, 64), EDibError);
  }
  EXPECT_THROW(DibFromBmp(MonoBmp().substr(0, 20)), EDibError);
  EXPECT_THROW(DibFromBmp(MonoBmp(), 1, 64), EDibError);  // the caller's limit
}

}  // namespace
}  // namespace zorvex
