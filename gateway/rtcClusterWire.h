// rtcClusterWire: the messages gateway nodes send each other through Redis. A message is
// "ZX2", the sending node's name, the sender's instance (a number that grows with each
// start of a node), its sequence number on that channel (1, 2, ...), whether the body goes
// on in the next message, a part of the body, and a tag: HMAC-SHA-256 over the channel's
// name and everything before the tag, under a key derived from cluster_password. The body
// is operations (TPortalClusterOp) one after another; a body larger than one message is
// sent in parts in consecutive messages. Texts are a length (LEB128) and the bytes;
// numbers are LEB128.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtcPortalDirectory.h"

namespace zorvex {

// The operations a node sends (TPortalCluster's calls), node: the sending node's name.
TPortalClusterOp ClusterChangeOp(const TPortalUser& user, const RtcString& node, uint64_t serial,
                                 TPortalCluster::TChange change, bool full);
TPortalClusterOp ClusterLeaveOp(const TPortalUser& owner, const RtcString& group, const TPortalUser& member);
TPortalClusterOp ClusterOverrunOp(const TPortalUser& sender, const TPortalUser& receiver);

// Appends one operation to out (the body of a message).
void EncodeClusterOp(std::string& out, const TPortalClusterOp& op);
// The same for an item (TPortalClusterOp::Item) without building the operation. sameData:
// its data is that of the operation written just before (left out; the reader shares it).
void EncodeClusterItem(std::string& out, std::string_view key, uint64_t serial, const TPortalItem& item,
                       bool sameData = false);
// Reads the operations of a whole body (outside input): false, with ops filled in part,
// when it is not one (cut short, an unknown kind, a text past the end).
bool DecodeClusterOps(std::string_view body, std::vector<TPortalClusterOp>& ops);

// One message's header and its part of a body.
struct TClusterFrame {
  std::string node;
  uint64_t instance = 0;
  uint64_t seq = 0;
  bool more = false;      // the body goes on in the next message on this channel
  bool continues = false; // this message goes on from the one before it
  std::string body;
};

// The nodes' shared key. Whoever can publish on Redis but does not know cluster_password
// cannot make a message another node takes.
class TClusterSeal {
 public:
  explicit TClusterSeal(std::string_view password);
  // The message for channel.
  std::string Seal(std::string_view channel, const TClusterFrame& frame) const;
  // Reads a message received on channel (outside input): false when its tag does not
  // match (another key, another channel, a changed byte) or it is not a message at all.
  bool Open(std::string_view channel, std::string_view bytes, TClusterFrame& out) const;

 private:
  std::array<unsigned char, 32> FKey{};
};

}  // namespace zorvex
