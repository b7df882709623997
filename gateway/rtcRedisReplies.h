// rtcRedisReplies: what a cluster node reads out of Redis's replies (hiredis's parsed
// redisReply trees): the listing of every log-in, the names the store gave to other nodes,
// a claim's outcome and the pushes of the subscription connection. Redis is outside input:
// a reply of an unexpected shape reads as nothing, never as a fault.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtcPortalDirectory.h"

struct redisReply;

namespace zorvex {

// The text of a string or status reply; "" for any other.
std::string RedisReplyText(const redisReply* r);

// The listing script's reply: 7 texts per log-in (key, name, node, serial, control, host,
// full); a trailing part of an entry is left out.
std::vector<TPortalClusterEntry> ReadClusterListing(const redisReply* r);

// The renewal script's reply: (key, serial) of every log-in of this node whose name the
// store gave to another node.
std::vector<std::pair<std::string, uint64_t>> ReadLostNames(const redisReply* r);

// The claim script's reply; false when it is not one (the store is then taken as unreachable).
bool ReadClaim(const redisReply* r, TPortalCluster::TClaim& claim);

// A push on the subscription connection: both channels subscribed, or a message (its
// channel and its bytes, which point into r).
struct TRedisPush {
  enum Kind : uint8_t { None, Subscribed, Message } kind = None;
  std::string channel;
  std::string_view payload;
};
TRedisPush ReadRedisPush(const redisReply* r);

}  // namespace zorvex
