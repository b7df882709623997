#include "rtcZip.h"

#include <zlib.h>

#include <limits>

namespace zorvex {

RtcString ZCompress(std::string_view text, int level) {
  if (text.size() > std::numeric_limits<uLong>::max() / 2)
    throw Exception("Data too large to compress.");
  uLongf len = compressBound(static_cast<uLong>(text.size()));
  RtcString out(len, '\0');
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                           reinterpret_cast<const Bytef*>(text.data()),
                           static_cast<uLong>(text.size()), level);
  if (rc != Z_OK) throw Exception("Compress error: " + std::to_string(rc));
  out.resize(len);
  return out;
}

RtcString ZDecompress(std::string_view data, int64_t maxSize) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw Exception("Inflate error: init");
  struct Guard {
    z_stream& z;
    ~Guard() { inflateEnd(&z); }
  } guard{z};
  RtcString out;
  char buf[16384];
  size_t pos = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t chunk = std::min<size_t>(data.size() - pos, 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
    z.avail_in = static_cast<uInt>(chunk);
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    pos += chunk - z.avail_in;
    const size_t got = sizeof buf - z.avail_out;
    if (static_cast<int64_t>(out.size() + got) > maxSize)
      throw Exception("Inflated data too large.");
    out.append(buf, got);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR)
      throw Exception(std::string("Inflate error: ") + (z.msg ? z.msg : "bad data"));
    if (rc == Z_BUF_ERROR && got == 0 && pos >= data.size())
      throw Exception("Inflate error: truncated data");
  }
  if (pos != data.size()) throw Exception("Inflate error: data after the end of the stream");
  return out;
}

}  // namespace zorvex
