// The call protocol's framing as pure functions, and the client's handshake object
// against the server module: what both sides of the wire agree on, by table.
#include "rtcWire.h"

#include <gtest/gtest.h>

#include "rtcCryptClient.h"
#include "rtcSrvModule.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

// A cipher keyed at construction.
struct Cipher : TRtcCrypt {
  // Keys the stream at construction, so each direction can get a fresh cipher in one line.
  explicit Cipher(const RtcString& key) { SetKey(key); }
};

// Compression is tried from kCompressFrom bytes on and kept only when it saves at least two bytes,
// so deflated or random input stays plain.
TEST(Wire, CodeIsCompressedFromTheThresholdWhenItSavesTwoBytes) {
  RtcString text;  // a large code text with the usual repetition
  // Lines repeat with a name cycling through 97 values until the text reaches three times
  // kProbeFrom, which leaves plenty of repetition to compress.
  for (int i = 0; text.size() < 3 * kProbeFrom; ++i) text += "R3\nS4\nnameS" + std::to_string(i % 97) + "\n";
  // Deflated data, such as a screen's blocks: noise to a second deflate.
  const RtcString deflated = ZCompress(RandomKeyText(3 * kProbeFrom), 1);
  struct Row {
    const char* what;
    RtcString code;
    bool compress;
    bool compressed;
  } rows[] = {
      {"just below the threshold", RtcString(kCompressFrom - 1, 'a'), true, false},
      {"a large text", text, true, true},
      {"deflated data is not deflated again", deflated, true, false},
      {"deflated data inside a text", text + deflated.substr(0, 4000) + text, true, true},
      {"at the threshold", RtcString(kCompressFrom, 'a'), true, true},
      {"random bytes do not shrink", RandomKeyText(600), true, false},
      {"compression off", RtcString(5000, 'a'), false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row packs at level 9, and compress false must leave even 5000 equal bytes plain.
    const TWireData d = PackData(r.code, r.compress, 9);
    EXPECT_EQ(d.Compressed, r.compressed);
    if (d.Compressed) {
      EXPECT_LE(d.Bytes.size() + 2, r.code.size());
    }
    EXPECT_EQ(UnpackData(d, 1 << 20), r.code);
    // Unencrypted: a last byte 0 marks compressed data.
    const RtcString plain = PlainBody(d);
    EXPECT_EQ(!plain.empty() && plain.back() == '\0', r.compressed);
    EXPECT_EQ(UnpackData(ReadPlainBody(plain), 1 << 20), r.code);
  }
  // Data marked compressed that is not deflated throws, as does a size limit of 100 for 5000
  // bytes.
  EXPECT_THROW(UnpackData({"not zlib", true}, 1 << 20), Exception);
  EXPECT_THROW(UnpackData(PackData(RtcString(5000, 'a'), true, 9), 100), Exception);
  // The limit itself is allowed, one byte over it is not.
  EXPECT_EQ(ZDecompress(ZCompress(text, 1), static_cast<int64_t>(text.size())), text);
  EXPECT_THROW(ZDecompress(ZCompress(text, 1), static_cast<int64_t>(text.size()) - 1), Exception);
  EXPECT_THROW(ZDecompress(ZCompress(text, 1).substr(0, 500), 1 << 20), Exception);  // truncated
}

// Requests carry the control code behind byte 13 (plain) or right behind the byte 0
// (compressed); responses carry it directly behind the data; the cipher runs over all.
TEST(Wire, SealedBodiesOpenOnTheOtherSide) {
  const RtcString code = NewControlCode(7);
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    // 20 bytes stay below the threshold and 3000 equal bytes compress, which the assertion guards
    // before the layouts are compared.
    const TWireData data = PackData(RtcString(compressed ? 3000 : 20, 'q'), true, -1);
    ASSERT_EQ(data.Compressed, compressed);

    // Each cipher keeps its own stream position, so the writer, the reader and the one used to
    // peek at the clear text must be separate objects with the same key.
    Cipher w("k"), r("k"), peek("k");
    const RtcString request = SealRequest(data, code, w);
    RtcString clear = request;
    peek.Decrypt(clear);
    EXPECT_EQ(clear, data.Bytes + (compressed ? '\0' : '\r') + code);
    TWireData got;
    RtcString gotCode;
    int32_t counter = 0;
    ASSERT_TRUE(OpenRequest(request, r, got, gotCode, counter));
    EXPECT_EQ(got.Bytes, data.Bytes);
    EXPECT_EQ(got.Compressed, compressed);
    EXPECT_EQ(gotCode, code);
    EXPECT_EQ(counter, 7);

    Cipher w2("k2"), r2("k2"), peek2("k2");
    const RtcString response = SealResponse(data, code, w2);
    clear = response;
    peek2.Decrypt(clear);
    // A response carries PlainBody, which ends in byte 0 when compressed, followed directly by the
    // code.
    EXPECT_EQ(clear, PlainBody(data) + code);
    ASSERT_TRUE(OpenResponse(response, code, r2, got));
    EXPECT_EQ(got.Bytes, data.Bytes);
    EXPECT_EQ(got.Compressed, compressed);
  }
}

// A response must fail to open when nothing precedes the code, when it ends in another code than
// the one expected, or when another key enciphered it.
TEST(Wire, BodiesThatDoNotFitAreWrongKey) {
  const RtcString code = "500100000";
  const auto response = [&](const RtcString& clear) {
    Cipher c("k");
    RtcString b = clear;
    c.Encrypt(b);
    return b;
  };
  struct Row {
    const char* what;
    RtcString body;
  } responses[] = {
      {"empty", ""},
      {"exactly the control code", response(code)},
      {"another control code", response("I=1;500200000")},
      {"enciphered with another key", [&] {
         Cipher c("other");
         RtcString b = "I=1;" + code;
         c.Encrypt(b);
         return b;
       }()},
  };
  for (const Row& r : responses) {
    SCOPED_TRACE(r.what);
    Cipher c("k");
    TWireData d;
    EXPECT_FALSE(OpenResponse(r.body, code, c, d));
  }
  const auto request = [&](const RtcString& clear) {
    Cipher c("k");
    RtcString b = clear;
    c.Encrypt(b);
    return b;
  };
  // A request must fail to open without a 13 or 0 mark, with any other mark byte, with check
  // number 51 where 50 is due, or with counter 00.
  Row requests[] = {
      {"no control code", request("I=1;")},
      {"digits only", request("500100000")},
      {"a mark that is neither 13 nor 0", request("I=1;x500100000")},
      {"a wrong check number", request("I=1;\r510100000")},
      {"counter 00", request("I=1;\r500000000")},
  };
  for (const Row& r : requests) {
    SCOPED_TRACE(r.what);
    Cipher c("k");
    TWireData d;
    RtcString gotCode;
    int32_t counter = 0;
    EXPECT_FALSE(OpenRequest(r.body, c, d, gotCode, counter));
  }
}

// The split is at the last byte 13, so a key holding 13 or 0 survives. An empty key, a missing 13
// or an invalid code each fail.
TEST(Wire, HandshakeMessagesSplitAtTheirLastByte13) {
  const RtcString code = NewControlCode(3);
  struct Row {
    const char* what;
    RtcString message;
    bool ok;
    RtcString key;
  } rows[] = {
      {"plain key", HandshakeMessage("key", code), true, "key"},
      {"key holding 13 and 0", HandshakeMessage(RtcString("a\rb\0c", 5), code), true,
       RtcString("a\rb\0c", 5)},
      {"no key", HandshakeMessage("", code), false, ""},
      {"no 13", "key" + code, false, ""},
      {"not a control code", HandshakeMessage("key", "123"), false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RtcString key, gotCode;
    int32_t counter = 0;
    EXPECT_EQ(SplitHandshake(r.message, key, gotCode, counter), r.ok);
    if (r.ok) {
      EXPECT_EQ(key, r.key);
      EXPECT_EQ(gotCode, code);
      EXPECT_EQ(counter, 3);
    }
  }
}

// The client's handshake object against the real server module: key exchange, then calls
// in both directions, compressed or not; and the ways an exchange is refused.
TEST(ClientHandshake, AgreesWithTheServerModule) {
  struct Row {
    const char* what;
    const char* serverKey;
    const char* clientKey;
    bool serverEncrypts;
    bool force;
    TRtcCryptClient::TAnswer hello;
  } rows[] = {
      {"no secure key", "", "", true, true, TRtcCryptClient::TAnswer::Ok},
      {"secure key", "s3cret", "s3cret", true, true, TRtcCryptClient::TAnswer::Ok},
      {"another secure key", "s3cret", "guess", true, true, TRtcCryptClient::TAnswer::WrongKey},
      {"server without encryption", "", "", false, false, TRtcCryptClient::TAnswer::Plain},
      {"server without encryption, forced", "", "", false, true,
       TRtcCryptClient::TAnswer::NotSupported},
  };
  // Each row gets its own server. A wrong secure key stops at HELLO with kStatusWrongKey. A server
  // without encryption answers Plain, or NotSupported when the client forces encryption.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TRtcServerModule server;
    server.SetSecureKey(r.serverKey);
    server.SetEncryption(r.serverEncrypts);
    server.RegisterFunction("echo", [](TRtcFunctionInfo& call, TRtcServerSession&) {
      auto v = std::make_unique<TRtcValue>();
      v->SetString(call.GetString("s"));
      return std::unique_ptr<TRtcValueObject>(std::move(v));
    });
    TRtcCryptClient client;
    TRtcServerResponse a = server.Handle({"POST", kModulePath, "ACTION=HELLO", "", client.HelloBody(16, r.clientKey)});
    if (a.Status == kStatusWrongKey) {
      EXPECT_EQ(r.hello, TRtcCryptClient::TAnswer::WrongKey);
      continue;
    }
    ASSERT_EQ(a.Status, kStatusOK);
    ASSERT_EQ(client.ReadHello(a.Body, r.force), r.hello);
    if (r.hello != TRtcCryptClient::TAnswer::Ok) continue;
    // The cookie is "ID=" followed by the 32-character session ID, so the ID starts at character
    // 3.
    const RtcString id = a.Header("Set-Cookie").substr(3, 32);
    a = server.Handle({"POST", kModulePath, "ACTION=START&ID=" + id, "", client.StartBody(16)});
    ASSERT_EQ(client.ReadStart(a.Body, r.force), TRtcCryptClient::TAnswer::Ok);
    // 10 bytes stay below kCompressFrom and 5000 go above it, so only the second answer comes back
    // compressed. Both rounds run through the same session and cipher streams in order.
    for (const size_t size : {size_t{10}, size_t{5000}}) {
      TRtcFunctionInfo call("echo");
      call.SetString("s", RtcString(size, 'z'));
      a = server.Handle({"POST", kModulePath, "ID=" + id, "", client.SealRequest(PackData(call.ToCode(), true, 1))});
      ASSERT_EQ(a.Status, kStatusOK);
      TWireData data;
      ASSERT_TRUE(client.OpenResponse(a.Body, data));
      EXPECT_EQ(data.Compressed, size > kCompressFrom);
      EXPECT_EQ(ValueFromCode(UnpackData(data, 1 << 20))->GetString().size(), size);
    }
  }
}

}  // namespace
}  // namespace zorvex
