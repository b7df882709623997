// Whole-buffer zlib streams (with header) for call bodies.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// Compresses text into a zlib stream at level (0..9, or -1 for zlib's default).
RtcString ZCompress(std::string_view text, int level);
// Inflates a whole zlib stream. Raises Exception "Inflate error: ..." for a damaged or
// truncated stream and "Inflated data too large." past maxSize bytes (outside input).
RtcString ZDecompress(std::string_view data, int64_t maxSize);

}  // namespace zorvex
