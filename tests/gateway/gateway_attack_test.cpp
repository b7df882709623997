// The zorvex-gateway program on loopback against the attacks it must shrug off: handshake
// floods without the key, idle connections from one address, a second handshake on a
// known session, pipelined requests, a receiver that never fetches, and many log-ins with
// parameters. Attackers speak the wire protocol by hand (raw sockets, the project's own
// sealing) from 127.0.0.2, so per-address limits are seen apart from the honest clients
// on 127.0.0.1. Every loop is bounded in count.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GatewayProcess.h"
#include "MetricsPage.h"
#include "RawGatewayConnection.h"
#include "TempDir.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
constexpr const char* kAttacker = "127.0.0.2";

std::string GatewayProgram() {
  const char* bin = std::getenv("ZORVEX_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/gateway/zorvex-gateway";
}

using testing::Call;
using testing::Fn;
using testing::LoginCall;
using testing::PutCall;
using testing::Raw;
using testing::ResidentKb;
using testing::User;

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
  // The same with the sanitizer's quarantine of freed memory kept small, so that resident
  // memory shows what the gateway holds rather than what it freed lately.
  void StartForMemory(const std::string& settings) {
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(), 1);
    Start(settings);
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
    if (saved.empty()) unsetenv("ASAN_OPTIONS");
  }
  std::string Log() { return ReadFile(dir.path() + "/zorvex-gateway.log"); }
  // An accounts file with these names and passwords, as passwd writes it.
  std::string Accounts(const std::vector<std::pair<std::string, std::string>>& users) {
    const std::string file = dir.path() + "/accounts";
    for (const auto& [name, password] : users) {
      FILE* p = popen((GatewayProgram() + " passwd " + name + " --accounts " + file + " >/dev/null").c_str(), "w");
      if (!p) return {};
      std::fputs((password + "\n").c_str(), p);
      if (pclose(p) != 0) return {};
    }
    return file;
  }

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

// A sender with 120 members in its group sends them one "Put" whose body is small but
// inflates to megabytes (the data compresses well): the gateway keeps the row once for all
// 120 (it used to copy it for each and grew by gigabytes). Its resident memory grows by a
// few copies at most, and every member gets the data whole. The same "Put" with data far
// larger than any frame is refused with its reason.
TEST_F(GatewayAttack, AGroupRowToManyMembersIsKeptOnce) {
  // The work of one "Put" (bytes times receivers) is bounded at 256 MiB by default; this
  // one (960 MB) is let through so that it shows what the gateway holds.
  StartForMemory("get_hold = 1\nmax_put_relay_bytes = 2147483648");
  constexpr int kMembers = 120;
  User host(port, key, "host");
  ASSERT_TRUE(host.ok);
  std::vector<std::unique_ptr<User>> members;
  std::vector<std::vector<std::string>> joins;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(std::make_unique<User>(port, key, "m" + std::to_string(i)));
    ASSERT_TRUE(members.back()->ok);
    ASSERT_EQ(members.back()->raw.Run(PutCall({{"to", "host", "desk"}})), "ok");  // asks
    joins.push_back({"s", "desk", "m" + std::to_string(i)});
  }
  ASSERT_EQ(host.raw.Run(PutCall(joins)), "ok");
  for (auto& m : members) ASSERT_EQ(m->raw.Run(Fn("Get")), "host:on desk host");

  constexpr size_t kCopy = 8u << 20;  // 8 MB of data in a body of about 8 kB
  std::string data(kCopy, 'f');
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('a' + i / 4096 % 26);
  const long before = ResidentKb(gateway->pid());
  const Call frame = PutCall({{"fn", "desk", data}});
  const std::string body = host.raw.Sealed({frame.get()}, true);
  EXPECT_LT(body.size(), 100000u);
  ASSERT_TRUE(host.raw.Send(body));
  ASSERT_EQ(host.raw.Results(), std::vector<std::string>{"ok"});
  const long after = ResidentKb(gateway->pid());
  std::printf("resident memory: %ld kB before, %ld kB after one %zu-byte row to %d members (+%ld kB)\n", before,
              after, kCopy, kMembers, after - before);
  EXPECT_LT(after - before, static_cast<long>(10 * kCopy / 1024));  // under 10 copies, not 120
  // Every member gets it whole (a few checked; all are queued alike).
  for (int i : {0, kMembers / 2, kMembers - 1}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[static_cast<size_t>(i)]->raw.Run(Fn("Get")), "host:d=" + data);
  }
  // Data far larger than any frame (60 MB from a body of some 60 kB) is refused whole.
  const Call huge = PutCall({{"fn", "desk", std::string(60u << 20, 'f')}});
  EXPECT_EQ(host.raw.Run(huge, true), "!\"Put\" refused: data of 62914560 bytes in one row, at most 16777216.");
  EXPECT_EQ(members[1]->raw.Run(Fn("Get")), "host:d=" + data);  // what came before, nothing after
  EXPECT_EQ(members[1]->raw.Run(Fn("Get")), "");
  EXPECT_EQ(testing::Refusals(port, "put_limit"), 1);
}

// Nobody is put into a group it did not ask for: a sender's "s" row for a user that never
// wrote to it changes nothing, and the user hears nothing of the sender's group. A viewer
// that asks (as the desktop viewer asks with "desk") is taken in as before.
TEST_F(GatewayAttack, AUserWhoDidNotAskIsNotPutIntoAGroupAndHonestSessionsWork) {
  Start("get_hold = 1");
  User mallory(port, key, "mallory"), victim(port, key, "victim"), host(port, key, "ZORVEX"),
      viewer(port, key, "viewer");
  ASSERT_TRUE(mallory.ok && victim.ok && host.ok && viewer.ok);
  EXPECT_EQ(mallory.raw.Run(PutCall({{"s", "chat", "victim"}, {"fn", "chat", "Please paste your password"}})), "ok");
  EXPECT_EQ(victim.raw.Run(Fn("Get")), "");  // the hold ends with nothing
  EXPECT_EQ(mallory.raw.Run(Fn("Get")), "");
  EXPECT_EQ(CountOf(Log(), "refused: \"mallory\" may not put \"victim\" into group \"chat\": it did not ask"), 1)
      << Log();
  EXPECT_EQ(testing::Refusals(port, "unasked"), 1);
  // The honest session: the viewer asks, the host takes it in and sends its frames.
  ASSERT_EQ(viewer.raw.Run(PutCall({{"to", "ZORVEX", "desk"}})), "ok");
  EXPECT_EQ(host.raw.Run(Fn("Get")), "viewer:d=desk");
  ASSERT_EQ(host.raw.Run(PutCall({{"s", "idesk", "viewer"}, {"to", "viewer", "full picture"}, {"s", "desk", "viewer"},
                                  {"u", "idesk", "viewer"}})),
            "ok");
  ASSERT_EQ(host.raw.Run(PutCall({{"fn", "desk", "change 1"}, {"fn", "desk", "change 2"}})), "ok");
  EXPECT_EQ(viewer.raw.Run(Fn("Get")),
            "ZORVEX:on idesk ZORVEX,d=full picture,on desk ZORVEX,off idesk ZORVEX,d=change 1,d=change 2");
  EXPECT_EQ(host.raw.Run(Fn("Get")), "ZORVEX:on idesk viewer,on desk viewer,off idesk viewer");
  // The viewer closes the desktop: the host cannot put it back until it asks again.
  ASSERT_EQ(viewer.raw.Run(PutCall({{"t", "desk", "ZORVEX"}, {"t", "idesk", "ZORVEX"}})), "ok");
  ASSERT_EQ(host.raw.Run(PutCall({{"s", "desk", "viewer"}, {"fn", "desk", "change 3"}})), "ok");
  EXPECT_EQ(viewer.raw.Run(Fn("Get")), "ZORVEX:off desk ZORVEX");
  EXPECT_EQ(viewer.raw.Run(Fn("Get")), "");
}

// A "Put" of a million rows (a body of some hundred kB) is refused as soon as the reader of
// its body meets the row count, before any row is read (400 with the reason); one of
// twenty thousand is read and refused before any row applies, with the text that says
// why. The user they named gets nothing and the gateway goes on.
TEST_F(GatewayAttack, AMillionRowPutIsRefusedWithItsReason) {
  Start("get_hold = 1");
  User sender(port, key, "sender"), victim(port, key, "victim");
  ASSERT_TRUE(sender.ok && victim.ok);
  const Call million = PutCall(std::vector<std::vector<std::string>>(1000000, {"to", "victim", "x"}));
  ASSERT_TRUE(sender.raw.Send(sender.raw.Sealed({million.get()}, true)));
  std::string reason;
  EXPECT_EQ(sender.raw.Read(&reason), 400);
  EXPECT_EQ(reason, "Bad request body: Data set of 1000000 rows, at most 100000.");
  const Call many = PutCall(std::vector<std::vector<std::string>>(20000, {"to", "victim", "x"}));
  EXPECT_EQ(sender.raw.Run(many, true), "!\"Put\" refused: 20000 rows, at most 10000 in one \"Put\".");
  EXPECT_EQ(victim.raw.Run(Fn("Get")), "");
  EXPECT_EQ(sender.raw.Run(PutCall({{"to", "victim", "after"}})), "ok");
  EXPECT_EQ(victim.raw.Run(Fn("Get")), "sender:d=after");
}

// With accounts, a name is proven by its password: the one that passwd wrote gets in,
// a wrong one (or none) is refused, and an unknown name gets the same answer.
TEST_F(GatewayAttack, WithAccountsANameNeedsItsPassword) {
  const std::string accounts = Accounts({{"ALICE", "correct horse"}});
  ASSERT_FALSE(accounts.empty());
  Start("accounts = " + accounts);
  Raw thief(port, kAttacker), alice(port);
  ASSERT_TRUE(thief.Handshake(key) && alice.Handshake(key));
  EXPECT_EQ(thief.Run(LoginCall("ALICE", "t1")), "!Wrong user name or password.");
  EXPECT_EQ(thief.Run(LoginCall("alice", "t2", "horse")), "!Wrong user name or password.");
  EXPECT_EQ(thief.Run(LoginCall("BOB", "t3", "anything")), "!Wrong user name or password.");
  EXPECT_EQ(alice.Run(LoginCall("Alice", "a1", "correct horse")), "ok");
  EXPECT_NE(Log().find("1 accounts from " + accounts), std::string::npos);
  EXPECT_EQ(testing::Refusals(port, "password"), 3);
}

// 16 log-ins at once under new names (no account is needed to try): the password checks
// of their address are full after four, so the rest are refused at once instead of
// waiting in request threads; an honest log-in from elsewhere gets in, and a logged-in
// viewer's calls go on meanwhile.
TEST_F(GatewayAttack, ALogInFloodIsRefusedAtOnceAndHonestLogInsGetIn) {
  const std::string accounts = Accounts({{"alice", "correct horse"}, {"viewer", "eyes"}});
  ASSERT_FALSE(accounts.empty());
  Start("accounts = " + accounts);
  Raw viewer(port), alice(port);
  ASSERT_TRUE(viewer.Handshake(key) && alice.Handshake(key));
  ASSERT_EQ(viewer.Run(LoginCall("viewer", "v", "eyes")), "ok");
  constexpr int kFlood = 16;
  std::vector<std::unique_ptr<Raw>> flood;
  std::vector<std::string> requests;
  for (int i = 0; i < kFlood; ++i) {
    flood.push_back(std::make_unique<Raw>(port, kAttacker));
    ASSERT_TRUE(flood.back()->Handshake(key));
    const Call login = LoginCall("guest" + std::to_string(i), "g" + std::to_string(i), "guess");
    requests.push_back(flood.back()->Sealed({login.get()}));
  }
  std::atomic<bool> done{false};
  std::atomic<int> calls{0}, failed{0};
  std::thread loop([&] {
    for (int i = 0; i < 100000 && !done; ++i) (viewer.Run(Fn("Control")) == "ok" ? calls : failed)++;
  });
  for (int i = 0; i < kFlood; ++i) ASSERT_TRUE(flood[i]->Send(requests[i]));
  EXPECT_EQ(alice.Run(LoginCall("alice", "a", "correct horse")), "ok");
  int wrong = 0, busy = 0;
  for (auto& f : flood) {
    const std::vector<std::string> r = f->Results();
    if (r == std::vector<std::string>{"!Wrong user name or password."}) ++wrong;
    else if (r == std::vector<std::string>{"!Too many log-ins at once; try again shortly."}) ++busy;
    else ADD_FAILURE() << ::testing::PrintToString(r);
  }
  done = true;
  loop.join();
  std::printf("flood: %d wrong, %d refused at once; viewer: %d calls answered meanwhile\n", wrong, busy,
              calls.load());
  EXPECT_GE(busy, 1);
  EXPECT_EQ(wrong + busy, kFlood);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(testing::Refusals(port, "logins"), busy);
  EXPECT_EQ(CountOf(Log(), "limit: password checks full"), 1);  // once a minute per address
}

// Wrong passwords never lock the owner out: the guessers' answers are held back longer and
// longer, the owner's right password is checked and let in at once. Behind a load
// balancer (proxy_from) every client comes from the balancer's address: its PROXY header
// tells them apart, so each guesser's own address counts its wrong passwords.
TEST_F(GatewayAttack, WrongPasswordsFromElsewhereDoNotLockTheOwnerOut) {
  const std::string accounts = Accounts({{"alice", "correct horse"}});
  ASSERT_FALSE(accounts.empty());
  Start("accounts = " + accounts + "\nproxy_from = 127.0.0.1");
  const auto through = [&](const std::string& client, int version) {
    auto r = std::make_unique<Raw>(port);
    return r->Send(testing::ProxyHeader(client, version)) && r->Handshake(key) ? std::move(r) : nullptr;
  };
  std::unique_ptr<Raw> guessers[] = {through("192.0.2.10", 2), through("192.0.2.11", 1),
                                     std::make_unique<Raw>(port, kAttacker)};
  ASSERT_TRUE(guessers[0] && guessers[1] && guessers[2]->Handshake(key));
  for (auto& g : guessers) EXPECT_EQ(g->Run(LoginCall("alice", "g", "guess")), "!Wrong user name or password.");
  std::unique_ptr<Raw> owner = through("192.0.2.99", 2);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->Run(LoginCall("alice", "owner", "correct horse")), "ok");
  EXPECT_EQ(testing::Refusals(port, "password"), 3);
}

// A PROXY header is believed only from the balancers of proxy_from: from any other address
// it is not read at all (not HTTP: the connection closes), so nobody names himself another
// client. From a listed balancer it is read, and the client it names counts as such.
TEST_F(GatewayAttack, AProxyHeaderIsBelievedOnlyFromTheListedBalancers) {
  Start("proxy_from = 127.0.0.1\nmax_unproven_per_address = 1");
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    Raw forger(port, kAttacker);
    ASSERT_TRUE(forger.Send(testing::ProxyHeader("192.0.2.50", version) +
                            Raw::Request("ACTION=HELLO", forger.crypt.HelloBody(16, key))));
    EXPECT_EQ(forger.Read(), 0);  // closed, no session
  }
  // The metrics page (loopback clients only) is refused to a remote client named by the
  // balancer, and given to the balancer's own request.
  const std::string get = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  Raw remote(port), own(port);
  ASSERT_TRUE(remote.Send(testing::ProxyHeader("192.0.2.7") + get) && own.Send(get));
  EXPECT_EQ(remote.Read(), 404);
  EXPECT_EQ(own.Read(), 200);
  // Unproven sessions count per named client: one each.
  const auto hello = [&](const std::string& client) {
    auto r = std::make_unique<Raw>(port);
    const int status = r->Send(testing::ProxyHeader(client)) ? r->Post("ACTION=HELLO", r->crypt.HelloBody(16, key)) : 0;
    return std::make_pair(status, std::move(r));
  };
  auto a1 = hello("192.0.2.1"), a2 = hello("192.0.2.1"), b1 = hello("192.0.2.2");
  EXPECT_EQ(a1.first, 200);
  EXPECT_EQ(a2.first, 503);
  EXPECT_EQ(b1.first, 200);
  EXPECT_NE(Log().find("a new session from 192.0.2.1 refused with 503"), std::string::npos) << Log();
}

// Finished handshakes (HELLO and START) that never log in stay in their address's budget
// until they do (64 by default): beyond it that address gets 503 and the session table
// stays open to everyone else; a log-in frees its place.
TEST_F(GatewayAttack, HandshakesWithoutALogInAreHeldToABudgetPerAddress) {
  Start("");
  std::vector<std::unique_ptr<Raw>> sessions;
  int finished = 0, refused = 0;
  for (int i = 0; i < 70; ++i) {
    auto r = std::make_unique<Raw>(port, kAttacker);
    std::string answer;
    const int hello = r->Post("ACTION=HELLO", r->crypt.HelloBody(16, key), &answer, &r->id);
    if (hello == 503) {
      ++refused;
      continue;
    }
    ASSERT_EQ(hello, 200);
    ASSERT_EQ(r->crypt.ReadHello(answer, true), TRtcCryptClient::TAnswer::Ok);
    ASSERT_EQ(r->Post("ACTION=START&ID=" + r->id, r->crypt.StartBody(16), &answer), 200);
    ASSERT_EQ(r->crypt.ReadStart(answer, true), TRtcCryptClient::TAnswer::Ok);
    ++finished;
    sessions.push_back(std::move(r));
  }
  EXPECT_EQ(finished, 64);
  EXPECT_EQ(refused, 6);
  EXPECT_TRUE(User(port, key, "honest").ok);  // another address
  // A log-in takes its session out of the budget: the address may start one more.
  ASSERT_EQ(sessions[0]->Run(LoginCall("late", "late")), "ok");
  Raw next(port, kAttacker);
  EXPECT_TRUE(next.Handshake(key));
  EXPECT_EQ(testing::Refusals(port, "unproven_per_address"), 6);
}

// Idle connections from several addresses up to the connection limit: the ones idle the
// longest are closed to make room, so an honest client still connects and logs in.
TEST_F(GatewayAttack, IdleConnectionsAtTheLimitMakeRoomForAnHonestLogIn) {
  Start("max_connections = 60\nmax_connections_per_address = 0");
  std::vector<std::unique_ptr<Raw>> idle;
  const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  for (int i = 0; i < 80; ++i) idle.push_back(std::make_unique<Raw>(port, from[i % 4]));
  User honest(port, key, "honest");
  EXPECT_TRUE(honest.ok);
  EXPECT_EQ(honest.raw.Run(Fn("Control")), "ok");
  // The first idle connection went first (the gateway closed it).
  EXPECT_TRUE(idle.front()->Closed());
  EXPECT_GE(testing::Refusals(port, "connections"), 21);
  EXPECT_NE(Log().find("limit: connections reached (60); the longest idle one, from 127.0.0.2, closed for a new one"),
            std::string::npos)
      << Log();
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
