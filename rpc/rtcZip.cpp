#include "rtcZip.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace zorvex {

namespace {

// One compressor per level and one decompressor per thread, kept between calls: setting
// one up costs more than compressing a screen block. libdeflate reads and writes the same
// zlib streams as zlib, about twice as fast, but only whole buffers.
struct TCompressors {
  std::array<libdeflate_compressor*, 13> byLevel{};
  ~TCompressors() {
    for (libdeflate_compressor* c : byLevel)
      if (c) libdeflate_free_compressor(c);
  }
  libdeflate_compressor* For(int level) {
    libdeflate_compressor*& c = byLevel[static_cast<size_t>(level)];
    if (!c) c = libdeflate_alloc_compressor(level);
    if (!c) throw std::bad_alloc();
    return c;
  }
};

struct TDecompressor {
  libdeflate_decompressor* d = nullptr;
  ~TDecompressor() {
    if (d) libdeflate_free_decompressor(d);
  }
  libdeflate_decompressor* Get() {
    if (!d) d = libdeflate_alloc_decompressor();
    if (!d) throw std::bad_alloc();
    return d;
  }
};

// Inflates data into out[0, out.size()), growing out (doubling) while it is too small;
// first: the size to start with. Returns the bytes produced, at most limit. The buffer may
// grow to limit + 1 bytes: output of exactly limit bytes is told from more that way.
template <class Buffer>
size_t Inflate(std::string_view data, Buffer& out, size_t first, size_t limit) {
  thread_local TDecompressor decompressor;
  libdeflate_decompressor* d = decompressor.Get();
  const size_t room = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
  if (out.size() < first) out.resize(std::min(room, first));
  if (out.empty()) out.resize(std::min<size_t>(room, 4096));
  for (;;) {
    size_t used = 0, produced = 0;
    const libdeflate_result rc =
        libdeflate_zlib_decompress_ex(d, data.data(), data.size(), out.data(), out.size(), &used, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      if (produced > limit) throw Exception("Inflated data too large.");
      if (used != data.size()) throw Exception("Inflate error: data after the end of the stream");
      return produced;
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) throw Exception("Inflate error: damaged or truncated data");
    // Whole-buffer inflating starts again with more room; a stream larger than limit is
    // refused once the room passes it.
    if (out.size() >= room) throw Exception("Inflated data too large.");
    // It starts again from the beginning: what was produced is dropped before the larger
    // buffer is made, so the old and the new never take memory together.
    const size_t next = std::min(room, std::max<size_t>(out.size() * 2, 4096));
    Buffer().swap(out);
    out.resize(next);
  }
}

}  // namespace

RtcString ZCompress(std::string_view text, int level) {
  if (text.size() > std::numeric_limits<uint32_t>::max() / 2) throw Exception("Data too large to compress.");
  if (level < 0 || level > 9) level = 6;  // zlib's default
  thread_local TCompressors compressors;
  libdeflate_compressor* c = compressors.For(level);
  RtcString out(libdeflate_zlib_compress_bound(c, text.size()), '\0');
  const size_t n = libdeflate_zlib_compress(c, text.data(), text.size(), out.data(), out.size());
  if (n == 0) throw Exception("Compress error: no room");
  out.resize(n);
  return out;
}

bool WorthCompressing(std::string_view text) {
  if (text.size() < kProbeFrom) return true;
  // The bytes' entropy: a fraction of what deflating the sample would cost.
  std::array<uint32_t, 256> counts{};
  for (int i = 0; i < kProbeSlices; ++i) {
    const size_t at = (text.size() - kProbeSlice) / (kProbeSlices - 1) * static_cast<size_t>(i);
    for (const char c : text.substr(at, kProbeSlice)) ++counts[static_cast<unsigned char>(c)];
  }
  constexpr double total = double{kProbeSlice} * kProbeSlices;
  double bits = 0;
  for (const uint32_t n : counts)
    if (n) bits -= n * std::log2(n / total);
  return bits / total <= kProbeNoiseBits;
}

RtcString ZDecompress(std::string_view data, int64_t maxSize) {
  const size_t limit = maxSize < 0 ? 0 : static_cast<size_t>(maxSize);
  RtcString out;
  // Most streams here are code texts, which deflate to about a third.
  out.resize(Inflate(data, out, std::max<size_t>(data.size() * 3, 4096), limit));
  return out;
}

size_t ZDecompressInto(std::string_view data, std::vector<uint8_t>& out, size_t limit) {
  return Inflate(data, out, out.size(), limit);
}

}  // namespace zorvex
