// Any bytes as what Redis answers a cluster node (RESP, read by hiredis's own reader as the
// node's connections read it): every reply read as the listing of log-ins, the names lost
// to other nodes, a claim's outcome and a subscription push; a pushed message read as a
// node's message, and the listing applied to a node with users of its own. Never a crash.
#include <hiredis/hiredis.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "NoCluster.h"
#include "rtcClusterWire.h"
#include "rtcPortalGateway.h"
#include "rtcRedisReplies.h"

namespace {

using namespace zorvex;

struct World {
  NoCluster cluster;
  TPortalGateway gateway;
  TRtcServerSession session{"s0"};
  World() {
    gateway.SetCluster(&cluster);
    TRtcFunctionInfo login;
    login.FunctionName = "Login";
    login.SetString("user", "u0");
    login.SetString("id", "id0");
    gateway.Login(login, session, false);
  }
};

World& TheWorld() {
  static World* w = new World;  // lives for the process
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  redisReader* reader = redisReaderCreate();
  if (!reader) return 0;
  World& w = TheWorld();
  if (redisReaderFeed(reader, reinterpret_cast<const char*>(data), size) == REDIS_OK) {
    for (int i = 0; i < 64; ++i) {
      void* reply = nullptr;
      if (redisReaderGetReply(reader, &reply) != REDIS_OK || !reply) break;
      const auto* r = static_cast<const redisReply*>(reply);
      const std::vector<TPortalClusterEntry> listing = ReadClusterListing(r);
      w.gateway.ClusterReconcile(listing, "self", i % 2 == 1);
      for (const auto& [key, serial] : ReadLostNames(r)) w.gateway.ClusterLost(key, serial);
      TPortalCluster::TClaim claim;
      ReadClaim(r, claim);
      const TRedisPush push = ReadRedisPush(r);
      if (push.kind == TRedisPush::Message) {
        // Bodies as a message carries them once its seal is checked (fuzz_cluster_messages
        // covers the seal).
        std::vector<TPortalClusterOp> ops;
        if (DecodeClusterOps(push.payload, ops)) w.gateway.ClusterReceive(ops);
      }
      freeReplyObject(reply);
    }
  }
  redisReaderFree(reader);
  // u0 may have been taken over by a listing: back in for the next input.
  TRtcFunctionInfo login;
  login.FunctionName = "Login";
  login.SetString("user", "u0");
  login.SetString("id", "id0");
  try {
    w.gateway.Login(login, w.session, false);
  } catch (const std::exception&) {
  }
  w.gateway.Tick();
  return 0;
}
