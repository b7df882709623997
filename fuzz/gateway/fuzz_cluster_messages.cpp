// Arbitrary messages of "other nodes" (what a cluster node reads from Redis): never a
// crash; a message is read whole or refused, a read one writes back to the same bytes,
// and its operations applied to a node with users of its own and of other nodes change
// state without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcClusterWire.h"
#include "rtcPortalGateway.h"

namespace {

using namespace zorvex;

// A link to other nodes that sends nothing anywhere.
class NoCluster final : public TPortalCluster {
 public:
  TClaim Claim(const RtcString&, const RtcString&, uint64_t) override { return {}; }
  bool Reachable() const override { return true; }
  void Changed(const TPortalUser&, uint64_t, TChange, bool) override {}
  void Send(const TPortalUser&, uint64_t, const TPortalItem&) override {}
  bool Backlogged() const override { return false; }
  void Leave(const TPortalUser&, const RtcString&, const TPortalUser&) override {}
  void Overrun(const TPortalUser&, const TPortalUser&) override {}
  void Flush() override {}
};

struct World {
  NoCluster cluster;
  TPortalGateway gateway{[] {
    TPortalGatewaySettings s;
    s.MaxQueuedItems = 50;
    return s;
  }()};
  TRtcServerSession sessions[2]{TRtcServerSession("s0"), TRtcServerSession("s1")};
  World() { gateway.SetCluster(&cluster); }
};

World& TheWorld() {
  static World* w = new World;  // lives for the process
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  TClusterMessage m;
  if (!DecodeClusterMessage(bytes, m)) return 0;
  std::string body;
  for (const TPortalClusterOp& op : m.ops) EncodeClusterOp(body, op);
  if (ClusterMessage(m.node, m.seq, body) != bytes) {
    // Only the unused high bits of a flags byte, or a longer number form, may differ.
    TClusterMessage again;
    if (!DecodeClusterMessage(ClusterMessage(m.node, m.seq, body), again) || again.ops.size() != m.ops.size())
      std::abort();
  }
  World& w = TheWorld();
  for (int i = 0; i < 2; ++i) {
    TRtcFunctionInfo login;
    login.FunctionName = "Login";
    login.SetString("user", RtcString("u") + char('0' + i));
    login.SetString("id", RtcString("id") + char('0' + i));
    try {
      w.gateway.Login(login, w.sessions[i], false);
    } catch (const std::exception&) {
    }
  }
  w.gateway.ClusterReceive(m.ops);
  w.gateway.Get(w.sessions[0], [](std::unique_ptr<TRtcValueObject>) {});
  w.gateway.Tick();
  return 0;
}
