/*
 * Reads BMP files and packed bitmaps into 32-bit TDibs, and writes a TDib back out in its own
 * format. A read runs three steps in order. ReadHeader refuses unknown headers, pixel formats,
 * compressions, sizes past the caller's limits and oversized colour tables. TableOf places and
 * bounds the colour table. Convert checks that the pixel bytes cover stride x height, then
 * allocates and expands every pixel. The writers emit a 40-byte info header, the 16-bit masks, the
 * palette and the buffer unchanged, which works because TDib already stores padded lines
 * bottom-up.
 */
#include "DibBmp.h"

#include <cstring>

namespace zorvex {

namespace {

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3, kBiAlphaBitfields = 6;
constexpr size_t kFileHeaderSize = 14, kInfoHeaderSize = 40, kCoreHeaderSize = 12;

// Little-endian reads with no bounds check of their own; each caller checks the length first.
uint32_t U16(std::string_view s, size_t at) {
  return static_cast<uint8_t>(s[at]) | uint32_t{static_cast<uint8_t>(s[at + 1])} << 8;
}
uint32_t U32(std::string_view s, size_t at) { return U16(s, at) | U16(s, at + 2) << 16; }

[[noreturn]] void Refuse(const std::string& why) { throw EDibError("Invalid bitmap: " + why); }

// One channel of a bit-field pixel: where its mask starts and how many bits it has.
struct TChannel {
  // Example: mask 0x07E0 gives shift 5 and width 6; bits above the first run of ones are ignored.
  int shift = 0, width = 0;
  explicit TChannel(uint32_t mask = 0) {
    if (mask == 0) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++width;
    }
  }
  // The channel's value widened (or narrowed) to 8 bits by repeating its top bits.
  uint8_t Get(uint32_t pixel) const {
    if (width == 0) return 0;
    // For a mask 32 bits wide, 1u << 32 would be used, so the mask is formed as 0 - 1 instead,
    // which is all ones.
    const uint32_t v = (pixel >> shift) & ((width >= 32 ? 0 : (1u << width)) - 1);
    if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
    uint32_t r = 0;
    // Repeats v from the top bit down. With width 5 and v = 31 this gives 31 << 3 = 248, then 31
    // >> 2 = 7, so 255; a 1-bit value of 1 fills all eight bits.
    for (int s = 8 - width; s > -width; s -= width) r |= s >= 0 ? v << s : v >> -s;
    return static_cast<uint8_t>(r);
  }
};

struct THeader {
  int64_t width = 0, height = 0;  // height: the absolute line count
  bool topDown = false;
  int bpp = 0;
  uint32_t compression = kBiRgb;
  size_t headerSize = 0;     // bytes of the header itself
  // Non-zero only for the 40-byte header; longer headers hold the masks inside themselves, at the
  // same offset 40.
  size_t masksAfter = 0;     // bytes of masks that follow a 40-byte header
  size_t colours = 0;        // colour-table entries
  // 3 for the core header, whose table entries lack the fourth byte.
  size_t entrySize = 4;      // bytes per colour-table entry
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
};

// Reads the bitmap header at the start of dib (which holds the rest of the file).
THeader ReadHeader(std::string_view dib, int maxWidth, int maxHeight) {
  THeader h;
  // Four bytes are enough to read the header size; each header kind then checks its own full
  // length before reading any field.
  if (dib.size() < 4) Refuse("the header is cut off");
  h.headerSize = U32(dib, 0);
  if (h.headerSize == kCoreHeaderSize) {
    if (dib.size() < kCoreHeaderSize) Refuse("the header is cut off");
    // The core header's width and height are unsigned 16-bit, so its lines are always bottom-up,
    // and it has no compression or colour-count field.
    h.width = U16(dib, 4);
    h.height = U16(dib, 6);
    h.bpp = static_cast<int>(U16(dib, 10));
    h.entrySize = 3;
  } else if (h.headerSize == kInfoHeaderSize || h.headerSize == 52 || h.headerSize == 56 || h.headerSize == 108 ||
             h.headerSize == 124) {
    if (dib.size() < h.headerSize) Refuse("the header is cut off");
    // Signed 32-bit fields: a negative height means top-down lines, and a negative width is
    // refused below.
    h.width = static_cast<int32_t>(U32(dib, 4));
    const int64_t height = static_cast<int32_t>(U32(dib, 8));
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    h.bpp = static_cast<int>(U16(dib, 14));
    h.compression = U32(dib, 16);
    h.colours = U32(dib, 32);
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
      const size_t count = h.compression == kBiBitfields ? 3 : 4;
      // After a 40-byte header the masks are 3 or 4 extra words, which push the colour table back.
      if (h.headerSize == kInfoHeaderSize) h.masksAfter = count * 4;
      if (dib.size() < kInfoHeaderSize + count * 4) Refuse("the colour masks are cut off");
      for (size_t i = 0; i < count; ++i) h.masks[i] = U32(dib, kInfoHeaderSize + 4 * i);
    }
  } else {
    Refuse("unknown header size " + std::to_string(h.headerSize));
  }
  if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
    Refuse(std::to_string(h.bpp) + " bits per pixel");
  // Bit fields are accepted only at 16 and 32 bits; every other case must be uncompressed.
  if (h.compression != kBiRgb && !((h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) &&
                                   (h.bpp == 16 || h.bpp == 32)))
    Refuse("unsupported compression " + std::to_string(h.compression) + " at " + std::to_string(h.bpp) +
           " bits per pixel");
  // Checked before anything is allocated; the TDib that Convert builds still applies its own
  // kMaxSide and kMaxPixels limits.
  if (h.width < 1 || h.height < 1 || h.width > maxWidth || h.height > maxHeight)
    Refuse("size " + std::to_string(h.width) + " x " + std::to_string(h.height) + " is outside the limits (" +
           std::to_string(maxWidth) + " x " + std::to_string(maxHeight) + ")");
  if (h.bpp <= 8) {
    const size_t most = size_t{1} << h.bpp;
    // A count of 0 means the full 2^bpp entries, for example 256 at 8 bits. A larger count is
    // refused, which also keeps Convert's 256-entry palette in range.
    if (h.colours == 0) h.colours = most;
    if (h.colours > most) Refuse("the colour table has " + std::to_string(h.colours) + " entries");
  } else {
    h.colours = 0;  // a colour table beside true-colour pixels is only a hint
  }
  // Uncompressed 16-bit pixels are 5-5-5; with these masks they take the same TChannel path as
  // bit-field pixels.
  if (h.compression == kBiRgb && h.bpp == 16) {
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  }
  return h;
}

// Converts the pixels at bits (stride bytes per stored line) into a new 32-bit Dib.
std::unique_ptr<TDib> Convert(const THeader& h, std::string_view table, std::string_view bits) {
  const int64_t stride = TDib::StrideFor(h.width, h.bpp);
  // Compared in 64 bits. For example, width 5 at 1 bit gives (5 + 31) / 32 * 4 = 4 bytes per
  // stored line.
  if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(h.height) > bits.size())
    Refuse("the pixel data is shorter than the header says");
  // Entries past the table stay 0, so an index the table does not cover reads as black.
  uint32_t palette[256] = {};
  for (size_t i = 0; i < h.colours; ++i) {
    const size_t at = i * h.entrySize;
    // Entries are stored blue, green, red, followed by a fourth byte when entrySize is 4.
    palette[i] = uint32_t{static_cast<uint8_t>(table[at + 2])} << 16 |
                 uint32_t{static_cast<uint8_t>(table[at + 1])} << 8 | static_cast<uint8_t>(table[at]);
  }
  const TChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  // Uncompressed 32-bit pixels are copied whole, fourth byte included.
  const bool plain32 = h.bpp == 32 && h.compression == kBiRgb;
  auto dib = std::make_unique<TDib>(static_cast<int>(h.width), static_cast<int>(h.height), 32);
  for (int64_t line = 0; line < h.height; ++line) {
    const auto* src = reinterpret_cast<const uint8_t*>(bits.data()) + line * stride;
    // Stored lines run bottom-up unless the header said top-down.
    const int y = static_cast<int>(h.topDown ? line : h.height - 1 - line);
    uint8_t* out = dib->ScanLine(y);
    for (int64_t x = 0; x < h.width; ++x, out += 4) {
      uint32_t c = 0;  // 0x00RRGGBB, or the pixel for bit fields
      switch (h.bpp) {
        case 1:
          c = palette[(src[x / 8] >> (7 - x % 8)) & 1];
          break;
        case 4:
          c = palette[(x % 2 == 0) ? src[x / 2] >> 4 : src[x / 2] & 0x0F];
          break;
        case 8:
          c = palette[src[x]];
          break;
        case 24:
          c = uint32_t{src[3 * x + 2]} << 16 | uint32_t{src[3 * x + 1]} << 8 | src[3 * x];
          break;
        default:
          break;
      }
      // Bit-field pixels, including 16-bit ones after ReadHeader's default masks, are split by the
      // channel masks; a zero alpha mask, as with three masks, yields 0 in the fourth byte.
      if (h.bpp == 16 || (h.bpp == 32 && !plain32)) {
        uint32_t px = h.bpp == 16 ? (src[2 * x] | uint32_t{src[2 * x + 1]} << 8)
                                  : (src[4 * x] | uint32_t{src[4 * x + 1]} << 8 |
                                     uint32_t{src[4 * x + 2]} << 16 | uint32_t{src[4 * x + 3]} << 24);
        out[0] = blue.Get(px);
        out[1] = green.Get(px);
        out[2] = red.Get(px);
        out[3] = alpha.Get(px);
      } else if (plain32) {
        std::memcpy(out, src + 4 * x, 4);
      } else {
        out[0] = static_cast<uint8_t>(c);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c >> 16);
        // Palette and 24-bit sources have no fourth byte, so it is 0.
        out[3] = 0;
      }
    }
  }
  return dib;
}

// The colour table's place (after the header and its masks) and size, checked.
std::string_view TableOf(std::string_view dib, const THeader& h) {
  const size_t start = h.headerSize + h.masksAfter;
  const size_t size = h.colours * h.entrySize;
  // Written as size > dib.size() - start so that start + size cannot overflow.
  if (start > dib.size() || size > dib.size() - start) Refuse("the colour table is cut off");
  return dib.substr(start, size);
}

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

}  // namespace

std::unique_ptr<TDib> DibFromPackedDib(std::string_view dib, int maxWidth, int maxHeight) {
  const THeader h = ReadHeader(dib, maxWidth, maxHeight);
  const std::string_view table = TableOf(dib, h);
  // The pixels start straight after the table; TableOf has already checked that the table fits.
  const size_t bitsAt = h.headerSize + h.masksAfter + table.size();
  return Convert(h, table, dib.substr(bitsAt));
}

std::unique_ptr<TDib> DibFromBmp(std::string_view file, int maxWidth, int maxHeight) {
  // The 14-byte file header holds, at byte 10, the offset of the pixels from the start of the
  // file.
  if (file.size() < kFileHeaderSize || file[0] != 'B' || file[1] != 'M') Refuse("no bitmap file header");
  const uint32_t offBits = U32(file, 10);
  const std::string_view dib = file.substr(kFileHeaderSize);
  const THeader h = ReadHeader(dib, maxWidth, maxHeight);
  const std::string_view table = TableOf(dib, h);
  // The offset is checked against the file only; Convert then refuses it when fewer bytes remain
  // than the lines need.
  if (offBits < kFileHeaderSize || offBits > file.size()) Refuse("the pixel offset lies outside the file");
  return Convert(h, table, file.substr(offBits));
}

std::string PackedDibFromDib(const TDib& dib) {
  std::string s;
  // Only 16 bits needs masks, because TDib's 16-bit pixels are 5-6-5 and an uncompressed 16-bit
  // BMP is read as 5-5-5.
  const bool fields = dib.BitsPerPixel() == 16;
  const size_t colours = dib.Palette().size();
  Put32(s, kInfoHeaderSize);
  Put32(s, static_cast<uint32_t>(dib.Width()));
  // A positive height means bottom-up, the buffer's own order, so the bytes are copied unchanged.
  Put32(s, static_cast<uint32_t>(dib.Height()));
  Put16(s, 1);
  Put16(s, static_cast<uint32_t>(dib.BitsPerPixel()));
  Put32(s, fields ? kBiBitfields : kBiRgb);
  Put32(s, static_cast<uint32_t>(dib.Size()));
  // Two zero resolution fields, then the colour count (16, 256 or 0) and 0 important colours.
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(colours));
  Put32(s, 0);
  if (fields) {
    Put32(s, 0xF800);
    Put32(s, 0x07E0);
    Put32(s, 0x001F);
  }
  for (uint32_t c : dib.Palette()) Put32(s, c & 0xFFFFFF);  // blue, green, red, 0
  s.append(reinterpret_cast<const char*>(dib.Bits()), dib.Size());
  return s;
}

std::string BmpFromDib(const TDib& dib) {
  const std::string packed = PackedDibFromDib(dib);
  // The pixels follow the file header, info header, masks and palette; for an 8-bit Dib that is 14
  // + 40 + 256 x 4 = 1078.
  const size_t offBits = kFileHeaderSize + packed.size() - dib.Size();
  std::string s = "BM";
  Put32(s, static_cast<uint32_t>(kFileHeaderSize + packed.size()));
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(offBits));
  return s + packed;
}

}  // namespace zorvex
