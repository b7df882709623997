/*
 * Implements TDib. The constructor checks the format and size, allocates a zeroed buffer of
 * Stride() x Height() bytes with the default palette and one change flag per buffer line, then
 * marks everything changed. Writers record changes in three places: those flags, a lowest/highest
 * line pair and one byte range shared by all lines. ChangedRows and ChangedColumns turn that
 * record into top-down bands and a pixel-column range, and ClearChanges resets it. PixelRgb
 * decodes each of the five formats to 0x00RRGGBB for ToRgb24 and ToPpm.
 */
#include "Dib.h"

#include <algorithm>
#include <cstring>

namespace zorvex {

namespace {

// Alpha 0xFF, OR-ed into every palette entry so that the table holds only opaque colours.
constexpr uint32_t kOpaque = 0xFF000000u;

// The 16 standard system colours in their usual order (0x00RRGGBB).
constexpr uint32_t kSystemColours[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

bool SupportedFormat(int bpp) { return bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }

}  // namespace

TDib::TDib(int width, int height, int bitsPerPixel) : FWidth(width), FHeight(height), FBitsPerPixel(bitsPerPixel) {
  if (!SupportedFormat(bitsPerPixel))
    throw EDibError("Unsupported pixel format: " + std::to_string(bitsPerPixel) + " bits per pixel");
  // The side checks come first; the pixel limit then refuses, for example, 16384 x 8192, which is
  // inside kMaxSide but is 2^27 pixels against kMaxPixels of 2^26.
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      int64_t{width} * height > kMaxPixels)
    throw EDibError("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside the limits (1.." + std::to_string(kMaxSide) + " per side, " +
                    std::to_string(kMaxPixels) + " pixels)");
  // Example: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes per line, 9 of pixels and 3 of
  // padding.
  FStride = static_cast<int>(StrideFor(width, bitsPerPixel));
  FBits.assign(static_cast<size_t>(FStride) * static_cast<size_t>(height), 0);
  FPalette = DefaultPalette(bitsPerPixel);
  FChanged.assign(static_cast<size_t>(height), 0);
  // Starts with every line and the full line width recorded, so the first paint draws the whole
  // picture.
  MarkAllChanged();
}

std::vector<uint32_t> TDib::DefaultPalette(int bitsPerPixel) {
  std::vector<uint32_t> p;
  if (bitsPerPixel != 4 && bitsPerPixel != 8) return p;
  for (uint32_t c : kSystemColours) p.push_back(kOpaque | c);
  if (bitsPerPixel == 4) return p;
  // Cube steps of 51 put each channel at 0, 51, ... 255; with the 16 system colours that makes 232
  // entries so far.
  for (uint32_t r = 0; r < 6; ++r)
    for (uint32_t g = 0; g < 6; ++g)
      for (uint32_t b = 0; b < 6; ++b) p.push_back(kOpaque | (r * 51) << 16 | (g * 51) << 8 | (b * 51));
  // Fills the last 24 entries with greys i * 255 / 24 for i = 1..24, from 10 up to 255; starting
  // at 1 leaves out black, which the cube's first entry already holds.
  for (uint32_t i = 1; p.size() < 256; ++i) {
    const uint32_t v = i * 255 / 24;
    p.push_back(kOpaque | v << 16 | v << 8 | v);
  }
  return p;
}

// Stops at the first index outside the table, so a negative first, or a non-palette bitmap with
// its empty table, changes nothing. Each colour's top byte becomes 0xFF. Only an entry that really
// differs counts, and any difference marks every line because any pixel may use that entry.
void TDib::SetPaletteEntries(int first, const std::vector<uint32_t>& colors) {
  bool changed = false;
  for (size_t i = 0; i < colors.size(); ++i) {
    const size_t at = static_cast<size_t>(first) + i;
    if (first < 0 || at >= FPalette.size()) break;
    const uint32_t c = kOpaque | colors[i];
    if (FPalette[at] != c) {
      FPalette[at] = c;
      changed = true;
    }
  }
  if (changed) MarkAllChanged();
}

// Clamps last to the buffer's top line and ignores a range that starts past it. The first mark
// after an empty record (FChangedFirst > FChangedLast) sets the bounds; later marks only widen
// them.
void TDib::MarkBufferRows(size_t first, size_t last) noexcept {
  last = std::min(last, FChanged.size() - 1);
  if (first > last) return;
  std::memset(FChanged.data() + first, 1, last - first + 1);
  if (!HasChanges()) {
    FChangedFirst = first;
    FChangedLast = last;
  } else {
    FChangedFirst = std::min(FChangedFirst, first);
    FChangedLast = std::max(FChangedLast, last);
  }
}

std::vector<TDibRowBand> TDib::ChangedRows() const {
  std::vector<TDibRowBand> bands;
  ChangedRows(bands);
  return bands;
}

void TDib::ChangedRows(std::vector<TDibRowBand>& bands) const {
  bands.clear();
  if (!HasChanges()) return;
  // Walk from the top of the picture (the end of the buffer) down.
  for (size_t row = FChangedLast + 1; row-- > FChangedFirst;) {
    if (!FChanged[row]) continue;
    const int top = FHeight - 1 - static_cast<int>(row);
    if (!bands.empty() && bands.back().Bottom == top) ++bands.back().Bottom;
    else bands.push_back({top, top + 1});
  }
}

TDibColumns TDib::ChangedColumns() const noexcept {
  if (!HasChanges() || FChangedByteFrom >= FChangedByteTo) return {};
  // Pixels that share a written byte (4 bits per pixel) count as changed.
  const int64_t bits = FBitsPerPixel;
  // Left rounds down and right rounds up: at 4 bits, bytes [1, 3) give pixels [2, 6); at 24 bits,
  // bytes [3, 9) give [1, 3). Both are clamped to the width because line padding bytes can be
  // marked.
  const int64_t left = static_cast<int64_t>(FChangedByteFrom) * 8 / bits;
  const int64_t right = (static_cast<int64_t>(FChangedByteTo) * 8 + bits - 1) / bits;
  return {static_cast<int>(std::min<int64_t>(left, FWidth)), static_cast<int>(std::min<int64_t>(right, FWidth))};
}

void TDib::ClearChanges() noexcept {
  // The byte range is reset even when no line was flagged. Flags can be set only between the
  // bounds, so clearing that span clears them all, and setting first 1 and last 0 restores the
  // empty state.
  FChangedByteFrom = SIZE_MAX;
  FChangedByteTo = 0;
  if (!HasChanges()) return;
  std::memset(FChanged.data() + FChangedFirst, 0, FChangedLast - FChangedFirst + 1);
  FChangedFirst = 1;
  FChangedLast = 0;
}

std::vector<TDibRowBand> TDib::TakeChangedRows() {
  std::vector<TDibRowBand> bands = ChangedRows();
  ClearChanges();
  return bands;
}

uint32_t TDib::PixelRgb(int x, int y) const noexcept {
  const uint8_t* line = ScanLine(y);
  switch (FBitsPerPixel) {
    case 4: {
      // An even x is the high nibble of its byte.
      const uint8_t b = line[x / 2];
      return FPalette[(x % 2 == 0) ? b >> 4 : b & 0x0F] & 0xFFFFFF;
    }
    case 8:
      return FPalette[line[x]] & 0xFFFFFF;
    case 16: {
      // Little-endian 5-6-5. The widening maps 31 to 248 | 7 = 255 and 16 to 128 | 4 = 132, so
      // full channels stay full.
      const uint32_t v = line[2 * x] | uint32_t{line[2 * x + 1]} << 8;
      const uint32_t r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
      return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
    }
    case 24:
      return uint32_t{line[3 * x + 2]} << 16 | uint32_t{line[3 * x + 1]} << 8 | line[3 * x];
    // 32 bits: blue, green and red, with the fourth byte left unread.
    default:
      return uint32_t{line[4 * x + 2]} << 16 | uint32_t{line[4 * x + 1]} << 8 | line[4 * x];
  }
}

std::string TDib::ToRgb24() const {
  // Top line first, three bytes per pixel in red, green, blue order.
  std::string out(static_cast<size_t>(FWidth) * FHeight * 3, '\0');
  char* o = out.data();
  for (int y = 0; y < FHeight; ++y) {
    for (int x = 0; x < FWidth; ++x) {
      const uint32_t c = PixelRgb(x, y);
      *o++ = static_cast<char>(c >> 16);
      *o++ = static_cast<char>(c >> 8);
      *o++ = static_cast<char>(c);
    }
  }
  return out;
}

std::string TDib::ToPpm() const {
  return "P6\n" + std::to_string(FWidth) + " " + std::to_string(FHeight) + "\n255\n" + ToRgb24();
}

}  // namespace zorvex
