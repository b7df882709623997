// KeyFrameEncoder: full updates of a host's frames for key frames, the same code text
// TRtcScreenEncoder::FullUpdate makes, cheaper when they follow each other. A full update
// is one block for every group of lines (LinesPerBlock), each made of those lines alone, so
// the blocks of lines that did not change since the last key frame are kept and only the
// others are encoded again: with a tenth of the screen changing, most of a key frame
// costs a comparison.
//
// Threads: one thread at a time. Memory: a copy of the last frame encoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dib.h"

namespace zorvex::recording {

class TKeyFrameEncoder {
 public:
  // The code text of a full update of frame.
  std::string Encode(const TDib& frame);
  // Blocks encoded again by the last Encode, of how many (tests, measurements).
  size_t Encoded() const noexcept { return FEncoded; }
  size_t Blocks() const noexcept { return FBands.size(); }

 private:
  struct TBand {
    std::vector<uint8_t> Pixels;  // the lines as last encoded
    std::string Block;
    bool Zipped = false;
  };
  int FWidth = 0, FHeight = 0, FBits = 0;
  std::vector<uint32_t> FPalette;
  std::vector<TBand> FBands;
  size_t FEncoded = 0;
};

}  // namespace zorvex::recording
