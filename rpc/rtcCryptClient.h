// rtcCryptClient: the per-session encryption state of the key exchange (HELLO, START), the
// control codes that end every enciphered request, and the random key texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "rtcCrypt.h"
#include "rtcInfo.h"
#include "rtcTypes.h"
#include "rtcWire.h"

namespace zorvex {

// The check number in front of a control code: base less a weight per extra digit plus
// the sum of the random digits. With 0..4 extra digits and 5..9 random digits of 0..9 it
// runs from 50 - 4*9 + 0 = 14 to 50 + 9*5 = 95: always two digits. The gateway verifies
// it with the same constants (docs/protocol.md).
inline constexpr int kControlCheckBase = 50;
inline constexpr int kControlCheckWeight = 9;
inline constexpr size_t kControlCodeMinLength = 9;
inline constexpr size_t kControlCodeMaxLength = 13;

// A new control code for counter (1..99): check number, counter, random digits.
RtcString NewControlCode(int32_t counter);
// Whether code has the form of a control code and a matching check number. Its counter
// (characters 3 and 4) goes to counter when it is given.
bool ControlCodeValid(std::string_view code, int32_t* counter = nullptr);
// length bytes from the system's random source, each 0..255.
RtcString RandomKeyText(size_t length);
// A number from 0 to bound-1 from the system's random source.
uint32_t RandomBelow(uint32_t bound);

// One session's encryption state for one module (a child of the connection's session),
// and the client's side of the key exchange and of every enciphered exchange: the one
// client-handshake object, used by the client module and by the load program.
// Used only by one thread at a time (the connection's, while it handles a request).
class TRtcCryptClient final : public TRtcObject {
 public:
  // How an answer of the server was taken.
  enum class TAnswer {
    Ok,            // keys taken; encrypted traffic goes on
    Plain,         // an empty answer: the server does not encrypt, the session runs plain
    WrongKey,      // the answer does not decipher to our control code
    NotSupported,  // an empty answer while encryption is forced
  };

  TRtcCryptClient() = default;
  ~TRtcCryptClient() override { Reset(); }

  // Flags false, counter 0, key texts empty, ciphers freed; ControlCode stays.
  void Reset();
  // Next counter (1..99, wrapping past 99 to 1) and a new ControlCode.
  void MakeControlCode();

  // HELLO: ClientHello := keyLength random bytes, a new control code; the message,
  // enciphered with secureKey when that is not empty. Call after Reset (NewCrypt).
  RtcString HelloBody(size_t keyLength, std::string_view secureKey);
  // The HELLO answer: HelloDone; deciphered with a read cipher keyed ClientHello, the
  // control code checked and removed; ServerHello := the rest; the write cipher keyed
  // ServerHello.
  TAnswer ReadHello(RtcString answer, bool forceEncryption);
  // START: ClientKey := keyLength random bytes, a new control code; the message under
  // the write cipher.
  RtcString StartBody(size_t keyLength);
  // The START answer: StartDone; the read cipher re-keyed ClientKey + ServerHello, the
  // code checked; ServerKey := the rest; the write cipher re-keyed ServerKey + ClientHello.
  TAnswer ReadStart(RtcString answer, bool forceEncryption);
  // A request of the encrypted session: a new control code; data sealed with it.
  RtcString SealRequest(const TWireData& data);
  RtcString SealRequest(TWireData&& data);
  // A response of the encrypted session: false (wrong key) when it does not end with the
  // control code of the request.
  bool OpenResponse(RtcString body, TWireData& data);

  bool HelloDone = false;
  bool StartDone = false;
  int32_t ControlCounter = 0;
  RtcString ClientHello, ServerHello, ClientKey, ServerKey;
  RtcString ControlCode;
  std::unique_ptr<TRtcCrypt> ReadCipher;
  std::unique_ptr<TRtcCrypt> WriteCipher;
};

}  // namespace zorvex
