// Remote calls per second: the server module alone (an enciphered batch handled as a pure
// function) and the whole road over loopback HTTP (client module, libcurl connection,
// Beast listener, server module), one call per request and 50 calls per request.
#include <benchmark/benchmark.h>

#include "rtcCliModule.h"
#include "rtcCryptClient.h"
#include "rtcGatewayHttp.h"
#include "rtcHttpCli.h"
#include "rtcSrvModule.h"

namespace {

using namespace zorvex;

std::unique_ptr<TRtcValueObject> Echo(TRtcFunctionInfo& c, TRtcServerSession&) {
  auto v = std::make_unique<TRtcValue>();
  v->SetInteger(c.GetInteger("v"));
  return v;
}

// The server module handling a plain batch of calls (parsing, calling, writing).
void BM_ServerModuleBatch(benchmark::State& state) {
  TRtcServerModule server;
  server.RegisterFunction("echo", Echo);
  RtcString body;
  for (int i = 0; i < state.range(0); ++i) {
    TRtcFunctionInfo f("echo");
    f.SetInteger("v", i);
    body += f.ToCode();
  }
  for (auto _ : state) {
    auto r = server.Handle({"POST", "/$rdgate", "", "", body});
    benchmark::DoNotOptimize(r.Body);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ServerModuleBatch)->Arg(1)->Arg(50);

// Whole road over loopback, encrypted session with a secure key.
void BM_LoopbackCalls(benchmark::State& state) {
  TRtcServerModule server;
  server.SetSecureKey("bench key");
  server.RegisterFunction("echo", Echo);
  TGatewayHttpSettings settings;
  settings.Port = 0;
  TGatewayHttpServer gateway(server, settings);
  TRtcClientModule module;
  TRtcHttpClient client(nullptr);
  client.SetServerAddr("127.0.0.1");
  client.SetServerPort(std::to_string(gateway.Port()));
  client.SetMultiThreaded(true);
  client.SetAutoConnect(true);
  module.SetClient(&client);
  module.SetModuleFileName("/$rdgate");
  module.SetEncryptionKey(16);
  module.SetSecureKey("bench key");
  module.SetCompression(cFast);
  TRtcResult result;
  int64_t sum = 0;
  result.OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue* v) { sum += v->GetInteger(); };
  const int perRequest = static_cast<int>(state.range(0));
  for (auto _ : state) {
    module.StartCalls();
    for (int i = 0; i < perRequest; ++i) {
      module.Data().CreateFunctionInfo("echo")->SetInteger("v", i);
      module.Call(&result);
    }
    module.Post();
    module.WaitForCompletion(false, 30);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * perRequest);
  client.SkipRequests();
}
BENCHMARK(BM_LoopbackCalls)->Arg(1)->Arg(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
