// Arbitrary call bodies from three logged-in users against the gateway's functions (a
// plain server module, so the fuzzer reaches "Put" rows, groups and parameters directly):
// never a crash, always a status. Input: bodies separated by byte 0xFF, each starting
// with a byte that picks the user (0..2). One module and gateway serve every input; after
// each, time moves past every hold and idle limit, so every log-in goes with its queue,
// groups and parameters and the next input starts from three fresh log-ins (an input
// that fails fails again alone, and no input pays for what the ones before left).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcPortalGateway.h"

namespace {

using namespace zorvex;

struct World {
  TRtcServerModule module{TRtcServerLimits{.MaxBodySize = 1 << 20, .MaxSessions = 64}};
  TPortalGateway gateway{[] {
    TPortalGatewaySettings s;
    s.GetHold = std::chrono::milliseconds(0);  // every held "Get" ends at the next Tick
    s.LoginIdle = std::chrono::hours(1000);
    s.MaxUsers = 16;
    s.MaxQueuedItems = 200;
    s.MaxParamBytes = 4096;
    s.MaxPutRows = 500;
    s.MaxPutItems = 2000;
    return s;
  }()};
  RtcString ids[3];
  World() {
    gateway.Register(module);
    for (int i = 0; i < 3; ++i) {
      const auto r = module.Handle({"POST", "/$rdgate", "ID=NEW", "", "X=;"});
      RtcString id = r.Header("Set-Cookie");
      id.resize(std::min(id.size(), id.find(';')));
      id.erase(0, std::min<size_t>(3, id.size()));
      ids[i] = id;
    }
  }
};

World& TheWorld() {
  static World* w = new World;  // lives for the process
  return *w;
}

void Check(const TRtcServerResponse& r) {
  if (r.Status < 200 || r.Status > 599) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  // Everyone (back) in under its own name, so the bodies act on logged-in users.
  for (int i = 0; i < 3; ++i) {
    TRtcFunctionInfo login;
    login.FunctionName = "Login";
    login.SetString("user", RtcString("u") + char('0' + i));
    login.SetString("id", RtcString("id") + char('0' + i));
    Check(w.module.Handle({"POST", "/$rdgate", "ID=" + w.ids[i], "", login.ToCode()}));
  }
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const size_t end = rest.find('\xff');
    std::string_view chunk = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (chunk.empty()) continue;
    const int user = static_cast<unsigned char>(chunk[0]) % 3;
    w.module.HandleAsync({"POST", "/$rdgate", "ID=" + w.ids[user], "", RtcString(chunk.substr(1))},
                         [](TRtcServerResponse r) { Check(r); });
    w.gateway.Tick();
  }
  // The light reset: held "Get"s end, then every log-in is idle past its limit.
  const auto later = TPortalGateway::Clock::now() + std::chrono::hours(2000);
  w.gateway.Tick(later);
  w.gateway.Tick(later);
  if (w.gateway.UserCount() != 0) std::abort();
  return 0;
}
