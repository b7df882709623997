// rtcCompress: the run-length block format of screen updates. A block is a sequence of
// operations on the bytes of a bottom-up image buffer, from a starting offset on: copy
// bytes, skip words (leave them), fill words with one value, copy words. Decoding writes
// straight into a Dib; encoding turns the changed part of a frame, compared with the
// previous frame, into a block (for hosts, and for tests and benchmarks of the decoder).
//
// Threads: no state of its own; the caller guards the Dib and the encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Dib.h"
#include "rtcInfo.h"

namespace zorvex {

// The message of every block that does not fit or is cut off.
inline constexpr const char* kDecompressError = "Error decompressing image";

// Opcodes of the block format (operands follow; counts and values little-endian).
enum TRtcBlockOp : uint8_t {
  bopCopyBytes = 0,     // n (1 byte), n data bytes
  bopSkipMax = 241,     // 1..241: skip that many words
  bopSkip16 = 242,      // n (2 bytes): skip n words
  bopSkip32 = 243,      // n (4 bytes)
  bopFill8x8 = 244,     // n (1 byte), v (1 byte): n words, every byte v
  bopFill8x16 = 245,    // n (1 byte), v (2 bytes): n words v v
  bopFill8x32 = 246,    // n (1 byte), v (4 bytes): n words v
  bopFill16x8 = 247,    // as 244..246 with a 2-byte count
  bopFill16x16 = 248,
  bopFill16x32 = 249,
  bopFill32x8 = 250,    // with a 4-byte count
  bopFill32x16 = 251,
  bopFill32x32 = 252,
  bopCopyWords8 = 253,  // n (1 byte), 4 x n data bytes
  bopCopyWords16 = 254, // n (2 bytes)
  bopCopyWords32 = 255, // n (4 bytes)
};

// Decodes block into image's buffer from byte offset on; the room is the whole buffer
// after offset (lines with their padding). Returns the bytes written or skipped. Raises
// Exception(kDecompressError) when an operation would pass the end of the buffer, its
// operands or data are cut off, or offset is negative; what earlier operations wrote
// stays written. Every written line is recorded in the image's record of changes.
int64_t DWordDecompress(std::string_view block, TDib& image, int64_t offset);

// Encodes current[0, length) as a block that turns previous[0, length) into it: words
// equal in both are skipped, runs of one word value filled, the rest copied; bytes after
// the last whole word are copied with opcode 0. Without previous every word is written.
// Each run takes the shortest operation that holds its count and value.
std::string DWordCompress(const uint8_t* current, const uint8_t* previous, size_t length);

// Turns frames of a host's screen into screen-update records: a full update with the
// geometry ("res"), the palette ("pal") and blocks ("scr") for the whole buffer, then
// change updates with blocks for the lines that differ from the frame before. Blocks are
// "img" (the block itself) or "zip" (the block compressed with zlib).
//
// Threads: one thread at a time (which hands the blocks of a frame to a pool). Frames are
// the caller's; the encoder keeps a copy of the last one.
class TRtcScreenEncoder {
 public:
  // Blocks compressed with zlib at ZipLevel (0..9) where that makes them smaller ("zip"),
  // else sent as they are ("img").
  bool Zip = true;
  int ZipLevel = 1;
  // Lines per block: a change update sends one block per group of changed lines at most
  // this tall.
  int LinesPerBlock = 64;
  // Threads that encode the blocks of one frame side by side: 0 one per processor (a
  // pool shared by every encoder), 1 the caller's alone. The blocks are the same either way.
  int Threads = 0;
  // Frames whose ranges to encode are smaller than this many bytes are encoded on the
  // caller's thread alone (about 130 lines of a 1920-pixel screen).
  size_t ParallelFrom = 1u << 20;

  // The "Bytes" selector of a Dib format (4 bits: 0 ... 32 bits: 4).
  static int BytesSelector(int bitsPerPixel) noexcept;

  // A full update of frame; it becomes the frame later changes are compared with.
  std::unique_ptr<TRtcRecord> FullUpdate(const TDib& frame);
  // The changes of frame since the last update, for the screen lines in rows (every line
  // when rows is none) and, of those, the pixel columns in columns (every column when
  // none or empty); none when nothing changed. A frame of another size or format than
  // the last one gets a full update.
  std::unique_ptr<TRtcRecord> ChangeUpdate(const TDib& frame, const std::vector<TDibRowBand>* rows = nullptr,
                                           const TDibColumns* columns = nullptr);

 private:
  // One range of the buffer to encode, and its block once encoded.
  struct TBlockJob {
    size_t Begin = 0, End = 0;
    // Lines > 0: only SegmentBytes from Begin of each of Lines lines (a stride apart).
    size_t Lines = 0, SegmentBytes = 0;
    bool Compare = false;  // against the last frame sent (a change), else every word
    size_t At = 0;
    std::string Block;  // empty: nothing changed
    bool Zipped = false;
  };
  size_t Workers() const;
  void AddJob(size_t begin, size_t end, bool compare, size_t lines = 0, size_t segmentBytes = 0);
  void ZipBlock(TBlockJob& job) const;
  void EncodeRange(TBlockJob& job, const TDib& frame);
  // Encodes FJobs side by side and adds their blocks to scr in order.
  void EncodeRanges(TRtcArray& scr, const TDib& frame);

  int FWidth = 0, FHeight = 0, FBitsPerPixel = 0;
  std::vector<uint8_t> FPrevious;
  std::vector<uint32_t> FPalette;
  // Kept between frames so a frame in steady state allocates no lists of its own.
  std::vector<TBlockJob> FJobs;
  std::vector<TDibRowBand> FLines;
};

}  // namespace zorvex
