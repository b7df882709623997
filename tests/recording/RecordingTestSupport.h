// Pictures and update streams for the recording tests: frames of a small screen that
// change a little each time, encoded as a host encodes them.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Dib.h"
#include "rtcCompress.h"
#include "rtcScrPlayback.h"

namespace zorvex::testing {

// Frame n of a 64 x 48 screen at 32 bits: a background, and a band that moves and
// changes colour with n.
inline std::unique_ptr<TDib> RecordingFrame(int n, int bits = 32) {
  auto d = std::make_unique<TDib>(64, 48, bits);
  std::mt19937 noise(7);
  for (size_t i = 0; i < d->Size(); ++i) d->Bits()[i] = static_cast<uint8_t>(noise() & 0x3F);
  const int line = (n * 5) % 48;
  for (int y = line; y < std::min(48, line + 6); ++y)
    std::memset(d->Bits() + size_t(y) * size_t(d->Stride()), 0x80 + n % 100, size_t(d->Stride()));
  return d;
}

// The update texts a host sends for frames 0..count-1: a full update, then changes.
inline std::vector<std::string> RecordingUpdates(int count) {
  TRtcScreenEncoder encoder;
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n) {
    auto frame = RecordingFrame(n);
    auto update = n == 0 ? encoder.FullUpdate(*frame) : encoder.ChangeUpdate(*frame);
    out.push_back(update ? update->ToCode() : std::string());
  }
  return out;
}

inline std::string Pixels(const TDib* d) { return d ? std::string(reinterpret_cast<const char*>(d->Bits()), d->Size()) : ""; }

}  // namespace zorvex::testing
