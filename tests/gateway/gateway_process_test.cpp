// The zorvex-gateway program on 127.0.0.1, driven by real client modules (each client with
// its two connections, encrypted with the secure key) and by curl and raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "GatewayProcess.h"
#include "MetricsPage.h"
#include "PortalClient.h"
#include "rtcCliModule.h"
#include "rtcHttpCli.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::Client;
constexpr const char* kKey = testing::kClientKey;

std::string GatewayProgram() {
  const char* bin = std::getenv("ZORVEX_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/gateway/zorvex-gateway";
}

// The status code curl gets for args.
std::string Curl(const std::string& args) {
  return testing::CommandOutput("curl -s -o /dev/null -w '%{http_code}' " + args + " 2>&1");
}

class GatewayProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway.Start());
    port = gateway.port();
  }

  std::string Url(const std::string& rest = "/$rdgate") {
    return "'http://127.0.0.1:" + std::to_string(port) + rest + "'";
  }

  testing::TempDir dir;
  testing::GatewayProcess gateway{GatewayProgram(), dir, kKey,
                                  "get_hold = 1\nlogin_idle = 2\nmax_body_size = 100000"};
  int port = 0;
};

TEST_F(GatewayProcess, LogInOnBothConnectionsAndRefusals) {
  Client alice(port, "Alice");
  EXPECT_EQ(alice.Login(), "ok");
  Client other(port, "ALICE", "ID-other");
  EXPECT_EQ(other.Run(true, other.LoginCall()), "!User \"ALICE\" is already logged in.");
  Client empty(port, " ");
  EXPECT_EQ(empty.Run(true, empty.LoginCall()), "!User name missing.");
  // A session that has not logged in speaks for nobody.
  EXPECT_EQ(empty.Logout(), "!LOGGED OUT");
  EXPECT_EQ(empty.GetNow(), "!LOGGED OUT");
  // "ReLogin" with the same identifier on a new connection is accepted.
  Client again(port, "alice", "ID-Alice");
  EXPECT_EQ(again.Run(true, again.LoginCall("ReLogin")), "ok");
}

TEST_F(GatewayProcess, NotificationsRelayingAndGroupsInOrder) {
  Client viewer(port, "viewer"), host(port, "ZORVEX"), third(port, "third");
  ASSERT_EQ(viewer.Login(), "ok");
  ASSERT_EQ(viewer.Control(), "ok");
  ASSERT_EQ(host.Login(), "ok");
  ASSERT_EQ(host.Host(), "ok");
  ASSERT_EQ(third.Login(), "ok");
  EXPECT_EQ(viewer.GetNow(), "ZORVEX:in");
  EXPECT_EQ(viewer.Put({{"to", "ZORVEX", "desk"}}), "ok");  // the viewer asks for the desktop
  EXPECT_EQ(host.GetNow(), "viewer:d=desk");
  EXPECT_EQ(host.Put({{"to", "viewer", "1"},
                      {"s", "idesk", "viewer"},
                      {"s", "desk", "viewer"},
                      {"to", "viewer", "2"}}),
            "ok");
  EXPECT_EQ(third.Put({{"to", "viewer", "3"}}), "ok");
  EXPECT_EQ(host.Put({{"fn", "desk", "4"}, {"to", "viewer", "5"}}), "ok");
  EXPECT_EQ(viewer.GetNow(), "ZORVEX:d=1,on idesk ZORVEX,on desk ZORVEX,d=2 third:d=3");
  EXPECT_EQ(viewer.GetNow(), "ZORVEX:d=4,d=5");
  EXPECT_EQ(host.GetNow(), "ZORVEX:on idesk viewer,on desk viewer");
  // The viewer leaves both groups; both sides hear it.
  EXPECT_EQ(viewer.Put({{"t", "desk", "ZORVEX"}, {"t", "idesk", "ZORVEX"}}), "ok");
  EXPECT_EQ(viewer.GetNow(), "ZORVEX:off desk ZORVEX,off idesk ZORVEX");
  EXPECT_EQ(host.GetNow(), "ZORVEX:off desk viewer,off idesk viewer");
}

TEST_F(GatewayProcess, HeldGetIsReleasedByAnotherUsersPut) {
  Client a(port, "a"), b(port, "b");
  ASSERT_EQ(a.Login(), "ok");
  ASSERT_EQ(b.Login(), "ok");
  auto held = b.Get();
  EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(a.Put({{"to", "B", "wake"}}), "ok");
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(held.get(), "a:d=wake");
  // With nothing to send, the hold ends with an empty record.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(b.GetNow(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 900ms);
}

// The metrics page follows what happens, in counts only: no user name, no data. Read with
// curl, as a monitoring system would, without session or key.
TEST_F(GatewayProcess, MetricsCountUsersQueuesRelayingAndRefusalsWithoutNames) {
  const auto metrics = [&] { return testing::Metrics(port); };
  const auto value = testing::Sample;
  EXPECT_EQ(Curl(Url("/healthz")), "200");
  std::string page = metrics();
  EXPECT_EQ(value(page, "zorvex_gateway_users"), 0);
  Client alice(port, "Alice"), bob(port, "Bob");
  ASSERT_EQ(alice.Login(), "ok");
  ASSERT_EQ(bob.Login(), "ok");
  Client impostor(port, "alice", "ID-impostor");
  EXPECT_EQ(impostor.Run(true, impostor.LoginCall()), "!User \"alice\" is already logged in.");
  EXPECT_EQ(alice.Put({{"to", "Bob", "secret-data"}, {"to", "Bob", "more"}}), "ok");
  auto held = alice.Get();  // nothing for Alice: held (for a second)
  for (int i = 0; i < 40; ++i) {
    page = metrics();
    if (value(page, "zorvex_gateway_held_gets") == 1) break;
    std::this_thread::sleep_for(10ms);
  }
  struct Row {
    const char* sample;
    long long expected;
  } rows[] = {
      {"zorvex_gateway_users", 2},
      {"zorvex_gateway_queued_items", 2},
      {"zorvex_gateway_queued_bytes", 2 * (64 + 5) + 11 + 4},  // bookkeeping, sender, data
      {"zorvex_gateway_relayed_items_total", 2},
      {"zorvex_gateway_relayed_bytes_total", 11 + 4},
      {"zorvex_gateway_refusals_total{reason=\"name_taken\"}", 1},
      {"zorvex_gateway_refusals_total{reason=\"users\"}", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sample);
    EXPECT_EQ(value(page, r.sample), r.expected);
  }
  EXPECT_GE(value(page, "zorvex_gateway_sessions"), 4);
  EXPECT_GE(value(page, "zorvex_gateway_connections"), 1);
  EXPECT_EQ(value(page, "zorvex_gateway_held_gets"), 1);
  for (const char* hidden : {"alice", "Alice", "Bob", "secret", kKey}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(page.find(hidden), std::string::npos);
  }
  EXPECT_EQ(bob.GetNow(), "Alice:d=secret-data,d=more");
  EXPECT_EQ(held.wait_for(10s), std::future_status::ready);
  page = metrics();
  EXPECT_EQ(value(page, "zorvex_gateway_queued_items"), 0);
  EXPECT_EQ(value(page, "zorvex_gateway_queued_bytes"), 0);
}

TEST_F(GatewayProcess, LogOutAndExpiryAnnounceTheUserAsGone) {
  Client viewer(port, "viewer"), h1(port, "h1"), h2(port, "h2");
  ASSERT_EQ(viewer.Login(), "ok");
  ASSERT_EQ(viewer.Control(), "ok");
  for (Client* h : {&h1, &h2}) {
    ASSERT_EQ(h->Login(), "ok");
    ASSERT_EQ(h->Host(), "ok");
  }
  EXPECT_EQ(viewer.Put({{"to", "h1", "chat"}}), "ok");  // asks to join h1's room
  EXPECT_EQ(h1.GetNow(), "viewer:d=chat");
  EXPECT_EQ(h1.Put({{"s", "chat", "viewer"}}), "ok");
  EXPECT_EQ(viewer.GetNow(), "h1:in h2:in");
  EXPECT_EQ(viewer.GetNow(), "h1:on chat h1");
  EXPECT_EQ(h1.Logout(), "ok");
  EXPECT_EQ(viewer.GetNow(), "h1:off chat h1,out");
  EXPECT_EQ(h1.Put({}), "!LOGGED OUT");
  // h2 goes silent; the viewer keeps polling and hears it logged out (login_idle = 2 s).
  std::string heard;
  for (int i = 0; i < 10 && heard.empty(); ++i) heard = viewer.GetNow();
  EXPECT_EQ(heard, "h2:out");
  EXPECT_EQ(h2.Put({}), "!LOGGED OUT");
}

TEST_F(GatewayProcess, BadAndHostileRequestsGetAStatusAndNoCrash) {
  const std::string body = dir.path() + "/body";
  std::ofstream(body, std::ios::binary) << Client::Fn("Get")->ToCode();
  const std::string big = dir.path() + "/big";
  std::ofstream(big, std::ios::binary) << std::string(200000, 'x');
  struct Row {
    const char* what;
    std::string args;
    const char* status;
  } rows[] = {
      {"plain call, encryption required", "--data-binary @" + body + " " + Url(), "412"},
      {"unknown session", "--data-binary @" + body + " " + Url("/$rdgate?ID=nosuch"), "410"},
      {"GET", Url(), "405"},
      {"other path", "--data-binary @" + body + " " + Url("/other"), "404"},
      {"body over the limit", "--data-binary @" + big + " " + Url(), "413"},
      {"HELLO with garbage", "--data-binary 'garbage' " + Url("/$rdgate?ACTION=HELLO&ID=NEW"),
       "409"},
      {"START without HELLO", "--data-binary 'x' " + Url("/$rdgate?ACTION=START&ID=nosuch"), "410"},
      {"unknown action", "--data-binary 'x' " + Url("/$rdgate?ACTION=BOOM"), "400"},
      {"huge header", "-H 'X-Fill: " + std::string(20000, 'a') + "' --data-binary 'x' " + Url(),
       "431"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Curl(r.args), r.status);
  }
  // Bytes that are not HTTP, and a connection dropped half-way through a request.
  for (const std::string& raw :
       {std::string("\x16\x03\x01\x00\x05hello", 10),
        std::string("POST /$rdgate HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc")}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::write(fd, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
    ::close(fd);
  }
  // Still serving.
  Client c(port, "survivor");
  EXPECT_EQ(c.Login(), "ok");
}

// Two nodes behind HAProxy with the shipped configuration (packaging/haproxy): a client's
// two connections reach one node, clients relay through the balancer, the balancer keeps
// /metrics to itself, and a node that stops is left out by the health check.
TEST(GatewayBalancer, KeepsAClientOnOneNodeAndLeavesAStoppedNodeOut) {
  const std::string haproxy = testing::CommandOutput("command -v haproxy");
  if (haproxy.empty()) GTEST_SKIP() << "haproxy is not installed";
  testing::TempDir dir, dirA, dirB;
  // The balancer names each client in a PROXY header (send-proxy-v2).
  testing::GatewayProcess a{GatewayProgram(), dirA, kKey, "get_hold = 1\nproxy_from = 127.0.0.1"};
  testing::GatewayProcess b{GatewayProgram(), dirB, kKey, "get_hold = 1\nproxy_from = 127.0.0.1"};
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  const char* source = std::getenv("ZORVEX_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : "../..") + "/packaging/haproxy/zorvex-gateway.cfg");
  std::string cfg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int lbPort = testing::SystemChosenPort();
  const auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = cfg.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    cfg.replace(at, from.size(), to);
  };
  replace("bind :8182", "bind 127.0.0.1:" + std::to_string(lbPort));
  replace("192.0.2.11:8182", a.address());
  replace("192.0.2.12:8182", b.address());
  replace("inter 2s", "inter 200ms");  // quick to notice a stopped node
  std::ofstream(dir.path() + "/haproxy.cfg") << cfg;
  testing::TestProcess lb({"haproxy", "-db", "-f", dir.path() + "/haproxy.cfg"});
  ASSERT_TRUE(lb.WaitUntilListening(lbPort));

  Client alice(lbPort, "alice"), bob(lbPort, "bob");
  ASSERT_EQ(alice.Login(), "ok");
  ASSERT_EQ(bob.Login(), "ok");
  EXPECT_EQ(alice.Put({{"to", "bob", "through the balancer"}}), "ok");
  EXPECT_EQ(bob.GetNow(), "alice:d=through the balancer");
  // One address, one node: both clients with both their connections on the same node.
  const long long onA = testing::Sample(testing::Metrics(a.port()), "zorvex_gateway_users");
  const long long onB = testing::Sample(testing::Metrics(b.port()), "zorvex_gateway_users");
  EXPECT_TRUE((onA == 2 && onB == 0) || (onA == 0 && onB == 2)) << onA << " " << onB;
  const std::string lbUrl = "'http://127.0.0.1:" + std::to_string(lbPort);
  EXPECT_EQ(Curl(lbUrl + "/healthz'"), "200");
  EXPECT_EQ(Curl(lbUrl + "/metrics'"), "404");

  // The busy node stops: a new client logs in on the other one.
  testing::GatewayProcess& busy = onA ? a : b;
  testing::GatewayProcess& other = onA ? b : a;
  busy.Stop();
  std::this_thread::sleep_for(1s);  // a few health checks
  Client carol(lbPort, "carol");
  EXPECT_EQ(carol.Login(), "ok");
  EXPECT_EQ(carol.Put({{"to", "carol", "alone"}}), "ok");
  EXPECT_EQ(carol.GetNow(), "carol:d=alone");
  EXPECT_EQ(testing::Sample(testing::Metrics(other.port()), "zorvex_gateway_users"), 1);
}

TEST(GatewayProgram, ServesHttpsWithCertificateAndKey) {
  testing::TempDir dir;
  const std::string cert = dir.path() + "/cert.pem", key = dir.path() + "/key.pem";
  ASSERT_EQ(std::system(
                ("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                 key + " -out " + cert + " >/dev/null 2>&1")
                    .c_str()),
            0);
  testing::GatewayProcess gateway(GatewayProgram(), dir, "k", "tls_cert = " + cert + "\ntls_key = " + key);
  ASSERT_TRUE(gateway.Start());
  const std::string url = gateway.address() + "/$rdgate'";
  auto curl = [](const std::string& args) {
    return testing::CommandOutput("curl -s -o /dev/null -w '%{http_code}' " + args + " 2>&1");
  };
  // A plain call over TLS reaches the module (encryption required); plain HTTP does not.
  EXPECT_EQ(curl("-k --data-binary 'x' 'https://" + url), "412");
  EXPECT_EQ(curl("--max-time 5 --data-binary 'x' 'http://" + url), "000");
}

}  // namespace
}  // namespace zorvex
