// The gateway's state without sockets: log-ins, notifications, relaying, groups, the held
// "Get", expiry and limits, driven through the same functions the server module calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GetAnswerText.h"
#include "rtcPortalGateway.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;

// One item of a "Get" answer as text: "in", "out", "on GROUP USER", "off GROUP USER" or
// "d=DATA"; a whole answer as "USER:item,item USER:item".
std::string Describe(const TRtcValueObject* v) {
  if (!v) return "<none>";
  if (v->GetType() == vt_Exception)
    return "!" + static_cast<const TRtcSimpleValue*>(v)->GetException();
  const auto* rec = dynamic_cast<const TRtcRecord*>(v);
  if (!rec) return "?";
  return testing::DescribeItems(*rec);
}

class PortalGatewayTest : public ::testing::Test {
 protected:
  struct Peer {
    TRtcServerSession session{"s"};
    std::optional<std::string> held;  // the answer of the last held "Get", once given
    uint64_t hold = 0;                // its number while it is held
  };

  explicit PortalGatewayTest(TPortalGatewaySettings s = {}) : gw(s) {
    gw.OnLog = [this](const RtcString& line) { log.push_back(line); };
  }

  Peer& P(const std::string& name) {
    auto& p = peers[name];
    if (!p) p = std::make_unique<Peer>();
    return *p;
  }
  static std::unique_ptr<TRtcFunctionInfo> Fn(std::string_view name) {
    auto f = std::make_unique<TRtcFunctionInfo>();
    f->FunctionName = RtcString(name);
    return f;
  }
  // Runs a call and returns "ok" or "!exception text".
  static std::string Result(const std::function<std::unique_ptr<TRtcValueObject>()>& f) {
    try {
      auto v = f();
      return v && v->GetType() != vt_Exception ? "ok" : Describe(v.get());
    } catch (const std::exception& e) {
      return std::string("!") + e.what();
    }
  }
  std::string LoginAs(const std::string& peer, const std::string& user, const std::string& id,
                      bool relogin = false) {
    auto f = Fn("Login");
    f->SetString("user", user);
    f->SetString("pwd", "");
    f->SetString("id", id);
    return Result([&] { return gw.Login(*f, P(peer).session, relogin); });
  }
  void In(const std::string& user, bool control = false, bool host = false) {
    ASSERT_EQ(LoginAs(user, user, "id-" + user), "ok");
    if (control) {
      ASSERT_EQ(Result([&] { return gw.Control(*Fn("Control"), P(user).session); }), "ok");
    }
    if (host) {
      ASSERT_EQ(Result([&] { return gw.Host(*Fn("Host"), P(user).session); }), "ok");
    }
  }
  // Rows: {"to", user, data}, {"fn", group, data}, {"s", group, user}, {"u", group, user},
  // {"uf", group, ""}, {"t", group, owner}.
  // A "Put": "ok" or "!exception text" (always answered at once).
  std::string Put(const std::string& from, const std::vector<std::vector<std::string>>& rows) {
    auto f = Fn("Put");
    f->SetInteger("x", 1);
    testing::AppendPutRows(*f->CreateDataSet("p"), rows);
    std::string answer = "held";
    gw.Put(*f, P(from).session, [&](std::unique_ptr<TRtcValueObject> v) {
      answer = v && v->GetType() != vt_Exception ? "ok" : Describe(v.get());
    });
    return answer;
  }
  // member asks owner for its group (a viewer's "desk", a member's "chat"): owner may put
  // it into its groups from then on. owner's answer is taken.
  void Ask(const std::string& member, const std::string& owner) {
    ASSERT_EQ(Put(member, {{"to", owner, "ask"}}), "ok");
    ASSERT_EQ(Get(owner), member + ":d=ask");
  }
  // A "Get": the answer when one is given at once, else "held".
  std::string Get(const std::string& peer) {
    Peer& p = P(peer);
    // Answered during the call: returned; later: kept in the peer's held.
    auto state = std::make_shared<std::pair<bool, std::optional<std::string>>>(true, std::nullopt);
    p.held.reset();
    p.hold = gw.Get(p.session, [&p, state](std::unique_ptr<TRtcValueObject> v) {
      if (state->first)
        state->second = Describe(v.get());
      else
        p.held = Describe(v.get());
    });
    state->first = false;
    return state->second ? *state->second : "held";
  }

  // Peers first: the gateway answers held "Get"s into them when it goes.
  std::map<std::string, std::unique_ptr<Peer>> peers;
  std::vector<std::string> log;
  TPortalGateway gw;
};

TEST_F(PortalGatewayTest, LoginRefusalsAndSharedIdentifier) {
  struct Row {
    const char* what;
    const char* peer;
    const char* user;
    const char* id;
    bool relogin;
    const char* expected;
  } rows[] = {
      {"first log-in", "a1", "Alice", "ID1", false, "ok"},
      {"second connection, same identifier", "a2", "alice", "ID1", false, "ok"},
      {"ReLogin, same identifier", "a3", " ALICE ", "ID1", true, "ok"},
      {"name held by another identifier", "b1", "ALICE", "ID2", false,
       "!User \"ALICE\" is already logged in."},
      {"ReLogin under another identifier", "b2", "Alice", "ID2", true,
       "!User \"Alice\" is already logged in."},
      {"no identifier", "b3", "Alice", "", false, "!User \"Alice\" is already logged in."},
      {"empty name", "c1", "", "ID3", false, "!User name missing."},
      {"blank name", "c2", "  \t", "ID3", false, "!User name missing."},
      {"ReLogin when the log-in is gone", "d1", "Dora", "ID4", true, "!LOGGED OUT"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(LoginAs(r.peer, r.user, r.id, r.relogin), r.expected);
  }
  EXPECT_EQ(gw.UserCount(), 1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "login \"Alice\"");
}

TEST_F(PortalGatewayTest, CallsOnASessionWithoutLogInAreLoggedOut) {
  In("bob");
  Peer& stranger = P("stranger");
  const auto call = [&](const char* name) {
    auto f = Fn(name);
    f->SetString("user", "bob");  // naming a user does not speak for it
    return f;
  };
  struct Row {
    const char* what;
    std::function<std::unique_ptr<TRtcValueObject>()> f;
  } rows[] = {
      {"Logout", [&] { return gw.Logout(stranger.session); }},
      {"Control", [&] { return gw.Control(*call("Control"), stranger.session); }},
      {"Host", [&] { return gw.Host(*call("Host"), stranger.session); }},
      {"User.Get", [&] { return gw.UserGet(stranger.session); }},
      {"User.Set", [&] { return gw.UserChange(*call("User.Set"), stranger.session, 's'); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Result(r.f), "!LOGGED OUT");
  }
  std::string put;
  gw.Put(*call("Put"), stranger.session, [&](std::unique_ptr<TRtcValueObject> v) { put = Describe(v.get()); });
  EXPECT_EQ(put, "!LOGGED OUT");
  EXPECT_EQ(Get("stranger"), "!LOGGED OUT");
  EXPECT_EQ(gw.UserCount(), 1);
}

TEST_F(PortalGatewayTest, VisibleUsersAreAnnouncedToNotifyUsersOnly) {
  In("early", /*control=*/true);
  In("ZORVEX", /*control=*/false, /*host=*/true);
  In("late", /*control=*/true);
  In("plain");
  In("both", true, true);
  EXPECT_EQ(Get("early"), "ZORVEX:in both:in");
  EXPECT_EQ(Get("late"), "ZORVEX:in both:in");  // queued by its own "Control"
  EXPECT_EQ(Get("both"), "ZORVEX:in");          // never about itself
  EXPECT_EQ(Get("ZORVEX"), "held");
  EXPECT_EQ(Get("plain"), "held");
  EXPECT_EQ(Get("both"), "held");
  EXPECT_EQ(Result([&] { return gw.Logout(P("ZORVEX").session); }), "ok");
  EXPECT_EQ(Get("early"), "ZORVEX:out");
  EXPECT_EQ(P("both").held.value_or("-"), "ZORVEX:out");
  EXPECT_FALSE(P("plain").held);  // a user without "Control" hears nothing
  EXPECT_EQ(Result([&] { return gw.Logout(P("plain").session); }), "ok");
  EXPECT_EQ(Get("early"), "held");  // an invisible user's log-out is not announced
}

TEST_F(PortalGatewayTest, RelayingKeepsOrderPerReceiverAcrossSenders) {
  In("a");
  In("b");
  In("c");
  EXPECT_EQ(Put("a", {{"to", "C", "1"}, {"to", "c", "2"}, {"to", "nobody", "lost"}}), "ok");
  EXPECT_EQ(Put("b", {{"to", "c", "3"}}), "ok");
  EXPECT_EQ(Put("a", {{"to", "c", "4"}}), "ok");
  // "a" already has a field before "b": the answer ends there and the rest follows.
  EXPECT_EQ(Get("c"), "a:d=1,d=2 b:d=3");
  EXPECT_EQ(Get("c"), "a:d=4");
  EXPECT_EQ(Get("c"), "held");
  EXPECT_EQ(Get("a"), "held");  // a sender hears nothing of its own sends
}

TEST_F(PortalGatewayTest, GroupChangesReachBothSidesAndGroupDataItsMembers) {
  In("host");
  In("m1");
  In("m2");
  Ask("m1", "host");
  Ask("m2", "host");
  EXPECT_EQ(
      Put("host",
          {{"s", "desk", "m1"}, {"s", "desk", "M1"}, {"s", "desk", "m2"}, {"s", "desk", "ghost"}}),
      "ok");
  EXPECT_EQ(Get("host"), "host:on desk m1,on desk m2");
  EXPECT_EQ(Get("m1"), "host:on desk host");
  EXPECT_EQ(
      Put("host",
          {{"fn", "desk", "x"}, {"fn", "other", "y"}, {"u", "desk", "m2"}, {"u", "desk", "m2"}}),
      "ok");
  EXPECT_EQ(Get("m1"), "host:d=x");
  EXPECT_EQ(Get("m2"), "host:on desk host,d=x,off desk host");
  EXPECT_EQ(Get("host"), "host:off desk m2");
  // The member leaves on its own; then emptying the group has nobody left to take out.
  EXPECT_EQ(Put("m1", {{"t", "desk", "host"}}), "ok");
  EXPECT_EQ(Get("m1"), "host:off desk host");
  EXPECT_EQ(Get("host"), "host:off desk m1");
  Ask("m1", "host");  // leaving ended what it had asked for
  EXPECT_EQ(Put("host", {{"s", "chat", "m1"}, {"s", "chat", "m2"}, {"uf", "chat", ""}}), "ok");
  EXPECT_EQ(Get("host"), "host:on chat m1,on chat m2,off chat m1,off chat m2");
  EXPECT_EQ(Get("m2"), "host:on chat host,off chat host");
  EXPECT_EQ(Put("host", {{"fn", "chat", "nobody hears"}}), "ok");
  EXPECT_EQ(Get("m2"), "held");
}

// Nobody is put into a group it did not ask for: an "s" row changes nothing (and sends
// nothing to either side) unless the member sent the owner data since it last left one of
// the owner's groups, is in one of them already, or has the owner in one of its own.
TEST_F(PortalGatewayTest, AUserIsPutIntoAGroupOnlyWhenItAskedForIt) {
  In("host");
  In("viewer");
  In("victim");
  // Unasked: nothing changes, nobody hears of it; one log line.
  EXPECT_EQ(Put("host", {{"s", "desk", "victim"}, {"s", "chat", "victim"}, {"fn", "desk", "spam"}}), "ok");
  EXPECT_EQ(gw.Stats().QueuedItems, 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(),
            "refused: \"host\" may not put \"victim\" into group \"desk\": it did not ask (1 more rows like it "
            "in that \"Put\")");
  EXPECT_EQ(gw.Refusals().Of(TRefusal::Unasked), 1u);
  // A viewer asks: the host takes it into "idesk", then moves it to "desk".
  Ask("viewer", "host");
  EXPECT_EQ(Put("host", {{"s", "idesk", "viewer"}}), "ok");
  EXPECT_EQ(Put("host", {{"s", "desk", "viewer"}, {"u", "idesk", "viewer"}}), "ok");
  EXPECT_EQ(Get("viewer"), "host:on idesk host,on desk host,off idesk host");
  EXPECT_EQ(Get("host"), "host:on idesk viewer,on desk viewer,off idesk viewer");
  // Taken out by the host, it may be put back (it did not leave on its own).
  EXPECT_EQ(Put("host", {{"u", "desk", "viewer"}, {"s", "desk", "viewer"}}), "ok");
  EXPECT_EQ(Get("viewer"), "host:off desk host,on desk host");
  EXPECT_EQ(Get("host"), "host:off desk viewer,on desk viewer");
  // The viewer leaves: what it asked for ends, the host cannot put it back.
  EXPECT_EQ(Put("viewer", {{"t", "desk", "host"}}), "ok");
  EXPECT_EQ(Put("host", {{"s", "desk", "viewer"}}), "ok");
  EXPECT_EQ(Get("viewer"), "host:off desk host");
  EXPECT_EQ(Get("host"), "host:off desk viewer");
  EXPECT_EQ(gw.Stats().QueuedItems, 0);
  // Two who talk already: the viewer, owner of a room the host asked into, may put the
  // host into another group of its own.
  Ask("host", "viewer");
  EXPECT_EQ(Put("viewer", {{"s", "chat", "host"}}), "ok");
  EXPECT_EQ(Put("viewer", {{"s", "other", "host"}}), "ok");
  EXPECT_EQ(Get("host"), "viewer:on chat viewer,on other viewer");
  EXPECT_EQ(Put("host", {{"t", "chat", "viewer"}, {"t", "other", "viewer"}}), "ok");
  EXPECT_EQ(Put("viewer", {{"s", "chat", "host"}}), "ok");
  EXPECT_EQ(Get("host"), "viewer:off chat viewer,off other viewer");
  EXPECT_EQ(Get("viewer"), "viewer:on chat host,on other host,off chat host,off other host");
  // A new log-in under an asking user's name has asked for nothing.
  Ask("victim", "host");
  ASSERT_EQ(Result([&] { return gw.Logout(P("victim").session); }), "ok");
  In("victim");
  EXPECT_EQ(Put("host", {{"s", "desk", "victim"}}), "ok");
  EXPECT_EQ(gw.Stats().QueuedItems, 0);
}

// One "Put" is bounded before any of its rows applies: in rows, in one row's data, in the
// items it would queue (rows times receivers) and in the bytes it would relay (data times
// receivers). Past a limit it is refused whole with a text that says which; at the limit
// it goes through.
TEST(PortalGatewayPutLimits, APutPastALimitIsRefusedWholeWithItsReason) {
  TPortalGatewaySettings s;
  s.MaxPutRows = 20;
  s.MaxItemBytes = 1000;
  s.MaxPutItems = 40;
  s.MaxPutRelayBytes = 5000;
  const std::string many = "\"Put\" refused: it would queue more than 40 items for its receivers (rows times "
                           "receivers) in one \"Put\".";
  const std::string much = "\"Put\" refused: it would relay more than 5000 bytes to its receivers (data times "
                           "receivers) in one \"Put\".";
  struct Row {
    const char* what;
    std::vector<std::vector<std::string>> rows;
    std::string expected;
  } rows[] = {
      {"at every limit", {{"fn", "g", std::string(1000, 'a')}, {"fn", "g", std::string(250, 'b')}}, "ok"},
      {"too many rows", std::vector<std::vector<std::string>>(21, {"to", "m0", "x"}),
       "!\"Put\" refused: 21 rows, at most 20 in one \"Put\"."},
      {"one row's data too large", {{"to", "m0", std::string(1001, 'x')}},
       "!\"Put\" refused: data of 1001 bytes in one row, at most 1000."},
      {"too many items: rows times receivers", std::vector<std::vector<std::string>>(11, {"fn", "g", "x"}),
       "!" + many},
      {"too many bytes: data times receivers", {{"fn", "g", std::string(1000, 'a')}, {"fn", "g", std::string(251, 'b')}},
       "!" + much},
      {"members added in the same \"Put\" count",
       {{"s", "h", "m0"}, {"s", "h", "m1"}, {"s", "h", "m2"}, {"s", "h", "m3"}, {"fn", "h", std::string(1000, 'a')},
        {"fn", "h", std::string(300, 'a')}},
       "!" + much},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TPortalGateway gw(s);
    std::vector<std::unique_ptr<TRtcServerSession>> sessions;
    const auto login = [&](const std::string& name) {
      sessions.push_back(std::make_unique<TRtcServerSession>(name));
      TRtcFunctionInfo f("Login");
      f.SetString("user", name);
      f.SetString("id", "id-" + name);
      gw.Login(f, *sessions.back(), false);
      return sessions.back().get();
    };
    const auto put = [&](TRtcServerSession& from, const std::vector<std::vector<std::string>>& rows) {
      TRtcFunctionInfo f("Put");
      testing::AppendPutRows(*f.CreateDataSet("p"), rows);
      std::string answer = "held";
      gw.Put(f, from, [&](std::unique_ptr<TRtcValueObject> v) {
        answer = v && v->GetType() != vt_Exception ? "ok" : Describe(v.get());
      });
      return answer;
    };
    TRtcServerSession* owner = login("owner");
    std::vector<TRtcServerSession*> members;
    for (int i = 0; i < 4; ++i) {
      members.push_back(login("m" + std::to_string(i)));
      ASSERT_EQ(put(*members.back(), {{"to", "owner", "ask"}}), "ok");
    }
    ASSERT_EQ(put(*owner, {{"s", "g", "m0"}, {"s", "g", "m1"}, {"s", "g", "m2"}, {"s", "g", "m3"}}), "ok");
    std::string before;
    gw.Get(*members[0], [&](std::unique_ptr<TRtcValueObject> v) { before = Describe(v.get()); });
    EXPECT_EQ(put(*owner, r.rows), r.expected);
    std::string after = "held";
    gw.Get(*members[0], [&](std::unique_ptr<TRtcValueObject> v) { after = Describe(v.get()); });
    // Refused whole: nothing of it reached anyone.
    if (r.expected != "ok") {
      EXPECT_EQ(after, "held");
      EXPECT_EQ(gw.Refusals().Of(TRefusal::PutLimit), 1u);
    } else {
      EXPECT_NE(after, "held");
    }
  }
}

// A row for a group is kept once, however many members receive it: every member's queue,
// and its "Get" answer, refers to the same bytes; each member's queue still counts them in
// full, so a slow one is held to its limits as before.
TEST(PortalGatewaySharedData, AGroupRowIsKeptOnceForAllItsMembers) {
  TPortalGatewaySettings s;
  s.MaxQueuedBytes = 300000;
  TPortalGateway gw(s);
  std::vector<std::unique_ptr<TRtcServerSession>> sessions;
  const auto login = [&](const std::string& name) {
    sessions.push_back(std::make_unique<TRtcServerSession>(name));
    TRtcFunctionInfo f("Login");
    f.SetString("user", name);
    f.SetString("id", "id-" + name);
    gw.Login(f, *sessions.back(), false);
    return sessions.back().get();
  };
  const auto put = [&](TRtcServerSession& from, const std::vector<std::vector<std::string>>& rows) {
    TRtcFunctionInfo f("Put");
    testing::AppendPutRows(*f.CreateDataSet("p"), rows);
    bool ok = false;
    gw.Put(f, from, [&](std::unique_ptr<TRtcValueObject> v) { ok = v && v->GetType() != vt_Exception; });
    return ok;
  };
  TRtcServerSession* host = login("host");
  std::vector<TRtcServerSession*> members;
  for (int i = 0; i < 5; ++i) {
    members.push_back(login("m" + std::to_string(i)));
    ASSERT_TRUE(put(*members.back(), {{"to", "host", "desk"}}));
    ASSERT_TRUE(put(*host, {{"s", "desk", "m" + std::to_string(i)}}));
  }
  const std::string frame(100000, 'f');
  const int64_t before = gw.Stats().QueuedBytes;
  ASSERT_TRUE(put(*host, {{"fn", "desk", frame}}));
  EXPECT_EQ(gw.Stats().QueuedBytes - before, 5 * (64 + 4 + 100000));  // in full for each
  std::vector<const RtcString*> buffers;
  std::vector<std::unique_ptr<TRtcValueObject>> answers;
  for (TRtcServerSession* m : members)
    gw.Get(*m, [&](std::unique_ptr<TRtcValueObject> v) { answers.push_back(std::move(v)); });
  ASSERT_EQ(answers.size(), 5u);
  for (const auto& a : answers) {
    const auto* rec = dynamic_cast<const TRtcRecord*>(a.get());
    ASSERT_NE(rec, nullptr);
    const TRtcArray* items = rec->GetArray("host");
    ASSERT_NE(items, nullptr);
    const auto* d = dynamic_cast<const TRtcSharedStringValue*>(items->GetObject(items->Count() - 1));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetString(), frame);
    buffers.push_back(&d->Bytes());
  }
  for (const RtcString* b : buffers) EXPECT_EQ(b, buffers[0]);
  // An XML-RPC client gets it like any string; a copy shares the bytes too.
  const TRtcSharedStringValue shared(std::make_shared<const RtcString>("a<b"));
  EXPECT_EQ(shared.ToXMLRPC(), TRtcStringValue("a<b").ToXMLRPC());
  EXPECT_EQ(&static_cast<const TRtcSharedStringValue&>(*shared.CopyOf()).Bytes(), &shared.Bytes());
  // Written as code, it is a string like any other.
  EXPECT_EQ(answers[0]->ToCode(), [&] {
    TRtcRecord r;
    TRtcArray* a = r.CreateArray("host");
    TRtcRecord* g = a->CreateRecord(0);
    g->SetBoolean("on", true);
    g->SetString("fn", "desk");
    g->SetString("user", "host");
    a->SetString(1, frame);
    return r.ToCode();
  }());
}

TEST_F(PortalGatewayTest, HeldGetIsReleasedByAPutAndByTheHoldsEnd) {
  In("a");
  In("b");
  EXPECT_EQ(Get("b"), "held");
  EXPECT_EQ(gw.HeldCount(), 1);
  EXPECT_EQ(Put("a", {{"to", "b", "hello"}, {"to", "b", "again"}}), "ok");
  ASSERT_TRUE(P("b").held);
  EXPECT_EQ(P("b").held.value_or("-"), "a:d=hello,d=again");  // one answer for the whole "Put"
  EXPECT_EQ(Get("b"), "held");
  gw.Tick(TPortalGateway::Clock::now() + 5s);
  EXPECT_FALSE(P("b").held);
  gw.Tick(TPortalGateway::Clock::now() + 21s);
  ASSERT_TRUE(P("b").held);
  EXPECT_EQ(P("b").held.value_or("-"), "");  // an empty record
  // A second "Get" while one is held ends the first.
  EXPECT_EQ(Get("b"), "held");
  std::optional<std::string> firstAnswer;
  gw.Get(P("b").session,
         [&](std::unique_ptr<TRtcValueObject> v) { firstAnswer = Describe(v.get()); });
  EXPECT_EQ(P("b").held.value_or("-"), "");
  EXPECT_FALSE(firstAnswer);
  EXPECT_EQ(gw.HeldCount(), 1);
  gw.Shutdown();
  EXPECT_EQ(firstAnswer.value_or("-"), "");
  EXPECT_EQ(Get("b"), "");  // after shutdown nothing is held
}

TEST_F(PortalGatewayTest, IdleLogInIsLoggedOutLeavingGroupsThenAnnounced) {
  In("viewer", true);
  In("ZORVEX", false, true);
  Ask("viewer", "ZORVEX");
  EXPECT_EQ(Put("ZORVEX", {{"s", "desk", "viewer"}}), "ok");
  EXPECT_EQ(Get("viewer"), "ZORVEX:in,on desk ZORVEX");
  EXPECT_EQ(Get("viewer"), "held");  // a held "Get" keeps the viewer logged in
  gw.Tick(TPortalGateway::Clock::now() + 61s);
  EXPECT_EQ(P("viewer").held.value_or("-"), "");  // the hold ended first
  EXPECT_EQ(Get("viewer"), "ZORVEX:off desk ZORVEX,out");
  EXPECT_EQ(gw.UserCount(), 1);
  EXPECT_EQ(log.back(), "logout \"ZORVEX\" (no request)");
  EXPECT_EQ(Put("ZORVEX", {}), "!LOGGED OUT");
  // A new log-in under the name is not acted on by the old session.
  In("zorvex");
  EXPECT_EQ(Result([&] { return gw.Logout(P("ZORVEX").session); }), "!LOGGED OUT");
  EXPECT_EQ(gw.UserCount(), 2);
}

TEST_F(PortalGatewayTest, UserParametersAreKeptPerUser) {
  In("u");
  auto set = Fn("User.Set");
  set->SetBoolean("NoChat", true);
  EXPECT_EQ(Result([&] { return gw.UserChange(*set, P("u").session, 's'); }), "ok");
  auto add = Fn("User.Add");
  add->CreateRecord("AllowUsers")->SetBoolean("ann", true);
  add->GetRecord("AllowUsers")->SetBoolean("bob", true);
  EXPECT_EQ(Result([&] { return gw.UserChange(*add, P("u").session, 'a'); }), "ok");
  auto del = Fn("User.Del");
  del->CreateRecord("AllowUsers")->SetBoolean("ann", false);
  EXPECT_EQ(Result([&] { return gw.UserChange(*del, P("u").session, 'd'); }), "ok");
  auto got = gw.UserGet(P("u").session);
  EXPECT_EQ(got->ToCode(), [] {
    TRtcRecord r;
    r.SetBoolean("NoChat", true);
    r.CreateRecord("AllowUsers")->SetBoolean("bob", true);
    return r.ToCode();
  }());
  auto huge = Fn("User.Set");
  huge->SetString("big", RtcString(70000, 'x'));
  EXPECT_EQ(Result([&] { return gw.UserChange(*huge, P("u").session, 's'); }),
            "!User parameters too large.");
  EXPECT_EQ(gw.UserGet(P("u").session)->ToCode(), got->ToCode());
}

class PortalGatewayLiveTest : public PortalGatewayTest {
 protected:
  static TPortalGatewaySettings Short() {
    TPortalGatewaySettings s;
    s.LoginLive = 300ms;
    return s;
  }
  PortalGatewayLiveTest() : PortalGatewayTest(Short()) {}
  // Lets more than LoginLive pass.
  static void PastLive() { std::this_thread::sleep_for(450ms); }
  std::string LoginAgain(const std::string& user) { return LoginAs("new " + user, user, "new id"); }
};

// A log-in keeps its name while it is live: a "Get" held, or a request (or a "Get"
// answered) within LoginLive. Past that, a "Login" under the name with another
// identifier logs it out, with its notifications, and takes the name.
TEST_F(PortalGatewayLiveTest, ANameIsTakenOverOnlyFromALogInThatIsNotLive) {
  const std::string refused = "!User \"ZORVEX\" is already logged in.";
  In("viewer", true);
  In("ZORVEX", false, true);
  Ask("viewer", "ZORVEX");
  ASSERT_EQ(Put("ZORVEX", {{"s", "desk", "viewer"}}), "ok");
  EXPECT_EQ(Get("viewer"), "ZORVEX:in,on desk ZORVEX");
  EXPECT_EQ(Get("ZORVEX"), "ZORVEX:on desk viewer");
  EXPECT_EQ(LoginAgain("ZORVEX"), refused);  // a request a moment ago
  EXPECT_EQ(Get("ZORVEX"), "held");
  PastLive();
  EXPECT_EQ(LoginAgain("ZORVEX"), refused);  // a held "Get", however old
  // Its connection closes: the hold ends, and counts as activity until then.
  gw.DropHeld(P("ZORVEX").hold);
  EXPECT_EQ(P("ZORVEX").held.value_or("-"), "");
  EXPECT_EQ(gw.HeldCount(), 0);
  gw.DropHeld(P("ZORVEX").hold);  // a second time: nothing
  EXPECT_EQ(LoginAgain("ZORVEX"), refused);
  // A "ReLogin" speaks for its own log-in only and never takes a name over.
  PastLive();
  EXPECT_EQ(LoginAs("relogin", "ZORVEX", "new id", /*relogin=*/true), refused);
  EXPECT_EQ(LoginAgain("ZORVEX"), "ok");
  EXPECT_EQ(log[log.size() - 2], "logout \"ZORVEX\" (taken over)");
  EXPECT_EQ(log.back(), "login \"ZORVEX\"");
  EXPECT_EQ(Get("viewer"), "ZORVEX:off desk ZORVEX,out");
  EXPECT_EQ(Put("ZORVEX", {}), "!LOGGED OUT");  // the old client's sessions speak for nobody
  EXPECT_EQ(gw.UserCount(), 2);
}

class PortalGatewayLimitsTest : public PortalGatewayTest {
 protected:
  static TPortalGatewaySettings Small() {
    TPortalGatewaySettings s;
    s.MaxUsers = 2;
    s.MaxQueuedItems = 3;
    return s;
  }
  PortalGatewayLimitsTest() : PortalGatewayTest(Small()) {}
};

TEST_F(PortalGatewayLimitsTest, LimitsRefuseWithALogLine) {
  In("a");
  In("b");
  EXPECT_EQ(LoginAs("c", "c", "id-c"), "!Too many users logged in.");
  EXPECT_EQ(log.back(), "limit: 2 users logged in; \"c\" refused");
}

// A receiver that does not fetch never holds its senders: a "Put" is answered at once,
// every receiver with room gets its rows, and one found full loses what is sent to it
// and leaves the sender's groups, with the group records to both.
TEST_F(PortalGatewayTest, AFullReceiverLosesTheRestAndLeavesTheSendersGroupsOthersGetAll) {
  TPortalGatewaySettings s;
  s.MaxQueuedItems = 4;
  TPortalGateway small(s);
  std::vector<std::string> lines;
  small.OnLog = [&](const RtcString& line) { lines.push_back(line); };
  TRtcServerSession host{"h"}, stuck{"s"}, honest{"o"};
  for (auto [session, name] : {std::pair{&host, "host"}, {&stuck, "stuck"}, {&honest, "honest"}}) {
    TRtcFunctionInfo login("Login");
    login.SetString("user", name);
    login.SetString("id", std::string("id-") + name);
    small.Login(login, *session, false);
  }
  const auto putFrom = [&](TRtcServerSession& from, const std::vector<std::vector<std::string>>& rows) {
    TRtcFunctionInfo f("Put");
    testing::AppendPutRows(*f.CreateDataSet("p"), rows);
    std::string answer = "held";
    small.Put(f, from, [&](std::unique_ptr<TRtcValueObject> v) {
      answer = v && v->GetType() != vt_Exception ? "ok" : Describe(v.get());
    });
    return answer;
  };
  const auto put = [&](const std::vector<std::vector<std::string>>& rows) { return putFrom(host, rows); };
  const auto get = [&](TRtcServerSession& session) {
    std::string got = "held";
    small.Get(session, [&](std::unique_ptr<TRtcValueObject> v) { got = Describe(v.get()); });
    return got;
  };
  ASSERT_EQ(putFrom(stuck, {{"to", "host", "ask"}}), "ok");
  ASSERT_EQ(putFrom(honest, {{"to", "host", "ask"}}), "ok");
  ASSERT_EQ(get(host), "stuck:d=ask honest:d=ask");
  ASSERT_EQ(put({{"s", "desk", "stuck"}, {"s", "desk", "honest"}}), "ok");
  EXPECT_EQ(get(honest), "host:on desk host");
  // Frames to the group: the stuck viewer's queue fills at its fourth item.
  EXPECT_EQ(put({{"fn", "desk", "1"}, {"fn", "desk", "2"}, {"fn", "desk", "3"}, {"fn", "desk", "4"}}), "ok");
  EXPECT_EQ(get(honest), "host:d=1,d=2,d=3,d=4");
  EXPECT_EQ(get(stuck), "host:on desk host,d=1,d=2,d=3,off desk host");
  EXPECT_EQ(get(host), "host:on desk stuck,on desk honest,off desk stuck");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "limit: user \"stuck\" left group \"desk\" of \"host\": its queue is full"),
            lines.end());
  // Full pictures sent to it directly count the same way; others still get theirs.
  EXPECT_EQ(put({{"to", "stuck", "a"}, {"to", "stuck", "b"}, {"to", "stuck", "c"}, {"to", "stuck", "d"},
                 {"to", "stuck", "e"}, {"s", "desk", "stuck"}, {"fn", "desk", "5"}}),
            "ok");
  EXPECT_EQ(get(honest), "host:d=5");
  EXPECT_EQ(get(stuck), "host:d=a,d=b,d=c,d=d");  // it did not rejoin behind what it lost
  // Group rows count too: joining and leaving a thousand times leaves a bounded queue.
  std::vector<std::vector<std::string>> flood;
  for (int i = 0; i < 1000; ++i) {
    flood.push_back({"s", "g", "stuck"});
    flood.push_back({"u", "g", "stuck"});
  }
  EXPECT_EQ(put(flood), "ok");
  EXPECT_EQ(get(stuck), "host:on g host,off g host,on g host,off g host");
}

TEST(PortalGatewayStuckTest, AReceiverFullPastTheStuckLimitIsLoggedOut) {
  struct Row {
    const char* what;
    int maxItems;
    int64_t maxBytes;
  } rows[] = {{"items", 2, 1 << 20}, {"bytes", 1000, 300}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TPortalGatewaySettings s;
    s.MaxQueuedItems = r.maxItems;
    s.MaxQueuedBytes = r.maxBytes;
    s.StuckLimit = 2s;
    std::vector<std::string> log;
    TPortalGateway gw(s);
    gw.OnLog = [&](const RtcString& line) { log.push_back(line); };
    TRtcServerSession host{"h"}, stalled{"v1"};
    for (auto [session, name] : {std::pair{&host, "ZORVEX"}, {&stalled, "v1"}}) {
      TRtcFunctionInfo login("Login");
      login.SetString("user", name);
      login.SetString("id", std::string("id-") + name);
      gw.Login(login, *session, false);
    }
    TRtcFunctionInfo f("Put");
    testing::AppendPutRows(*f.CreateDataSet("p"), {{"to", "v1", std::string(120, 'x')}, {"to", "v1", std::string(120, 'y')}});
    bool answered = false;
    gw.Put(f, host, [&](std::unique_ptr<TRtcValueObject>) { answered = true; });
    EXPECT_TRUE(answered);
    gw.Tick(TPortalGateway::Clock::now() + 1s);
    EXPECT_EQ(gw.UserCount(), 2);
    gw.Tick(TPortalGateway::Clock::now() + 3s);
    EXPECT_EQ(gw.UserCount(), 1);
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].find("limit: user \"v1\" fetched nothing of its full queue"), std::string::npos)
        << log[log.size() - 2];
    EXPECT_EQ(log.back(), "logout \"v1\" (stuck)");
  }
}

// Names that could pass for another (ZORVEX with an invisible or look-alike character)
// are refused; names are compared after trimming.
TEST_F(PortalGatewayTest, UserNamesArePrintableAndComparedTrimmed) {
  In("ZORVEX");
  const std::string refused =
      "!User name refused: printable characters only (no control, format, no-break or "
      "line-break characters).";
  struct Row {
    const char* what;
    std::string name;
    std::string expected;
  } rows[] = {
      {"no-break space", "ZORVEX\xC2\xA0", refused},
      {"no-break space inside", "ZOR\xC2\xA0VEX", refused},
      {"soft hyphen", "ZORVEX\xC2\xAD", refused},
      {"DEL", "ZORVEX\x7F", refused},
      {"line feed and more", "ZORVEX\nChat", refused},
      {"zero-width space", "ZOR\xE2\x80\x8BVEX", refused},
      {"right-to-left override", "\xE2\x80\xAEXEVROZ", refused},
      {"C1 control", "ZORVEX\xC2\x85", refused},
      {"no-break space in code page 1250", "ZORVEX\xA0", refused},
      {"soft hyphen in code page 1250", "ZORVEX\xAD", refused},
      {"a byte code page 1250 leaves undefined", "ZORVEX\x81", refused},
      {"Polish letters in code page 1250, as the viewer sends them", "\xA3ukasz \xAF\xF3\xB3\xE6", "ok"},
      {"too long", std::string(300, 'a'), "!User name too long (at most 256 bytes)."},
      {"trimmed to the same name", "  zorvex\t", "!User \"zorvex\" is already logged in."},
      {"letters of other scripts", "Zo\xC3\xAB \xD0\x96", "ok"},
      {"plain space inside", "Ann Lee", "ok"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(LoginAs(r.what, r.name, std::string("id ") + r.what), r.expected);
  }
}

// Parameters go with the log-in: a new log-in under the name starts without them.
TEST_F(PortalGatewayTest, UserParametersGoWithTheLogIn) {
  In("u");
  auto set = Fn("User.Set");
  set->SetString("Note", "kept while logged in");
  ASSERT_EQ(Result([&] { return gw.UserChange(*set, P("u").session, 's'); }), "ok");
  EXPECT_EQ(gw.UserGet(P("u").session)->ToCode(), [] {
    TRtcRecord r;
    r.SetString("Note", "kept while logged in");
    return r.ToCode();
  }());
  ASSERT_EQ(Result([&] { return gw.Logout(P("u").session); }), "ok");
  In("u");
  EXPECT_EQ(gw.UserGet(P("u").session)->ToCode(), TRtcRecord().ToCode());
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// The gateway keeps who is logged in, their visibility and their groups in the directory
// it is given, and nowhere else: what a directory of several nodes would share.
TEST(PortalDirectorySeam, LogInsVisibilityAndGroupsLiveInTheDirectoryGiven) {
  auto owned = std::make_unique<TPortalMemoryDirectory>();
  TPortalDirectory& dir = *owned;
  TPortalGateway gw({}, std::move(owned));
  TRtcServerSession alice("a"), bob("b");
  const auto call = [](const char* name, const char* user = nullptr) {
    auto f = std::make_unique<TRtcFunctionInfo>();
    f->FunctionName = name;
    if (user) {
      f->SetString("user", user);
      f->SetString("id", std::string("id-") + user);
    }
    return f;
  };
  gw.Login(*call("Login", "Alice"), alice, false);
  gw.Login(*call("Login", "bob"), bob, false);
  gw.Host(*call("Host"), alice);
  gw.Control(*call("Control"), bob);
  auto ask = call("Put");
  testing::AppendPutRows(*ask->CreateDataSet("p"), {{"to", "alice", "desk"}});
  gw.Put(*ask, bob, [](std::unique_ptr<TRtcValueObject>) {});
  auto put = call("Put");
  testing::AppendPutRows(*put->CreateDataSet("p"), {{"s", "desk", "BOB"}});
  gw.Put(*put, alice, [](std::unique_ptr<TRtcValueObject>) {});

  EXPECT_EQ(dir.Count(), 2u);
  ASSERT_NE(dir.Find("ALICE"), nullptr);
  TPortalUser& a = *dir.Find("ALICE");
  TPortalUser& b = *dir.Find("BOB");
  EXPECT_EQ(a.name, "Alice");
  EXPECT_EQ(a.node, "");  // this gateway's own
  EXPECT_EQ(dir.Hosts(), std::set<RtcString>{"ALICE"});
  EXPECT_EQ(dir.Controls(), std::set<RtcString>{"BOB"});
  ASSERT_EQ(a.groups.count("desk"), 1u);
  EXPECT_EQ(a.groups["desk"], std::vector<TPortalUser*>{&b});
  EXPECT_EQ(b.memberOf.count({&a, "desk"}), 1u);

  // Alice goes: out of the directory, her group and her visibility with her.
  gw.Logout(alice);
  EXPECT_EQ(dir.Count(), 1u);
  EXPECT_EQ(dir.Find("ALICE"), nullptr);
  EXPECT_TRUE(dir.Hosts().empty());
  EXPECT_TRUE(b.memberOf.empty());
  EXPECT_EQ(gw.UserCount(), 1);
}

}  // namespace
}  // namespace zorvex
