// Bitmap files and packed bitmaps (cursor shapes, clipboard pictures: outside input).
// Whatever reads must write and read back to the same colours.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "DibBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (bool file : {true, false}) {
    try {
      auto d = file ? DibFromBmp(in, 256, 512) : DibFromPackedDib(in, 256, 512);
      if (DibFromBmp(BmpFromDib(*d))->ToRgb24() != d->ToRgb24()) __builtin_trap();
    } catch (const EDibError&) {
    }
  }
  return 0;
}
