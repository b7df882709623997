// The Wayland capture's readers of what the compositor sends: cursor metadata and the
// lines of a picture compared with the last one.
#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>

#include "WaylandCapture.h"
#include "WaylandFrames.h"

namespace zorvex {
namespace {

// A cursor block with a w x h picture of one pixel value, as a compositor lays it out.
std::vector<uint8_t> CursorBlock(uint32_t id, uint32_t format, uint32_t w, uint32_t h, int32_t stride,
                                 uint32_t bitmapOffset = sizeof(spa_meta_cursor), size_t cut = 0) {
  spa_meta_cursor c{};
  c.id = id;
  c.position = {40, 30};
  c.hotspot = {3, 4};
  c.bitmap_offset = bitmapOffset;
  spa_meta_bitmap bm{};
  bm.format = format;
  bm.size = {w, h};
  bm.stride = stride;
  bm.offset = sizeof(spa_meta_bitmap);
  std::vector<uint8_t> out(sizeof c + sizeof bm + size_t(w) * h * 4);
  std::memcpy(out.data(), &c, sizeof c);
  if (bitmapOffset == sizeof c) std::memcpy(out.data() + sizeof c, &bm, sizeof bm);
  for (size_t i = sizeof c + sizeof bm; i + 3 < out.size(); i += 4) {
    const uint8_t px[4] = {0x10, 0x20, 0x30, 0xFF};  // in memory order of the format
    std::memcpy(out.data() + i, px, 4);
  }
  out.resize(out.size() - cut);
  return out;
}

TEST(WaylandFrames, CursorMetadataIsReadWithinItsBlock) {
  struct Row {
    const char* what;
    std::vector<uint8_t> block;
    bool visible;
    bool picture;
    uint32_t argb;
  } rows[] = {
      {"BGRA picture", CursorBlock(1, SPA_VIDEO_FORMAT_BGRA, 2, 3, 8), true, true, 0xFF302010},
      {"RGBA picture", CursorBlock(1, SPA_VIDEO_FORMAT_RGBA, 2, 3, 8), true, true, 0xFF102030},
      {"no cursor on the screen", CursorBlock(0, SPA_VIDEO_FORMAT_BGRA, 2, 3, 8), false, false, 0},
      {"a format not taken", CursorBlock(1, SPA_VIDEO_FORMAT_RGB, 2, 3, 8), true, false, 0},
      {"a stride shorter than a line", CursorBlock(1, SPA_VIDEO_FORMAT_BGRA, 2, 3, 4), true, false, 0},
      {"a picture past the block's end", CursorBlock(1, SPA_VIDEO_FORMAT_BGRA, 2, 3, 8, sizeof(spa_meta_cursor), 1),
       true, false, 0},
      {"a bitmap offset past the block", CursorBlock(1, SPA_VIDEO_FORMAT_BGRA, 2, 3, 8, 1 << 20), true, false, 0},
      {"larger than the limit", CursorBlock(1, SPA_VIDEO_FORMAT_BGRA, 300, 2, 1200), true, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const auto c = ReadCursorMeta(r.block.data(), r.block.size());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->Visible, r.visible);
    EXPECT_EQ(!c->Argb.empty(), r.picture);
    if (r.visible) {
      EXPECT_EQ(std::make_pair(c->X, c->Y), std::make_pair(40, 30));
    }
    if (r.picture) {
      EXPECT_EQ(c->Width, 2);
      EXPECT_EQ(c->Height, 3);
      EXPECT_EQ(std::make_pair(c->HotX, c->HotY), std::make_pair(3, 4));
      ASSERT_EQ(c->Argb.size(), 6u);
      EXPECT_EQ(c->Argb[5], r.argb);
    }
  }
  EXPECT_FALSE(ReadCursorMeta(CursorBlock(1, 0, 0, 0, 0).data(), sizeof(spa_meta_cursor) - 1).has_value());
}

TEST(WaylandFrames, OnlyTheLinesThatDifferAreTakenAndMarked) {
  constexpr int w = 3, h = 4;
  constexpr size_t stride = 16;  // a line of 12 bytes and 4 of padding
  std::vector<uint8_t> stream(8 + stride * h, 0);
  std::vector<uint8_t> last(size_t(w) * h * 4, 0), dirty(h, 0);
  stream[8 + stride * 2 + 1] = 0x55;  // line 2 differs from the last picture
  stream[8 + stride * 3 + 12] = 0x77;  // padding of line 3 only
  TStreamPicture p{stream.data(), stream.size(), 8, stride, false};
  bool changed = false;
  ASSERT_TRUE(TakeChangedLines(p, w, h, {{-5, 100}}, last, dirty, changed));
  EXPECT_TRUE(changed);
  EXPECT_EQ(dirty, (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(last[size_t(2) * w * 4 + 1], 0x55);
  // The same picture again: nothing changed.
  std::fill(dirty.begin(), dirty.end(), 0);
  ASSERT_TRUE(TakeChangedLines(p, w, h, {{0, h}}, last, dirty, changed));
  EXPECT_FALSE(changed);
  // Red first in memory: stored blue first, as the frame is.
  stream[8] = 0xAA;  // line 0, pixel 0, red
  p.RedFirst = true;
  ASSERT_TRUE(TakeChangedLines(p, w, h, {{0, 1}}, last, dirty, changed));
  EXPECT_EQ(last[2], 0xAA);
  EXPECT_EQ(last[0], 0x00);
  EXPECT_EQ(dirty[0], 1);
}

// Only the changed part of a line is copied, and the columns cover every changed pixel of
// every line.
TEST(WaylandFrames, TheChangedColumnsCoverEveryChangedPixel) {
  constexpr int w = 6, h = 3;
  struct Row {
    const char* what;
    std::vector<std::pair<int, int>> pixels;  // (x, y) changed
    int first, last;
  } rows[] = {
      {"one pixel", {{2, 1}}, 2, 2},
      {"the first and the last of a line", {{0, 0}, {5, 0}}, 0, 5},
      {"on different lines", {{1, 0}, {4, 2}}, 1, 4},
      {"nothing", {}, 1 << 30, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<uint8_t> stream(size_t(w) * h * 4, 0x10), last(stream), dirty(h, 0);
    for (const auto& [x, y] : r.pixels) stream[(size_t(y) * w + size_t(x)) * 4 + 1] = 0x99;
    TStreamPicture p{stream.data(), stream.size(), 0, 0, false};
    bool changed = false;
    TChangedColumns columns;
    ASSERT_TRUE(TakeChangedLines(p, w, h, {{0, h}}, last, dirty, changed, &columns));
    EXPECT_EQ(columns.First, r.first);
    EXPECT_EQ(columns.Last, r.last);
    EXPECT_EQ(last, stream);
    EXPECT_EQ(changed, !r.pixels.empty());
  }
}

TEST(WaylandFrames, APictureSmallerThanItsNumbersSayIsRefused) {
  constexpr int w = 4, h = 4;
  std::vector<uint8_t> last(size_t(w) * h * 4, 0), dirty(h, 0);
  std::vector<uint8_t> stream(size_t(w) * h * 4, 1);
  struct Row {
    const char* what;
    TStreamPicture p;
  } rows[] = {
      {"one byte short", {stream.data(), stream.size() - 1, 0, 0, false}},
      {"offset past the end", {stream.data(), stream.size(), stream.size() + 1, 0, false}},
      {"stride shorter than a line", {stream.data(), stream.size(), 0, 8, false}},
      {"stride that runs past the end", {stream.data(), stream.size(), 0, size_t(1) << 40, false}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    bool changed = true;
    EXPECT_FALSE(TakeChangedLines(r.p, w, h, {{0, h}}, last, dirty, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(dirty, std::vector<uint8_t>(h, 0));
  }
}

// The pauses before a new portal session: growing while new streams end soon after they
// began, short again after one ran steadily.
TEST(WaylandFrames, PausesBeforeANewStreamGrowWhileStreamsKeepEnding) {
  using namespace std::chrono_literals;
  const auto t0 = TStreamRestartPause::Clock::time_point{};
  struct Row {
    std::chrono::seconds ranFor;
    std::chrono::seconds pause;
  } rows[] = {{600s, 1s}, {1s, 2s}, {3s, 4s}, {0s, 8s}, {5s, 16s}, {1s, 32s}, {1s, 60s},
              {59s, 60s}, {60s, 1s}, {2s, 2s}};
  TStreamRestartPause pauses;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "ran " << r.ranFor.count() << " s");
    EXPECT_EQ(pauses.Next(t0, t0 + r.ranFor), r.pause);
  }
}

}  // namespace
}  // namespace zorvex
