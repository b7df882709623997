// Whole-buffer zlib streams (with header) for call bodies and screen blocks, through
// libdeflate; every zlib reader takes them, and they read every zlib writer's streams.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Compresses text into a zlib stream at level (0..9, or -1 for zlib's default). Any thread:
// each keeps its compressor between calls.
RtcString ZCompress(std::string_view text, int level);
// Whether text is worth deflating: false when a sample of it (kProbeSlices slices of
// kProbeSlice bytes spread over it) looks like noise, at more than kProbeNoiseBits bits
// of information per byte; true for texts under kProbeFrom bytes. Screen data is
// deflated already: deflating it again costs as much as the first time and saves nothing.
inline constexpr size_t kProbeFrom = 16 * 1024;
inline constexpr size_t kProbeSlice = 4096;
inline constexpr int kProbeSlices = 3;
inline constexpr double kProbeNoiseBits = 7.8;
bool WorthCompressing(std::string_view text);
// Inflates a whole zlib stream. Raises Exception "Inflate error: ..." for a damaged or
// truncated stream and "Inflated data too large." past maxSize bytes (outside input).
RtcString ZDecompress(std::string_view data, int64_t maxSize);
// Inflates a whole zlib stream into out (grown as needed, never past limit bytes) and
// returns the bytes it holds; raises as ZDecompress. out is kept between calls so a
// decoder inflating block after block allocates nothing.
size_t ZDecompressInto(std::string_view data, std::vector<uint8_t>& out, size_t limit);

}  // namespace zorvex
