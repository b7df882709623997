// Cursor pictures as a display hands them over (outside input: X11's XFixes, a Wayland
// compositor's cursor metadata, a cursor theme's files): any size and pixels. A size the
// bitmaps cannot have is refused before a pixel is read; a taken one gives a picture and a
// mask of that size, opaque where alpha is at least 128.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "StandardCursors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 8) return 0;
  int16_t sides[4];
  std::memcpy(sides, data, sizeof sides);
  const int width = sides[0], height = sides[1];
  // Exactly the pixels given, so that reading past them is caught.
  std::vector<uint32_t> argb((size - 8) / 4);
  if (!argb.empty()) std::memcpy(argb.data(), data + 8, argb.size() * 4);
  const bool possible = width >= 1 && height >= 1 && width <= TDib::kMaxSide && height <= TDib::kMaxSide;
  // A caller hands over width x height pixels; only sizes the bitmaps refuse come without.
  if (possible && size_t(width) * size_t(height) > argb.size()) return 0;
  TCursorShape shape;
  try {
    shape = CursorShapeFromArgb(width, height, argb.data(), sides[2], sides[3]);
  } catch (const EDibError&) {
    if (possible) std::abort();
    return 0;
  }
  if (!possible || !shape.Image || !shape.Mask || shape.Image->Width() != width || shape.Image->Height() != height ||
      shape.Mask->Width() != width || shape.Mask->Height() != height || shape.HotX != sides[2] || shape.HotY != sides[3])
    std::abort();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = argb[size_t(y) * size_t(width) + size_t(x)];
      uint32_t colour, keep;
      std::memcpy(&colour, shape.Image->ScanLine(y) + 4 * x, 4);
      std::memcpy(&keep, shape.Mask->ScanLine(y) + 4 * x, 4);
      const bool opaque = (p >> 24) >= 128;
      if (colour != (opaque ? p & 0xFFFFFF : 0) || keep != (opaque ? 0 : 0xFFFFFFu)) std::abort();
    }
  return 0;
}
