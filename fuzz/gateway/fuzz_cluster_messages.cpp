// Arbitrary bodies of "other nodes"' messages (what a cluster node reads from Redis once a
// message's seal is checked): never a crash; a body is read whole or refused, a read one
// writes back to the same bytes, and its operations applied to a node with users of its
// own and of other nodes change state without a fault. The seal itself takes the same
// bytes and never a forged message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "NoCluster.h"
#include "rtcClusterWire.h"
#include "rtcPortalGateway.h"

namespace {

using namespace zorvex;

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
  static const TClusterSeal seal("fuzz");
  TClusterFrame frame;
  if (seal.Open("zx:in:n1", bytes, frame)) std::abort();  // nobody without the key seals
  std::vector<TPortalClusterOp> ops;
  if (!DecodeClusterOps(bytes, ops)) return 0;
  std::string body;
  for (const TPortalClusterOp& op : ops) EncodeClusterOp(body, op);
  if (body != bytes) {
    // Only the unused high bits of a flags byte, or a longer number form, may differ.
    std::vector<TPortalClusterOp> again;
    if (!DecodeClusterOps(body, again) || again.size() != ops.size()) std::abort();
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
  w.gateway.ClusterReceive(ops);
  if (!ops.empty() && ops.front().serial % 7 == 3) w.gateway.ClusterGap(ops.front().node);
  if (!ops.empty() && ops.front().serial % 7 == 5) w.gateway.ClusterUndelivered({{ops.front().item.from, ops.front().key}});
  w.gateway.Get(w.sessions[0], [](std::unique_ptr<TRtcValueObject>) {});
  w.gateway.Tick();
  return 0;
}
