// rtcClusterWire: the messages gateway nodes send each other through Redis. A message is
// "ZX1", the sending node's name, its sequence number on that channel (1, 2, ...; a
// restarted node begins again at 1) and operations (TPortalClusterOp) one after another.
// Texts are a length (LEB128) and the bytes; numbers are LEB128.
#pragma once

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
// A whole message: the header and the body of operations.
std::string ClusterMessage(std::string_view node, uint64_t seq, std::string_view body);

struct TClusterMessage {
  std::string node;
  uint64_t seq = 0;
  std::vector<TPortalClusterOp> ops;
};

// Reads a message from another node (outside input): false, with out untouched in part,
// when it is not one (wrong mark, cut short, an unknown kind, a text past the end).
bool DecodeClusterMessage(std::string_view bytes, TClusterMessage& out);

}  // namespace zorvex
