#include "WaylandFrames.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>

namespace zorvex {

namespace {

// Pixels of a 4-byte format as 0xAARRGGBB; false for formats the host does not take.
bool ToArgb(uint32_t format, const uint8_t* p, uint32_t& out) {
  switch (format) {
    case SPA_VIDEO_FORMAT_BGRA: out = uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]; return true;
    case SPA_VIDEO_FORMAT_RGBA: out = uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; return true;
    case SPA_VIDEO_FORMAT_ARGB: out = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; return true;
    case SPA_VIDEO_FORMAT_ABGR: out = uint32_t{p[0]} << 24 | uint32_t{p[3]} << 16 | uint32_t{p[2]} << 8 | p[1]; return true;
    default: return false;
  }
}

}  // namespace

std::optional<TCursorMeta> ReadCursorMeta(const void* data, size_t size) {
  if (!data || size < sizeof(spa_meta_cursor)) return std::nullopt;
  spa_meta_cursor c;
  std::memcpy(&c, data, sizeof c);  // the block need not be aligned
  TCursorMeta out;
  if (c.id == 0) return out;  // no cursor on the screen
  out.Visible = true;
  out.X = c.position.x;
  out.Y = c.position.y;
  if (size < sizeof(spa_meta_bitmap) || c.bitmap_offset < sizeof(spa_meta_cursor) ||
      size - sizeof(spa_meta_bitmap) < c.bitmap_offset)
    return out;
  spa_meta_bitmap bm;
  const auto* base = static_cast<const uint8_t*>(data) + c.bitmap_offset;
  std::memcpy(&bm, base, sizeof bm);
  const size_t room = size - c.bitmap_offset;  // bytes from the bitmap's header on
  const uint64_t w = bm.size.width, h = bm.size.height, stride = static_cast<uint32_t>(bm.stride);
  if (w == 0 || h == 0 || w > kMaxWaylandCursor || h > kMaxWaylandCursor || bm.stride < 0 || stride < w * 4 ||
      bm.offset < sizeof(spa_meta_bitmap) || uint64_t{bm.offset} + stride * (h - 1) + w * 4 > room)
    return out;
  std::vector<uint32_t> argb(static_cast<size_t>(w * h));
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      if (!ToArgb(bm.format, base + bm.offset + y * stride + x * 4, argb[y * w + x])) return out;
  out.Width = static_cast<int>(w);
  out.Height = static_cast<int>(h);
  out.HotX = c.hotspot.x;
  out.HotY = c.hotspot.y;
  out.Argb = std::move(argb);
  return out;
}

bool TakeChangedLines(const TStreamPicture& picture, int width, int height,
                      const std::vector<std::pair<int, int>>& bands, std::vector<uint8_t>& last,
                      std::vector<uint8_t>& dirty, bool& changed, TChangedColumns* columns) {
  changed = false;
  if (width <= 0 || height <= 0 || !picture.Data) return false;
  const size_t rowBytes = size_t(width) * 4;
  const size_t stride = picture.Stride > 0 ? picture.Stride : rowBytes;
  if (stride < rowBytes || last.size() != rowBytes * size_t(height) || dirty.size() != size_t(height)) return false;
  // In 64 bits: the product cannot wrap for any 32-bit stride and height.
  const uint64_t end = uint64_t{picture.Offset} + uint64_t{stride} * uint64_t(height - 1) + rowBytes;
  if (picture.Offset > picture.MaxSize || end > picture.MaxSize) return false;
  const uint8_t* base = picture.Data + picture.Offset;
  std::vector<uint8_t> line(picture.RedFirst ? rowBytes : 0);
  for (const auto& [top, bottom] : bands) {
    for (int y = std::max(0, top); y < std::min(height, bottom); ++y) {
      const uint8_t* src = base + size_t(y) * stride;
      if (picture.RedFirst) {
        for (size_t x = 0; x < rowBytes; x += 4) {
          line[x] = src[x + 2];
          line[x + 1] = src[x + 1];
          line[x + 2] = src[x];
          line[x + 3] = src[x + 3];
        }
        src = line.data();
      }
      uint8_t* dst = last.data() + size_t(y) * rowBytes;
      if (std::memcmp(dst, src, rowBytes) == 0) continue;
      // The pixels from the first to the last that differ: only those are copied, and the
      // encoder compares only the columns that changed.
      size_t first = 0, end = size_t(width);
      constexpr size_t kStep = 16;  // pixels compared at once before one by one
      while (first + kStep <= end && std::memcmp(dst + first * 4, src + first * 4, kStep * 4) == 0) first += kStep;
      while (std::memcmp(dst + first * 4, src + first * 4, 4) == 0) ++first;
      while (end > first + kStep && std::memcmp(dst + (end - kStep) * 4, src + (end - kStep) * 4, kStep * 4) == 0)
        end -= kStep;
      while (std::memcmp(dst + (end - 1) * 4, src + (end - 1) * 4, 4) == 0) --end;
      std::memcpy(dst + first * 4, src + first * 4, (end - first) * 4);
      if (columns) columns->Add(static_cast<int>(first), static_cast<int>(end) - 1);
      dirty[size_t(y)] = 1;
      changed = true;
    }
  }
  return true;
}

}  // namespace zorvex
