// Bitmap files (BMP) and packed device-independent bitmaps (a bitmap header, its colour
// table and the pixels, as the clipboard carries them), read into and written from Dib.
//
// Readers take outside input: every size a header states is checked against the bytes
// present and against the caller's limits before anything is allocated or read, and a
// header that lies is refused with EDibError. Threads: none of their own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Dib.h"

namespace zorvex {

// Reads a BMP file (the "BM" file header, then a packed bitmap at the offset it states).
// Header kinds: the 12-byte core header and the 40- to 124-byte info headers; 1, 4, 8,
// 16, 24 and 32 bits per pixel, uncompressed or with bit-field masks; bottom-up or
// top-down. The result is a 32-bit Dib (blue, green, red and, for 32-bit sources, their
// fourth byte; 0 otherwise). Raises EDibError for anything else, for a width above
// maxWidth or a height above maxHeight, and for sizes the data does not hold.
std::unique_ptr<TDib> DibFromBmp(std::string_view file, int maxWidth = TDib::kMaxSide,
                                 int maxHeight = TDib::kMaxSide);
// The same for a packed bitmap (no file header: the pixels follow the colour table).
std::unique_ptr<TDib> DibFromPackedDib(std::string_view dib, int maxWidth = TDib::kMaxSide,
                                       int maxHeight = TDib::kMaxSide);

// A BMP file of the Dib in its own format (16 bits as 5-6-5 bit fields, the palette for 4
// and 8 bits), bottom-up.
std::string BmpFromDib(const TDib& dib);
// The same without the file header: a packed bitmap.
std::string PackedDibFromDib(const TDib& dib);

}  // namespace zorvex
