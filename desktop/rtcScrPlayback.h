// rtcScrPlayback: rebuilds the remote screen and the remote cursor from the host's
// screen-update and cursor-update records. The decoder writes every block straight into
// the image's buffer (a Dib), which records the lines each update changed.
//
// Outside input: the geometry, palettes, offsets, blocks, zlib streams and cursor
// bitmaps come from the host. Sizes outside the limits below and blocks that would pass
// the end of the buffer are refused with an exception; nothing is ever written outside
// the image.
//
// Threads: not thread-safe; the desktop link calls it under its lock, from whichever
// thread delivers the data, and paints from it under the same lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Dib.h"
#include "StandardCursors.h"
#include "rtcInfo.h"

namespace zorvex {

// Applies screen-update records to the image.
class TRtcScreenDecoder {
 public:
  TRtcScreenDecoder() = default;
  TRtcScreenDecoder(const TRtcScreenDecoder&) = delete;

  // The largest screen a host may name (its "res"): a 61-byte record can ask for any
  // size, and the image is made before any block arrives. Larger ones are refused with
  // a message naming the setting. Without SetMaxScreen a decoder takes the process's
  // default, which the programs set from zorvex.conf (max_screen = WIDTHxHEIGHT).
  static constexpr int kDefaultMaxWidth = 7680, kDefaultMaxHeight = 4320;
  static void SetDefaultMaxScreen(int width, int height) noexcept;
  // The process's default: width, height.
  static std::pair<int, int> DefaultMaxScreen() noexcept;
  void SetMaxScreen(int width, int height) noexcept {
    FMaxWidth = width;
    FMaxHeight = height;
  }
  TRtcScreenDecoder& operator=(const TRtcScreenDecoder&) = delete;

  // Applies one record: "res" (a new image), "pal", then the first of "diff", "put" and
  // "scr" that is an array. False when there is no image (the first update lacks "res").
  // Raises Exception(kDecompressError) for a block that does not fit or is cut off (the
  // blocks before it stay applied), EDibError for a geometry outside the bitmap limits,
  // Exception for an unknown pixel format, a palette shorter than it says, and a damaged
  // or oversized zlib stream.
  bool DecodeRecord(const TRtcRecord& record);

  // The geometry of the last "res" (0 before).
  uint8_t Bytes() const noexcept { return FBytes; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  int32_t Bits() const noexcept { return FBits; }
  // Bytes per line without padding (4-bit: Width div 2), and that times Height.
  int64_t BytesPerLine() const noexcept { return FBytesPerLine; }
  int64_t TotalSize() const noexcept { return FTotalSize; }
  // The image; none until the first "res" (and after a refused one).
  TDib* Image() noexcept { return FImage.get(); }
  const TDib* Image() const noexcept { return FImage.get(); }
  // Counts the images made so far: a painter sees a new geometry by a new number.
  uint64_t ImageNumber() const noexcept { return FImageNumber; }

 private:
  void NewImage(const TRtcRecord& res);
  void SetPalette(std::string_view pal);
  // budget: what the record's blocks may still inflate to (lessened by this block's).
  void DecodeZip(std::string_view zip, int64_t at, size_t& budget);

  int FMaxWidth = 0, FMaxHeight = 0;  // 0: the process's default
  uint8_t FBytes = 0;
  int32_t FWidth = 0, FHeight = 0, FBits = 0;
  int64_t FBytesPerLine = 0, FTotalSize = 0;
  std::unique_ptr<TDib> FImage;
  uint64_t FImageNumber = 0;
  std::vector<uint8_t> FInflated;  // kept between "zip" blocks
  // The most of it kept after a stream that was refused.
  static constexpr size_t kKeptInflated = 16u << 20;
};

// The remote screen and cursor. Owns its decoder and cursor bitmaps.
class TRtcScreenPlayback {
 public:
  // Cursor bitmaps wider or taller than this are refused (a monochrome mask may be twice
  // as tall).
  static constexpr int kMaxCursorSide = 256;

  // cursors: the standard cursor pictures (not owned; outlives this object); none uses the
  // built-in pictures.
  explicit TRtcScreenPlayback(TStandardCursors* cursors = nullptr);
  virtual ~TRtcScreenPlayback() = default;
  TRtcScreenPlayback(const TRtcScreenPlayback&) = delete;
  TRtcScreenPlayback& operator=(const TRtcScreenPlayback&) = delete;

  // False for an empty text; otherwise reads the text as one record (the code reader's
  // exceptions pass on, "String contains more data than expected." for text after it)
  // and applies it (TRtcScreenDecoder::DecodeRecord).
  bool ProcessScreen(std::string_view ScreenData);
  // Applies a cursor update; an empty text does nothing. Raises the code reader's
  // exceptions and EDibError for a custom shape whose bitmaps cannot be read (the cursor
  // then has no picture until the next shape).
  void ProcessCursor(std::string_view CursorData);
  // The same for a cursor update already read.
  void ProcessCursor(const TRtcRecord& r);

  TRtcScreenDecoder& Decoder() noexcept { return FDecoder; }
  TDib* Image() noexcept { return FDecoder.Image(); }

  // --- the remote cursor
  bool Visible = false;
  int32_t X = 0, Y = 0;
  // The position before the last move (the same as X, Y after a move while hidden).
  int32_t LastX = 0, LastY = 0;
  // The user whose input last moved the remote cursor.
  RtcString User;
  int32_t HotX = 0, HotY = 0;
  bool StdCursor = false;
  // The local cursor number: minus the host's standard number, 0 for a custom shape.
  int32_t CursorIndex = 0;
  // The cursor's colour image and mask (32 bits, see TCursorShape); a monochrome custom
  // shape has a mask of twice the height (AND mask above, XOR mask below) and an image of
  // the upper half's size that leaves the screen as it is.
  std::unique_ptr<TDib> CursorImage, CursorMask;
  // Counts the shapes set so far: a painter keeping what it made of a shape sees a new one
  // by a new number.
  uint64_t ShapeNumber = 0;

 private:
  void CustomShape(const TRtcRecord& r);

  TRtcScreenDecoder FDecoder;
  TBuiltinCursors FBuiltin;
  TStandardCursors* FCursors;
};

}  // namespace zorvex
