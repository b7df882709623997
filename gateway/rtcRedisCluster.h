// rtcRedisCluster: a gateway node of a cluster on Redis (cluster = redis://HOST:PORT,
// node = NAME in gateway.conf). The store holds every log-in ("zx:u:KEY", a hash with its
// node, log-in number, liveness and visibility) and its groups ("zx:g:KEY"), each with a
// time to live that the node renews every second, a per-node index ("zx:idx:NODE") and
// the node's own liveness ("zx:alive:NODE"): the entries of a node that died are gone
// within the time to live. Nodes talk by Redis pub/sub: "zx:dir" carries log-ins coming,
// changing and going, "zx:in:NODE" the items and group changes for a node's users, each
// message numbered per sender so that a gap (only across a lost connection) is seen.
// Driven by hiredis's asynchronous interface on an Asio event loop of its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtcPortalDirectory.h"

namespace zorvex {

class TPortalGateway;

struct TRedisClusterSettings {
  std::string Host = "127.0.0.1";
  int Port = 6379;
  std::string Node;           // this node's name, unique in the cluster
  std::string Password;       // Redis's password (AUTH) and the key of the nodes' messages; never logged
  int RenewMs = 1000;         // entries and liveness renewed this often
  int TtlMs = 3000;           // an entry not renewed for this long is gone
  int64_t LoginLiveMs = 5000; // a new log-in's liveness (TPortalGatewaySettings::LoginLive)
  int64_t MaxBacklogBytes = int64_t{64} << 20;  // unsent to other nodes: their users count as full
  // One message's body at most: far under Redis's limits for what a subscriber has not
  // read yet (32 MiB at once, 8 MiB for a minute by default), so one large item never
  // costs a node its subscription. Larger operations travel in parts.
  int64_t MaxMessageBytes = int64_t{1} << 20;
  // The largest operation taken from another node (its parts put together).
  int64_t MaxOperationBytes = int64_t{64} << 20;
};

struct TClusterStats {
  bool up = false;
  double roundTripSeconds = 0;
  uint64_t sent = 0, received = 0, gaps = 0, rejected = 0, undelivered = 0;
};

// Threads: built and destroyed on one thread; the TPortalCluster functions from any (see
// there). Calls the gateway's Cluster* functions from its own thread.
class TRedisCluster final : public TPortalCluster {
 public:
  TRedisCluster(TRedisClusterSettings settings, TPortalGateway& gateway,
                std::function<void(const std::string&)> log);
  ~TRedisCluster() override;  // stops the thread; call gateway.SetCluster(nullptr) before
  TRedisCluster(const TRedisCluster&) = delete;
  TRedisCluster& operator=(const TRedisCluster&) = delete;

  TClusterStats Stats() const;

  TClaim Claim(const RtcString& key, const RtcString& name, uint64_t serial) override;
  bool Reachable() const override;
  void Changed(const TPortalUser& user, uint64_t serial, TChange change, bool full) override;
  void Send(const TPortalUser& to, uint64_t serial, const TPortalItem& item) override;
  bool Backlogged() const override;
  void Leave(const TPortalUser& owner, const RtcString& group, const TPortalUser& member) override;
  void Overrun(const TPortalUser& sender, const TPortalUser& receiver) override;
  void Flush() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace zorvex
