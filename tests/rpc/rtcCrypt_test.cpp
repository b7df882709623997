#include "rtcCrypt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorvex {
namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Deterministic bytes that exercise every nibble combination and many key positions.
std::string SampleData(size_t n, uint32_t seed = 12345) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

std::string Crypt(TRtcCrypt& c, std::string data, bool decipher) {
  decipher ? c.Decrypt(data) : c.Encrypt(data);
  return data;
}

// Hands data over in calls of the given sizes, the rest in one last call.
std::string CryptChunked(TRtcCrypt& c, const std::string& data, const std::vector<size_t>& sizes, bool decipher) {
  std::string out;
  size_t at = 0;
  for (size_t n : sizes) {
    n = std::min(n, data.size() - at);
    out += Crypt(c, data.substr(at, n), decipher);
    at += n;
  }
  return out + Crypt(c, data.substr(at), decipher);
}

TEST(RtcCrypt, WorkedExamplesComputedByHand) {
  struct Row {
    const char* name;
    std::string key, plain, cipher;
    int32_t total;
    uint8_t mask;
  } rows[] = {
      // Key "A": total 65, carry 66, first mask 0x41.
      {"one-byte key", "A", "AB", std::string("\x00\x40", 2), 906, 0x89},
      // Second byte drives total to 0x0B0B (mask 0), so carry 66 is added: 0x0B4D.
      {"mask zero while running takes the carry step", "A", std::string("\x01\x2D", 2), std::string("\x40\xEE", 2), 2893, 0x46},
      // Ten characters across a six-byte key: cycling and repeated folding.
      {"longer key", "Zorvex", FromHex("0004080c1014181c2024"), FromHex("8ceef1aae457eef88533"), 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRtcCrypt enc;
    enc.SetKey(r.key);
    EXPECT_EQ(Crypt(enc, r.plain, false), r.cipher);
    if (r.total != 0) {
      EXPECT_EQ(enc.Total(), r.total);
      EXPECT_EQ(enc.Mask(), r.mask);
    }
    TRtcCrypt dec;
    dec.SetKey(r.key);
    EXPECT_EQ(Crypt(dec, r.cipher, true), r.plain);
  }
}

TEST(RtcCrypt, InitStateFoldsTheKeySumAndTakesTheCarryStepOnAZeroMask) {
  struct Row {
    const char* name;
    std::string key;
    int32_t total, carry;
    uint8_t mask;
  } rows[] = {
      {"small sum", "A", 65, 66, 0x41},
      // 300 x 0xFF = 76500 = 0x12AD4, folded to 0x2AD4 + 1 before carry is formed.
      {"sum above 65535 is folded", std::string(300, '\xFF'), 10965, 10965 + 300, 0xFF},
      // 255 + 2 = 0x0101: mask 0, so total takes carry (257 + 2) once: 516, mask 0x04 ^ 0x02.
      {"equal low and high bytes", "\xFF\x02", 516, 259, 0x06},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TRtcCrypt c;
    c.SetKey(r.key);
    EXPECT_TRUE(c.Fresh());
    EXPECT_EQ(c.KeyLength(), static_cast<int32_t>(r.key.size()));
    EXPECT_EQ(c.Position(), 0);
    EXPECT_EQ(c.Total(), r.total);
    EXPECT_EQ(c.Carry(), r.carry);
    EXPECT_EQ(c.Mask(), r.mask);
  }
}

// A key of 8421505 bytes 0xFF sums to 0x8000007F: negative as a signed value, so it is
// never folded, and the stream runs on the wrapped two's-complement value until a
// multiplication wraps it back to a small positive total.
TEST(RtcCrypt, NegativeTotalIsNotFoldedAndArithmeticWraps) {
  TRtcCrypt c;
  c.SetKey(std::string(8421505, '\xFF'));
  EXPECT_EQ(c.Total(), static_cast<int32_t>(0x8000007Fu));
  EXPECT_EQ(c.Carry(), static_cast<int32_t>(0x80808100u));
  EXPECT_EQ(c.Mask(), 0x7F);
  EXPECT_EQ(Crypt(c, std::string("\x00\x10\x01", 3), false), "\x7F\x6F\x8E");
  EXPECT_EQ(c.Total(), 0x619);
  EXPECT_EQ(c.Mask(), 0x1F);
}

TEST(RtcCrypt, EmptyKeyLeavesDataUnchanged) {
  const std::string data = SampleData(1000);
  TRtcCrypt fresh;  // never given a key
  EXPECT_EQ(fresh.KeyLength(), 0);
  EXPECT_FALSE(fresh.Fresh());
  EXPECT_EQ(Crypt(fresh, data, false), data);
  EXPECT_EQ(Crypt(fresh, data, true), data);

  TRtcCrypt cleared;  // a key, then switched off again
  cleared.SetKey("secret");
  EXPECT_NE(Crypt(cleared, data, false), data);
  cleared.SetKey("");
  EXPECT_EQ(cleared.KeyLength(), 0);
  EXPECT_EQ(Crypt(cleared, data, false), data);
  EXPECT_EQ(Crypt(cleared, data, true), data);
}

TEST(RtcCrypt, EmptyDataOnlyEndsTheFreshState) {
  TRtcCrypt c;
  c.SetKey("key");
  const int32_t total = c.Total();
  const uint8_t mask = c.Mask();
  std::string empty;
  c.Encrypt(empty);
  EXPECT_TRUE(empty.empty());
  EXPECT_FALSE(c.Fresh());
  EXPECT_EQ(c.Total(), total);
  EXPECT_EQ(c.Mask(), mask);
  EXPECT_EQ(c.Position(), 0);
}

TEST(RtcCrypt, EncryptAndDecryptAgreeAcrossAnyChunking) {
  const std::string key = "Zorvex-session-key";
  const std::string plain = SampleData(5000);
  TRtcCrypt whole;
  whole.SetKey(key);
  const std::string cipher = Crypt(whole, plain, false);
  ASSERT_NE(cipher, plain);

  const std::vector<std::vector<size_t>> chunkings = {
      {},                       // one call
      {1, 1, 1, 1},             // single bytes first
      {0, 0, 7, 0},             // empty calls in between
      {17, 18, 19},             // key length and its neighbours
      {4999},                   // all but the last byte
      {6000},                   // more than there is
      std::vector<size_t>(5000, 1),
      {2500, 1, 1249, 1250},
  };
  for (size_t i = 0; i < chunkings.size(); ++i) {
    SCOPED_TRACE("chunking " + std::to_string(i));
    TRtcCrypt enc;
    enc.SetKey(key);
    EXPECT_EQ(CryptChunked(enc, plain, chunkings[i], false), cipher);
    // Decipher with a different chunking than the one used to encipher.
    TRtcCrypt dec;
    dec.SetKey(key);
    EXPECT_EQ(CryptChunked(dec, cipher, chunkings[chunkings.size() - 1 - i], true), plain);
  }
}

TEST(RtcCrypt, ABytefedOutOfOrderBreaksTheRestOfTheStream) {
  const std::string plain = SampleData(4000, 99);
  TRtcCrypt enc;
  enc.SetKey("k");
  std::string cipher = Crypt(enc, plain, false);
  std::swap(cipher[1000], cipher[1001]);

  TRtcCrypt dec;
  dec.SetKey("k");
  const std::string got = Crypt(dec, cipher, true);
  EXPECT_EQ(got.substr(0, 1000), plain.substr(0, 1000));
  size_t wrong = 0;
  for (size_t i = 1002; i < plain.size(); ++i) wrong += got[i] != plain[i];
  // Each later byte is wrong unless the two states happen to meet again (about 1 in
  // 65536 per byte), so nearly all of the tail must differ.
  EXPECT_GT(wrong, (plain.size() - 1002) * 95 / 100);
}

TEST(RtcCrypt, SettingKeyRestartsTheStreamButInitWhileFreshChangesNothing) {
  const std::string plain = SampleData(64);
  TRtcCrypt c;
  c.SetKey("same");
  const std::string first = Crypt(c, plain, false);

  c.SetKey("same");  // same text again: restart
  EXPECT_EQ(Crypt(c, plain, false), first);

  c.SetKey("same");
  c.Init();  // fresh: nothing happens
  c.Init();
  EXPECT_EQ(Crypt(c, plain, false), first);

  c.Init();  // running: Init resets from the key
  EXPECT_TRUE(c.Fresh());
  EXPECT_EQ(Crypt(c, plain, false), first);

  // Without a restart the stream runs on and gives different bytes.
  EXPECT_NE(Crypt(c, plain, false), first);
}

}  // namespace
}  // namespace zorvex
