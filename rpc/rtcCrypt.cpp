#include "rtcCrypt.h"

namespace zorvex {

namespace {

// Folds the high half into the low half once when total exceeds 65535 (a negative total
// is left alone). For 0..65535 the fold gives total back unchanged, so only the sign
// decides: a branch that is almost never taken, where "above 65535" would be a coin toss
// the processor mispredicts on every other byte.
inline uint32_t Fold(uint32_t total) noexcept {
  return static_cast<int32_t>(total) < 0 ? total : (total & 0xFFFFu) + (total >> 16);
}

inline uint8_t MaskOf(uint32_t total) noexcept {
  return static_cast<uint8_t>(total ^ (total >> 8));
}

}  // namespace

TRtcCrypt::TRtcCrypt() { Init(); }

void TRtcCrypt::SetKey(const RtcString& key) {
  FKey = key;
  FFresh = false;
  Init();
}

void TRtcCrypt::Init() {
  if (FFresh) return;
  FKeyCopy = FKey;
  FTotal = 0;
  // A key beyond 2 GB cannot occur in practice; clamp rather than wrap the length.
  FLen = FKeyCopy.size() > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(FKeyCopy.size());
  if (FLen == 0) return;
  uint32_t sum = 0;
  for (int32_t i = 0; i < FLen; ++i) sum += static_cast<unsigned char>(FKeyCopy[i]);
  FTotal = Fold(sum);
  FCarry = FTotal + static_cast<uint32_t>(FLen);
  FMask = MaskOf(FTotal);
  if (FMask == 0) {
    FTotal += FCarry;
    FMask = MaskOf(FTotal);
  }
  FPos = 0;
  FFresh = true;
}

void TRtcCrypt::Encrypt(RtcString& data) noexcept { Encrypt(data.data(), data.size()); }
void TRtcCrypt::Decrypt(RtcString& data) noexcept { Decrypt(data.data(), data.size()); }

void TRtcCrypt::Encrypt(char* data, size_t len) noexcept {
  FFresh = false;
  if (FLen == 0 || len == 0) return;
  Process<false>(reinterpret_cast<unsigned char*>(data), len);
}

void TRtcCrypt::Decrypt(char* data, size_t len) noexcept {
  FFresh = false;
  if (FLen == 0 || len == 0) return;
  Process<true>(reinterpret_cast<unsigned char*>(data), len);
}

// The hot loop: the state lives in locals so that the serial chain
// (multiply, add, fold) stays in registers; the key is walked without a modulo.
template <bool Decipher>
void TRtcCrypt::Process(unsigned char* data, size_t len) noexcept {
  const unsigned char* key = reinterpret_cast<const unsigned char*>(FKeyCopy.data());
  const int32_t keyLen = FLen;
  const uint32_t carry = FCarry;
  uint32_t total = FTotal;
  uint8_t mask = FMask;
  int32_t pos = FPos;

  unsigned char* const end = data + len;
  for (unsigned char* p = data; p != end; ++p) {
    const unsigned char in = *p;
    const unsigned char out = in ^ mask;
    const uint32_t plain = Decipher ? out : in;
    pos = pos < keyLen ? pos + 1 : 1;
    total = ((plain & 15u) + 1u) * total + ((plain & 240u) + key[pos - 1]);
    total = Fold(total);
    mask = MaskOf(total);
    if (mask == 0) [[unlikely]] {
      total += carry;
      mask = MaskOf(total);
    }
    *p = out;
  }

  FTotal = total;
  FMask = mask;
  FPos = pos;
}

}  // namespace zorvex
