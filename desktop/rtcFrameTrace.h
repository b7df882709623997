// rtcFrameTrace: which picture a viewer shows, and when, for measuring the whole path from
// a host's display to a viewer's window. A program that changes the host's screen stamps a
// frame number into the picture's top-left corner (WriteFrameStamp); a viewer started with
// ZORVEX_FRAME_TRACE=FILE appends one line per painted picture to FILE, and a host one
// line when it has captured a picture and one when it has encoded it:
//
//   paint STAMP MICROSECONDS       (viewer)
//   capture STAMP MICROSECONDS     (host)
//   encoded STAMP MICROSECONDS     (host)
//
// STAMP is the number read from the picture (ReadFrameStamp, -1 when the corner holds
// none) and MICROSECONDS the monotonic clock (CLOCK_MONOTONIC, comparable between
// processes of one machine). Off by default; when off it costs one test of a pointer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Dib.h"

namespace zorvex {

// The stamp: 32 square cells of kFrameStampCell pixels in a row from the picture's
// top-left corner, white for a 1 and black for a 0: the frame number's low 16 bits, then
// their complement, most significant bit first (the complement tells a stamp from a
// picture that merely starts with black and white).
inline constexpr int kFrameStampCell = 4;
inline constexpr int kFrameStampCells = 32;

// Calls set(x, y, on) for every pixel of the stamp of frame.
template <class Set>
void WriteFrameStamp(uint32_t frame, Set set) {
  const uint32_t bits = (frame & 0xFFFFu) << 16 | (~frame & 0xFFFFu);
  for (int i = 0; i < kFrameStampCells; ++i) {
    const bool on = (bits >> (kFrameStampCells - 1 - i)) & 1u;
    for (int y = 0; y < kFrameStampCell; ++y)
      for (int x = 0; x < kFrameStampCell; ++x) set(i * kFrameStampCell + x, y, on);
  }
}

// The frame number (0..65535) stamped into pic, or -1 when its corner holds no stamp.
int32_t ReadFrameStamp(const TDib& pic) noexcept;

// The trace file a viewer writes to. Any thread; the lines are written whole.
class TFrameTrace {
 public:
  // The trace ZORVEX_FRAME_TRACE names (opened for appending on the first call), else null.
  static TFrameTrace* FromEnvironment();
  // One line "what STAMP MICROSECONDS" for pic, now.
  void Note(const char* what, const TDib& pic) noexcept;
  void Painted(const TDib& pic) noexcept { Note("paint", pic); }

 private:
  explicit TFrameTrace(std::FILE* file) : FFile(file) {}
  std::FILE* FFile;  // open for the life of the process
};

}  // namespace zorvex
