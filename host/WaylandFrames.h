// WaylandFrames: what the Wayland capture reads from the compositor's PipeWire buffers,
// as plain functions over bytes, so that they are tested and fuzzed without PipeWire: the
// cursor's metadata (position, hot spot, picture) and a picture's lines compared with the
// last picture. The compositor's numbers (sizes, offsets, strides) are checked, never
// trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zorvex {

// Cursor pictures larger than this are not taken (as the X11 capture).
constexpr int kMaxWaylandCursor = 256;

struct TCursorMeta {
  bool Visible = false;
  int X = 0, Y = 0;
  // A new picture of the cursor, when the metadata carries one: 0xAARRGGBB, top line first.
  int Width = 0, Height = 0, HotX = 0, HotY = 0;
  std::vector<uint32_t> Argb;
};

// Reads a cursor metadata block (spa_meta_cursor with its bitmap) of size bytes; none when
// it is too short to be one. A picture in a format other than 32-bit RGB with alpha, or
// that does not fit the block or the size limit, is left out.
std::optional<TCursorMeta> ReadCursorMeta(const void* data, size_t size);

// A picture as the stream delivers it.
struct TStreamPicture {
  const uint8_t* Data = nullptr;
  size_t MaxSize = 0;  // bytes at Data
  size_t Offset = 0, Stride = 0;  // of the first line, between lines (0: Width * 4)
  bool RedFirst = false;          // R G B x in memory, else B G R x
};

// The columns (pixels, First to Last) that hold every changed pixel; none while First >
// Last.
struct TChangedColumns {
  int First = 1 << 30, Last = -1;
  void Add(int first, int last) noexcept {
    if (first < First) First = first;
    if (last > Last) Last = last;
  }
  bool Empty() const noexcept { return First > Last; }
};

// Compares the lines of the bands ([top, bottom), clipped) of picture with last (width x
// height, B G R x, top line first), copies the changed part of those that differ and
// marks them in dirty (one byte per line), and widens columns (when given) to cover the
// changed pixels. False, with nothing changed, when the picture is smaller than its
// numbers say; else true, and changed tells whether any line differed.
bool TakeChangedLines(const TStreamPicture& picture, int width, int height,
                      const std::vector<std::pair<int, int>>& bands, std::vector<uint8_t>& last,
                      std::vector<uint8_t>& dirty, bool& changed, TChangedColumns* columns = nullptr);

}  // namespace zorvex
