// The portal client's own work around the wire: queuing and finishing "Put" rows, and
// processing a received "Get" result into module notifications. Calls are not posted.
#include <benchmark/benchmark.h>

#include "rtcPortalCli.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

// Posted calls go nowhere.
class Nowhere final : public TRtcPortalCallSink {
  void PostCall(TChannel, std::unique_ptr<TRtcFunctionInfo>, TRtcResult*, bool, TRtcDataClient*) override {}
};

class Bench final : public TRtcPortalCli {
 public:
  Bench() {
    SetCallSink(&FNowhere);
    SetLoginUserName("me");
    SetActiveFlag(false);
  }
  using TRtcPortalCli::GetReturn;
  using TRtcPortalCli::SetActiveFlag;
  using TRtcPortalCli::TakePendingSend;

 private:
  Nowhere FNowhere;
};

class Counter final : public TRtcPModule {
 public:
  int64_t calls = 0;
  void PortalData(TRtcDataClient*, const RtcString&, TRtcFunctionInfo&) override { ++calls; }
};

std::unique_ptr<TRtcFunctionInfo> SmallCall(int i) {
  auto f = std::make_unique<TRtcFunctionInfo>("chat");
  f->SetInteger("n", i);
  f->SetString("text", "Dzień dobry, to jest krótka wiadomość.");
  return f;
}

// Values for one user merge into one row; range(0) users take turns.
void BM_QueueAndFinishRows(benchmark::State& state) {
  Bench client;
  const int users = static_cast<int>(state.range(0));
  constexpr int kValues = 256;
  for (auto _ : state) {
    for (int i = 0; i < kValues; ++i) client.SendToUser(nullptr, users == 1 ? "ann" : std::to_string(i % users), SmallCall(i));
    benchmark::DoNotOptimize(client.TakePendingSend());
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_QueueAndFinishRows)->Arg(1)->Arg(256);

// One "Get" result of range(0) compressed calls from one user.
void BM_ProcessGetResult(benchmark::State& state) {
  Bench client;
  Counter module;
  module.SetClient(&client);
  const int n = static_cast<int>(state.range(0));
  TRtcValue result;
  TRtcArray* items = result.CreateRecord()->CreateArray("ZORVEX");
  for (int i = 0; i < n; ++i) items->SetString(i, ZCompress(SmallCall(i)->ToCode(), -1));
  for (auto _ : state) {
    client.SetActiveFlag(true);
    client.GetReturn(nullptr, &result);
  }
  state.SetItemsProcessed(module.calls);
  module.SetClient(nullptr);
}
BENCHMARK(BM_ProcessGetResult)->Arg(1)->Arg(100);

}  // namespace
}  // namespace zorvex
BENCHMARK_MAIN();
