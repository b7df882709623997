// Arbitrary requests to the server module: never a crash, always a status code.
// First byte: 0 plain server, 1 server with a secure key, 2 the request follows a
// completed key exchange (its body enciphered for that session, so the fuzzer reaches
// the control-code check, inflating and parsing). Then the query text up to the first
// line end, then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcCryptClient.h"
#include "rtcSrvModule.h"
#include "rtcWire.h"

namespace {

using namespace zorvex;

TRtcServerModule& Module() {
  static TRtcServerModule* m = [] {
    auto* s = new TRtcServerModule(TRtcServerLimits{.MaxSessions = 64});  // lives for the process
    s->RegisterFunction("echo", [](TRtcFunctionInfo& call, TRtcServerSession&) {
      auto v = std::make_unique<TRtcValue>();
      v->SetObjectCopy(call.GetObject("v"));
      return std::unique_ptr<TRtcValueObject>(std::move(v));
    });
    return s;
  }();
  return *m;
}

void CheckStatus(const TRtcServerResponse& r) {
  if (r.Status < 200 || r.Status > 599) std::abort();
}

RtcString Field(const RtcString& cookie) {
  return cookie.size() > 3 ? cookie.substr(3, cookie.find(';') - 3) : RtcString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nl = rest.find('\n');
  const std::string_view query =
      nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
  RtcString body(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
  TRtcServerModule& m = Module();
  if (mode == 0) {
    CheckStatus(m.Handle({"POST", "/$rdgate", RtcString(query), "ID=x", body}));
    return 0;
  }
  if (mode == 1) {
    TRtcServerModule secure;
    secure.SetSecureKey("fuzz key");
    CheckStatus(secure.Handle({"POST", "/$rdgate", RtcString(query), "", body}));
    return 0;
  }
  // A session after HELLO and START, spoken by the client's handshake object.
  TRtcServerModule s;
  TRtcCryptClient client;
  auto r = s.Handle({"POST", kModulePath, "ACTION=HELLO", "", client.HelloBody(16, "")});
  const RtcString id = Field(r.Header("Set-Cookie"));
  if (client.ReadHello(r.Body, true) != TRtcCryptClient::TAnswer::Ok) std::abort();
  r = s.Handle({"POST", kModulePath, "ACTION=START&ID=" + id, "", client.StartBody(16)});
  if (client.ReadStart(r.Body, true) != TRtcCryptClient::TAnswer::Ok) std::abort();
  client.WriteCipher->Encrypt(body);  // the fuzzer's bytes, deciphered in step by the server
  CheckStatus(s.Handle(
      {"POST", "/$rdgate", "ID=" + id + (query.empty() ? "" : "&") + RtcString(query), "", body}));
  return 0;
}
