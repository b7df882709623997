// The gateway's relaying without sockets: "Put"s of small messages through the state
// class and the server module (encoding, no encryption) into held "Get"s. The whole
// program on loopback, with encryption and thousands of clients, is measured by
// tools/zorvex-load (docs/gateway.md).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "rtcPortalGateway.h"

namespace zorvex {
namespace {

std::unique_ptr<TRtcFunctionInfo> Fn(const char* name) {
  auto f = std::make_unique<TRtcFunctionInfo>();
  f->FunctionName = name;
  return f;
}

// prefix + number (appending, not "literal" + std::string: gcc 12 warns wrongly on that).
std::string Named(const char* prefix, int64_t i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// Users u0..u(n-1) logged in, each on its own session.
struct Users {
  explicit Users(TPortalGateway& gw, int n) {
    for (int i = 0; i < n; ++i) {
      sessions.push_back(std::make_unique<TRtcServerSession>(Named("s", i)));
      auto login = Fn("Login");
      login->SetString("user", Named("u", i));
      login->SetString("id", Named("id", i));
      gw.Login(*login, *sessions.back(), false);
    }
  }
  std::vector<std::unique_ptr<TRtcServerSession>> sessions;
};

// State class alone: a "Put" of range(0) rows for the next users, each receiver holding
// a "Get" that the "Put" releases.
void BM_StatePutIntoHeldGets(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const int n = 64;
  TPortalGateway gw;
  Users users(gw, n);
  int64_t delivered = 0, seq = 0;
  int sender = 0;
  for (int i = 0; i < n; ++i) gw.Get(*users.sessions[i], [&](std::unique_ptr<TRtcValueObject>) {});
  for (auto _ : state) {
    auto put = Fn("Put");
    TRtcDataSet* p = put->CreateDataSet("p");
    for (int r = 0; r < rows; ++r) {
      p->Append();
      p->SetString("to", Named("u", (sender + 1 + r) % n));
      p->SetString("d", std::to_string(seq++));
    }
    gw.Put(*put, *users.sessions[sender], [](std::unique_ptr<TRtcValueObject>) {});
    for (int r = 0; r < rows; ++r) {
      const int to = (sender + 1 + r) % n;
      gw.Get(*users.sessions[to], [&](std::unique_ptr<TRtcValueObject> v) {
        delivered += static_cast<TRtcRecord*>(v.get())->FieldCount();
      });
    }
    sender = (sender + 1) % n;
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["delivered"] = static_cast<double>(delivered);
}
BENCHMARK(BM_StatePutIntoHeldGets)->Arg(1)->Arg(10);

// Through the server module: request bodies in code format in, response bodies out.
void BM_ModulePutAndGet(benchmark::State& state) {
  TRtcServerModule module;
  TPortalGateway gw;
  gw.Register(module);
  auto call = [&](const RtcString& id, const TRtcValueObject& c) {
    return module.Handle({"POST", "/$rdgate", "ID=" + id, "", c.ToCode()});
  };
  std::vector<RtcString> ids;
  for (int i = 0; i < 2; ++i) {
    auto login = Fn("Login");
    login->SetString("user", Named("u", i));
    login->SetString("id", Named("id", i));
    const auto r = call("NEW", *login);
    RtcString id = r.Header("Set-Cookie");  // "ID=<id>; path=/"
    id.resize(std::min(id.size(), id.find(';')));
    id.erase(0, std::min<size_t>(3, id.size()));
    ids.push_back(id);
  }
  int64_t seq = 0;
  for (auto _ : state) {
    auto put = Fn("Put");
    TRtcDataSet* p = put->CreateDataSet("p");
    p->Append();
    p->SetString("to", "u1");
    p->SetString("d", std::to_string(seq++));
    call(ids[0], *put);
    benchmark::DoNotOptimize(call(ids[1], *Fn("Get")));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulePutAndGet);

}  // namespace
}  // namespace zorvex

BENCHMARK_MAIN();
