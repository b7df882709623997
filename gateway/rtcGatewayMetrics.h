// rtcGatewayMetrics: the gateway's counts for GET /metrics (Prometheus text format). Only
// counts: no user name, address or key ever appears, since the page needs no secure key.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace zorvex {

// Why the gateway refused something; each has a counter from the start (at 0), so a
// dashboard sees every reason before the first refusal.
enum class TRefusal : uint8_t {
  Users,                  // max_users reached: a "Login" refused
  NameTaken,              // a "Login" under a name whose log-in is live
  Password,               // a "Login" with a wrong or missing password (accounts)
  QueueFull,              // a "Put" found a receiver's queue full: its rows to it dropped
  Stuck,                  // a receiver whose queue stayed full was logged out
  Sessions,               // max_sessions reached: a new session refused (503)
  SessionsPerAddress,     // max_sessions_per_address reached
  UnprovenPerAddress,     // max_unproven_per_address reached
  Connections,            // max_connections reached: a connection closed at once
  ConnectionsPerAddress,  // max_connections_per_address reached
  ClusterUnreachable,     // rows of a "Put" for users of other nodes while the cluster store is down
  PutLimit,               // a "Put" past the limits of one (rows, items, bytes relayed, one row's data)
  Unasked,                // a "Put" that would put users who did not ask into a group (once per "Put")
  LogIns,                 // password checks full (in all, or of one address): a "Login" refused at once
  Count
};
inline constexpr size_t kRefusalCount = static_cast<size_t>(TRefusal::Count);

// The label value of a reason ("name_taken", ...).
const char* RefusalName(TRefusal r) noexcept;

// Refusal counters. Threads: any (atomic, no lock).
class TRefusalCounters {
 public:
  void Count(TRefusal r) noexcept { FN[static_cast<size_t>(r)].fetch_add(1, std::memory_order_relaxed); }
  uint64_t Of(TRefusal r) const noexcept { return FN[static_cast<size_t>(r)].load(std::memory_order_relaxed); }

 private:
  std::array<std::atomic<uint64_t>, kRefusalCount> FN{};
};

// One reading of the gateway's state and counters.
struct TGatewayStats {
  int64_t Users = 0;         // log-ins
  int64_t HeldGets = 0;      // "Get"s held open
  int64_t QueuedItems = 0;   // items waiting for their receivers, all users together
  int64_t QueuedBytes = 0;   // what they cost (texts and bookkeeping)
  uint64_t RelayedItems = 0; // data items handed to receivers' queues since start
  uint64_t RelayedBytes = 0; // their data bytes
  int64_t Sessions = 0;      // sessions of the remote-call module
  // Cluster mode only (Cluster false: none of these is shown).
  bool Cluster = false;
  bool ClusterUp = false;           // the store answers
  double RedisRoundTripSeconds = 0; // the last PING's round trip
  uint64_t ClusterSent = 0, ClusterReceived = 0;  // messages to and from other nodes
  uint64_t ClusterGaps = 0;         // messages of other nodes found missing (sequence check)
  uint64_t ClusterRejected = 0;     // messages not sealed with the key, or replayed
  uint64_t ClusterUndelivered = 0;  // items for other nodes' users that no node received
  std::array<uint64_t, kRefusalCount> Refusals{};
};

// The stats in Prometheus text format (version 0.0.4), every metric with HELP and TYPE.
std::string MetricsText(const TGatewayStats& s);

}  // namespace zorvex
