#include "rtcZip.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

namespace zorvex {

namespace {

// One deflate and one inflate state per thread, reset between streams: setting one up
// costs more than compressing a screen block (deflate's allocates and clears ~270 kB).
// A reset stream writes exactly what a fresh one does.
struct TDeflater {
  z_stream z{};
  int level = -2;  // none yet
  ~TDeflater() {
    if (level != -2) deflateEnd(&z);
  }
  z_stream& For(int wanted) {
    if (level == wanted) {
      if (deflateReset(&z) != Z_OK) throw Exception("Compress error: reset");
      return z;
    }
    if (level != -2) deflateEnd(&z);
    level = -2;
    z = z_stream{};
    if (deflateInit(&z, wanted) != Z_OK) throw std::bad_alloc();
    level = wanted;
    return z;
  }
};

struct TInflater {
  z_stream z{};
  bool ready = false;
  ~TInflater() {
    if (ready) inflateEnd(&z);
  }
  z_stream& Get() {
    if (ready) {
      if (inflateReset(&z) != Z_OK) throw Exception("Inflate error: reset");
      return z;
    }
    z = z_stream{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    ready = true;
    return z;
  }
};

// Inflates data into out[0, out.size()), growing out (doubling) while it is too small;
// first: the size to start with. Returns the bytes produced, at most limit. The buffer may
// grow to limit + 1 bytes: output of exactly limit bytes is told from more that way.
template <class Buffer>
size_t Inflate(std::string_view data, Buffer& out, size_t first, size_t limit) {
  thread_local TInflater inflater;
  z_stream& z = inflater.Get();
  const size_t room = limit == std::numeric_limits<size_t>::max() ? limit : limit + 1;
  if (out.size() < first) out.resize(std::min(room, first));
  size_t pos = 0, produced = 0;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= room) throw Exception("Inflated data too large.");
      out.resize(std::min(room, std::max<size_t>(out.size() * 2, 4096)));
    }
    const size_t inChunk = std::min<size_t>(data.size() - pos, std::numeric_limits<uInt>::max());
    const size_t outChunk = std::min<size_t>(out.size() - produced, std::numeric_limits<uInt>::max());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    z.avail_in = static_cast<uInt>(inChunk);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = static_cast<uInt>(outChunk);
    const int rc = inflate(&z, Z_NO_FLUSH);
    pos += inChunk - z.avail_in;
    produced += outChunk - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && z.avail_out != 0 && pos >= data.size())
      throw Exception("Inflate error: truncated data");
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw Exception(std::string("Inflate error: ") + (z.msg ? z.msg : "bad data"));
  }
  if (produced > limit) throw Exception("Inflated data too large.");
  if (pos != data.size()) throw Exception("Inflate error: data after the end of the stream");
  return produced;
}

}  // namespace

RtcString ZCompress(std::string_view text, int level) {
  if (text.size() > std::numeric_limits<uInt>::max() / 2) throw Exception("Data too large to compress.");
  if (level < -1 || level > 9) level = Z_DEFAULT_COMPRESSION;
  thread_local TDeflater deflater;
  z_stream& z = deflater.For(level);
  RtcString out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) throw Exception("Compress error: " + std::to_string(rc));
  out.resize(out.size() - z.avail_out);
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
