// The zorvex-gateway program on loopback against the attacks it must shrug off: handshake
// floods without the key, idle connections from one address, a second handshake on a
// known session, pipelined requests, a receiver that never fetches, and many log-ins with
// parameters. Attackers speak the wire protocol by hand (raw sockets, the project's own
// sealing) from 127.0.0.2, so per-address limits are seen apart from the honest clients
// on 127.0.0.1. Every loop is bounded in count.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GatewayProcess.h"
#include "MetricsPage.h"
#include "GetAnswerText.h"
#include "TempDir.h"
#include "rtcCryptClient.h"
#include "rtcInfo.h"
#include "rtcWire.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
constexpr const char* kAttacker = "127.0.0.2";

std::string GatewayProgram() {
  const char* bin = std::getenv("ZORVEX_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/gateway/zorvex-gateway";
}

// One HTTP/1.1 connection spoken by hand, with a gateway session on it when Handshake
// has run. Reads give up after 15 s (a status of 0).
class Raw {
 public:
  explicit Raw(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval tv{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }

  static std::string Request(const std::string& query, const std::string& body) {
    return "POST " + std::string(kModulePath) + (query.empty() ? "" : "?" + query) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next response's status (0: none: closed or timed out) and body; the cookie's ID
  // goes into cookie when there is one.
  int Read(std::string* body = nullptr, std::string* cookie = nullptr) {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    const std::string head = buf_.substr(0, end + 4);
    size_t length = 0;
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("Content-Length:", 0) == 0) length = std::stoul(line.substr(15));
      if (line.rfind("Set-Cookie: ID=", 0) == 0 && cookie)
        *cookie = line.substr(15, line.find(';') - 15);
    }
    while (buf_.size() < end + 4 + length)
      if (!Fill()) return 0;
    if (body) *body = buf_.substr(end + 4, length);
    buf_.erase(0, end + 4 + length);
    return std::atoi(head.c_str() + 9);
  }
  int Post(const std::string& query, const std::string& body, std::string* answer = nullptr,
           std::string* cookie = nullptr) {
    return Send(Request(query, body)) ? Read(answer, cookie) : 0;
  }
  // True when the peer has closed the connection (within the read time-out).
  bool Closed() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

  // HELLO and START as the client module runs them; the session's id in id.
  bool Handshake(const std::string& key, const std::string& helloQuery = "ACTION=HELLO") {
    std::string answer, cookie;
    if (Post(helloQuery, crypt.HelloBody(16, key), &answer, &cookie) != 200 ||
        crypt.ReadHello(answer, true) != TRtcCryptClient::TAnswer::Ok)
      return false;
    id = cookie;
    return Post("ACTION=START&ID=" + id, crypt.StartBody(16), &answer) == 200 &&
           crypt.ReadStart(answer, true) == TRtcCryptClient::TAnswer::Ok;
  }
  // One sealed request of calls, as bytes (each advances the control code).
  std::string Sealed(const std::vector<const TRtcValueObject*>& calls) {
    RtcString code;
    for (const TRtcValueObject* c : calls) code += c->ToCode();
    return Request("ID=" + id, crypt.SealRequest(PackData(code, false, 0)));
  }
  // The results of a sealed answer: "ok" for True, "!text" for an exception, else the
  // items as GetAnswerText writes them; "status N" for a status other than 200.
  std::vector<std::string> Results() {
    std::string body;
    const int status = Read(&body);
    if (status != 200) return {"status " + std::to_string(status)};
    TWireData data;
    if (!crypt.OpenResponse(body, data)) return {"wrong key"};
    const RtcString text = UnpackData(data, 64 << 20);
    std::vector<std::string> out;
    for (int64_t p = 0; p < static_cast<int64_t>(text.size());) {
      std::unique_ptr<TRtcValueObject> v = ReadObjectCode(text, p);
      if (auto* holder = dynamic_cast<TRtcValue*>(v.get())) v = holder->TakeObject();
      if (!v) out.push_back("<null>");
      else if (v->GetType() == vt_Exception)
        out.push_back("!" + static_cast<TRtcSimpleValue&>(*v).GetException());
      else if (v->GetType() == vt_Boolean)
        out.push_back(static_cast<TRtcSimpleValue&>(*v).GetBoolean() ? "ok" : "false");
      else if (const auto* rec = dynamic_cast<const TRtcRecord*>(v.get()))
        out.push_back(testing::DescribeItems(*rec));
      else
        out.push_back("?");
    }
    return out;
  }
  std::string Run(const std::unique_ptr<TRtcFunctionInfo>& call) {
    if (!Send(Sealed({call.get()}))) return "not sent";
    const auto r = Results();
    return r.empty() ? "<none>" : r[0];
  }

  TRtcCryptClient crypt;
  std::string id;

 private:
  bool Fill() {
    char b[65536];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

using Call = std::unique_ptr<TRtcFunctionInfo>;
Call Fn(const char* name) {
  auto f = std::make_unique<TRtcFunctionInfo>();
  f->FunctionName = name;
  return f;
}
Call LoginCall(const std::string& user, const std::string& id, const std::string& pwd = {}) {
  Call f = Fn("Login");
  f->SetString("user", user);
  f->SetString("pwd", pwd);
  f->SetString("id", id);
  return f;
}
Call PutCall(const std::vector<std::vector<std::string>>& rows) {
  Call f = Fn("Put");
  testing::AppendPutRows(*f->CreateDataSet("p"), rows);
  return f;
}

// A logged-in user on one raw connection (the tests need no second one).
struct User {
  User(int port, const std::string& key, const std::string& name) : raw(port) {
    ok = raw.Handshake(key) && raw.Run(LoginCall(name, "id-" + name)) == "ok";
  }
  Raw raw;
  bool ok = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class GatewayAttack : public ::testing::Test {
 protected:
  // Starts the gateway with extra settings, its log in the temporary folder.
  void Start(const std::string& settings) {
    gateway = std::make_unique<testing::GatewayProcess>(GatewayProgram(), dir, key, settings);
    gateway->logFolder = dir.path();
    ASSERT_TRUE(gateway->Start());
    port = gateway->port();
  }
  std::string Log() { return ReadFile(dir.path() + "/zorvex-gateway.log"); }

  testing::TempDir dir;
  std::string key = testing::NewSecureKey();
  std::unique_ptr<testing::GatewayProcess> gateway;
  int port = 0;
};

// 2,000 HELLOs that do not fit the key leave nothing in the session table, so honest
// log-ins go on; HELLOs that fit but never START are held to a small budget per address,
// refused beyond it with one log line.
TEST_F(GatewayAttack, HandshakeFloodLeavesHonestLogInsWorking) {
  Start("max_sessions = 300\nmax_unproven_per_address = 8");
  std::atomic<int> refusedOrWrong{0}, other{0};
  std::thread flood([&] {
    for (int c = 0; c < 4; ++c) {
      Raw r(port, kAttacker);
      for (int i = 0; i < 500; ++i) {
        const int s = r.Post("ACTION=HELLO&ID=NEW", "garbage hello " + std::to_string(i));
        (s == 409 || s == 503 ? refusedOrWrong : other)++;
      }
    }
  });
  // The honest clients come once the flood is well under way (more HELLOs than sessions).
  for (int i = 0; i < 600 && refusedOrWrong + other < 1000; ++i) std::this_thread::sleep_for(50ms);
  int honest = 0;
  for (int i = 0; i < 10; ++i) honest += User(port, key, "honest" + std::to_string(i)).ok;
  flood.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(honest, 10);
  // HELLOs with the key that never prove it by a START: a budget of 8 from one address.
  int answered = 0, refused = 0;
  std::vector<std::unique_ptr<Raw>> pending;
  for (int i = 0; i < 20; ++i) {
    auto r = std::make_unique<Raw>(port, kAttacker);
    const int s = r->Post("ACTION=HELLO", r->crypt.HelloBody(16, key));
    (s == 200 ? answered : refused) += s == 200 || s == 503;
    pending.push_back(std::move(r));
  }
  EXPECT_EQ(answered, 8);
  EXPECT_EQ(refused, 12);
  EXPECT_TRUE(User(port, key, "after").ok);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "limit: unproven sessions per address reached (8); a new session from "
                         "127.0.0.2 refused with 503"),
            1)
      << log;
  EXPECT_EQ(CountOf(log, "limit: sessions reached"), 0) << log;  // nothing filled the table
  // The metrics count every refusal that the log sums up in one line.
  EXPECT_EQ(testing::Refusals(port, "unproven_per_address"), 12);
  EXPECT_EQ(testing::Refusals(port, "sessions"), 0);
}

// Idle connections from one address take at most their share; others still get in, and
// the log says why the rest were closed (once).
TEST_F(GatewayAttack, IdleConnectionsFromOneAddressLockOutNoOther) {
  Start("max_connections = 100\nmax_connections_per_address = 20");
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 150; ++i) idle.push_back(std::make_unique<Raw>(port, kAttacker));
  std::this_thread::sleep_for(300ms);  // the gateway has taken or closed them all
  User honest(port, key, "honest");
  EXPECT_TRUE(honest.ok);
  const std::string log = Log();
  EXPECT_EQ(CountOf(log, "limit: connections per address reached (20); a connection from "
                         "127.0.0.2 closed at once"),
            1)
      << log;
  EXPECT_EQ(testing::Refusals(port, "connections_per_address"), 130);
}

// A second HELLO naming a session starts a session of its own: the first keeps its
// ciphers, and nothing sent on the new one speaks for the first one's user.
TEST_F(GatewayAttack, ASecondHandshakeNeitherResetsNorTakesOverASession) {
  Start("");
  User victim(port, key, "victim");
  User observer(port, key, "observer");
  ASSERT_TRUE(victim.ok && observer.ok);
  Raw attacker(port, kAttacker);
  ASSERT_TRUE(attacker.Handshake(key, "ACTION=HELLO&ID=" + victim.raw.id));
  EXPECT_NE(attacker.id, victim.raw.id);
  EXPECT_EQ(attacker.Run(PutCall({{"to", "observer", "forged"}})), "!LOGGED OUT");
  // A START on the victim's session is refused and changes nothing.
  EXPECT_EQ(attacker.Post("ACTION=START&ID=" + victim.raw.id, attacker.crypt.StartBody(16)), 409);
  EXPECT_EQ(victim.raw.Run(PutCall({{"to", "observer", "real"}})), "ok");
  EXPECT_EQ(observer.raw.Run(Fn("Get")), "victim:d=real");
}

// Requests sent one after another without waiting are answered in order, a held "Get"
// first; none is left unanswered on an open connection.
TEST_F(GatewayAttack, PipelinedRequestsAreAllAnsweredInOrder) {
  Start("get_hold = 0.5");
  User a(port, key, "a");
  ASSERT_TRUE(a.ok);
  const Call get = Fn("Get");
  const Call put = PutCall({{"to", "a", "x"}});
  const Call bad = Fn("NoSuchFunction");
  const std::string first = a.raw.Sealed({get.get()});
  const std::string second = a.raw.Sealed({put.get()});
  ASSERT_TRUE(a.raw.Send(first + second + a.raw.Sealed({bad.get()})));
  // (The answers' control codes are those of requests sent before the last: only their
  // statuses are read.)
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) {
    got.push_back(a.raw.Read());
    if (got.back() == 0) break;
  }
  // Answered in order, or the connection closed after an answer (never left open).
  if (got.size() == 3 && got[2] != 0) {
    EXPECT_EQ(got, (std::vector<int>{200, 200, 200}));
  } else {
    EXPECT_TRUE(a.raw.Closed()) << ::testing::PrintToString(got);
  }
  // Plain pipelined requests too.
  Raw plain(port);
  ASSERT_TRUE(plain.Send(Raw::Request("ACTION=HELLO", "x") + Raw::Request("ACTION=BOOM", "y") +
                         Raw::Request("ID=nosuch", "z")));
  EXPECT_EQ(plain.Read(), 409);
  EXPECT_EQ(plain.Read(), 400);
  EXPECT_EQ(plain.Read(), 410);
}

// A viewer in the host's group that never fetches does not hold the host's "Put"s: every
// frame is answered at once and the honest viewer gets (at least 90% of) them; the stuck
// viewer leaves the group and learns it from the group record.
TEST_F(GatewayAttack, AStuckViewerDoesNotStallTheHostOrTheOtherViewer) {
  Start("max_queued_bytes = 1000000\nstuck_limit = 20");
  User host(port, key, "host"), stuck(port, key, "stuck"), honest(port, key, "honest");
  ASSERT_TRUE(host.ok && stuck.ok && honest.ok);
  for (User* viewer : {&stuck, &honest}) ASSERT_EQ(viewer->raw.Run(PutCall({{"to", "host", "desk"}})), "ok");
  ASSERT_EQ(host.raw.Run(PutCall({{"s", "desk", "stuck"}, {"s", "desk", "honest"}})), "ok");
  EXPECT_EQ(honest.raw.Run(Fn("Get")), "host:on desk host");
  constexpr int kFrames = 60;
  std::atomic<bool> done{false};
  std::atomic<int> frames{0};
  std::thread viewer([&] {
    while (!done || frames < kFrames) {
      const std::string got = honest.raw.Run(Fn("Get"));
      if (got.rfind("status", 0) == 0 || got.rfind("!", 0) == 0) break;
      frames += CountOf(got, "d=");
      if (done && got.empty()) break;
    }
  });
  const std::string frame(100000, 'f');
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) answered += host.raw.Run(PutCall({{"fn", "desk", frame}})) == "ok";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  viewer.join();
  std::printf("frames: %d of %d put, %d received by the honest viewer, in %.1f s\n", answered, kFrames,
              frames.load(), seconds);
  EXPECT_EQ(answered, kFrames);
  EXPECT_GE(frames.load(), kFrames * 9 / 10);
  const std::string stuckSees = stuck.raw.Run(Fn("Get"));
  EXPECT_NE(stuckSees.find("off desk host"), std::string::npos) << stuckSees.substr(0, 200);
  EXPECT_EQ(testing::Refusals(port, "queue_full"), 1);  // once: then it had left the group
}

// With accounts, a name is proven by its password: the one that passwd wrote gets in,
// a wrong one (or none) is refused, and the same name and address then wait.
TEST_F(GatewayAttack, WithAccountsANameNeedsItsPassword) {
  const std::string accounts = dir.path() + "/accounts";
  const std::string passwd = GatewayProgram() + " passwd ALICE --accounts " + accounts;
  if (FILE* p = popen(passwd.c_str(), "w")) {
    std::fputs("correct horse\n", p);
    ASSERT_EQ(pclose(p), 0);
  }
  Start("accounts = " + accounts);
  Raw thief(port, kAttacker), alice(port);
  ASSERT_TRUE(thief.Handshake(key) && alice.Handshake(key));
  EXPECT_EQ(thief.Run(LoginCall("ALICE", "t1")), "!Wrong user name or password.");
  EXPECT_EQ(thief.Run(LoginCall("alice", "t2", "correct horse")),
            "!Too many wrong passwords for \"alice\"; try again in 1 s.");
  EXPECT_EQ(thief.Run(LoginCall("BOB", "t3", "anything")), "!Wrong user name or password.");
  EXPECT_EQ(alice.Run(LoginCall("Alice", "a1", "correct horse")), "ok");
  EXPECT_NE(Log().find("1 accounts from " + accounts), std::string::npos);
  EXPECT_EQ(testing::Refusals(port, "password"), 3);
}

// Memory per user is freed with the log-in: 10,000 log-ins and log-outs, each storing
// parameters, leave the gateway's resident memory where it was after the first 1,000.
TEST_F(GatewayAttack, MemoryReturnsAfterManyLogInsWithParameters) {
  // The sanitizer's quarantine of freed memory would read as growth; keep it small.
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(), 1);
  Start("");
  setenv("ASAN_OPTIONS", saved.c_str(), 1);
  if (saved.empty()) unsetenv("ASAN_OPTIONS");
  const auto rss = [&] {
    std::istringstream status(ReadFile("/proc/" + std::to_string(gateway->pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));  // kB
    return 0L;
  };
  Raw r(port);
  ASSERT_TRUE(r.Handshake(key));
  const Call set = Fn("User.Set");
  set->SetString("Profile", std::string(30000, 'p'));
  const Call logout = Fn("Logout");
  long warm = 0;
  int failed = 0;
  for (int i = 0; i < 10000; ++i) {
    const Call login = LoginCall("name" + std::to_string(i), "id" + std::to_string(i));
    if (!r.Send(r.Sealed({login.get(), set.get(), logout.get()}))) break;
    if (r.Results() != std::vector<std::string>{"ok", "ok", "ok"}) ++failed;
    if (i == 999) warm = rss();
  }
  const long end = rss();
  std::printf("resident memory: %ld kB after 1,000 log-ins, %ld kB after 10,000\n", warm, end);
  EXPECT_EQ(failed, 0);
  EXPECT_LT(end - warm, 64 * 1024);  // kB; unfreed parameters alone would be 270 MB
}

}  // namespace
}  // namespace zorvex
