// Cluster mode's logic without Redis: two gateways joined by an in-process link that
// carries what Redis would (every message written and read in the wire format, delivered
// when the test pumps), against one gateway with the same users and calls. Every user must
// get the same answers, whichever node it and the others are on.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GetAnswerText.h"
#include "rtcClusterWire.h"
#include "rtcPortalGateway.h"

namespace zorvex {
namespace {

// One node's link: what its steps send waits until Flush, then until the test pumps it to
// the other node, through the wire format.
class LoopLink final : public TPortalCluster {
 public:
  explicit LoopLink(std::string node) : FNode(std::move(node)) {}
  TClaim Claim(const RtcString&, const RtcString&, uint64_t) override { return {}; }
  bool Reachable() const override { return true; }
  void Changed(const TPortalUser& user, uint64_t serial, TChange change, bool full) override {
    EncodeClusterOp(FStep, ClusterChangeOp(user, FNode, serial, change, full));
  }
  void Send(const TPortalUser& to, uint64_t serial, const TPortalItem& item) override {
    EncodeClusterItem(FStep, to.key, serial, item);
  }
  bool Backlogged() const override { return false; }
  void Leave(const TPortalUser& owner, const RtcString& group, const TPortalUser& member) override {
    EncodeClusterOp(FStep, ClusterLeaveOp(owner, group, member));
  }
  void Overrun(const TPortalUser& sender, const TPortalUser& receiver) override {
    EncodeClusterOp(FStep, ClusterOverrunOp(sender, receiver));
  }
  void Flush() override {
    if (!FStep.empty()) {
      TClusterFrame f;
      f.node = FNode;
      f.instance = 1;
      f.seq = ++FSeq;
      f.body = FStep;
      FSent.push_back(FSeal.Seal("zx:in", f));
    }
    FStep.clear();
  }
  // Hands what was flushed to the other node; false when there was nothing.
  bool PumpTo(TPortalGateway& other) {
    std::vector<std::string> sent;
    sent.swap(FSent);
    for (const std::string& m : sent) {
      TClusterFrame read;
      std::vector<TPortalClusterOp> ops;
      EXPECT_TRUE(FSeal.Open("zx:in", m, read));
      EXPECT_EQ(read.node, FNode);
      EXPECT_TRUE(DecodeClusterOps(read.body, ops));
      other.ClusterReceive(ops);
    }
    return !sent.empty();
  }

 private:
  std::string FNode, FStep;
  const TClusterSeal FSeal{"cluster secret"};
  std::vector<std::string> FSent;
  uint64_t FSeq = 0;
};

// Users on one gateway (nodes = 1) or spread over two; each call runs on its user's node.
class Nodes {
 public:
  Nodes(int nodes, std::map<std::string, int> nodeOf) : FNodeOf(std::move(nodeOf)) {
    TPortalGatewaySettings s;
    s.MaxQueuedItems = 6;
    for (int i = 0; i < nodes; ++i) {
      FGateways.push_back(std::make_unique<TPortalGateway>(s));
      FLinks.push_back(std::make_unique<LoopLink>("n" + std::to_string(i)));
      if (nodes > 1) FGateways.back()->SetCluster(FLinks.back().get());
    }
    for (auto& [user, node] : FNodeOf) {
      if (nodes == 1) node = 0;
      FSessions[user] = std::make_unique<TRtcServerSession>("s-" + user);
    }
  }
  ~Nodes() {
    for (auto& g : FGateways) g->SetCluster(nullptr);
  }

  // Runs a call of user (Login, Logout, Control, Host or Put with rows), then lets the
  // nodes exchange everything.
  std::string Call(const std::string& user, const std::string& fn,
                   const std::vector<std::vector<std::string>>& rows = {}) {
    TRtcFunctionInfo call;
    call.FunctionName = fn;
    TPortalGateway& g = Node(user);
    TRtcServerSession& s = *FSessions[user];
    std::string result;
    try {
      if (fn == "Login") {
        call.SetString("user", user);
        call.SetString("id", "id-" + user);
        g.Login(call, s, false);
      } else if (fn == "Logout") {
        g.Logout(s);
      } else if (fn == "Control") {
        g.Control(call, s);
      } else if (fn == "Host") {
        g.Host(call, s);
      } else {
        testing::AppendPutRows(*call.CreateDataSet("p"), rows);
        g.Put(call, s, [&](std::unique_ptr<TRtcValueObject> v) {
          if (v->GetType() == vt_Exception) result = "!" + static_cast<TRtcSimpleValue&>(*v).GetException();
        });
      }
    } catch (const std::exception& e) {
      result = std::string("!") + e.what();
    }
    Pump();
    return result.empty() ? "ok" : result;
  }
  // What user receives now: the answers of "Get"s until one would be held.
  std::string Fetch(const std::string& user) {
    std::string all;
    for (;;) {
      std::string got;
      const uint64_t hold = Node(user).Get(*FSessions[user], [&](std::unique_ptr<TRtcValueObject> v) {
        if (const auto* r = dynamic_cast<const TRtcRecord*>(v.get())) got = testing::DescribeItems(*r);
      });
      if (hold) Node(user).DropHeld(hold);
      Pump();
      if (got.empty()) return all;
      all += (all.empty() ? "" : " | ") + got;
    }
  }

  // Runs what a cluster link reports on node i, then lets the nodes exchange everything.
  void OnNode(int i, const std::function<void(TPortalGateway&)>& report) {
    report(*FGateways[static_cast<size_t>(i)]);
    Pump();
  }

 private:
  TPortalGateway& Node(const std::string& user) { return *FGateways[static_cast<size_t>(FNodeOf.at(user))]; }
  void Pump() {
    if (FGateways.size() < 2) return;
    while (FLinks[0]->PumpTo(*FGateways[1]) | FLinks[1]->PumpTo(*FGateways[0])) {
    }
  }

  std::map<std::string, int> FNodeOf;
  std::vector<std::unique_ptr<TPortalGateway>> FGateways;
  std::vector<std::unique_ptr<LoopLink>> FLinks;
  std::map<std::string, std::unique_ptr<TRtcServerSession>> FSessions;
};

// One story of visibility, groups, chat, a full queue, leaving and logging out; after each
// step every user fetches, and the transcript of all answers is compared.
std::string Story(Nodes& s) {
  const std::vector<std::string> users{"host", "viewer", "member"};
  std::string t;
  const auto step = [&](const std::string& what, const std::string& result) {
    t += what + " -> " + result + "\n";
    for (const auto& u : users) {
      const std::string got = s.Fetch(u);
      if (!got.empty()) t += "  " + u + ": " + got + "\n";
    }
  };
  for (const auto& u : users) step(u + " Login", s.Call(u, "Login"));
  step("viewer Control", s.Call("viewer", "Control"));
  step("host Host", s.Call("host", "Host"));
  step("member Control", s.Call("member", "Control"));
  step("viewer asks for the desktop", s.Call("viewer", "Put", {{"to", "host", "desk"}}));
  step("member asks to chat", s.Call("member", "Put", {{"to", "host", "chat"}}));
  step("host joins viewer and member",
       s.Call("host", "Put", {{"s", "desk", "viewer"}, {"s", "chat", "member"}, {"s", "chat", "viewer"}}));
  step("member sends", s.Call("member", "Put", {{"to", "host", "hi"}, {"to", "viewer", "psst"}}));
  step("host sends", s.Call("host", "Put", {{"fn", "desk", "frame 1"}, {"fn", "chat", "c1"}, {"to", "member", "d"}}));
  step("viewer leaves desk", s.Call("viewer", "Put", {{"t", "desk", "host"}}));
  step("host sends again", s.Call("host", "Put", {{"fn", "desk", "frame 2"}, {"fn", "chat", "c2"}}));
  step("host removes viewer", s.Call("host", "Put", {{"u", "chat", "viewer"}}));
  // It left on its own before: back only once it asks again.
  step("host cannot take it back", s.Call("host", "Put", {{"s", "desk", "viewer"}}));
  step("viewer asks again", s.Call("viewer", "Put", {{"to", "host", "desk"}}));
  // The viewer does not fetch while the host fills its queue (6 items): it leaves the group.
  s.Call("host", "Put", {{"s", "desk", "viewer"}});
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 9; ++i) many.push_back({"fn", "desk", "f" + std::to_string(i)});
  t += "host floods -> " + s.Call("host", "Put", many) + "\n";
  step("host sends after", s.Call("host", "Put", {{"fn", "desk", "late"}, {"to", "viewer", "direct"}}));
  step("member Logout", s.Call("member", "Logout"));
  step("host Logout", s.Call("host", "Logout"));
  return t;
}

TEST(ClusterParts, EveryUserGetsWhatOneGatewayGivesWhicheverNodesTheyAreOn) {
  Nodes one(1, {{"host", 0}, {"viewer", 0}, {"member", 0}});
  const std::string expected = Story(one);
  ASSERT_NE(expected.find("off desk host"), std::string::npos);
  const std::map<std::string, int> placements[] = {
      {{"host", 0}, {"viewer", 1}, {"member", 1}},
      {{"host", 0}, {"viewer", 1}, {"member", 0}},
      {{"host", 1}, {"viewer", 1}, {"member", 0}},
  };
  for (const auto& p : placements) {
    SCOPED_TRACE("host on n" + std::to_string(p.at("host")) + ", viewer on n" + std::to_string(p.at("viewer")) +
                 ", member on n" + std::to_string(p.at("member")));
    Nodes two(2, p);
    EXPECT_EQ(Story(two), expected);
  }
}

// Lost messages: items a node published that no node received (the sender's node hears it
// from Redis), or a gap the receiving node finds. Either way the member leaves the group,
// with the records on both sides, so that it asks again; a gap of a node that owns none of
// its groups changes nothing.
TEST(ClusterParts, LostMessagesMakeTheMemberLeaveOnBothSides) {
  Nodes two(2, {{"host", 0}, {"viewer", 1}});
  two.Call("host", "Login");
  two.Call("viewer", "Login");
  const struct {
    const char* what;
    int node;
    std::function<void(TPortalGateway&)> report;
  } rows[] = {
      {"undelivered", 0, [](TPortalGateway& g) { g.ClusterUndelivered({{"host", "VIEWER"}}); }},
      {"gap of the host's node", 1, [](TPortalGateway& g) { g.ClusterGap("n0"); }},
      {"lost subscription", 1, [](TPortalGateway& g) { g.ClusterGap(""); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(two.Call("viewer", "Put", {{"to", "host", "desk"}}), "ok");  // asks, as a viewer does
    EXPECT_EQ(two.Fetch("host"), "viewer:d=desk");
    ASSERT_EQ(two.Call("host", "Put", {{"s", "desk", "viewer"}}), "ok");
    EXPECT_EQ(two.Fetch("viewer"), "host:on desk host");
    EXPECT_EQ(two.Fetch("host"), "host:on desk viewer");
    two.OnNode(1, [](TPortalGateway& g) { g.ClusterGap("n7"); });
    EXPECT_EQ(two.Fetch("viewer"), "");
    two.OnNode(r.node, r.report);
    EXPECT_EQ(two.Fetch("viewer"), "host:off desk host");
    EXPECT_EQ(two.Fetch("host"), "host:off desk viewer");
    ASSERT_EQ(two.Call("host", "Put", {{"fn", "desk", "frame"}}), "ok");
    EXPECT_EQ(two.Fetch("viewer"), "");
  }
}

}  // namespace
}  // namespace zorvex
