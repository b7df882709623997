// The gateway fuzz targets' link to other nodes: sends nothing anywhere, so what a target
// feeds a node stays in that node.
#pragma once

#include "rtcPortalDirectory.h"

namespace zorvex {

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

}  // namespace zorvex
