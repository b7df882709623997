// Arbitrary response bodies to the client module: never a crash; every call ends in a
// result or an abort. The bodies come from a connection whose exchange answers with the
// fuzzer's bytes. First byte: bit 0 encrypted session (the data are enciphered for it, so
// the control-code check passes and inflating and parsing are reached), bit 1 raw bytes
// to an encrypted session, bit 2 the request is a HELLO, bit 3 two calls instead of one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcCliModule.h"
#include "rtcWire.h"

namespace {

using namespace zorvex;

class FuzzClient : public TRtcDataClient {
 public:
  FuzzClient() : TRtcDataClient(nullptr) {}
  ~FuzzClient() override { StopWorker(); }
  RtcString answer;
  // When set, the answer is enciphered in step with the module's read cipher and ends
  // with the control code the module has just written.
  TRtcClientModule* encipherFor = nullptr;

 protected:
  TExchangeResult Exchange(TRtcRequest&, const RtcString&, TRtcResponse& response,
                           RtcString& body) override {
    response.SetStatusCode(200);
    response.SetHeader("SET-COOKIE", "ID=fuzz; path=/");
    body = answer;
    if (encipherFor) {
      if (TRtcCryptClient* crypt = encipherFor->GetCrypt(Session())) {
        TRtcCrypt c;
        c.SetKey("read key");
        body = SealResponse({answer, false}, crypt->ControlCode, c);
      }
    }
    return {};
  }
  void CloseTransport() override {}
  void InterruptTransport() override {}
  bool TransportOpen() const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static FuzzClient* client = [] {
    auto* c = new FuzzClient;  // lives for the process, with its worker
    c->SetMultiThreaded(true);
    c->SetAutoConnect(true);
    return c;
  }();
  const uint8_t flags = data[0];
  const RtcString payload(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool encrypted = (flags & 3) != 0;

  TRtcClientModule module;
  module.SetClient(client);
  module.SetModuleFileName("/$rdgate");
  int outcomes = 0;
  TRtcResult result;
  result.OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) { ++outcomes; };
  result.RequestAborted = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) { ++outcomes; };

  // The session as a finished key exchange leaves it (worker idle: no request runs).
  client->CloseSession();
  client->answer = payload;
  client->encipherFor = nullptr;
  if (encrypted) {
    module.SetEncryptionKey(16);
    TRtcCryptClient* crypt = module.NewCrypt(client->Session());
    crypt->HelloDone = crypt->StartDone = true;
    crypt->ClientHello = "hello";
    crypt->ReadCipher = std::make_unique<TRtcCrypt>();
    crypt->ReadCipher->SetKey("read key");
    crypt->WriteCipher = std::make_unique<TRtcCrypt>();
    crypt->WriteCipher->SetKey("write key");
    crypt->ControlCode = "500100000";
    if ((flags & 2) == 0) client->encipherFor = &module;
  }

  if (flags & 4) {
    auto r = std::make_unique<TRtcRequest>();
    r->SetMethod("POST");
    r->SetFileName("/$rdgate");
    r->Query().SetValue("ACTION", "HELLO");
    module.SetEncryptionKey(16);
    module.PostRequest(std::make_unique<TRtcDataRequestInfo>(std::move(r), module));
    module.WaitForCompletion(false, 30);
    return 0;
  }
  module.StartCalls();
  module.Data().CreateFunctionInfo("f");
  module.Call(&result);
  if (flags & 8) {
    module.Data().CreateFunctionInfo("g");
    module.Call(&result);
  }
  module.Post();
  module.WaitForCompletion(false, 30);
  if (outcomes < 1) std::abort();
  return 0;
}
