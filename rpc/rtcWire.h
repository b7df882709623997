// rtcWire: the call protocol's framing, in one place for both sides. Pure functions on
// bytes: how code text becomes a request or response body (compression with its byte 0,
// the control code behind byte 13 or right behind the byte 0, the cipher over it all), the
// handshake messages, the status codes, the gateway's port and module path. The client
// module, the server module, the load program and the fuzz targets all frame through these.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtcCrypt.h"
#include "rtcTypes.h"

namespace zorvex {

// The gateway's port when nothing else is configured (client, tool, host and gateway).
inline constexpr uint16_t kGatewayPort = 8182;
// The module path of the portal gateway (an ISAPI-style prefix P uses P + "/gate").
inline constexpr const char* kModulePath = "/$rdgate";

// Status codes with a meaning in the call protocol.
inline constexpr int kStatusOK = 200;
inline constexpr int kStatusWrongKey = 409;            // a key or control code did not fit
inline constexpr int kStatusSessionExpired = 410;      // no such session (any more)
inline constexpr int kStatusEncryptionRequired = 412;  // a plain request to a gateway with a key

// The query actions of the key exchange.
inline constexpr const char* kActionHello = "HELLO";
inline constexpr const char* kActionStart = "START";

// Code texts this long or longer are compressed when that saves at least 2 bytes.
inline constexpr size_t kCompressFrom = 256;
// Marks in front of a control code: plain data, compressed data.
inline constexpr char kPlainMark = '\r';
inline constexpr char kCompressedMark = '\0';

// The data of a body: code text, or a zlib stream of it.
struct TWireData {
  RtcString Bytes;
  bool Compressed = false;
};

// code as it goes into a body: compressed at zlib level (0..9, -1 the default) when it is
// at least kCompressFrom bytes, WorthCompressing says so, and that saves 2 bytes or more;
// compress false leaves it.
TWireData PackData(RtcString code, bool compress, int level);
// The code text of data: inflated when compressed (at most maxSize bytes; raises
// Exception «Inflate error: ...» or «Inflated data too large.»). The second form takes
// plain data over instead of copying it.
RtcString UnpackData(const TWireData& data, int64_t maxSize);
RtcString UnpackData(TWireData&& data, int64_t maxSize);

// An unencrypted body: data, then byte 0 when compressed.
RtcString PlainBody(const TWireData& data);
RtcString PlainBody(TWireData&& data);
// Reads an unencrypted body: a last byte 0 marks compressed data.
TWireData ReadPlainBody(RtcString body);

// An enciphered body: data, the control code behind byte 13 (plain data) or right behind
// the byte 0 (compressed data) for a request, directly behind the data (or its byte 0)
// for a response; the whole enciphered with cipher, continuing its stream.
// The forms taking TWireData&& build the body in data's own buffer instead of a copy.
RtcString SealRequest(const TWireData& data, std::string_view code, TRtcCrypt& cipher);
RtcString SealResponse(const TWireData& data, std::string_view code, TRtcCrypt& cipher);
RtcString SealRequest(TWireData&& data, std::string_view code, TRtcCrypt& cipher);
RtcString SealResponse(TWireData&& data, std::string_view code, TRtcCrypt& cipher);

// Reads an enciphered request (server side): deciphers it with cipher, finds the control
// code as the run of digits at the end (its mark in front must be byte 13 or 0) and checks
// its form. False for a body that does not fit (wrong key). counter: the code's counter.
bool OpenRequest(RtcString body, TRtcCrypt& cipher, TWireData& data, RtcString& code,
                 int32_t& counter);
// Reads an enciphered response (client side): deciphers it with cipher and checks that it
// ends with code. False (wrong key) for an empty body, one not longer than code, or one
// that does not end with it. A byte 0 right before the code marks compressed data.
bool OpenResponse(RtcString body, std::string_view code, TRtcCrypt& cipher, TWireData& data);

// A HELLO or START message: key text, byte 13, control code.
RtcString HandshakeMessage(std::string_view key, std::string_view code);
// Splits a message at its last byte 13 (key texts may hold 13, codes are digits only);
// false when there is none, the key is empty or the code is not valid.
bool SplitHandshake(std::string_view message, RtcString& key, RtcString& code, int32_t& counter);

// The control counter after c: 1 to 99, 99 wrapping to 1.
inline int32_t NextControlCounter(int32_t c) { return c >= 99 || c < 1 ? 1 : c + 1; }

}  // namespace zorvex
