// The server module as a pure function: request in, response out, no sockets.
#include "rtcSrvModule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtcCryptClient.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

// Encodes one call with the given name and a single integer parameter v, in the form the server
// reads from a body.
RtcString CallCode(const char* name, int v) {
  TRtcFunctionInfo f(name);
  f.SetInteger("v", v);
  return f.ToCode();
}

// Passes the fields in the order method, module path, query, an empty fourth field and body, and
// returns the module's answer directly.
TRtcServerResponse Post(TRtcServerModule& m, const RtcString& query, const RtcString& body) {
  return m.Handle({"POST", "/$rdgate", query, "", body});
}

// Returns the text between "ID=" and the first ';' of Set-Cookie, so "ID=abc; path=/" gives "abc".
// A header that does not start with "ID=" gives an empty string.
RtcString CookieID(const TRtcServerResponse& r) {
  const RtcString c = r.Header("Set-Cookie");
  if (c.rfind("ID=", 0) != 0) return {};
  return c.substr(3, c.find(';') - 3);
}

// A raw peer that speaks the handshake by hand, as the client module does.
struct Peer {
  // hello and key are the two key texts this side sends in HELLO and START, and serverHello and
  // serverKey are the two the server sends back. code is the last control code, which every answer
  // must end with.
  RtcString id, hello, serverHello, key, serverKey, code;
  int32_t counter = 0;
  TRtcCrypt read, write;

  RtcString NextCode() {
    // Counts 1 to 99 and wraps to 1, like the client. The code is stored so the next answer can be
    // matched against it.
    counter = counter >= 99 ? 1 : counter + 1;
    return code = NewControlCode(counter);
  }
  // The HELLO body: the key text and a control code, enciphered with the secure key.
  RtcString HelloBody(const RtcString& secure) {
    // Sixteen random bytes form the first key, and byte 13 separates it from the control code. The
    // split is made at the last 13, so a 13 inside the key does no harm.
    hello = RandomKeyText(16);
    RtcString body = hello + '\r' + NextCode();
    // With no secure key, the HELLO body goes as plain text.
    if (!secure.empty()) {
      TRtcCrypt c;
      c.SetKey(secure);
      c.Encrypt(body);
    }
    return body;
  }
  // The keys chain. The HELLO answer is read with this side's hello, START is written with
  // serverHello, and the START answer is read with key + serverHello. Calls are written with
  // serverKey + hello, and read is not re-keyed after START, so call answers continue that stream.
  bool Handshake(TRtcServerModule& m, const RtcString& secure = {},
                 const RtcString& helloQuery = "ACTION=HELLO") {
    RtcString body = HelloBody(secure);
    auto r = Post(m, helloQuery, body);
    if (r.Status != 200) return false;
    id = CookieID(r);
    read.SetKey(hello);
    read.Decrypt(r.Body);
    // The answer must be longer than the code and end with the code just sent; otherwise the
    // exchange is reported as failed.
    if (r.Body.size() <= code.size() || r.Body.substr(r.Body.size() - code.size()) != code)
      return false;
    serverHello = r.Body.substr(0, r.Body.size() - code.size());
    write.SetKey(serverHello);
    key = RandomKeyText(16);
    body = key + '\r' + NextCode();
    write.Encrypt(body);
    r = Post(m, "ACTION=START&ID=" + id, body);
    if (r.Status != 200) return false;
    read.SetKey(key + serverHello);
    read.Decrypt(r.Body);
    if (r.Body.substr(r.Body.size() - code.size()) != code) return false;
    serverKey = r.Body.substr(0, r.Body.size() - code.size());
    write.SetKey(serverKey + hello);
    return true;
  }
  // An enciphered call; the deciphered answer without the control code in answer.
  int Call(TRtcServerModule& m, const RtcString& text, RtcString& answer) {
    RtcString body = text + '\r' + NextCode();
    write.Encrypt(body);
    auto r = Post(m, "ID=" + id, body);
    if (r.Status != 200) return r.Status;
    read.Decrypt(r.Body);
    EXPECT_EQ(r.Body.substr(r.Body.size() - code.size()), code);
    answer = r.Body.substr(0, r.Body.size() - code.size());
    return 200;
  }
};

// echo returns v, count increments n in the session data and returns it, and fail throws. Every
// test of this fixture thus has a plain, a stateful and a failing function.
class ServerModule : public ::testing::Test {
 protected:
  void SetUp() override {
    m.RegisterFunction("echo", [](TRtcFunctionInfo& call, TRtcServerSession&) {
      auto v = std::make_unique<TRtcValue>();
      v->SetInteger(call.GetInteger("v"));
      return std::unique_ptr<TRtcValueObject>(std::move(v));
    });
    m.RegisterFunction("count", [](TRtcFunctionInfo&, TRtcServerSession& s) {
      s.Data().SetInteger("n", s.Data().GetInteger("n") + 1);
      auto v = std::make_unique<TRtcValue>();
      v->SetInteger(s.Data().GetInteger("n"));
      return std::unique_ptr<TRtcValueObject>(std::move(v));
    });
    m.RegisterFunction(
        "fail", [](TRtcFunctionInfo&, TRtcServerSession&) -> std::unique_ptr<TRtcValueObject> {
          throw Exception("it failed");
        });
  }
  TRtcServerModule m;
};

// ID=NEW opens a session. An unknown function and a thrown exception each answer with an exception
// value in their own slot, so four calls give four answers in order.
TEST_F(ServerModule, PlainCallsAnswerInOrderWithSessionCookie) {
  auto r =
      Post(m, "ID=NEW",
           CallCode("echo", 1) + CallCode("count", 0) + CallCode("nope", 0) + CallCode("fail", 0));
  ASSERT_EQ(r.Status, 200);
  const RtcString id = CookieID(r);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(r.Header("Set-Cookie"), "ID=" + id + "; path=/");
  EXPECT_EQ(r.Body, "I=1;I=1;" + TRtcExceptionValue("Function \"nope\" not found.").ToCode() +
                        TRtcExceptionValue("it failed").ToCode());
  // count answers 2 because n persisted in the session from the first request.
  r = Post(m, "ID=" + id, CallCode("count", 0));
  EXPECT_EQ(r.Body, "I=2;");
  m.ExpireSession(id);
  // An expired session ID is answered like an unknown one, with 410.
  EXPECT_EQ(Post(m, "ID=" + id, CallCode("count", 0)).Status, 410);
}

// The rows are evaluated as the array is built, all against the fixture module except the 413 row,
// whose 101-byte body is one over the limit of 100. A last byte 0 marks a compressed body, so
// "xyz" followed by 0 goes to the decompressor and fails.
TEST_F(ServerModule, StatusesForBadRequests) {
  TRtcServerModule small(TRtcServerLimits{.MaxBodySize = 100});
  struct Row {
    const char* what;
    TRtcServerResponse r;
    int status;
  } rows[] = {
      {"GET", m.Handle({"GET", "/$rdgate", "", "", ""}), 405},
      {"unknown session", Post(m, "ID=abc", CallCode("echo", 1)), 410},
      {"START without session", Post(m, "ACTION=START", "x"), 410},
      {"unknown action", Post(m, "ACTION=NOPE&ID=NEW", "x"), 400},
      {"empty body", Post(m, "", ""), 400},
      {"garbage body", Post(m, "", "not code"), 400},
      {"truncated code", Post(m, "", CallCode("echo", 1).substr(0, 6)), 400},
      {"bad zlib", Post(m, "", RtcString("xyz") + '\0'), 400},
      {"too large", small.Handle({"POST", "/$rdgate", "", "", RtcString(101, 'x')}), 413},
      {"HELLO without line end", Post(m, "ACTION=HELLO", "abcdef"), 409},
      {"HELLO with bad control code", Post(m, "ACTION=HELLO", "abcdef\r123456789"), 409},
  };
  // 409 marks a HELLO with no byte 13, or one whose code fails the check, as "123456789" does with
  // check number 12, below 14.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.r.Status, row.status) << row.r.Body;
  }
}

// With a secure key set, plain requests are refused with 412, whether or not they ask for a new
// session. A HELLO enciphered with another secret fails the exchange.
TEST_F(ServerModule, SecureKeyRequiresTheHandshake) {
  m.SetSecureKey("shared secret");
  EXPECT_EQ(Post(m, "ID=NEW", CallCode("echo", 1)).Status, 412);
  EXPECT_EQ(Post(m, "", CallCode("echo", 1)).Status, 412);
  Peer wrong;
  EXPECT_FALSE(wrong.Handshake(m, "other secret"));
  Peer p;
  ASSERT_TRUE(p.Handshake(m, "shared secret"));
  RtcString answer;
  ASSERT_EQ(p.Call(m, CallCode("echo", 5), answer), 200);
  EXPECT_EQ(answer, "I=5;");
  // Two count calls in one request answer 1 and 2, since this session's n starts empty.
  ASSERT_EQ(p.Call(m, CallCode("count", 0) + CallCode("count", 0), answer), 200);
  EXPECT_EQ(answer, "I=1;I=2;");
  // A plain request on the encrypted session is refused.
  EXPECT_EQ(Post(m, "ID=" + p.id, CallCode("echo", 1)).Status, 409);
}

// Requests that prove no key leave no session behind, and a handshake naming a session
// starts another: the named one keeps its ciphers.
TEST_F(ServerModule, HandshakesThatProveNothingLeaveNothingAndNeverResetASession) {
  m.SetSecureKey("k");
  Peer p;
  ASSERT_TRUE(p.Handshake(m, "k"));
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(Post(m, "ACTION=HELLO&ID=NEW", "junk " + std::to_string(i)).Status, 409);
  EXPECT_EQ(Post(m, "ID=NEW", CallCode("echo", 1)).Status, 412);
  EXPECT_EQ(Post(m, "ACTION=START&ID=NEW", "x").Status, 409);
  // The count is still 1 after 200 junk HELLOs, so none of them left a session behind.
  EXPECT_EQ(m.SessionCount(), 1);
  Peer q;
  // A HELLO that names p's session still opens a new session with another ID.
  ASSERT_TRUE(q.Handshake(m, "k", "ACTION=HELLO&ID=" + p.id));
  EXPECT_NE(q.id, p.id);
  RtcString answer;
  EXPECT_EQ(p.Call(m, CallCode("echo", 5), answer), 200);
  EXPECT_EQ(Post(m, "ACTION=START&ID=" + p.id, "x").Status, 409);  // changes nothing
  // p's next call still deciphers, so the stray START left its ciphers and counter as they were.
  EXPECT_EQ(p.Call(m, CallCode("echo", 6), answer), 200);
  EXPECT_EQ(answer, "I=6;");
  EXPECT_EQ(m.SessionCount(), 2);
}

// Sessions between HELLO and START: a small budget per address (reported), freed by a
// failed START, and gone once their time is up.
TEST(UnprovenSessions, ABudgetPerAddressFreedByAFailedStartOrTime) {
  // Each address may hold two sessions between HELLO and START, and such sessions expire after one
  // second.
  TRtcServerModule m(TRtcServerLimits{.MaxUnprovenPerAddress = 2, .UnprovenSeconds = 1});
  m.SetSecureKey("k");
  std::vector<std::string> reported;
  m.OnLimit = [&](const RtcString& peer, const char* what) { reported.push_back(peer + " " + what); };
  // The status is read right after HandleAsync returns, so the assertions rely on the callback
  // having run by then. The third argument is the peer address counted by the budget.
  const auto hello = [&](const char* peer, RtcString* id = nullptr) {
    Peer p;
    int status = 0;
    m.HandleAsync({"POST", "/$rdgate", "ACTION=HELLO", "", p.HelloBody("k")},
                  [&](TRtcServerResponse r) {
                    status = r.Status;
                    if (id) *id = CookieID(r);
                  },
                  peer);
    return status;
  };
  RtcString first;
  EXPECT_EQ(hello("10.0.0.1", &first), 200);
  EXPECT_EQ(hello("10.0.0.1"), 200);
  EXPECT_EQ(hello("10.0.0.1"), 503);
  EXPECT_EQ(hello("10.0.0.2"), 200);
  EXPECT_EQ(reported, std::vector<std::string>{"10.0.0.1 unproven sessions per address"});
  EXPECT_EQ(Post(m, "ACTION=START&ID=" + first, "not from the key").Status, 409);
  EXPECT_EQ(m.SessionCount(), 2);
  EXPECT_EQ(hello("10.0.0.1"), 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  // After 1.2 s the three remaining sessions are all past the one-second limit and are purged.
  EXPECT_EQ(m.PurgeIdleSessions(), 3);
  EXPECT_EQ(m.SessionCount(), 0);
}

// A deferred function may do its slow part on another thread and continue under the
// session's lock: the step's result, or the text of its exception, answers the call. With
// admission by function a finished handshake stays in the unproven budget until a
// function admits it (the gateway's log-in), not just until START.
TEST(ServerModuleDeferred, ContinueRunsTheStepAndAdmitFreesTheBudget) {
  // With admission by function, a session counts against the budget of one until a function calls
  // Admit, so a finished handshake alone does not free it.
  TRtcServerModule m(TRtcServerLimits{.MaxUnprovenPerAddress = 1});
  m.SetSecureKey("k");
  m.SetAdmitByFunction(true);
  std::vector<std::thread> elsewhere;
  // The handler returns at once. The copied reply lets another thread finish the call later, and
  // the step passed to Continue runs with the session.
  m.RegisterAsyncFunction("slow", [&](TRtcFunctionInfo& call, TRtcServerSession&, TRtcServerReply reply) {
    const int v = call.GetInteger("v");
    elsewhere.emplace_back([&m, reply, v] {
      reply.Continue([&m, v](TRtcServerSession& s) -> std::unique_ptr<TRtcValueObject> {
        if (v < 0) throw Exception("negative");
        m.Admit(s);
        s.Data().SetInteger("n", v);
        auto r = std::make_unique<TRtcValue>();
        r->SetInteger(v * 2);
        return r;
      });
    });
  });
  m.RegisterFunction("n", [](TRtcFunctionInfo&, TRtcServerSession& s) {
    auto v = std::make_unique<TRtcValue>();
    v->SetInteger(s.Data().GetInteger("n"));
    return std::unique_ptr<TRtcValueObject>(std::move(v));
  });
  Peer a, b, c;
  ASSERT_TRUE(a.Handshake(m, "k"));
  EXPECT_FALSE(b.Handshake(m, "k"));  // a has not been admitted: the budget of 1 is taken
  RtcString answer;
  // The step throws, so the call still answers 200 with the exception text and Admit is never
  // reached.
  ASSERT_EQ(a.Call(m, CallCode("slow", -1), answer), 200);
  EXPECT_NE(answer.find("negative"), RtcString::npos) << answer;
  EXPECT_FALSE(c.Handshake(m, "k"));  // a refused call admits nothing
  // slow answers 42 and sets n to 21 before n runs. Answers keep the order of the calls even
  // though slow finishes on another thread.
  ASSERT_EQ(a.Call(m, CallCode("slow", 21) + CallCode("n", 0), answer), 200);
  EXPECT_EQ(answer, "I=42;I=21;");  // in order, the step's session change seen by the next call
  // a has been admitted now, which frees the single slot for c.
  EXPECT_TRUE(c.Handshake(m, "k"));
  // Joining is required before the vector is destroyed, since a joinable std::thread ends the
  // program in its destructor.
  for (std::thread& t : elsewhere) t.join();
}

TEST_F(ServerModule, ReplayedOrOutOfOrderBodiesAreWrongKey) {
  Peer p;
  ASSERT_TRUE(p.Handshake(m));
  RtcString body = CallCode("echo", 1) + '\r' + p.NextCode();
  p.write.Encrypt(body);
  EXPECT_EQ(Post(m, "ID=" + p.id, body).Status, 200);
  // The server's read cipher has already moved past these bytes, so deciphering them again yields
  // no valid control code.
  EXPECT_EQ(Post(m, "ID=" + p.id, body).Status, 409);  // the same bytes again
  Peer q;
  ASSERT_TRUE(q.Handshake(m));
  q.NextCode();  // a counter that skips one
  RtcString answer;
  // q's counter is one ahead of what the server expects, which fails the same way.
  EXPECT_EQ(q.Call(m, CallCode("echo", 1), answer), 409);
}

TEST_F(ServerModule, CompressedRequestAndAnswer) {
  Peer p;
  ASSERT_TRUE(p.Handshake(m));
  RtcString calls;
  for (int i = 0; i < 60; ++i) calls += CallCode("echo", i);
  // A compressed request is the deflated calls, then byte 0 in place of byte 13, then the control
  // code, all enciphered together.
  RtcString body = ZCompress(calls, 9) + RtcString(1, '\0') + p.NextCode();
  p.write.Encrypt(body);
  auto r = Post(m, "ID=" + p.id, body);
  ASSERT_EQ(r.Status, 200);
  p.read.Decrypt(r.Body);
  ASSERT_EQ(r.Body.substr(r.Body.size() - p.code.size()), p.code);
  r.Body.resize(r.Body.size() - p.code.size());
  ASSERT_EQ(r.Body.back(), '\0');  // compressed: byte 0 right before the code
  r.Body.pop_back();
  const RtcString text = ZDecompress(r.Body, 1 << 20);
  EXPECT_EQ(text.substr(0, 7), "I=;I=1;");  // zero is written «I=;»
}

TEST_F(ServerModule, WithoutEncryptionHandshakeAnswersAreEmpty) {
  m.SetEncryption(false);
  // "500100000" is the valid code with counter 1 from the control code rules. With encryption off,
  // HELLO still opens a session and returns its cookie.
  auto r = Post(m, "ACTION=HELLO", "abc\r500100000");
  EXPECT_EQ(r.Status, 200);
  EXPECT_TRUE(r.Body.empty());
  EXPECT_FALSE(CookieID(r).empty());
  EXPECT_EQ(Post(m, "ID=" + CookieID(r), CallCode("echo", 3)).Body, "I=3;");
}

TEST(ServerModuleLimits, TooManySessions) {
  TRtcServerModule m(TRtcServerLimits{.MaxSessions = 2});
  EXPECT_EQ(m.Handle({"POST", "/$rdgate", "ID=NEW", "", "I=1;"}).Status, 200);
  EXPECT_EQ(m.Handle({"POST", "/$rdgate", "ID=NEW", "", "I=1;"}).Status, 200);
  // The third new session is over MaxSessions 2 and gets 503, while a bare value body was enough
  // to open each of the first two.
  EXPECT_EQ(m.Handle({"POST", "/$rdgate", "ID=NEW", "", "I=1;"}).Status, 503);
}

}  // namespace
}  // namespace zorvex
