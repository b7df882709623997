// What the gateway adds around its state: deferred answers of the server module (a held
// call answered later, from another thread), the sessions-per-address limit, the
// settings file, and the listener's /healthz and /metrics pages.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "CommandOutput.h"
#include "TempDir.h"
#include "rtcAccounts.h"
#include "rtcProxyHeader.h"
#include "rtcClusterWire.h"
#include "rtcGatewayConfig.h"
#include "rtcGatewayHttp.h"
#include "rtcSrvModule.h"

namespace zorvex {
namespace {

// Concatenates the code form of one call per name, in the given order, so a single request body
// carries several calls; only the function name is set on each.
RtcString Calls(std::initializer_list<const char*> names) {
  RtcString body;
  for (const char* n : names) {
    TRtcFunctionInfo f;
    f.FunctionName = n;
    body += f.ToCode();
  }
  return body;
}

// Wraps a string in a string value object, the type that registered functions return and that
// Complete takes as an answer.
std::unique_ptr<TRtcValueObject> Text(std::string_view s) {
  auto v = std::make_unique<TRtcStringValue>();
  v->SetString(s);
  return v;
}

// The results of a response body as "a,b,!error".
std::string Results(const TRtcServerResponse& r) {
  std::string out;
  int64_t p = 0;
  // ValueFromCodeAt has to move p past the value it reads, or this loop would never end; each pass
  // reads one call's result, in the order the calls were in the body.
  while (p < static_cast<int64_t>(r.Body.size())) {
    auto v = ValueFromCodeAt(r.Body, p);
    if (!out.empty()) out += ',';
    // An exception result shows as "!" and its message, so the "raises" function's "refused" shows
    // as "!refused".
    out += v->GetType() == vt_Exception ? "!" + v->GetException() : v->GetString();
  }
  return out;
}

// Fixture with four functions: "now" answers synchronously, "later" parks its reply in replies for
// the test to complete through Take, "at_once" completes its reply inside the call, and "raises"
// throws without completing. Both the "later" handler and Take lock m before touching replies.
class DeferredTest : public ::testing::Test {
 protected:
  DeferredTest() {
    module.RegisterFunction("now",
                            [](TRtcFunctionInfo&, TRtcServerSession&) { return Text("now"); });
    module.RegisterAsyncFunction(
        "later", [this](TRtcFunctionInfo&, TRtcServerSession&, TRtcServerReply reply) {
          std::lock_guard lk(m);
          replies.push_back(std::move(reply));
        });
    module.RegisterAsyncFunction("at_once",
                                 [](TRtcFunctionInfo&, TRtcServerSession&, TRtcServerReply reply) {
                                   reply.Complete(Text("at once"));
                                 });
    module.RegisterAsyncFunction("raises", [](TRtcFunctionInfo&, TRtcServerSession&,
                                              TRtcServerReply) { throw Exception("refused"); });
  }
  // Starts a request; the future gives its response.
  std::future<TRtcServerResponse> Start(const RtcString& body) {
    // The promise is held by a shared pointer so that it outlives Start, because the callback may
    // run later, after a held reply is completed on another thread.
    auto p = std::make_shared<std::promise<TRtcServerResponse>>();
    auto f = p->get_future();
    module.HandleAsync({"POST", "/$rdgate", "", "", body},
                       [p](TRtcServerResponse r) { p->set_value(std::move(r)); });
    return f;
  }
  // Hands out held replies oldest first. There must be at least one: front() on an empty vector is
  // undefined.
  TRtcServerReply Take() {
    std::lock_guard lk(m);
    // The reply is moved out before its slot is erased, so the caller now holds the only copy;
    // discarding the return value destroys that copy.
    TRtcServerReply r = std::move(replies.front());
    replies.erase(replies.begin());
    return r;
  }

  TRtcServerModule module;
  std::mutex m;
  std::vector<TRtcServerReply> replies;
};

TEST_F(DeferredTest, CallsOfABodyAnswerInOrderAroundADeferredOne) {
  auto f = Start(Calls({"now", "later", "at_once", "raises", "now"}));
  // "now" has run, but "later" is held, so the response is not ready yet; the 50 ms wait only
  // confirms that it has not arrived.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Completed from another thread; the rest of the body runs then.
  std::thread([r = Take()] { r.Complete(Text("later")); }).join();
  // A bounded wait turns a lost answer into a test failure instead of a hang.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto r = f.get();
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(Results(r), "now,later,at once,!refused,now");
}

TEST_F(DeferredTest, AReplyLeftUnansweredAnswersWithAnExceptionAndOnlyTheFirstCompleteCounts) {
  auto dropped = Start(Calls({"later"}));
  // The reply is dropped without Complete, so the module answers that call with the "returned no
  // result" exception.
  Take();  // the last copy goes
  ASSERT_EQ(dropped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(Results(dropped.get()), "!Function \"later\" returned no result.");

  // The second "later" only runs once the first is completed. That is why the Take on the next
  // lines can only find a second reply after first.Complete has run.
  auto twice = Start(Calls({"later", "later"}));
  TRtcServerReply first = Take();
  first.Complete(Text("one"));
  // A second Complete on the same reply is ignored, so the result stays "one".
  first.Complete(Text("ignored"));
  // Completing with nullptr gives the same exception as dropping the reply.
  Take().Complete(nullptr);
  ASSERT_EQ(twice.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(Results(twice.get()), "one,!Function \"later\" returned no result.");
}

TEST_F(DeferredTest, AnExecutorResumesCompletedReplies) {
  std::vector<std::function<void()>> jobs;
  // With an executor set, Complete does not resume the body itself. It hands the resumption to the
  // executor as a job, which this test just stores.
  module.SetExecutor([&](std::function<void()> job) { jobs.push_back(std::move(job)); });
  auto f = Start(Calls({"later"}));
  Take().Complete(Text("x"));
  // Nothing has run the job yet, so no answer has arrived.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  ASSERT_EQ(jobs.size(), 1u);
  // Running the stored job on this thread finishes the body, so the get below has nothing left to
  // wait for.
  jobs[0]();
  EXPECT_EQ(Results(f.get()), "x");
}

// The listener abandons a request whose connection closed: the awaited reply's handler
// runs once; a reply already completed, or a request answered at once, is left alone.
TEST_F(DeferredTest, AbandoningAPendingRequestTellsTheAwaitedReplyOnce) {
  int abandoned = 0;
  module.RegisterAsyncFunction("held", [&](TRtcFunctionInfo&, TRtcServerSession&,
                                           TRtcServerReply reply) {
    // The abandon handler is attached before the reply is parked. Only this function's replies
    // have one, so only "held" calls count toward abandoned.
    reply.OnAbandon([&abandoned] { ++abandoned; });
    std::lock_guard lk(m);
    replies.push_back(std::move(reply));
  });
  std::optional<TRtcServerResponse> answer;
  // HandleAsync returns a handle to the request. "now" answers at once and "held" parks its reply,
  // so the request stays open.
  const TRtcServerPending pending = module.HandleAsync(
      {"POST", "/$rdgate", "", "", Calls({"now", "held"})},
      [&](TRtcServerResponse r) { answer = std::move(r); });
  // The second Abandon checks that the handler runs once, not once per call.
  pending.Abandon();
  pending.Abandon();
  EXPECT_EQ(abandoned, 1);
  EXPECT_FALSE(answer);  // the function decides what its answer is
  // Even after being abandoned, completing the reply still finishes the body and calls the
  // response callback with both results.
  Take().Complete(Text("gone"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(Results(*answer), "now,gone");

  // Here the held reply is completed and the request answered without Abandon ever being called on
  // it.
  auto completed = Start(Calls({"held"}));
  Take().Complete(Text("x"));
  ASSERT_EQ(completed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A request answered before HandleAsync returns can still be abandoned through its handle. This
  // adds nothing to the count, which stays at the 1 from above.
  module.HandleAsync({"POST", "/$rdgate", "", "", Calls({"now"})}, [](TRtcServerResponse) {})
      .Abandon();
  EXPECT_EQ(abandoned, 1);
}

TEST(SessionsPerAddress, ALimitRefusesWith503AndReports) {
  // Allows at most 2 sessions per peer address; "ID=NEW" in each request asks for a fresh session.
  TRtcServerModule module(TRtcServerLimits{.MaxSessionsPerAddress = 2});
  std::vector<std::string> reported;
  module.OnLimit = [&](const RtcString& peer, const char* what) {
    reported.push_back(peer + " " + what);
  };
  auto status = [&](const char* peer) {
    // s is read right after HandleAsync returns, so these checks rely on the callback having run
    // inline by then; otherwise s would still be 0.
    int s = 0;
    module.HandleAsync(
        {"POST", "/$rdgate", "ID=NEW", "", Calls({"x"})},
        [&](TRtcServerResponse r) { s = r.Status; }, peer);
    return s;
  };
  EXPECT_EQ(status("10.0.0.1"), 200);
  EXPECT_EQ(status("10.0.0.1"), 200);
  // The third new session from the same address is refused with 503, while a different address is
  // still let in.
  EXPECT_EQ(status("10.0.0.1"), 503);
  EXPECT_EQ(status("10.0.0.2"), 200);
  // Only the refused request calls OnLimit, with the peer and the name of the limit that was hit.
  EXPECT_EQ(reported, std::vector<std::string>{"10.0.0.1 sessions per address"});
}

// The accounts file as passwd writes it, the check of a password, and the slow-down of
// guesses: a wrong password's answer is held back longer and longer, by the count of its
// address and of its name; every password is checked and a right one let in at once.
TEST(GatewayAccounts, FilePasswordsAndTheSlowDownOfGuesses) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/accounts";
  // Names compare without regard to case, so "ALICE" replaces the first account's password instead
  // of adding a third account. The padded name is trimmed, which is why it is later checked as
  // "Bob Lee" and why Count is 2.
  TGatewayAccounts::SetPassword(file, "Alice", "first");
  TGatewayAccounts::SetPassword(file, " Bob Lee ", "other");
  TGatewayAccounts::SetPassword(file, "ALICE", "second");  // changes Alice's line
  TGatewayAccounts a;
  a.Load(file);
  EXPECT_EQ(a.Count(), 2u);
  using std::chrono::seconds;
  // Every Check gets an explicit time, so the slow-down is tested without sleeping.
  const auto t0 = TGatewayAccounts::Clock::now();
  const std::string wrong = TGatewayAccounts::kWrong;
  struct Try {
    const char* what;
    const char* name;
    const char* password;
    const char* peer;
    int at;  // seconds after t0
    bool ok;
    int held;  // seconds the answer is held back
  } tries[] = {
      {"right", "alice", "second", "10.0.0.1", 0, true, 0},
      {"right, name with spaces", "Bob Lee", "other", "10.0.0.1", 0, true, 0},
      {"a first wrong one: a typing slip", "Alice", "first", "10.0.0.1", 0, false, 0},
      {"right after it, same address", "Alice", "second", "10.0.0.1", 0, true, 0},
      {"the address's second wrong one", "Bob Lee", "x", "10.0.0.1", 0, false, 1},
      {"the name's second, elsewhere", "Alice", "x", "10.0.0.3", 0, false, 1},
      {"the name's third, elsewhere", "Alice", "y", "10.0.0.4", 0, false, 2},
      {"the owner, at once", "Alice", "second", "10.0.0.2", 0, true, 0},
      {"the longer of both counts", "Alice", "z", "10.0.0.1", 1, false, 4},
      {"unknown name: the same text", "nobody", "second", "10.0.0.5", 0, false, 0},
      {"counts fall by one a minute", "Bob Lee", "x", "10.0.0.1", 600, false, 0},
  };
  for (const Try& r : tries) {
    SCOPED_TRACE(r.what);
    TGatewayAccounts::Clock::duration held{};
    // A failed Check returns the same kWrong text whether the name is unknown or the password is
    // wrong.
    EXPECT_EQ(a.Check(r.name, r.password, r.peer, t0 + seconds(r.at), &held), r.ok ? "" : wrong);
    EXPECT_EQ(held, seconds(r.held));
  }
  // At most 20 s, below the clients' 30 s.
  TGatewayAccounts::Clock::duration held{};
  // Together with the earlier unknown-name row, these are the name's 2nd to 9th wrong tries.
  // Doubling would reach 128 s by the ninth, but the hold is capped at 20 s.
  for (int i = 0; i < 8; ++i) a.Check("nobody", "x", "10.0.0.6", t0, &held);
  EXPECT_EQ(held, seconds(20));
  struct Row {
    const char* what;
    std::string text;
    std::string error;
  } rows[] = {
      {"no hash", "# accounts\nAlice\n", ":2: \"NAME $argon2id$...\" expected"},
      {"other hash", "Alice $2y$10$abc\n", ":1: \"NAME $argon2id$...\" expected"},
      {"look-alike name", "Alice\xC2\xA0 $argon2id$v=19$x\n", ":1: User name refused"},
  };
  // Each bad file must make Load throw with the file's path, the line number and a reason.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // The file is overwritten with the bad text; the accounts loaded earlier stay in memory.
    std::ofstream(file) << r.text;
    try {
      a.Load(file);
      ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(file + r.error), std::string::npos) << e.what();
    }
    // A failed Load keeps the previous table, so the two accounts loaded earlier remain.
    EXPECT_EQ(a.Count(), 2u);  // the table stays as it was
  }
  // SetPassword refuses such a name, and refuses an empty password, by throwing before it writes.
  EXPECT_THROW(TGatewayAccounts::SetPassword(file + "2", "Zo\xE2\x80\x8B", "x"), Exception);
  EXPECT_THROW(TGatewayAccounts::SetPassword(file + "2", "Zoe", ""), Exception);
}

// The PROXY header of a load balancer, version 1 (text) and 2 (binary): the client's
// address, the header's length, and what is not one.
TEST(ProxyHeader, VersionsOneAndTwo) {
  using S = TProxyHeader::TState;
  const std::string sig("\r\n\r\n\0\r\nQUIT\n", 12);
  // Builds a binary header: the signature, the two bytes given, the body length as a big-endian
  // 16-bit number, and then the body. With the 12-byte ipv4 body this gives 16 + 12 = 28 bytes,
  // the length expected in the "v2 TCP4" row; the trailing "GET" is not counted.
  const auto v2 = [&](const char* famCmd, std::string body) {
    std::string h = sig + std::string(famCmd, 2);
    h += static_cast<char>(body.size() >> 8);
    h += static_cast<char>(body.size() & 0xFF);
    return h + body;
  };
  const std::string ipv4("\xC0\x00\x02\x07\x7F\x00\x00\x01\xC8\x22\x1F\xF6", 12);
  // 36 zero bytes with a few set, used as the body of the TCP6 row (16 + 36 = 52).
  std::string ipv6(36, '\0');
  ipv6[0] = '\x20', ipv6[1] = '\x01', ipv6[2] = '\x0D', ipv6[3] = '\xB8', ipv6[15] = '\x07';
  struct Row {
    const char* what;
    std::string bytes;
    S state;
    size_t length;
    std::string source;
  } rows[] = {
      {"v1 TCP4", "PROXY TCP4 192.0.2.7 127.0.0.1 51234 8182\r\nPOST", S::Done, 43, "192.0.2.7"},
      {"v1 TCP6", "PROXY TCP6 2001:db8::7 ::1 51234 8182\r\n", S::Done, 39, "2001:db8::7"},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", S::Done, 15, ""},
      {"v1 cut short", "PROXY TCP4 192.0.2.7 127.0", S::NeedMore, 0, ""},
      {"v1 first bytes", "PRO", S::NeedMore, 0, ""},
      {"v1 bad address", "PROXY TCP4 192.0.2.777 127.0.0.1 1 2\r\n", S::Bad, 0, ""},
      {"v1 v6 address as TCP4", "PROXY TCP4 ::1 127.0.0.1 1 2\r\n", S::Bad, 0, ""},
      {"v1 bad port", "PROXY TCP4 192.0.2.7 127.0.0.1 65536 2\r\n", S::Bad, 0, ""},
      {"v1 fields missing", "PROXY TCP4 192.0.2.7\r\n", S::Bad, 0, ""},
      {"v1 too many fields", "PROXY TCP4 192.0.2.7 127.0.0.1 1 2 3\r\n", S::Bad, 0, ""},
      {"v1 no line end", "PROXY TCP4 " + std::string(120, '1'), S::Bad, 0, ""},
      {"v2 TCP4", v2("\x21\x11", ipv4) + "GET", S::Done, 28, "192.0.2.7"},
      {"v2 TCP6", v2("\x21\x21", ipv6), S::Done, 52, "2001:db8::7"},
      {"v2 TCP4 with extensions", v2("\x21\x11", ipv4 + std::string("\x04\x00\x01x", 4)), S::Done, 32, "192.0.2.7"},
      {"v2 LOCAL (a health check)", v2("\x20\x00", ""), S::Done, 16, ""},
      {"v2 unix", v2("\x21\x31", std::string(216, '\0')), S::Done, 232, ""},
      {"v2 cut short", v2("\x21\x11", ipv4).substr(0, 20), S::NeedMore, 0, ""},
      {"v2 signature only", sig.substr(0, 7), S::NeedMore, 0, ""},
      {"v2 addresses missing", v2("\x21\x11", ipv4.substr(0, 8)), S::Bad, 0, ""},
      {"v2 version 3", v2("\x31\x11", ipv4), S::Bad, 0, ""},
      {"v2 command 2", v2("\x22\x11", ipv4), S::Bad, 0, ""},
      {"v2 family 5", v2("\x21\x51", ipv4), S::Bad, 0, ""},
      {"v2 too long", sig + std::string("\x21\x11\xFF\xFF", 4), S::Bad, 0, ""},
      {"plain HTTP", "POST /$rdgate HTTP/1.1\r\n", S::NotProxy, 0, ""},
      {"TLS", std::string("\x16\x03\x01\x02\x00", 5), S::NotProxy, 0, ""},
      {"nothing yet", "", S::NeedMore, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const TProxyHeader h = ReadProxyHeader(r.bytes);
    // Both states are cast to int so that a mismatch prints as a number, with the parser's error
    // text next to it.
    EXPECT_EQ(static_cast<int>(h.State), static_cast<int>(r.state)) << h.Error;
    // Length and Source are only defined for a complete header.
    if (r.state != S::Done) continue;
    EXPECT_EQ(h.Length, r.length);
    EXPECT_EQ(h.Source, r.source);
  }
}

TEST(GatewayConfig, SettingsFileValuesAndErrors) {
  testing::TempDir dir;
  const std::string file = dir.path() + "/g.conf";
  // Names are matched without regard to case ("SECURE_KEY"), and spaces around the name, the "="
  // and the value are trimmed, but inner spaces stay ("p w"). Seconds may have fractions (0.5
  // gives 500 ms), "YES" is read as "yes", and proxy_from is split at commas with each entry
  // trimmed.
  std::ofstream(file)
      << "# comment\n\n  SECURE_KEY = s3cr3t  \nbind=0.0.0.0\nport = 9000\nget_hold = 0.5\n"
         "max_users = 5\ntls_cert = /c.pem\ntls_key = /k.pem\nlogin_live = 2\nsession_idle = 30\n"
         "max_queued_bytes = 65536\nstuck_limit = 2.5\nmax_connections_per_address = 5\n"
         "max_unproven_per_address = 3\naccounts = /etc/zorvex/accounts\nmetrics = YES\n"
         "cluster = redis://10.0.0.5:7000\nnode = gw-1.a_b\ncluster_password = p w\n"
         "max_put_rows = 50\nmax_put_items = 600\nmax_put_relay_bytes = 1000000\nmax_item_bytes = 2048\n"
         "proxy_from = 127.0.0.1, ::1 ,10.0.0.9\nlogin_threads = 3\nlogin_queue = 40\n"
         "login_queue_per_address = 4\n";
  TGatewayConfig c;
  LoadGatewayConfig(file, c);
  EXPECT_EQ(c.SecureKey, "s3cr3t");
  EXPECT_EQ(c.Http.Bind, "0.0.0.0");
  EXPECT_EQ(c.Http.Port, 9000);
  EXPECT_EQ(c.Portal.GetHold, std::chrono::milliseconds(500));
  EXPECT_EQ(c.Portal.LoginLive, std::chrono::seconds(2));
  EXPECT_EQ(c.Portal.MaxUsers, 5);
  EXPECT_EQ(c.Server.SessionIdleSeconds, 30);
  EXPECT_EQ(c.Http.TlsCert, "/c.pem");
  // A setting absent from the file keeps its default value.
  EXPECT_EQ(c.Portal.MaxQueuedItems, TPortalGatewaySettings{}.MaxQueuedItems);  // untouched
  EXPECT_EQ(c.Portal.MaxQueuedBytes, 65536);
  EXPECT_EQ(c.Portal.StuckLimit, std::chrono::milliseconds(2500));
  EXPECT_EQ(c.Http.MaxConnectionsPerAddress, 5);
  EXPECT_EQ(c.Server.MaxUnprovenPerAddress, 3);
  EXPECT_EQ(c.Accounts, "/etc/zorvex/accounts");
  EXPECT_EQ(c.Http.MetricsAccess, TMetricsAccess::All);
  EXPECT_EQ(TGatewayConfig{}.Http.MetricsAccess, TMetricsAccess::Local);  // the default
  EXPECT_EQ(c.ClusterHost, "10.0.0.5");
  EXPECT_EQ(c.ClusterPort, 7000);
  EXPECT_EQ(c.Node, "gw-1.a_b");
  EXPECT_EQ(c.ClusterPassword, "p w");
  EXPECT_TRUE(TGatewayConfig{}.ClusterHost.empty());  // one node without Redis by default
  EXPECT_EQ(std::make_tuple(c.Portal.MaxPutRows, c.Portal.MaxPutItems, c.Portal.MaxPutRelayBytes, c.Portal.MaxItemBytes),
            std::make_tuple(50, int64_t{600}, int64_t{1000000}, int64_t{2048}));
  EXPECT_EQ(c.Http.ProxyFrom, (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.9"}));
  EXPECT_TRUE(TGatewayConfig{}.Http.ProxyFrom.empty());  // no header believed by default
  EXPECT_EQ(c.Logins.Threads, 3);
  EXPECT_EQ(c.Logins.Queue, 40);
  EXPECT_EQ(c.Logins.PerAddress, 4);

  struct Row {
    const char* line;
    const char* error;
  } rows[] = {
      {"port = 70000", ":1: port: a whole number from 0 to 65535 expected"},
      {"port = 80x", ":1: port: a whole number from 0 to 65535 expected"},
      {"get_hold = 0", ":1: get_hold: seconds above 0 and up to 86400 expected"},
      {"stuck_limit = 30", ":1: stuck_limit: at most 25 seconds (below the clients' 30-second time-out)"},
      {"metrics = public", ":1: metrics: no, local or yes expected"},
      {"max_put_rows = 0", ":1: max_put_rows: a whole number from 1 to 10000000 expected"},
      {"max_item_bytes = 10", ":1: max_item_bytes: a whole number from 1024 to 1099511627776 expected"},
      {"colour = red", ":1: unknown setting \"colour\""},
      {"cluster = http://r:1", ":1: cluster: redis://HOST:PORT expected"},
      {"cluster = redis://:6379", ":1: cluster: no host in redis://HOST:PORT"},
      {"cluster = redis://r:0", ":1: cluster port: a whole number from 1 to 65535 expected"},
      {"cluster = redis://u@r:1", ":1: cluster: no host in redis://HOST:PORT"},
      {"node = a b", ":1: node: letters, digits, '.', '_' and '-' only"},
      {"node = ", ":1: node: a name of 1 to 64 characters expected"},
      {"proxy_from = haproxy.local", ":1: proxy_from: IP addresses separated by commas expected"},
      {"proxy_from = 127.0.0.1,", ":1: proxy_from: IP addresses separated by commas expected"},
      {"login_queue = 0", ":1: login_queue: a whole number from 1 to 100000 expected"},
      {"secure_key", ":1: \"name = value\" expected."},
      {" = value", ":1: \"name = value\" expected."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    std::ofstream(file) << r.line << "\n";
    try {
      // The same c is reused, so only the thrown message is checked here, not c's contents.
      LoadGatewayConfig(file, c);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), file + r.error);
    }
  }
  // A missing file throws as well.
  EXPECT_THROW(LoadGatewayConfig(dir.path() + "/missing.conf", c), Exception);
}

TEST(GatewayConfig, ClusterAddresses) {
  struct Row {
    const char* url;
    const char* host;
    int port;
  } rows[] = {{"redis://127.0.0.1:6380", "127.0.0.1", 6380},
              {"redis://redis.example", "redis.example", 6379},
              {"redis://[::1]:7000/", "::1", 7000},
              {"redis://[::1]", "::1", 6379}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url);
    std::string host;
    int port = 0;
    ParseClusterAddress(r.url, host, port);
    EXPECT_EQ(host, r.host);
    EXPECT_EQ(port, r.port);
  }
}

// What nodes send each other reads back as written, operation by operation; a body cut
// anywhere or of an unknown kind is refused, and so is a message not sealed with the key.
TEST(ClusterWire, MessagesReadBackAndDamagedOnesAreRefused) {
  // One operation of each of four kinds, each setting different fields, with binary data in the
  // Item and a serial above 32 bits, so that every field has to be carried exactly.
  std::vector<TPortalClusterOp> ops(4);
  ops[0].kind = TPortalClusterOp::UserIn;
  ops[0].key = "HOST";
  ops[0].other = "Host";
  ops[0].node = "n1";
  ops[0].serial = 300;
  ops[0].host = true;
  ops[1].kind = TPortalClusterOp::Item;
  ops[1].key = "VIEWER";
  ops[1].serial = 1ULL << 40;
  ops[1].item = {TPortalItem::Data, false, "Host", "", "",
                 std::make_shared<const RtcString>(std::string("\0\xff\x80 frame", 10))};
  ops[2].kind = TPortalClusterOp::Leave;
  ops[2].key = "HOST";
  ops[2].other = "VIEWER";
  ops[2].item.group = "desk";
  ops[3].kind = TPortalClusterOp::Full;
  ops[3].key = "VIEWER";
  ops[3].full = true;
  std::string body;
  for (const auto& op : ops) EncodeClusterOp(body, op);
  const TClusterSeal seal("cluster secret");
  TClusterFrame frame;
  frame.node = "n1";
  frame.instance = 1765000000123456;
  frame.seq = 77;
  frame.continues = true;
  frame.body = body;
  // The seal is tied to the channel name as well as the key; Open must be given the same channel.
  const std::string message = seal.Seal("zx:in:n2", frame);
  TClusterFrame f;
  ASSERT_TRUE(seal.Open("zx:in:n2", message, f));
  // more was never set, so it reads back false; continues was set and reads back true.
  EXPECT_EQ(std::make_tuple(f.node, f.instance, f.seq, f.more, f.continues, f.body),
            std::make_tuple(frame.node, frame.instance, frame.seq, false, true, body));
  std::vector<TPortalClusterOp> read;
  ASSERT_TRUE(DecodeClusterOps(f.body, read));
  ASSERT_EQ(read.size(), ops.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    const auto &a = read[i], &b = ops[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.key, b.key);
    EXPECT_EQ(a.other, b.other);
    EXPECT_EQ(a.node, b.node);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(std::make_tuple(a.control, a.host, a.full), std::make_tuple(b.control, b.host, b.full));
    const auto data = [](const TPortalItem& it) { return it.data ? *it.data : RtcString(); };
    EXPECT_EQ(std::make_tuple(a.item.kind, a.item.flag, a.item.from, a.item.group, a.item.user, data(a.item)),
              std::make_tuple(b.item.kind, b.item.flag, b.item.from, b.item.group, b.item.user, data(b.item)));
  }
  // A body cut anywhere is refused, but at an operation's end.
  size_t ends = 0;
  // A prefix decodes only when it ends exactly between operations: the empty prefix and the ends
  // of the first three. The whole body is not among these prefixes because n stays below its size,
  // so the count is 4.
  for (size_t n = 0; n < body.size(); ++n) ends += DecodeClusterOps(body.substr(0, n), read);
  EXPECT_EQ(ends, ops.size());  // empty, and after each of the first three operations
  std::string wrong = body;
  // An unknown kind byte makes the whole body be refused.
  wrong[0] = 'Z';  // the first operation's kind
  EXPECT_FALSE(DecodeClusterOps(wrong, read));
  // A message is taken only whole, with its tag, on the channel it was sealed for, under
  // the cluster's key: no byte of it can be changed, and nobody without the key makes one.
  for (size_t n = 0; n < message.size(); ++n) {
    std::string changed = message;
    changed[n] = static_cast<char>(changed[n] ^ 0x01);
    if (seal.Open("zx:in:n2", changed, f)) ADD_FAILURE() << "byte " << n << " changed, still taken";
    if (seal.Open("zx:in:n2", message.substr(0, n), f)) ADD_FAILURE() << "cut at " << n << ", still taken";
  }
  // The same message is refused on another channel, and under another key.
  EXPECT_FALSE(seal.Open("zx:in:n3", message, f));
  EXPECT_FALSE(seal.Open("zx:dir", message, f));
  EXPECT_FALSE(TClusterSeal("another secret").Open("zx:in:n2", message, f));
}

// A row for several users of one node carries its data once: the items after the first
// refer to it, and the reader shares one buffer among them. Such an item first in a
// message has nothing to refer to and is refused.
TEST(ClusterWire, ARowForSeveralUsersOfANodeCarriesItsDataOnce) {
  const RtcString frame(50000, 'f');
  TPortalItem item{TPortalItem::Data, false, "Host", "", "", std::make_shared<const RtcString>(frame)};
  std::string body;
  EncodeClusterItem(body, "V1", 1, item);
  // The final true makes items 2 to 10 refer to the data of the item before them instead of
  // carrying it again.
  for (int i = 2; i <= 10; ++i) EncodeClusterItem(body, "V" + std::to_string(i), i, item, true);
  // Ten copies of 50000 bytes would be about 500000 bytes; this bound allows the data once plus up
  // to 64 bytes of overhead per item.
  EXPECT_LT(body.size(), frame.size() + 10 * 64);
  std::vector<TPortalClusterOp> ops;
  ASSERT_TRUE(DecodeClusterOps(body, ops));
  ASSERT_EQ(ops.size(), 10u);
  for (const auto& op : ops) {
    SCOPED_TRACE(op.key);
    ASSERT_TRUE(op.item.data);
    EXPECT_EQ(*op.item.data, frame);
    // Pointer equality: every decoded item shares the first item's buffer instead of holding its
    // own copy.
    EXPECT_EQ(op.item.data, ops[0].item.data);  // one buffer
  }
  std::string alone;
  EncodeClusterItem(alone, "V1", 1, item, true);
  // A reference with no earlier data in the same body makes the whole decode fail.
  EXPECT_FALSE(DecodeClusterOps(alone, ops));
}

// The gateway holds as many clients as it may open sockets (two per client); limits given
// in the settings stay as given.
TEST(GatewayConfig, LimitsAreSizedFromTheOpenFileLimit) {
  TGatewayConfig sized;
  SizeForOpenFiles(sized, 20000);
  // From an open-file limit of 20000, kReservedFiles is set aside. Connections get the rest, users
  // get half of it (two sockets each), and sessions get twice as many as connections.
  EXPECT_EQ(sized.Http.MaxConnections, 20000 - kReservedFiles);
  EXPECT_EQ(sized.Portal.MaxUsers, (20000 - kReservedFiles) / 2);
  EXPECT_EQ(sized.Server.MaxSessions, 2 * (20000 - kReservedFiles));
  EXPECT_EQ(sized.Server.MaxSessionsPerAddress, 0);  // one address may bring every client
  EXPECT_GE(sized.Portal.MaxUsers, 9000);

  TGatewayConfig given;
  SetGatewayConfigValue(given, "max_users", "7");
  SetGatewayConfigValue(given, "MAX_CONNECTIONS", "100");
  SizeForOpenFiles(given, 20000);
  EXPECT_EQ(given.Portal.MaxUsers, 7);
  EXPECT_EQ(given.Http.MaxConnections, 100);
  // Sessions follow the connections that were given: 2 * 100 = 200.
  EXPECT_EQ(given.Server.MaxSessions, 200);

  // One row's data follows the body's limit unless given.
  TGatewayConfig body;
  SetGatewayConfigValue(body, "max_body_size", "1048576");
  SizeForOpenFiles(body, 20000);
  // MaxItemBytes is taken from max_body_size unless max_item_bytes is set; once set, as on the
  // next lines, the set value wins.
  EXPECT_EQ(body.Portal.MaxItemBytes, 1048576);
  EXPECT_EQ(sized.Portal.MaxItemBytes, sized.Server.MaxBodySize);
  SetGatewayConfigValue(body, "max_item_bytes", "4096");
  SizeForOpenFiles(body, 20000);
  EXPECT_EQ(body.Portal.MaxItemBytes, 4096);
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// An IPv4 address of this machine other than loopback, "" when it has none.
std::string OutsideAddress() {
  // Returns the first IPv4 interface address whose top byte is not 127. Any failure of getifaddrs
  // gives "", and the list is freed on every path after it was obtained.
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return {};
  std::string found;
  for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    // ntohl puts the address in host order, so shifting right by 24 leaves its first byte.
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
  }
  freeifaddrs(all);
  return found;
}

// "CODE BODY" of a request made by curl.
std::string CurlStatus(const std::string& args) {
  // -w appends a space and the status code after the body, for example "ok\n 200". Errors from
  // stderr are mixed into the same text, and --max-time keeps a dead server from hanging the test.
  return testing::CommandOutput("curl -s --max-time 10 -w ' %{http_code}' " + args + " 2>&1");
}

// /healthz answers everyone; /metrics only whom the metrics setting lets, the others as if
// there were no such page. Both are answered without the module (no session, no key).
TEST(GatewayStatusPages, HealthForAllMetricsAsTheSettingSays) {
  const std::string outside = OutsideAddress();
  // Access from outside can only be tested through a non-loopback address.
  if (outside.empty()) GTEST_SKIP() << "no address besides loopback";
  struct Row {
    TMetricsAccess access;
    std::string host;
    const char* metrics;  // the status of GET /metrics from host
  } rows[] = {
      {TMetricsAccess::Local, "127.0.0.1", "200"}, {TMetricsAccess::Local, outside, "404"},
      {TMetricsAccess::All, outside, "200"},       {TMetricsAccess::No, "127.0.0.1", "404"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host + " access " + std::to_string(static_cast<int>(r.access)));
    TRtcServerModule module;
    module.SetSecureKey("a key the pages do not need");
    TGatewayHttpSettings settings;
    settings.Bind = "0.0.0.0";
    settings.Port = 0;
    settings.MetricsAccess = r.access;
    settings.Metrics = [] { return std::string("zorvex_gateway_users 3\n"); };
    TGatewayHttpServer server(module, settings);
    const std::string base = "'http://" + r.host + ":" + std::to_string(server.Port());
    EXPECT_EQ(CurlStatus(base + "/healthz'"), "ok\n 200");
    // A POST to /healthz gets 405; -o /dev/null drops the body, so only " 405" is left.
    EXPECT_EQ(CurlStatus("-o /dev/null --data-binary x " + base + "/healthz'"), " 405");
    const std::string page = CurlStatus(base + "/metrics'");
    // The last three characters are the status code added by -w.
    EXPECT_EQ(page.substr(page.size() - 3), r.metrics);
    if (std::string(r.metrics) == "200") {
      EXPECT_NE(page.find("zorvex_gateway_users 3\n"), std::string::npos);
      // The only connection open at that moment is curl's own, so the gauge reads 1.
      EXPECT_NE(page.find("\nzorvex_gateway_connections 1\n"), std::string::npos);
    }
    // No session was opened, which shows that these pages never went through the module.
    EXPECT_EQ(module.SessionCount(), 0);
  }
}

TEST(GatewayStatusPages, MetricsTextHasEveryMetricAndReason) {
  TGatewayStats s;
  s.Users = 2;
  // A negative gauge is printed as 0, as the queued_bytes line checked below shows.
  s.QueuedBytes = -1;  // never shown below 0
  s.RelayedItems = 7;
  s.Refusals[static_cast<size_t>(TRefusal::NameTaken)] = 4;
  const std::string t = MetricsText(s);
  // Each refusal reason gets its own line even when its count is zero, and a gauge's or counter's
  // TYPE line comes right before its value.
  for (const char* line :
       {"# TYPE zorvex_gateway_users gauge\nzorvex_gateway_users 2\n", "\nzorvex_gateway_queued_bytes 0\n",
        "# TYPE zorvex_gateway_relayed_items_total counter\nzorvex_gateway_relayed_items_total 7\n",
        "\nzorvex_gateway_refusals_total{reason=\"name_taken\"} 4\n",
        "\nzorvex_gateway_refusals_total{reason=\"connections_per_address\"} 0\n"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(t.find(line), std::string::npos);
  }
  // No catch-all "other" reason appears anywhere in the text.
  EXPECT_EQ(t.find("other"), std::string::npos);
}

}  // namespace
}  // namespace zorvex
