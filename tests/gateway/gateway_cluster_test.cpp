// Cluster mode for real: redis-server and two gateway nodes on free loopback ports, real
// clients on each node, relaying across them; a node killed, Redis restarted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommandOutput.h"
#include "GatewayProcess.h"
#include "MetricsPage.h"
#include "PortalClient.h"
#include "RedisProcess.h"
#include "TempDir.h"
#include "rtcClusterWire.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using Clock = std::chrono::steady_clock;

std::string GatewayProgram() {
  const char* bin = std::getenv("ZORVEX_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/gateway/zorvex-gateway";
}

// Fetches with "Get"s (each held at most 1 s) until what arrived, joined by spaces, holds
// expected, or 15 s have passed; returns what arrived.
std::string Await(Client& c, const std::string& expected) {
  std::string all;
  const auto until = Clock::now() + 15s;
  while (all.find(expected) == std::string::npos && Clock::now() < until) {
    const std::string got = c.GetNow();
    if (got.empty()) continue;
    if (got.front() == '!' || got.front() == '<') return all + " " + got;
    all += all.empty() ? got : " " + got;
  }
  return all;
}

// What arrives within one more second (the rest of an answer, or nothing).
std::string Rest(Client& c) {
  return c.GetNow();
}

class GatewayCluster : public ::testing::Test {
 protected:
  // login_live 2: long enough that a name used a moment ago is surely live.
  static constexpr int kLoginLive = 2;
  static constexpr int kQueue = 300;  // max_queued_items

  void SetUp() override {
    ASSERT_FALSE(testing::CommandOutput("command -v redis-server").empty())
        << "redis-server is missing: make test installs it (scripts/packages.txt)";
    ASSERT_TRUE(redis.Start());
    for (int i = 0; i < 2; ++i) {
      nodes.push_back(std::make_unique<testing::GatewayProcess>(
          GatewayProgram(), *dirs[i], testing::kClientKey,
          redis.ClusterSetting() + "\nnode = n" + std::to_string(i + 1) +
              "\nget_hold = 1\nlogin_live = " + std::to_string(kLoginLive) +
              "\nmax_queued_items = " + std::to_string(kQueue)));
      nodes.back()->logFolder = dirs[i]->path();
      ASSERT_TRUE(nodes.back()->Start());
    }
    for (auto& n : nodes) ASSERT_TRUE(WaitUp(*n, 1));
  }

  // Until the node's metrics say the store answers (up 1) or not (0); false after 15 s.
  static bool WaitUp(const testing::GatewayProcess& node, int up) {
    const auto until = Clock::now() + 15s;
    while (Clock::now() < until) {
      if (testing::Sample(testing::Metrics(node.port()), "zorvex_gateway_cluster_up") == up) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  static std::string Log(const testing::TempDir& dir) {
    std::ifstream in(dir.path() + "/zorvex-gateway.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Logs in on both connections, retrying while the name is still held elsewhere.
  static std::string LoginWithin(Client& c, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    std::string got;
    do {
      got = c.Login();
      if (got == "ok") break;
      std::this_thread::sleep_for(100ms);
    } while (Clock::now() < until);
    return got;
  }

  // Both log in; the viewer registers for notifications and sees the host arrive.
  static void SeesHost(Client& viewer, Client& host) {
    ASSERT_EQ(viewer.Login(), "ok");
    ASSERT_EQ(host.Login(), "ok");
    EXPECT_EQ(viewer.Control(), "ok");
    EXPECT_EQ(host.Host(), "ok");
    EXPECT_EQ(Await(viewer, host.user() + ":in"), host.user() + ":in");
  }
  // member asks (as a viewer asks for a desktop), then owner takes it into its group; both
  // get the group record.
  static void Joins(Client& owner, const std::string& group, Client& member) {
    ASSERT_EQ(member.Put({{"to", owner.user(), "ask " + group}}), "ok");
    const std::string asked = member.user() + ":d=ask " + group;
    EXPECT_EQ(Await(owner, asked), asked);
    ASSERT_EQ(owner.Put({{"s", group, member.user()}}), "ok");
    const std::string o = owner.user() + ":on " + group + " ";
    EXPECT_EQ(Await(member, o + owner.user()), o + owner.user());
    EXPECT_EQ(Await(owner, o + member.user()), o + member.user());
  }

  int A() const { return nodes[0]->port(); }
  int B() const { return nodes[1]->port(); }

  testing::TempDir redisDir, dirA, dirB;
  std::vector<testing::TempDir*> dirs{&dirA, &dirB};
  testing::RedisProcess redis{redisDir};
  std::vector<std::unique_ptr<testing::GatewayProcess>> nodes;
};

// Visibility, groups, chat rows and their order as one node gives them, with the viewer
// on one node and the host on the other.
TEST_F(GatewayCluster, ChatGroupsAndNotificationsAcrossNodes) {
  Client alice(A(), "alice"), bob(B(), "bob"), late(A(), "late");
  SeesHost(alice, bob);
  // A viewer that registers after the host still sees it.
  ASSERT_EQ(late.Login(), "ok");
  EXPECT_EQ(late.Control(), "ok");
  EXPECT_EQ(Await(late, "bob:in"), "bob:in");
  // The host takes the viewer into its room: both get the group record.
  Joins(bob, "chat", alice);
  EXPECT_EQ(alice.Put({{"to", "bob", "msg 1"}, {"to", "bob", "msg 2"}}), "ok");
  EXPECT_EQ(Await(bob, "msg 2"), "alice:d=msg 1,d=msg 2");
  EXPECT_EQ(bob.Put({{"fn", "chat", "to the room"}}), "ok");
  EXPECT_EQ(Await(alice, "to the room"), "bob:d=to the room");

  // Many "Put"s of ten rows each: every message once, in order.
  std::string expected;
  for (int put = 0; put < 20; ++put) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < 10; ++r) {
      const std::string d = std::to_string(put * 10 + r);
      rows.push_back({"to", "bob", d});
      expected += (expected.empty() ? "d=" : ",d=") + d;
    }
    ASSERT_EQ(alice.Put(rows), "ok");
  }
  std::string got = Await(bob, ",d=199");
  // Answers end where a record would need a second field for one sender: join them.
  for (size_t at; (at = got.find(" alice:")) != std::string::npos;) got.replace(at, 7, ",");
  EXPECT_EQ(got, "alice:" + expected);

  // The member leaves the room; the host leaves and goes.
  EXPECT_EQ(alice.Put({{"t", "chat", "bob"}}), "ok");
  EXPECT_EQ(Await(bob, "bob:off chat alice"), "bob:off chat alice");
  EXPECT_EQ(Await(alice, "bob:off chat bob"), "bob:off chat bob");
  // Leaving ended what alice had asked for: the host cannot take her back until she asks.
  EXPECT_EQ(bob.Put({{"s", "chat", "alice"}}), "ok");
  EXPECT_EQ(alice.Put({{"to", "bob", "again"}}), "ok");
  EXPECT_EQ(Await(bob, "again"), "alice:d=again");
  EXPECT_EQ(bob.Put({{"s", "chat", "alice"}}), "ok");
  EXPECT_EQ(Await(alice, "bob:on chat bob"), "bob:on chat bob");
  EXPECT_EQ(bob.Logout(), "ok");
  EXPECT_EQ(Await(alice, "bob,out"), "bob:off chat bob,out");
  EXPECT_EQ(Await(late, "bob:out"), "bob:out");

  // The node's metrics: the store answers, with its round trip.
  const std::string page = testing::Metrics(A());
  EXPECT_EQ(testing::Sample(page, "zorvex_gateway_cluster_up"), 1);
  EXPECT_NE(page.find("\nzorvex_gateway_redis_round_trip_seconds "), std::string::npos);
  EXPECT_EQ(testing::Sample(page, "zorvex_gateway_users"), 2);
  EXPECT_EQ(testing::Sample(page, "zorvex_gateway_cluster_gaps_total"), 0);
}

// What a host sends its viewers (screen updates: large binary texts, one after another
// to its group) reaches a viewer on the other node byte for byte and in order. The whole
// host is not run here: the portal level is what crosses the nodes.
TEST_F(GatewayCluster, AHostsUpdatesReachAViewerOnTheOtherNodeExactly) {
  Client host(A(), "host"), viewer(B(), "viewer");
  SeesHost(viewer, host);
  Joins(host, "desk", viewer);
  std::vector<std::string> frames;
  for (int f = 0; f < 12; ++f) {
    std::string frame(1000 + f * 20000, '\0');
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i * 7 + f * 13) % 256);
    frames.push_back(frame);
    ASSERT_EQ(host.Put({{"fn", "desk", frame}}), "ok");
  }
  std::string expected = "host:";
  for (size_t f = 0; f < frames.size(); ++f) expected += (f ? ",d=" : "d=") + frames[f];
  std::string got = Await(viewer, frames.back());
  for (size_t at; (at = got.find(" host:d=")) != std::string::npos;) got.replace(at, 8, ",d=");
  EXPECT_TRUE(got == expected) << "got " << got.size() << " bytes, expected " << expected.size();
}

// A receiver that does not fetch fills up on its node; the sender on the other node learns
// it as on one node: the receiver gets what came before it filled, then leaves the group.
TEST_F(GatewayCluster, AFullReceiverOnTheOtherNodeLeavesTheSendersGroup) {
  Client sender(A(), "sender"), slow(B(), "slow");
  ASSERT_EQ(sender.Login(), "ok");
  ASSERT_EQ(slow.Login(), "ok");
  Joins(sender, "desk", slow);
  std::vector<std::vector<std::string>> rows;
  std::string expected = "sender:";
  for (int i = 0; i < kQueue + 100; ++i) {
    rows.push_back({"fn", "desk", std::to_string(i)});
    if (i < kQueue) expected += "d=" + std::to_string(i) + ",";
  }
  ASSERT_EQ(sender.Put(rows), "ok");
  EXPECT_EQ(Await(sender, "sender:off desk slow"), "sender:off desk slow");
  // The group record follows the rows from the other node, in the same answer or the next.
  std::string got = Await(slow, "off desk sender");
  for (size_t at; (at = got.find(" sender:")) != std::string::npos;) got.replace(at, 8, ",");
  EXPECT_EQ(got, expected + "off desk sender");
  EXPECT_GE(testing::Refusals(B(), "queue_full"), 1);
  // The group is gone on both nodes: later rows reach nobody.
  ASSERT_EQ(sender.Put({{"fn", "desk", "after"}}), "ok");
  EXPECT_EQ(Rest(slow), "");
}

// A name is one log-in across the nodes: live on one node, refused on the other; no longer
// live, taken over, and the old node logs its log-in out.
TEST_F(GatewayCluster, NameTakeoverAcrossNodes) {
  Client first(A(), "Alice", "ID-first");
  ASSERT_EQ(first.Login(), "ok");
  Client second(B(), "ALICE", "ID-second");
  EXPECT_EQ(second.Run(true, second.LoginCall()), "!User \"ALICE\" is already logged in.");
  EXPECT_EQ(testing::Refusals(B(), "name_taken"), 1);
  // The first client stops asking; once its log-in is no longer live the name moves.
  EXPECT_EQ(LoginWithin(second, std::chrono::seconds(kLoginLive + 5)), "ok");
  const auto until = Clock::now() + 10s;
  std::string put;
  while ((put = first.Put({{"to", "ALICE", "x"}})) != "!LOGGED OUT" && Clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(put, "!LOGGED OUT");
  EXPECT_NE(Log(dirA).find("logout \"Alice\" (taken over)"), std::string::npos) << Log(dirA);
  EXPECT_EQ(testing::Sample(testing::Metrics(A()), "zorvex_gateway_users"), 0);
  // The name now lives on B: a third client on A is refused while it is live there.
  EXPECT_EQ(second.Put({{"to", "ALICE", "to myself"}}), "ok");
  Client third(A(), "alice", "ID-third");
  EXPECT_EQ(third.Run(true, third.LoginCall()), "!User \"alice\" is already logged in.");
}

// A node killed outright: the other node's users see its users leave, its names are free
// within login_live plus 5 seconds, and the users of the other node go on.
TEST_F(GatewayCluster, ANodeKilledFreesItsNamesAndOthersSeeItsUsersLeave) {
  Client host(A(), "host"), viewer(B(), "viewer"), friendOnB(B(), "friend");
  ASSERT_EQ(friendOnB.Login(), "ok");
  SeesHost(viewer, host);
  Joins(host, "desk", viewer);
  auto held = host.Get();  // the host is live: its "Get" is held

  ASSERT_EQ(::kill(nodes[0]->pid(), SIGKILL), 0);
  const auto killed = Clock::now();
  EXPECT_EQ(Await(viewer, "host:off desk host,out"), "host:off desk host,out");
  Client again(B(), "host", "ID-restarted");
  EXPECT_EQ(LoginWithin(again, std::chrono::seconds(kLoginLive + 5)), "ok");
  EXPECT_LE(Clock::now() - killed, std::chrono::seconds(kLoginLive + 5));
  // The users of the surviving node are undisturbed.
  EXPECT_EQ(viewer.Put({{"to", "friend", "still here"}}), "ok");
  EXPECT_EQ(Await(friendOnB, "still here"), "viewer:d=still here");
  nodes[0]->Stop();
}

// A node with the wrong password for Redis never joins (and never logs the password);
// the others go on.
TEST_F(GatewayCluster, ANodeWithTheWrongRedisPasswordStaysOut) {
  testing::TempDir dirC;
  testing::GatewayProcess c{GatewayProgram(), dirC, testing::kClientKey,
                            redis.ClusterSetting("not-the-password") + "\nnode = n3"};
  c.logFolder = dirC.path();
  ASSERT_TRUE(c.Start());
  const auto until = Clock::now() + 10s;
  while (Log(dirC).find("refused the password") == std::string::npos && Clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log(dirC).find("cluster: Redis refused the password (cluster_password)"), std::string::npos);
  EXPECT_EQ(Log(dirC).find("not-the-password"), std::string::npos);
  EXPECT_EQ(testing::Sample(testing::Metrics(c.port()), "zorvex_gateway_cluster_up"), 0);
  Client alice(A(), "alice"), bob(B(), "bob");
  ASSERT_EQ(alice.Login(), "ok");
  ASSERT_EQ(bob.Login(), "ok");
  EXPECT_EQ(alice.Put({{"to", "bob", "fine"}}), "ok");
  EXPECT_EQ(Await(bob, "fine"), "alice:d=fine");
}

// Redis stops: each node's users go on among themselves, a send to the other node gets a
// clear error; Redis back (empty), the nodes write their directory again and relay.
TEST_F(GatewayCluster, RedisRestartedNodesGoOnAndRebuildTheDirectory) {
  Client alice(A(), "alice"), carol(A(), "carol"), bob(B(), "bob");
  ASSERT_EQ(alice.Login(), "ok");
  ASSERT_EQ(carol.Login(), "ok");
  ASSERT_EQ(bob.Login(), "ok");
  ASSERT_EQ(alice.Put({{"to", "bob", "before"}}), "ok");
  ASSERT_EQ(Await(bob, "before"), "alice:d=before");

  redis.Stop();
  ASSERT_TRUE(WaitUp(*nodes[0], 0));
  EXPECT_EQ(alice.Put({{"to", "carol", "on one node"}}), "ok");
  EXPECT_EQ(Await(carol, "on one node"), "alice:d=on one node");
  EXPECT_EQ(alice.Put({{"to", "bob", "lost"}, {"to", "carol", "kept"}}),
            "!Not delivered to \"bob\" on another gateway node: the cluster store cannot be reached.");
  EXPECT_EQ(Await(carol, "kept"), "alice:d=kept");
  EXPECT_GE(testing::Refusals(A(), "cluster_unreachable"), 1);

  ASSERT_TRUE(redis.Start());
  ASSERT_TRUE(WaitUp(*nodes[0], 1));
  ASSERT_TRUE(WaitUp(*nodes[1], 1));
  // The directory is back: bob's name is held by node B again (bob is live, and a renewal
  // has passed), and items reach him.
  EXPECT_EQ(bob.Put({{"to", "bob", "me"}}), "ok");
  EXPECT_EQ(bob.GetNow(), "bob:d=me");
  auto held = bob.Get();  // held across a renewal: live in the store for two more
  std::this_thread::sleep_for(1200ms);
  Client bobOnA(A(), "bob", "ID-other-bob");
  EXPECT_EQ(bobOnA.Run(true, bobOnA.LoginCall()), "!User \"bob\" is already logged in.");
  EXPECT_EQ(held.get(), "");
  EXPECT_EQ(alice.Put({{"to", "bob", "after"}}), "ok");
  EXPECT_EQ(Await(bob, "after"), "alice:d=after");
  EXPECT_EQ(Rest(bob), "");
}

// Cluster mode without a password would let whoever reaches Redis speak for every node: a
// node refuses to start so.
TEST(GatewayClusterSettings, ClusterModeRefusesToStartWithoutAPassword) {
  testing::TempDir dir;
  const std::string conf = dir.path() + "/gateway.conf";
  std::ofstream(conf) << "cluster = redis://127.0.0.1:6379\nnode = n1\nbind = 127.0.0.1\nport = 0\n";
  const std::string out = testing::CommandOutput(GatewayProgram() + " --config " + conf + " 2>&1; echo exit=$?");
  EXPECT_NE(out.find("cluster mode needs cluster_password"), std::string::npos) << out;
  EXPECT_NE(out.find("exit=2"), std::string::npos) << out;
}

// Whoever may publish on Redis but does not hold cluster_password cannot make a node take a
// message: a forged item for a viewer never arrives, while the same one sealed with the key
// would (the forgery is one that works).
TEST_F(GatewayCluster, MessagesNotSealedWithTheClusterKeyAreIgnored) {
  Client viewer(B(), "viewer");
  ASSERT_EQ(viewer.Login(), "ok");
  TClusterFrame f;
  f.node = "n1";
  f.instance = uint64_t{1} << 62;  // later than any real start
  f.seq = 1;
  for (uint64_t serial = 1; serial <= 20; ++serial)
    EncodeClusterItem(f.body, "VIEWER", serial,
                      {TPortalItem::Data, false, "host", "", "", std::make_shared<const RtcString>("forged")});
  const std::string channel = "zx:in:n2";
  EXPECT_EQ(redis.Command({"PUBLISH", channel, TClusterSeal("a guess").Seal(channel, f)}), ":1");
  EXPECT_EQ(Rest(viewer), "");
  const auto until = Clock::now() + 10s;
  while (Log(dirB).find("that no node of this cluster sealed") == std::string::npos && Clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(Log(dirB).find("cluster: a message on zx:in:n2 that no node of this cluster sealed was ignored"),
            std::string::npos);
  // Sealed with the key it is taken; once taken, the same message again is not.
  const std::string sealed = TClusterSeal(redis.password()).Seal(channel, f);
  EXPECT_EQ(redis.Command({"PUBLISH", channel, sealed}), ":1");
  EXPECT_EQ(Await(viewer, "forged"), "host:d=forged");
  EXPECT_EQ(redis.Command({"PUBLISH", channel, sealed}), ":1");
  EXPECT_EQ(Rest(viewer), "");
}

// One item larger than what Redis keeps for a subscriber that has not read yet (here 10
// MiB at once) crosses the nodes whole: it travels in parts, and the receiving node keeps
// its subscription.
TEST_F(GatewayCluster, AnItemLargerThanRedisOutputLimitArrivesWhole) {
  ASSERT_EQ(redis.Command({"CONFIG", "SET", "client-output-buffer-limit", "pubsub 10mb 5mb 60"}), "+OK");
  Client sender(A(), "sender"), receiver(B(), "receiver");
  ASSERT_EQ(sender.Login(), "ok");
  ASSERT_EQ(receiver.Login(), "ok");
  std::string big(12 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919 + i / 4093) % 26);
  ASSERT_EQ(sender.Put({{"to", "receiver", big}}), "ok");
  std::string got;
  const auto until = Clock::now() + 30s;
  while (got.size() < big.size() && Clock::now() < until) got += receiver.GetNow();
  EXPECT_TRUE(got == "sender:d=" + big) << got.size() << " bytes arrived; node A: " << Log(dirA)
                                         << "\nnode B: " << Log(dirB);
  EXPECT_EQ(testing::Sample(testing::Metrics(B()), "zorvex_gateway_cluster_gaps_total"), 0);
  // Still subscribed: a small item follows.
  ASSERT_EQ(sender.Put({{"to", "receiver", "after"}}), "ok");
  EXPECT_EQ(Await(receiver, "after"), "sender:d=after");
}

// A node that lost its subscription (Redis dropped it) cannot know what it missed: the
// members here of groups of other nodes' users leave them, with the records on both sides,
// so that a viewer asks for its picture again instead of keeping a wrong one.
TEST_F(GatewayCluster, ALostSubscriptionMakesMembersAskAgain) {
  Client host(A(), "host"), viewer(B(), "viewer");
  ASSERT_EQ(host.Login(), "ok");
  ASSERT_EQ(viewer.Login(), "ok");
  Joins(host, "desk", viewer);
  EXPECT_NE(redis.Command({"CLIENT", "KILL", "TYPE", "pubsub"}), "");
  EXPECT_EQ(Await(viewer, "host:off desk host"), "host:off desk host");
  EXPECT_EQ(Await(host, "host:off desk viewer"), "host:off desk viewer");
  EXPECT_NE(Log(dirB).find("cluster: user \"viewer\" leaves group \"desk\" of \"host\""), std::string::npos);
  // The viewer asks again and is taken in again, once both nodes are back on Redis.
  ASSERT_TRUE(WaitUp(*nodes[0], 1));
  ASSERT_TRUE(WaitUp(*nodes[1], 1));
  Joins(host, "desk", viewer);
  ASSERT_EQ(host.Put({{"fn", "desk", "picture"}}), "ok");
  EXPECT_EQ(Await(viewer, "picture"), "host:d=picture");
}

}  // namespace
}  // namespace zorvex
