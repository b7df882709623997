// rtcCrypt: the system's own symmetric stream cipher.
#pragma once

#include <cstdint>
#include <string>

#include "rtcInfo.h"
#include "rtcTypes.h"

namespace zorvex {

// A running stream cipher. The keystream byte for a position depends on the key and on
// every plain byte processed before it, so one routine serves both directions and the
// state carries over from call to call: a peer stays in step only while it sees the
// same bytes in the same order, however they are split into calls.
//
// Used by one thread at a time (a connection session's cipher pair is only touched by
// the connection's worker thread). Owned by whoever created it.
//
// A TRtcObject, so a session can keep it among its child objects.
class TRtcCrypt : public TRtcObject {
 public:
  TRtcCrypt();

  // The key text. Setting it (even to the same text) restarts the stream; an empty key
  // switches the cipher off, so both directions leave data unchanged.
  const RtcString& Key() const noexcept { return FKey; }
  void SetKey(const RtcString& key);

  // Resets the state from the key. Does nothing while the state is still exactly as the
  // last Init left it.
  void Init();

  // Enciphers or deciphers data in place, continuing the stream.
  void Encrypt(RtcString& data) noexcept;
  void Decrypt(RtcString& data) noexcept;
  void Encrypt(char* data, size_t len) noexcept;
  void Decrypt(char* data, size_t len) noexcept;

  // Read-only view of the state, for tests and diagnostics.
  int32_t KeyLength() const noexcept { return FLen; }
  int32_t Total() const noexcept { return static_cast<int32_t>(FTotal); }
  int32_t Carry() const noexcept { return static_cast<int32_t>(FCarry); }
  int32_t Position() const noexcept { return FPos; }
  uint8_t Mask() const noexcept { return FMask; }
  bool Fresh() const noexcept { return FFresh; }

 private:
  template <bool Decipher>
  void Process(unsigned char* data, size_t len) noexcept;

  RtcString FKey;      // as set through SetKey
  RtcString FKeyCopy;  // the key bytes in use, copied at Init
  int32_t FLen = 0;    // 0: the cipher is off
  // Running value and the per-key addend. Kept unsigned so that arithmetic wraps at
  // 32 bits as the stream demands; compared as signed.
  uint32_t FTotal = 0;
  uint32_t FCarry = 0;
  int32_t FPos = 0;    // 1-based index of the key byte used last; 0 right after Init
  uint8_t FMask = 0;   // combined with the next data byte
  bool FFresh = false;
};

}  // namespace zorvex
