/*
 * Turns hiredis reply trees into the cluster's own values: the log-in listing, the names lost to
 * other nodes, a claim's outcome and subscription pushes. Each reader first checks the reply's
 * shape and returns an empty or default result when it does not match. At guards every element
 * access, and Number parses numbers from text.
 */
#include "rtcRedisReplies.h"

#include <hiredis/hiredis.h>

#include <cstdlib>

namespace zorvex {

namespace {

// Element i of an array reply, nullptr past its end.
const redisReply* At(const redisReply* r, size_t i) {
  return r && r->type == REDIS_REPLY_ARRAY && i < r->elements ? r->element[i] : nullptr;
}

// Integer replies read as "" here, so they, like any non-numeric text, give 0.
uint64_t Number(const redisReply* r) {
  return std::strtoull(RedisReplyText(r).c_str(), nullptr, 10);
}

}  // namespace

std::string RedisReplyText(const redisReply* r) {
  return r && (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) && r->str
             ? std::string(r->str, r->len)
             : std::string();
}

std::vector<TPortalClusterEntry> ReadClusterListing(const redisReply* r) {
  std::vector<TPortalClusterEntry> all;
  if (!r || r->type != REDIS_REPLY_ARRAY) return all;
  all.reserve(r->elements / 7);
  // Only whole groups of seven are read: with 15 elements, entries start at 0 and 7, and element
  // 14 is dropped.
  for (size_t i = 0; i + 6 < r->elements; i += 7) {
    TPortalClusterEntry e;
    e.key = RedisReplyText(At(r, i));
    e.name = RedisReplyText(At(r, i + 1));
    e.node = RedisReplyText(At(r, i + 2));
    e.serial = Number(At(r, i + 3));
    e.control = RedisReplyText(At(r, i + 4)) == "1";
    e.host = RedisReplyText(At(r, i + 5)) == "1";
    e.full = RedisReplyText(At(r, i + 6)) == "1";
    all.push_back(std::move(e));
  }
  return all;
}

std::vector<std::pair<std::string, uint64_t>> ReadLostNames(const redisReply* r) {
  std::vector<std::pair<std::string, uint64_t>> lost;
  if (!r || r->type != REDIS_REPLY_ARRAY) return lost;
  // An odd trailing element has no serial and is skipped.
  for (size_t i = 0; i + 1 < r->elements; i += 2) lost.emplace_back(RedisReplyText(At(r, i)), Number(At(r, i + 1)));
  return lost;
}

bool ReadClaim(const redisReply* r, TPortalCluster::TClaim& claim) {
  if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 1) return false;
  claim = {};
  // Only the first element is read, so an "ok" reply gives false and the owner it names is
  // ignored.
  claim.liveElsewhere = RedisReplyText(At(r, 0)) == "live";
  return true;
}

TRedisPush ReadRedisPush(const redisReply* r) {
  TRedisPush p;
  if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 3) return p;
  const std::string kind = RedisReplyText(At(r, 0));
  const redisReply* third = At(r, 2);
  if (!third) return p;
  if (kind == "subscribe") {
    // Redis sends one such push per channel with the running count, so only the second one,
    // counting 2, marks both channels subscribed.
    if (third->type == REDIS_REPLY_INTEGER && third->integer == 2) p.kind = TRedisPush::Subscribed;
    return p;
  }
  if (kind != "message" || third->type != REDIS_REPLY_STRING || !third->str) return p;
  p.kind = TRedisPush::Message;
  p.channel = RedisReplyText(At(r, 1));
  // The view points into r and is valid only while hiredis keeps that reply.
  p.payload = std::string_view(third->str, third->len);
  return p;
}

}  // namespace zorvex
