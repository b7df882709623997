// Dib: the device-independent bitmap the remote screen is rebuilt in. Bottom-up lines
// (the buffer starts with the bottom line), each padded to a whole number of 32-bit units,
// 4, 8, 16, 24 or 32 bits per pixel, and a palette for the 4- and 8-bit formats. Writers
// record which lines they changed, so that painting redraws only those.
//
// Painting wraps the buffer without copying: Bits(), Stride(), BitsPerPixel() and
// Palette() (entries in the 0xAARRGGBB layout a toolkit colour table takes) describe it
// whole; the lines are in bottom-up order, so a painter flips it while drawing.
//
// Threads: none of its own; the owner guards it (the desktop link's lock).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// A bitmap that cannot be made or read: size, format or file contents out of bounds.
class EDibError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EDibError"; }
};

// Screen lines [Top, Bottom) counted from the top of the picture.
struct TDibRowBand {
  int Top = 0;
  int Bottom = 0;
  friend bool operator==(const TDibRowBand&, const TDibRowBand&) = default;
};

// Pixel columns [Left, Right) of the picture.
struct TDibColumns {
  int Left = 0;
  int Right = 0;
  friend bool operator==(const TDibColumns&, const TDibColumns&) = default;
};

class TDib {
 public:
  // Largest side and largest number of pixels a bitmap may have (a 32-bit bitmap of the
  // largest size takes 256 MiB).
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t{8192} * 8192;

  // A bitmap of width x height pixels at bitsPerPixel (4, 8, 16, 24 or 32), every byte 0;
  // 4- and 8-bit bitmaps start with the default palette (DefaultPalette). Raises
  // EDibError for another format, a side below 1 or above kMaxSide, or more than
  // kMaxPixels pixels. Every line counts as changed.
  TDib(int width, int height, int bitsPerPixel);
  TDib(const TDib&) = delete;
  TDib& operator=(const TDib&) = delete;

  int Width() const noexcept { return FWidth; }
  int Height() const noexcept { return FHeight; }
  int BitsPerPixel() const noexcept { return FBitsPerPixel; }
  // Bytes per line, padded to a multiple of 4.
  int Stride() const noexcept { return FStride; }
  // Bytes of the whole buffer (Stride() x Height()).
  size_t Size() const noexcept { return FBits.size(); }
  // Bytes per line for a width and format, padded to a multiple of 4 (no limits checked).
  static int64_t StrideFor(int64_t width, int bitsPerPixel) noexcept { return (width * bitsPerPixel + 31) / 32 * 4; }

  // The buffer, bottom line first.
  uint8_t* Bits() noexcept { return FBits.data(); }
  const uint8_t* Bits() const noexcept { return FBits.data(); }
  // The first byte of screen line y (0 = top).
  uint8_t* ScanLine(int y) noexcept { return Bits() + static_cast<size_t>(FHeight - 1 - y) * FStride; }
  const uint8_t* ScanLine(int y) const noexcept { return Bits() + static_cast<size_t>(FHeight - 1 - y) * FStride; }

  // Colour table of a 4-bit (16 entries) or 8-bit (256 entries) bitmap, 0xAARRGGBB with
  // alpha 0xFF; empty for the other formats.
  const std::vector<uint32_t>& Palette() const noexcept { return FPalette; }
  // Replaces entries from first on (entries past the table's end are ignored); marks every
  // line changed when the table changed.
  void SetPaletteEntries(int first, const std::vector<uint32_t>& colors);
  // The palette a new bitmap of that format starts with: the 16 standard system colours
  // for 4 bits; for 8 bits those 16, a 6 x 6 x 6 colour cube and a ramp of 24 greys.
  static std::vector<uint32_t> DefaultPalette(int bitsPerPixel);

  // --- the record of changed lines
  // Records that bytes [offset, offset + length) of the buffer were written (the caller
  // keeps them inside the buffer).
  void MarkChanged(size_t offset, size_t length) noexcept {
    if (length == 0) return;
    const size_t stride = static_cast<size_t>(FStride);
    const size_t first = offset / stride, last = (offset + length - 1) / stride;
    MarkBufferRows(first, last);
    if (first == last) MarkBytes(offset - first * stride, offset + length - first * stride);
    else MarkBytes(0, stride);
  }
  void MarkAllChanged() noexcept {
    MarkBufferRows(0, static_cast<size_t>(FHeight) - 1);
    MarkBytes(0, static_cast<size_t>(FStride));
  }
  bool HasChanges() const noexcept { return FChangedFirst <= FChangedLast; }
  // The changed lines as bands from the top of the picture down, adjacent lines merged.
  std::vector<TDibRowBand> ChangedRows() const;
  // The same into bands (cleared first), which keeps its room for the next frame.
  void ChangedRows(std::vector<TDibRowBand>& bands) const;
  // The columns that hold every changed pixel of the changed lines (one range for all of
  // them; empty when nothing changed), so a painter redraws a changed window, not whole
  // lines.
  TDibColumns ChangedColumns() const noexcept;
  // Forgets the record; the painter calls it when it has taken the bands.
  void ClearChanges() noexcept;
  // ChangedRows, then ClearChanges.
  std::vector<TDibRowBand> TakeChangedRows();

  // --- reading pixels as colours
  // The colour of pixel (x, y) (0, 0 = top left) as 0x00RRGGBB: palette formats through
  // their palette, 16 bits (5-6-5) with each channel widened by repeating its top bits.
  uint32_t PixelRgb(int x, int y) const noexcept;
  // The whole picture as 8-bit RGB triples, top line first (Width x Height x 3 bytes).
  std::string ToRgb24() const;
  // The picture as a binary PPM file ("P6", width, height, 255, then ToRgb24).
  std::string ToPpm() const;

 private:
  void MarkBufferRows(size_t first, size_t last) noexcept;
  // Records that bytes [from, to) of a line were written.
  void MarkBytes(size_t from, size_t to) noexcept {
    FChangedByteFrom = std::min(FChangedByteFrom, from);
    FChangedByteTo = std::max(FChangedByteTo, to);
  }

  int FWidth, FHeight, FBitsPerPixel, FStride;
  std::vector<uint8_t> FBits;
  std::vector<uint32_t> FPalette;
  // Changed lines by buffer line (bottom-up), with the lowest and highest marked.
  std::vector<uint8_t> FChanged;
  size_t FChangedFirst = 1, FChangedLast = 0;
  // Bytes of a line that changed lines were written at, [from, to).
  size_t FChangedByteFrom = SIZE_MAX, FChangedByteTo = 0;
};

}  // namespace zorvex
