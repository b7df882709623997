// Remote calls end to end over real HTTP on 127.0.0.1: the client module on the libcurl
// connection against the gateway's Beast listener and server module, and curl as a peer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CommandOutput.h"
#include "HeadlessMainThreadSync.h"
#include "TempDir.h"
#include "TestProcess.h"
#include "rtcCliModule.h"
#include "rtcGatewayHttp.h"
#include "rtcHttpCli.h"
#include "rtcSrvModule.h"

namespace zorvex {
namespace {

// The server module, recording every request it is handed; can answer with a forced status.
class RecordingServer : public TRtcServerModule {
 public:
  // Records the request as it arrived, then reads the forced status and copies both rewrite hooks
  // under the lock. The lock is released before the module runs the call, so a blocking function
  // such as "slow" does not stall SeenCount, Actions or a test that sets hooks meanwhile. Hooks
  // act on a copy, so seen keeps the unrewritten request.
  TRtcServerResponse Handle(const TRtcServerRequest& r) override {
    int forced;
    std::function<void(TRtcServerRequest&)> inbound;
    std::function<void(TRtcServerResponse&)> outbound;
    {
      std::lock_guard lk(m);
      seen.push_back(r);
      forced = failStatus;
      // A pending failOnce takes precedence over failStatus and is reset to 0 by the exchange, so
      // it forces exactly one request.
      if (failOnce) forced = std::exchange(failOnce, 0);
      inbound = rewriteRequest;
      outbound = rewriteResponse;
    }
    // A forced answer skips the module entirely: the request is still recorded and counted in
    // Actions, but no function runs.
    if (forced) return ServerStatus(forced, "Forced");
    TRtcServerRequest copy = r;
    if (inbound) inbound(copy);
    TRtcServerResponse answer = TRtcServerModule::Handle(copy);
    if (outbound) outbound(answer);
    return answer;
  }
  // "HELLO", "START" or "call" for each request, in order.
  std::vector<std::string> Actions() {
    std::lock_guard lk(m);
    std::vector<std::string> out;
    for (const auto& r : seen) {
      TRtcHttpValues q;
      q.SetText(r.Query);
      const RtcString a = q.Value("ACTION");
      out.push_back(a.empty() ? "call" : a);
    }
    return out;
  }
  TRtcServerRequest Seen(size_t i) {
    std::lock_guard lk(m);
    // An index past the end yields a default request, so a test comparing Seen(i) fields fails on
    // the values instead of reading out of range.
    return i < seen.size() ? seen[i] : TRtcServerRequest{};
  }
  size_t SeenCount() {
    std::lock_guard lk(m);
    return seen.size();
  }

  // Guards every field below; a test that changes failOnce or the hooks while calls may be in
  // flight takes this lock too.
  std::mutex m;
  std::vector<TRtcServerRequest> seen;
  int failStatus = 0;  // every request
  int failOnce = 0;    // the next request only
  std::function<void(TRtcServerRequest&)> rewriteRequest;
  std::function<void(TRtcServerResponse&)> rewriteResponse;
};

// Wraps an integer in the value-object type that registered functions return.
std::unique_ptr<TRtcValueObject> Int(int v) {
  auto r = std::make_unique<TRtcValue>();
  r->SetInteger(v);
  return r;
}

// Each test gets its own gateway on a free port, a client module bound to one HTTP connection, and
// recorders for module events and result deliveries.
class RpcLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered calls: echo returns v, len returns the length of s, big returns n copies of 'x',
    // login marks the session, and slow blocks until the test releases it.
    server.RegisterFunction(
        "echo", [](TRtcFunctionInfo& c, TRtcServerSession&) { return Int(c.GetInteger("v")); });
    server.RegisterFunction("len", [](TRtcFunctionInfo& c, TRtcServerSession&) {
      return Int(static_cast<int>(c.GetString("s").size()));
    });
    server.RegisterFunction("big", [](TRtcFunctionInfo& c, TRtcServerSession&) {
      auto r = std::make_unique<TRtcValue>();
      r->SetString(RtcString(static_cast<size_t>(c.GetInteger("n")), 'x'));
      return std::unique_ptr<TRtcValueObject>(std::move(r));
    });
    server.RegisterFunction("login", [](TRtcFunctionInfo&, TRtcServerSession& s) {
      s.Data().SetBoolean("in", true);
      return Int(1);
    });
    // Blocks the gateway thread running it until slowRelease is set; each promise can be fulfilled
    // once, so slow can run at most once per test.
    server.RegisterFunction("slow", [this](TRtcFunctionInfo&, TRtcServerSession&) {
      slowStarted.set_value();
      slowRelease.get_future().wait();
      return Int(0);
    });
    TGatewayHttpSettings settings;
    // Port 0 lets the gateway bind any free port; Port() then reports the bound one for the
    // client.
    settings.Port = 0;
    gateway = std::make_unique<TGatewayHttpServer>(server, settings);
    client.SetServerAddr("127.0.0.1");
    client.SetServerPort(std::to_string(gateway->Port()));
    client.SetMultiThreaded(true);
    client.SetAutoConnect(true);
    client.SetTimeout({.AfterConnecting = 20, .Connecting = 5});
    module.SetClient(&client);
    // The path the gateway routes to the server module; other paths are answered 404, as the curl
    // test shows.
    module.SetModuleFileName("/$rdgate");
    // Builds a handler that appends its name to events, so a test compares the sequence of module
    // events as plain strings.
    const auto rec = [this](const char* name) {
      return [this, name](TRtcDataClient&) { Event(name); };
    };
    module.OnResponseError = rec("error");
    module.OnSessionExpired = rec("expired");
    module.OnEncryptWrongKey = rec("wrongkey");
    module.OnEncryptNotSupported = rec("notsupported");
    module.OnEncryptRequired = rec("required");
    module.OnResponseAbort = rec("abort");
  }
  void TearDown() override {
    // Queued requests are dropped before the listener stops, so none is still waiting on the
    // gateway while it shuts down.
    client.SkipRequests();
    gateway->Stop();
  }

  // Handlers run on client threads, so events and got are guarded by m and read only through
  // copies.
  void Event(const std::string& e) {
    std::lock_guard lk(m);
    events.push_back(e);
  }
  std::vector<std::string> Events() {
    std::lock_guard lk(m);
    return events;
  }
  std::vector<std::string> Got() {
    std::lock_guard lk(m);
    return got;
  }
  // A result that records "tag=value", "tag:exception" or "tag aborted".
  TRtcResult& NewResult(const std::string& tag) {
    results.push_back(std::make_unique<TRtcResult>());
    TRtcResult& r = *results.back();
    r.OnReturn = [this, tag](TRtcDataClient*, TRtcValue&, TRtcValue* v) {
      std::string s = v->GetType() == vt_Exception ? tag + ":" + v->GetException()
                      : v->GetType() == vt_String
                          ? tag + "=" + std::to_string(v->GetString().size()) + "chars"
                          : tag + "=" + std::to_string(v->GetInteger());
      std::lock_guard lk(m);
      got.push_back(s);
    };
    // Called instead of, or after, OnReturn when the call does not end with a result; it records
    // the tag with " aborted".
    r.RequestAborted = [this, tag](TRtcDataClient*, TRtcValue&, TRtcValue*) {
      std::lock_guard lk(m);
      got.push_back(tag + " aborted");
    };
    return r;
  }
  // Fills a fresh "echo" call in the module's data and queues it with r; outside StartCalls/Post
  // it is sent at once.
  void Echo(int v, TRtcResult* r) {
    module.Data().CreateFunctionInfo("echo")->SetInteger("v", v);
    module.Call(r);
  }
  // Blocks until the module has no work left; false means it timed out, which every test asserts
  // against.
  bool Wait() { return module.WaitForCompletion(true, 30); }

  RecordingServer server;
  std::unique_ptr<TGatewayHttpServer> gateway;
  TRtcClientModule module;
  TRtcHttpClient client{nullptr};  // after the module: stops before the module goes
  std::vector<std::unique_ptr<TRtcResult>> results;
  // slowStarted tells the test the server is inside slow; slowRelease lets slow return.
  std::promise<void> slowStarted, slowRelease;
  std::mutex m;
  std::vector<std::string> events, got;
};

using Strings = std::vector<std::string>;

// Between StartCalls and Post the four calls are collected into one request, so the server sees
// exactly one; the unknown function gets an exception in its own slot and the other three still
// return.
TEST_F(RpcLoopback, BatchTravelsInOneRequestAndResultsArriveInOrder) {
  module.StartCalls();
  for (int i = 1; i <= 3; ++i) Echo(i * 10, &NewResult("r" + std::to_string(i)));
  module.Data().CreateFunctionInfo("nope");
  module.Call(&NewResult("r4"));
  module.Post();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"r1=10", "r2=20", "r3=30", "r4:Function \"nope\" not found."}));
  EXPECT_EQ(server.SeenCount(), 1u);
  // A lone call travels alone, at once.
  Echo(5, &NewResult("lone"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(server.SeenCount(), 2u);
  EXPECT_EQ(Got().back(), "lone=5");
  EXPECT_TRUE(Events().empty());
}

// Each row sends one request and no handshake runs, since no encryption key is set, so Seen(i) is
// row i's request.
TEST_F(RpcLoopback, CompressionOnlyFromThresholdAndWhenItShrinks) {
  module.SetCompression(cMax);
  struct Row {
    const char* what;
    RtcString s;
    bool compressed;
  } rows[] = {
      {"short", RtcString(100, 'a'), false},
      {"long and repetitive", RtcString(5000, 'a'), true},
      {"long and random", RandomKeyText(600), false},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    module.Data().CreateFunctionInfo("len")->SetString("s", rows[i].s);
    module.Call(&NewResult("len"));
    ASSERT_TRUE(Wait());
    EXPECT_EQ(Got().back(), "len=" + std::to_string(rows[i].s.size()));
    const RtcString body = server.Seen(i).Body;
    // A body ending in a zero byte is taken as the mark of a compressed body: 100 characters stay
    // under the threshold, 5000 repeated ones shrink below 200 bytes, and 600 random ones are sent
    // plain because compressing would not shrink them.
    EXPECT_EQ(!body.empty() && body.back() == '\0', rows[i].compressed);
    if (rows[i].compressed) {
      EXPECT_LT(body.size(), 200u);
    }
  }
  // The server compresses a long answer; the client inflates it.
  module.Data().CreateFunctionInfo("big")->SetInteger("n", 100000);
  module.Call(&NewResult("big"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got().back(), "big=100000chars");
}

TEST_F(RpcLoopback, EncryptedSessionWithAndWithoutSecureKey) {
  // Runs once with an empty secure key and once with a non-empty one; ResetLogin forces a fresh
  // handshake each round, so each round adds exactly four requests: HELLO, START, the two-call
  // batch and the lone call.
  for (const char* secure : {"", "s3cret key"}) {
    SCOPED_TRACE(secure);
    server.SetSecureKey(secure);
    module.SetSecureKey(secure);
    module.SetEncryptionKey(16);
    module.SetCompression(cFast);
    module.ResetLogin();
    const size_t before = server.SeenCount();
    module.StartCalls();
    Echo(7, &NewResult("a"));
    module.Data().CreateFunctionInfo("big")->SetInteger("n", 3000);
    module.Call(&NewResult("b"));
    module.Post();
    ASSERT_TRUE(Wait());
    Echo(8, &NewResult("c"));
    ASSERT_TRUE(Wait());
    const auto got = Got();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(Strings(got.end() - 3, got.end()), (Strings{"a=7", "b=3000chars", "c=8"}));
    auto actions = server.Actions();
    // before is converted to a signed count for iterator arithmetic; only the four requests of
    // this round are compared.
    EXPECT_EQ(Strings(actions.begin() + static_cast<long>(before), actions.end()),
              (Strings{"HELLO", "START", "call", "call"}));
    // Bodies on the wire are enciphered.
    EXPECT_EQ(server.Seen(before + 2).Body.find("echo"), std::string::npos);
    // 16 key bytes, byte 13 and a control code of 9 to 13 digits.
    const size_t helloLen = server.Seen(before).Body.size();
    // From the comment above: 16 + 1 + 9 gives 26 bytes and 16 + 1 + 13 gives 30.
    EXPECT_GE(helloLen, 26u);
    EXPECT_LE(helloLen, 30u);
  }
  EXPECT_TRUE(Events().empty());
}

// Mismatched secure keys make the client reject the HELLO answer: wrongkey comes first, abort
// last, the call is reported aborted, and no START reaches the server.
TEST_F(RpcLoopback, WrongSecureKeyEndsInWrongKeyAndAbort) {
  server.SetSecureKey("gateway key");
  module.SetSecureKey("another key");
  module.SetEncryptionKey(16);
  Echo(1, &NewResult("r"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"r aborted"});
  const auto ev = Events();
  EXPECT_EQ(ev.front(), "wrongkey");
  EXPECT_EQ(ev.back(), "abort");
  EXPECT_EQ(server.Actions(), Strings{"HELLO"});
}

// A handshake that failed for good belongs to the request that waited for it: once that
// request is dropped (SkipRequests, as the portal client does on an error) and the
// settings are fixed, the next call goes through at once, with no wait left over.
TEST_F(RpcLoopback, FailedHandshakeDoesNotSpoilTheNextCallAfterSkipAndNewSettings) {
  // The connection points at refused.port() first, so the HELLO for the encrypted session cannot
  // get through.
  testing::RefusedPort refused;
  client.SetServerPort(std::to_string(refused.port()));
  // With a reconnect wait of 3600 left pending, the next call would stall and Wait would time out,
  // so passing shows no wait was carried over.
  client.SetReconnectOn({.ConnectFail = true, .Wait = 3600});  // a leftover wait would hang
  module.SetEncryptionKey(16);
  // When the HELLO has been aborted, the call waiting behind it is dropped.
  client.OnResponseAbort = [](TRtcDataClient& c) { c.SkipRequests(); };
  Echo(1, &NewResult("dropped"));
  ASSERT_TRUE(Wait());
  EXPECT_TRUE(Got().empty());
  // Cleared so a later abort would not drop the next call too.
  client.OnResponseAbort = nullptr;
  client.SetServerPort(std::to_string(gateway->Port()));
  Echo(2, &NewResult("next"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"next=2"});
  // The server sees only the second attempt: a whole new handshake followed by the call.
  EXPECT_EQ(server.Actions(), (Strings{"HELLO", "START", "call"}));
}

// Forcing encryption against a server with encryption off ends in notsupported and an aborted
// call.
TEST_F(RpcLoopback, ForceEncryptionAgainstServerWithoutIt) {
  server.SetEncryption(false);
  module.SetForceEncryption(true);
  Echo(1, &NewResult("r"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"r aborted"});
  EXPECT_EQ(Events().front(), "notsupported");
  // Without ForceEncryption the same server gives a plain session.
  module.SetForceEncryption(false);
  module.SetEncryptionKey(16);
  Echo(2, &NewResult("s"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got().back(), "s=2");
  // The last request carries "echo" in clear, showing the session fell back to plain although a
  // key length was set.
  EXPECT_EQ(server.Seen(server.SeenCount() - 1).Body.find("echo") != std::string::npos, true);
}

// A server with a secure key demands encryption; a client that asks for none gets the required
// event and an aborted call.
TEST_F(RpcLoopback, EncryptionRequiredByServer) {
  server.SetSecureKey("gateway key");
  Echo(1, &NewResult("r"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"r aborted"});
  EXPECT_EQ(Events().front(), "required");
}

// AutoSessions gives the client a session ID from the first call; expiring it on the server makes
// the next call fail once and be reposted at once.
TEST_F(RpcLoopback, ExpiredSessionIsRepostedOnceAtOnce) {
  module.SetAutoSessions(true);
  Echo(1, &NewResult("a"));
  ASSERT_TRUE(Wait());
  const RtcString first = client.SessionID();
  ASSERT_FALSE(first.empty());
  server.ExpireSession(first);
  Echo(2, &NewResult("b"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"a=1", "b=2"}));
  EXPECT_EQ(Events(), Strings{"expired"});
  // Three requests: the first call, the call with the expired ID, and its repost with "ID=NEW";
  // only "expired" is reported, no error.
  ASSERT_EQ(server.SeenCount(), 3u);
  EXPECT_EQ(server.Seen(1).Query, "ID=" + first);
  EXPECT_EQ(server.Seen(2).Query, "ID=NEW");
  EXPECT_NE(client.SessionID(), first);
}

// failStatus answers every request with 500, so AutoRepost(3) sends the call 1 + 3 = 4 times, each
// failure raising error, then aborts.
TEST_F(RpcLoopback, AutoRepostThreeSendsFourTimesThenAborts) {
  server.failStatus = 500;
  module.SetAutoRepost(3);
  Echo(1, &NewResult("r"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(server.SeenCount(), 4u);
  EXPECT_EQ(Got(), Strings{"r aborted"});
  EXPECT_EQ(Events(), (Strings{"error", "error", "error", "error", "abort"}));
}

// slow and echo travel in one request; the test waits until the server is inside slow, then
// destroys the first result before the answer exists.
TEST_F(RpcLoopback, ResultFreedWhileUnderWayIsSkipped) {
  auto freed = std::make_unique<TRtcResult>();
  freed->OnReturn = [this](TRtcDataClient*, TRtcValue&, TRtcValue*) {
    Event("freed result called");
  };
  module.StartCalls();
  module.Data().CreateFunctionInfo("slow");
  module.Call(freed.get());
  Echo(2, &NewResult("kept"));
  module.Post();
  // Waiting here makes sure the request is already at the server, so the result is freed while its
  // call is under way rather than before sending.
  slowStarted.get_future().wait();
  freed.reset();
  slowRelease.set_value();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"kept=2"});
  // The freed result's OnReturn is never run, while the other result in the same answer is still
  // delivered.
  EXPECT_TRUE(Events().empty());
}

// AutoLogin sends the login call right after each handshake; logins counts successful ones, so two
// handshakes must give two.
TEST_F(RpcLoopback, ResetLoginStartsNewSessionLoginAndHandshake) {
  int logins = 0;
  module.SetAutoLogin(true);
  module.SetEncryptionKey(16);
  module.OnLogin = [](TRtcDataClient&, TRtcValue& data) { data.CreateFunctionInfo("login"); };
  module.OnLoginResult = [&](TRtcDataClient*, TRtcValue&, TRtcValue* r) {
    if (r && r->GetInteger() == 1) ++logins;
  };
  Echo(1, &NewResult("a"));
  ASSERT_TRUE(Wait());
  const RtcString first = client.SessionID();
  Echo(2, &NewResult("b"));
  ASSERT_TRUE(Wait());
  module.ResetLogin();
  Echo(3, &NewResult("c"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"a=1", "b=2", "c=3"}));
  EXPECT_EQ(logins, 2);
  // The first session shows HELLO, START, login, a and b; after ResetLogin come HELLO, START,
  // login and c.
  EXPECT_EQ(server.Actions(),
            (Strings{"HELLO", "START", "call", "call", "call", "HELLO", "START", "call", "call"}));
  EXPECT_NE(client.SessionID(), first);
  EXPECT_FALSE(client.SessionID().empty());
}

// Each row replaces the answer body; a parsing failure reports status 0, while the undecodable
// zlib body keeps the real 200.
TEST_F(RpcLoopback, OddAnswersEndInResponseErrorWithTheirMessage) {
  // Parsing failures report status 0; a body that does not inflate keeps the answer's 200.
  struct Row {
    const char* what;
    RtcString body;
    Strings got;
    const char* status;
    int64_t code;
  } rows[] = {
      {"more results than calls",
       "I=1;I=2;",
       {"r=1", "r aborted"},
       "More Results received than Calls sent.",
       0},
      {"empty body", "", {"r aborted"}, "No data received.", 0},
      {"bad code text", "I=1;S=9\"ab", {"r=1", "r aborted"}, nullptr, 0},
      {"broken zlib", RtcString("xx") + '\0', {"r aborted"}, nullptr, 200},
  };
  RtcString statusText;
  int64_t statusCode = -1;
  // Replaces the fixture's error recorder so the status seen at the error can be checked; Events
  // is not consulted here.
  module.OnResponseError = [&](TRtcDataClient& c) {
    statusCode = c.Response().StatusCode();
    statusText = c.Response().StatusText();
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    {
      std::lock_guard lk(server.m);
      // The hook reads the current row by reference; rows lives until the end of the test, beyond
      // each Wait.
      server.rewriteResponse = [&](TRtcServerResponse& a) { a.Body = row.body; };
    }
    {
      // Cleared per row so each row compares only its own deliveries.
      std::lock_guard lk(m);
      got.clear();
    }
    Echo(1, &NewResult("r"));
    ASSERT_TRUE(Wait());
    EXPECT_EQ(Got(), row.got);
    EXPECT_EQ(statusCode, row.code);
    if (row.status) {
      EXPECT_EQ(statusText, row.status);
    }
    EXPECT_FALSE(statusText.empty());
  }
  // Fewer results than calls: those present are delivered, the others get nothing.
  {
    std::lock_guard lk(server.m);
    server.rewriteResponse = [](TRtcServerResponse& a) { a.Body = "I=7;"; };
  }
  {
    std::lock_guard lk(m);
    got.clear();
  }
  // Two calls but a single item in the answer: the first result gets 7, the second gets neither a
  // value nor an abort.
  module.StartCalls();
  Echo(1, &NewResult("a"));
  Echo(2, &NewResult("b"));
  module.Post();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), Strings{"a=7"});
}

// failOnce forces a single 409 on call b; the client reports it as wrongkey, and AutoRepost(1)
// lets b go out again after a new handshake.
TEST_F(RpcLoopback, WrongKeyMidSessionRedoesHandshakeInANewSessionAndLogsInAgain) {
  int logins = 0;
  module.SetAutoLogin(true);
  module.SetEncryptionKey(16);
  module.SetAutoRepost(1);
  module.OnLogin = [](TRtcDataClient&, TRtcValue& data) { data.CreateFunctionInfo("login"); };
  module.OnLoginResult = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) { ++logins; };
  Echo(1, &NewResult("a"));
  ASSERT_TRUE(Wait());
  const RtcString id = client.SessionID();
  server.failOnce = 409;
  Echo(2, &NewResult("b"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"a=1", "b=2"}));
  EXPECT_EQ(Events(), Strings{"wrongkey"});
  // A HELLO naming a session starts another (the server never re-keys one), so the
  // client logs in again on it.
  EXPECT_EQ(logins, 2);
  EXPECT_NE(client.SessionID(), id);
  EXPECT_EQ(server.Actions(),
            (Strings{"HELLO", "START", "call", "call", "call", "HELLO", "START", "call", "call"}));
  // Requests 0 to 4 are HELLO, START, login, a and the forced b, so request 5 is the new HELLO
  // naming the old session.
  EXPECT_EQ(server.Seen(5).Query, "ACTION=HELLO&ID=" + id);
}

// The first session is HELLO, START, a; b is forced to 409, which starts a new handshake and then
// reposts b.
TEST_F(RpcLoopback, SessionSwitchDuringHelloKeepsKeyAndControlCode) {
  module.SetEncryptionKey(16);
  module.SetAutoRepost(1);
  Echo(1, &NewResult("a"));
  ASSERT_TRUE(Wait());
  const RtcString first = client.SessionID();
  // The next HELLO reaches the server without its "ID": the answer opens another session.
  {
    std::lock_guard lk(server.m);
    server.failOnce = 409;
    // Applied to the copy only: Actions still sees the HELLO, but the module handles it with no ID
    // and opens a second session.
    server.rewriteRequest = [](TRtcServerRequest& r) {
      if (r.Query.rfind("ACTION=HELLO", 0) == 0) r.Query = "ACTION=HELLO";
    };
  }
  Echo(2, &NewResult("b"));
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"a=1", "b=2"}));
  EXPECT_NE(client.SessionID(), first);
  EXPECT_FALSE(client.SessionID().empty());
  EXPECT_EQ(server.SessionCount(), 2);
  EXPECT_EQ(server.Actions(),
            (Strings{"HELLO", "START", "call", "call", "HELLO", "START", "call"}));
  // Request 6 is the reposted b, and it must carry the session the answer to the stripped HELLO
  // opened.
  EXPECT_EQ(server.Seen(6).Query, "ID=" + client.SessionID());
}

TEST_F(RpcLoopback, InteractiveResultIsDeliveredLaterWithoutSender) {
  TRtcResult r;
  std::atomic<int> withSender{0}, without{0}, value{0};
  // With a sender the handler defers the result by throwing EPostInteractive; the module then
  // delivers it again with a null sender.
  r.OnReturn = [&](TRtcDataClient* s, TRtcValue& data, TRtcValue* v) {
    if (s) {
      ++withSender;
      throw EPostInteractive();
    }
    EXPECT_EQ(data.GetFunctionInfo()->FunctionName, "echo");
    value = v->GetInteger();
    ++without;
  };
  Echo(4, &r);
  ASSERT_TRUE(Wait());
  // Wait returns once the request is done, while the deferred delivery comes later, so this polls
  // for up to 200 × 10 ms = 2 seconds.
  for (int i = 0; i < 200 && without == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(withSender, 1);
  EXPECT_EQ(without, 1);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(module.InteractiveCount(), 0);
}

// The interactive queue's timer thread hands results to the main thread through Sync.
// Neither a main thread that shuts down nor a module freed while that thread waits in
// Sync may end the program or hang it.
class InteractiveOnMainThread : public RpcLoopback {
 protected:
  // A second connection syncs its events to a headless main thread; its one call's result is
  // deferred, so one item sits in the interactive queue when each test starts.
  void SetUp() override {
    RpcLoopback::SetUp();
    synced.SetServerAddr("127.0.0.1");
    synced.SetServerPort(std::to_string(gateway->Port()));
    synced.SetMultiThreaded(true);
    synced.SetAutoConnect(true);
    mod = std::make_unique<TRtcClientModule>();
    mod->SetClient(&synced);
    mod->SetModuleFileName("/$rdgate");
    mod->SetAutoSyncEvents(true);
    later.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue*) {
      if (s) throw EPostInteractive();  // hand it over later, from the interactive queue
      ++delivered;
    };
    mod->Data().CreateFunctionInfo("echo")->SetInteger("v", 1);
    mod->Call(&later);
    ASSERT_TRUE(mod->WaitForCompletion(true, 30));
    ASSERT_EQ(mod->InteractiveCount(), 1);
  }
  // mod goes before synced and before later is destroyed, then the base stops the gateway.
  void TearDown() override {
    synced.SkipRequests();
    mod.reset();
    RpcLoopback::TearDown();
  }
  // Declared before synced, so it outlives the connection holding its address.
  THeadlessMainThreadSync sync;
  TRtcHttpClient synced{&sync};
  std::unique_ptr<TRtcClientModule> mod;  // before the connection goes
  TRtcResult later;
  std::atomic<int> delivered{0};
};

// After the main thread shuts down, the queued item is discarded within 5 seconds of polling and
// never delivered.
TEST_F(InteractiveOnMainThread, AMainThreadShuttingDownDropsTheQueue) {
  sync.Shutdown();
  for (int i = 0; i < 500 && mod->InteractiveCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(mod->InteractiveCount(), 0);
  EXPECT_EQ(delivered, 0);
}

// The timer thread waits in Sync for this thread, which never pumps; freeing the module must
// deliver that pending item and return, not hang.
TEST_F(InteractiveOnMainThread, FreeingTheModuleServesTheTimerWaitingInSync) {
  // The timer thread is inside Sync, waiting for this (main) thread, which does not pump.
  for (int i = 0; i < 500 && sync.PendingCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(sync.PendingCount(), 1u);
  mod.reset();
  EXPECT_EQ(delivered, 1);
}

// With AutoSyncEvents, begin, done and result handlers must all run on the test's thread; at least
// three entries prove each kind ran.
TEST_F(RpcLoopback, SyncedEventsAndResultsRunInTheMainThread) {
  THeadlessMainThreadSync sync;
  TRtcHttpClient synced(&sync);
  synced.SetServerAddr("127.0.0.1");
  synced.SetServerPort(std::to_string(gateway->Port()));
  synced.SetMultiThreaded(true);
  synced.SetAutoConnect(true);
  TRtcClientModule mod;
  mod.SetClient(&synced);
  mod.SetModuleFileName("/$rdgate");
  mod.SetAutoSyncEvents(true);
  mod.SetEncryptionKey(16);
  const auto main = std::this_thread::get_id();
  std::vector<bool> inMain;
  mod.OnBeginRequest = [&](TRtcDataClient&) {
    inMain.push_back(std::this_thread::get_id() == main);
  };
  mod.OnResponseDone = [&](TRtcDataClient&) {
    inMain.push_back(std::this_thread::get_id() == main);
  };
  TRtcResult r;
  int value = 0;
  r.OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue* v) {
    inMain.push_back(std::this_thread::get_id() == main);
    value = v->GetInteger();
  };
  mod.Data().CreateFunctionInfo("echo")->SetInteger("v", 9);
  mod.Call(&r);
  ASSERT_TRUE(mod.WaitForCompletion(true, 30));
  EXPECT_EQ(value, 9);
  EXPECT_GE(inMain.size(), 3u);
  for (bool b : inMain) EXPECT_TRUE(b);
  synced.SkipRequests();
}

TEST(RpcLoopbackTls, CallsOverHttps) {
  testing::TempDir dir;
  const std::string cert = dir / "cert.pem", key = dir / "key.pem";
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  // Needs openssl on the PATH; any failure of the command stops the test here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TRtcServerModule server;
  server.SetSecureKey("tls and key");
  server.RegisterFunction(
      "echo", [](TRtcFunctionInfo& c, TRtcServerSession&) { return Int(c.GetInteger("v")); });
  TGatewayHttpSettings settings;
  settings.Port = 0;
  settings.TlsCert = cert;
  settings.TlsKey = key;
  TGatewayHttpServer gateway(server, settings);
  ASSERT_TRUE(gateway.UsesTls());
  TRtcClientModule module;
  TRtcHttpClient client(nullptr);
  client.SetServerAddr("127.0.0.1");
  client.SetServerPort(std::to_string(gateway.Port()));
  client.SetUseSSL(true);
  client.SetCAFile(cert);
  client.SetMultiThreaded(true);
  client.SetAutoConnect(true);
  module.SetClient(&client);
  module.SetModuleFileName("/$rdgate");
  // Encryption with a secure key runs inside the TLS connection, so both layers are used together.
  module.SetEncryptionKey(16);
  module.SetSecureKey("tls and key");
  TRtcResult r;
  int value = 0;
  r.OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue* v) { value = v->GetInteger(); };
  module.Data().CreateFunctionInfo("echo")->SetInteger("v", 77);
  module.Call(&r);
  ASSERT_TRUE(module.WaitForCompletion(true, 30));
  EXPECT_EQ(value, 77);
  client.SkipRequests();
}

// The XML-RPC batch keeps result order with an exception in the middle, and the body is plain XML
// starting with the declaration.
TEST_F(RpcLoopback, XmlRpcCallsTravelPlainInOrder) {
  module.SetDataFormat(fmt_XMLRPC);
  module.SetCompression(cMax);  // never applies to XML-RPC
  module.StartCalls();
  Echo(3, &NewResult("a"));
  module.Data().CreateFunctionInfo("nope");
  module.Call(&NewResult("b"));
  Echo(4, &NewResult("c"));
  module.Post();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(Got(), (Strings{"a=3", "b:Function \"nope\" not found.", "c=4"}));
  const TRtcServerRequest seen = server.Seen(0);
  EXPECT_EQ(seen.Body.rfind("<?xml version=\"1.0\"?>", 0), 0u);
  EXPECT_TRUE(Events().empty());
}

// Python's standard xmlrpc client as a real peer of the gateway.
TEST_F(RpcLoopback, PythonXmlRpcClientCallsTheGateway) {
  const std::string script =
      "import xmlrpc.client,sys\n"
      "p=xmlrpc.client.ServerProxy('http://127.0.0.1:" +
      std::to_string(gateway->Port()) +
      "/$rdgate')\n"
      "print(p.echo({'v':5}))\n"
      "try:\n  p.nope()\nexcept xmlrpc.client.Fault as f:\n  print('fault', f.faultString)\n";
  testing::TempDir dir;
  std::ofstream(dir / "peer.py") << script;
  std::string out;
  // stderr is merged so a Python error shows up in the compared output; if popen fails, out stays
  // empty and the check fails.
  if (FILE* p = popen(("python3 " + (dir / "peer.py") + " 2>&1").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  EXPECT_EQ(out, "5\nfault Function \"nope\" not found.\n");
}

// A raw TCP client: what the listener does with requests no HTTP library would send.
class RawSocket {
 public:
  // On a failed connect fd_ becomes -1, so Send returns false; that is how the test after Stop
  // sees a refused connection.
  explicit RawSocket(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  bool Send(const std::string& s) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE; a partial
    // send counts as failure.
    return fd_ >= 0 && ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
  }
  // Everything received until the peer closes or nothing comes for wait (or, with
  // reads, after that many reads).
  std::string Receive(std::chrono::milliseconds wait, bool* closed = nullptr, int reads = -1) {
    std::string out;
    if (closed) *closed = false;
    // With reads at -1 the count only grows more negative and never reaches 0, so only a timeout
    // or a close ends the loop.
    for (; reads != 0; --reads) {
      pollfd p{fd_, POLLIN, 0};
      // The wait applies to each read, not in total, so a steady trickle keeps the loop going.
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return out;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 means the peer closed in order; a negative result is reported as closed too.
      if (n <= 0) {
        if (closed) *closed = true;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Stopping the listener lets an answer that is being written reach its reader, however
// slowly it reads, and closes idle connections at once.
TEST(GatewayListener, StopFinishesTheAnswerBeingWritten) {
  // Compression is off and the answer holds 8 << 20 = 8388608 random characters, far beyond the
  // socket buffers, so the write is still under way when Stop begins.
  TRtcServerModule server;
  server.SetCompression(false);
  server.RegisterFunction("big", [](TRtcFunctionInfo&, TRtcServerSession&) {
    auto r = std::make_unique<TRtcValue>();
    r->SetString(RandomKeyText(8 << 20));
    return std::unique_ptr<TRtcValueObject>(std::move(r));
  });
  TGatewayHttpSettings settings;
  settings.Port = 0;
  TGatewayHttpServer gateway(server, settings);
  RawSocket idle(gateway.Port()), reader(gateway.Port());
  const std::string body = TRtcFunctionInfo("big").ToCode();
  ASSERT_TRUE(reader.Send("POST /$rdgate HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  // The answer fills the socket buffers before anything is read.
  std::string got = reader.Receive(std::chrono::milliseconds(2000), nullptr, 1);
  ASSERT_FALSE(got.empty());
  // Stop runs on another thread because it waits for the answer being written, which needs this
  // thread to keep reading.
  std::thread stopper([&] { gateway.Stop(); });
  bool closed = false;
  got += reader.Receive(std::chrono::milliseconds(5000), &closed);
  stopper.join();
  const size_t head = got.find("\r\n\r\n");
  ASSERT_NE(head, std::string::npos);
  // 16 is the length of "Content-Length: ", so stoul starts at the number.
  const size_t length = std::stoul(got.substr(got.find("Content-Length: ") + 16));
  EXPECT_EQ(got.size() - head - 4, length);
  // Above 8 << 20 because the encoded string adds framing around the text.
  EXPECT_GT(length, size_t{8 << 20});
  EXPECT_TRUE(closed);
  bool idleClosed = false;
  // The idle connection gets no data and is closed.
  EXPECT_EQ(idle.Receive(std::chrono::milliseconds(2000), &idleClosed), "");
  EXPECT_TRUE(idleClosed);
}

TEST(GatewayListener, KeepAliveLimitsAndReadTimeOut) {
  // Limits: 1000 body bytes, 2000 header bytes, a 1-second read time-out, and an ISAPI-style
  // prefix routed like the module path.
  TRtcServerModule server(TRtcServerLimits{.MaxBodySize = 1000});
  server.RegisterFunction(
      "echo", [](TRtcFunctionInfo& c, TRtcServerSession&) { return Int(c.GetInteger("v")); });
  TGatewayHttpSettings settings;
  settings.Port = 0;
  settings.ReadTimeoutSeconds = 1;
  settings.MaxHeaderBytes = 2000;
  settings.IsapiPrefix = "/zorvex.dll";
  TGatewayHttpServer gateway(server, settings);
  const auto post = [](const std::string& path, const std::string& body,
                       const std::string& extra = {}) {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  TRtcFunctionInfo call("echo");
  call.SetInteger("v", 6);
  {
    SCOPED_TRACE("two requests on one kept-alive connection, module path and ISAPI path");
    RawSocket s(gateway.Port());
    // Both requests go in one send; both answers must arrive on the same connection, the second
    // found after offset 10, and the last ends in echo's "I=6;".
    ASSERT_TRUE(s.Send(post("/$rdgate", call.ToCode()) + post("/zorvex.dll/gate", call.ToCode())));
    const std::string got = s.Receive(std::chrono::milliseconds(500));
    EXPECT_EQ(got.find("HTTP/1.1 200"), 0u) << got;
    EXPECT_NE(got.find("HTTP/1.1 200", 10), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 4), "I=6;");
  }
  struct Row {
    const char* what;
    std::string request;
    const char* status;
  } rows[] = {
      {"body above the limit", post("/$rdgate", std::string(1001, 'x')), "HTTP/1.1 413"},
      {"header above the limit", post("/$rdgate", "x", "X-Big: " + std::string(3000, 'y') + "\r\n"),
       "HTTP/1.1 431"},
      {"other path", post("/elsewhere", "x"), "HTTP/1.1 404"},
      {"ISAPI prefix alone", post("/zorvex.dll", "x"), "HTTP/1.1 404"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RawSocket s(gateway.Port());
    ASSERT_TRUE(s.Send(row.request));
    const std::string got = s.Receive(std::chrono::milliseconds(500));
    EXPECT_EQ(got.rfind(row.status, 0), 0u) << got.substr(0, 80);
  }
  {
    SCOPED_TRACE("a connection that sends nothing is closed after the read time-out");
    RawSocket s(gateway.Port());
    bool closed = false;
    // The read time-out is 1 second; 10 seconds leaves ample margin for the close.
    s.Receive(std::chrono::seconds(10), &closed);
    EXPECT_TRUE(closed);
  }
  {
    SCOPED_TRACE("garbage is not answered; the connection ends");
    RawSocket s(gateway.Port());
    ASSERT_TRUE(s.Send("\x01\x02 not http\r\n\r\n"));
    bool closed = false;
    EXPECT_EQ(s.Receive(std::chrono::seconds(10), &closed), "");
    EXPECT_TRUE(closed);
  }
  gateway.Stop();
  RawSocket after(gateway.Port());
  // After Stop nothing listens on the port, so the constructor's connect fails and Send returns
  // false.
  EXPECT_FALSE(after.Send("x"));
}

// curl as a real peer: plain bodies, statuses and routing.
TEST_F(RpcLoopback, CurlPostsAPlainCall) {
  testing::TempDir dir;
  TRtcFunctionInfo call("echo");
  call.SetInteger("v", 42);
  const std::string file = dir.path() + "/body";
  std::ofstream(file, std::ios::binary) << call.ToCode();
  // -w appends a newline and the HTTP status to the body, so each check compares body and status
  // together.
  const auto curl = [&](const std::string& args) {
    return testing::CommandOutput("curl -s -w '\\n%{http_code}' " + args + " 2>&1");
  };
  const std::string base = "'http://127.0.0.1:" + std::to_string(gateway->Port());
  EXPECT_EQ(curl("--data-binary @" + file + " " + base + "/$rdgate'"), "I=42;\n200");
  // An unknown session ID is answered 410, the same answer that drives the client's
  // expired-session repost.
  EXPECT_EQ(curl("--data-binary @" + file + " " + base + "/$rdgate?ID=unknown'"),
            "Session expired\n410");
  EXPECT_EQ(curl(base + "/$rdgate'"), "Method Not Allowed\n405");
  EXPECT_EQ(curl("--data-binary @" + file + " " + base + "/other'"), "Not Found\n404");
  server.SetSecureKey("k");
  // Once a secure key is set, a plain call is refused with 412.
  EXPECT_EQ(curl("--data-binary @" + file + " " + base + "/$rdgate'"), "Encryption required\n412");
}

}  // namespace
}  // namespace zorvex
