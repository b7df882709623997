// What a Wayland compositor sends the host through PipeWire (outside input): any bytes as
// a cursor metadata block, and as a picture with the size, offset and stride taken from
// the first bytes, compared with the last picture. Nothing may read outside the bytes
// given (the sanitizers watch), and a cursor picture that is taken fits its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "WaylandFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  // An exact copy, so that reading past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  if (auto c = ReadCursorMeta(bytes.data(), bytes.size()); c && !c->Argb.empty()) {
    if (c->Width < 1 || c->Height < 1 || c->Width > kMaxWaylandCursor || c->Height > kMaxWaylandCursor ||
        c->Argb.size() != size_t(c->Width) * size_t(c->Height))
      std::abort();
  }
  if (size < 12) return 0;
  uint32_t head[3];
  std::memcpy(head, data, sizeof head);
  const int width = int(head[0] % 64) + 1, height = int(head[1] % 64) + 1;
  TStreamPicture p;
  p.Data = bytes.data() + 12;
  p.MaxSize = size - 12;
  p.Offset = head[2] & 0xFFFF;
  p.Stride = head[2] >> 16;
  p.RedFirst = (head[0] & 0x100) != 0;
  std::vector<uint8_t> last(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  std::vector<uint8_t> dirty(static_cast<size_t>(height));
  bool changed = false;
  const std::vector<std::pair<int, int>> bands{{int(head[1] >> 24) - 8, int(head[1] >> 16 & 0xFF)}, {0, height}};
  TChangedColumns columns;
  if (TakeChangedLines(p, width, height, bands, last, dirty, changed, &columns)) {
    if (changed && (columns.First < 0 || columns.Last >= width || columns.Empty())) std::abort();
    // Again: the same picture changes nothing.
    if (TakeChangedLines(p, width, height, bands, last, dirty, changed) && changed) std::abort();
  }
  return 0;
}
