/*
 * Turns code text into the bodies of calls and back. PackData decides whether a text goes
 * compressed. SealRequest and SealResponse append a mark and the control code, then encrypt the
 * whole body with the caller's cipher. OpenRequest and OpenResponse decrypt a body and split it
 * apart again. The handshake helpers join and split a key and a control code around byte 13. The
 * only state involved is the cipher each caller passes in, which encrypts or decrypts the whole
 * body in one call.
 */
#include "rtcWire.h"

#include "rtcCryptClient.h"
#include "rtcZip.h"

namespace zorvex {

TWireData PackData(RtcString code, bool compress, int level) {
  if (compress && code.size() >= kCompressFrom && WorthCompressing(code)) {
    RtcString z = ZCompress(code, level);
    // Compressed bytes are kept only if they save at least 2 bytes. For a 300-byte text, 298 bytes
    // pass (298 < 299) but 299 do not. The size check above guarantees code.size() is at least
    // kCompressFrom, so the subtraction cannot wrap.
    if (z.size() < code.size() - 1) return {std::move(z), true};
  }
  return {std::move(code), false};
}

RtcString UnpackData(const TWireData& data, int64_t maxSize) {
  return data.Compressed ? ZDecompress(data.Bytes, maxSize) : data.Bytes;
}

RtcString UnpackData(TWireData&& data, int64_t maxSize) {
  return data.Compressed ? ZDecompress(data.Bytes, maxSize) : std::move(data.Bytes);
}

RtcString PlainBody(const TWireData& data) { return PlainBody(TWireData(data)); }

RtcString PlainBody(TWireData&& data) {
  RtcString body = std::move(data.Bytes);
  // The mark goes at the very end, so ReadPlainBody only has to look at the last byte.
  if (data.Compressed) body.push_back(kCompressedMark);
  return body;
}

TWireData ReadPlainBody(RtcString body) {
  if (!body.empty() && body.back() == kCompressedMark) {
    body.pop_back();
    return {std::move(body), true};
  }
  return {std::move(body), false};
}

RtcString SealRequest(const TWireData& data, std::string_view code, TRtcCrypt& cipher) {
  return SealRequest(TWireData(data), code, cipher);
}

RtcString SealResponse(const TWireData& data, std::string_view code, TRtcCrypt& cipher) {
  return SealResponse(TWireData(data), code, cipher);
}

RtcString SealRequest(TWireData&& data, std::string_view code, TRtcCrypt& cipher) {
  RtcString body = std::move(data.Bytes);
  // A request always carries a mark, 13 or 0, so OpenRequest can find where the digits start.
  body.push_back(data.Compressed ? kCompressedMark : kPlainMark);
  body.append(code);
  cipher.Encrypt(body);
  return body;
}

RtcString SealResponse(TWireData&& data, std::string_view code, TRtcCrypt& cipher) {
  // A response carries a mark only for compressed data, with the code directly after it.
  RtcString body = PlainBody(std::move(data));
  body.append(code);
  cipher.Encrypt(body);
  return body;
}

bool OpenRequest(RtcString body, TRtcCrypt& cipher, TWireData& data, RtcString& code,
                 int32_t& counter) {
  cipher.Decrypt(body);
  // The control code is the run of digits at the end; code texts never end in a digit
  // and the mark is none, so the run stops exactly at the mark.
  size_t digits = 0;
  // Counts trailing digits from the end, at most one past kControlCodeMaxLength, and leaves an
  // over-long run for ControlCodeValid to refuse. For example, "text\r12" gives 2 digits and the
  // mark '\r'.
  while (digits < body.size() && digits <= kControlCodeMaxLength &&
         body[body.size() - 1 - digits] >= '0' && body[body.size() - 1 - digits] <= '9')
    ++digits;
  // A body made only of digits has no byte left for the mark.
  if (digits >= body.size()) return false;
  const char mark = body[body.size() - 1 - digits];
  if (mark != kPlainMark && mark != kCompressedMark) return false;
  code = body.substr(body.size() - digits);
  if (!ControlCodeValid(code, &counter)) return false;
  // Cuts off both the code and the mark before the data.
  body.resize(body.size() - digits - 1);
  data = {std::move(body), mark == kCompressedMark};
  return true;
}

bool OpenResponse(RtcString body, std::string_view code, TRtcCrypt& cipher, TWireData& data) {
  // Checked before decrypting, so the offset in the compare below is never negative.
  if (body.empty() || body.size() <= code.size()) return false;
  cipher.Decrypt(body);
  if (body.compare(body.size() - code.size(), code.size(), code) != 0) return false;
  body.resize(body.size() - code.size());
  // A byte 0 left just before the code marks the data as compressed.
  data = ReadPlainBody(std::move(body));
  return true;
}

RtcString HandshakeMessage(std::string_view key, std::string_view code) {
  RtcString m(key);
  m.push_back(kPlainMark);
  m.append(code);
  return m;
}

bool SplitHandshake(std::string_view message, RtcString& key, RtcString& code, int32_t& counter) {
  // The last 13 is used, so a key that contains 13 stays whole. cr == 0 means an empty key.
  const size_t cr = message.rfind(kPlainMark);
  if (cr == std::string_view::npos || cr == 0) return false;
  key.assign(message.substr(0, cr));
  code.assign(message.substr(cr + 1));
  return ControlCodeValid(code, &counter);
}

}  // namespace zorvex
