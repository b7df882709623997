/*
 * Creates the random key texts and control codes used by the encrypted exchange, and runs the
 * client's side of the two-step key exchange. A session calls HelloBody, ReadHello, StartBody and
 * ReadStart in that order. Each step keys the read or write cipher from texts that earlier steps
 * stored in the object (ClientHello, ServerHello, ClientKey, ServerKey). After that, each
 * SealRequest draws a new control code, and OpenResponse checks the next response against that
 * code, so seals and opens must alternate one to one.
 */
#include "rtcCryptClient.h"

#include <sys/random.h>

#include <cerrno>

namespace zorvex {

namespace {

void FillRandom(char* out, size_t len) {
  // getrandom may return fewer bytes than asked, so the loop runs until len is filled; EINTR
  // retries, and any other failure throws.
  while (len > 0) {
    const ssize_t got = getrandom(out, len, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception("The system's random source failed.");
    }
    out += got;
    len -= static_cast<size_t>(got);
  }
}

}  // namespace

RtcString RandomKeyText(size_t length) {
  RtcString s(length, '\0');
  FillRandom(s.data(), length);
  return s;
}

uint32_t RandomBelow(uint32_t bound) {
  if (bound <= 1) return 0;
  // Rejection keeps the draw uniform.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  uint32_t v;
  do {
    FillRandom(reinterpret_cast<char*>(&v), sizeof v);
  } while (v >= limit);
  return v % bound;
}

RtcString NewControlCode(int32_t counter) {
  // n extra digits (0..4) give a code of 9..13 characters, with 5..9 random digits from position 4
  // onward.
  const int n = static_cast<int>(RandomBelow(5));
  RtcString code(static_cast<size_t>(n) + 9, '0');
  int sum = 0;
  for (size_t i = 4; i < code.size(); ++i) {
    const int d = static_cast<int>(RandomBelow(10));
    sum += d;
    code[i] = static_cast<char>('0' + d);
  }
  // Only the counter's last two decimal digits are written, which is why counters stay within
  // 1..99.
  code[2] = static_cast<char>('0' + counter / 10 % 10);
  code[3] = static_cast<char>('0' + counter % 10);
  // Example: n 0 with random digits 1,2,3,4,5 (sum 15) gives check 65, so counter 7 yields
  // "650712345".
  const int check = kControlCheckBase - kControlCheckWeight * n + sum;
  code[0] = static_cast<char>('0' + check / 10);
  code[1] = static_cast<char>('0' + check % 10);
  return code;
}

bool ControlCodeValid(std::string_view code, int32_t* counter) {
  if (code.size() < kControlCodeMinLength || code.size() > kControlCodeMaxLength) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  // The length was already checked to be 9..13, so n is 0..4, as in NewControlCode.
  const int n = static_cast<int>(code.size()) - 9;
  int sum = 0;
  for (size_t i = 4; i < code.size(); ++i) sum += code[i] - '0';
  const int check = kControlCheckBase - kControlCheckWeight * n + sum;
  if ((code[0] - '0') * 10 + (code[1] - '0') != check) return false;
  const int c = (code[2] - '0') * 10 + (code[3] - '0');
  // Counter 00 is rejected because codes are only made for 1..99.
  if (c < 1) return false;
  if (counter) *counter = c;
  return true;
}

void TRtcCryptClient::Reset() {
  HelloDone = StartDone = false;
  ControlCounter = 0;
  ClientHello.clear();
  ServerHello.clear();
  ClientKey.clear();
  ServerKey.clear();
  ReadCipher.reset();
  WriteCipher.reset();
}

void TRtcCryptClient::MakeControlCode() {
  ControlCounter = NextControlCounter(ControlCounter);
  ControlCode = NewControlCode(ControlCounter);
}

RtcString TRtcCryptClient::HelloBody(size_t keyLength, std::string_view secureKey) {
  ClientHello = RandomKeyText(keyLength);
  MakeControlCode();
  RtcString body = HandshakeMessage(ClientHello, ControlCode);
  if (!secureKey.empty()) {
    TRtcCrypt c;
    c.SetKey(RtcString(secureKey));
    c.Encrypt(body);
  }
  return body;
}

namespace {
// The key text of a handshake answer deciphered with a cipher newly keyed with key.
TRtcCryptClient::TAnswer ReadAnswer(TRtcCryptClient& c, RtcString answer, bool forceEncryption,
                                    const RtcString& key, RtcString& keyText) {
  using TAnswer = TRtcCryptClient::TAnswer;
  // An empty answer means the server runs plain. Unless encryption is forced, Reset clears the
  // state, then both flags are set so no further handshake step runs.
  if (answer.empty()) {
    if (forceEncryption) return TAnswer::NotSupported;
    c.Reset();
    c.HelloDone = c.StartDone = true;
    return TAnswer::Plain;
  }
  // A valid answer must hold at least one byte beyond the control code.
  if (answer.size() <= c.ControlCode.size()) return TAnswer::WrongKey;
  if (!c.ReadCipher) c.ReadCipher = std::make_unique<TRtcCrypt>();
  c.ReadCipher->SetKey(key);  // restarts the stream
  TWireData data;
  if (!OpenResponse(std::move(answer), c.ControlCode, *c.ReadCipher, data)) return TAnswer::WrongKey;
  keyText = data.Compressed ? data.Bytes + kCompressedMark : std::move(data.Bytes);
  return TAnswer::Ok;
}
}  // namespace

TRtcCryptClient::TAnswer TRtcCryptClient::ReadHello(RtcString answer, bool forceEncryption) {
  HelloDone = true;
  const RtcString key = ClientHello;
  RtcString serverHello;
  const TAnswer a = ReadAnswer(*this, std::move(answer), forceEncryption, key, serverHello);
  if (a != TAnswer::Ok) return a;
  ServerHello = std::move(serverHello);
  WriteCipher = std::make_unique<TRtcCrypt>();
  WriteCipher->SetKey(ServerHello);
  return a;
}

RtcString TRtcCryptClient::StartBody(size_t keyLength) {
  ClientKey = RandomKeyText(keyLength);
  MakeControlCode();
  RtcString body = HandshakeMessage(ClientKey, ControlCode);
  // Without a write cipher (HELLO gave no keys), the START message goes out unenciphered.
  if (WriteCipher) WriteCipher->Encrypt(body);
  return body;
}

TRtcCryptClient::TAnswer TRtcCryptClient::ReadStart(RtcString answer, bool forceEncryption) {
  StartDone = true;
  RtcString serverKey;
  const TAnswer a =
      ReadAnswer(*this, std::move(answer), forceEncryption, ClientKey + ServerHello, serverKey);
  if (a != TAnswer::Ok) return a;
  ServerKey = std::move(serverKey);
  if (!WriteCipher) WriteCipher = std::make_unique<TRtcCrypt>();
  // Both directions end up keyed with a mix of client and server texts.
  WriteCipher->SetKey(ServerKey + ClientHello);
  return a;
}

RtcString TRtcCryptClient::SealRequest(const TWireData& data) {
  MakeControlCode();
  // This dereferences WriteCipher, so it must only be called after the handshake has keyed it.
  return zorvex::SealRequest(data, ControlCode, *WriteCipher);
}

RtcString TRtcCryptClient::SealRequest(TWireData&& data) {
  MakeControlCode();
  return zorvex::SealRequest(std::move(data), ControlCode, *WriteCipher);
}

bool TRtcCryptClient::OpenResponse(RtcString body, TWireData& data) {
  // Also false when no read cipher exists yet.
  return ReadCipher && zorvex::OpenResponse(std::move(body), ControlCode, *ReadCipher, data);
}

}  // namespace zorvex
