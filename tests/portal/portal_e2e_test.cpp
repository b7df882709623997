// End to end: portal clients and zorvex-tool watch against the real zorvex-gateway
// process on 127.0.0.1 (a free port, a freshly generated secure key).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "GatewayProcess.h"
#include "HeadlessMainThreadSync.h"
#include "TempDir.h"
#include "WatchProcess.h"
#include "rtcPortalHttpCli.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::WatchProcess;

constexpr const char* kGatewayProgram = ZORVEX_GATEWAY_PROGRAM;

using Gateway = testing::GatewayProcess;

// A client as the viewer sets it up, recording every event (in the main thread).
class Client {
 public:
  Client(THeadlessMainThreadSync& sync, const Gateway& gw, const std::string& user, bool visible, bool notify,
         const std::string& key = {})
      : client(&sync) {
    client.SetAutoSyncEvents(true);
    client.SetMultiThreaded(true);
    client.SetGateAddr("127.0.0.1");
    client.SetGatePort(std::to_string(gw.port()));
    client.SetDataEncrypt(16);
    client.SetDataForceEncrypt(true);
    client.SetDataSecureKey(key.empty() ? gw.key() : key);
    client.SetUserVisible(visible);
    client.SetUserNotify(notify);
    client.SetLoginUserName(user);
    module.SetClient(&client);
    const auto add = [this](std::string line) { events.push_back(std::move(line)); };
    client.OnLogIn = [add](TAbsPortalClient&) { add("login"); };
    client.OnStart = [add](TAbsPortalClient&, const TRtcValue&) { add("start"); };
    client.OnLogOut = [add](TAbsPortalClient&) { add("logout"); };
    client.OnError = [add](TAbsPortalClient&, const RtcString& m) { add("error " + m); };
    client.OnFatalError = [add](TAbsPortalClient&, const RtcString& m) { add("fatal " + m); };
    client.OnUserLoggedIn = [add](TAbsPortalClient&, const RtcString& u) { add("user-in " + u); };
    client.OnUserLoggedOut = [add](TAbsPortalClient&, const RtcString& u) { add("user-out " + u); };
    client.On_JoinedUsersGroup = [add](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
      add("joined " + g + " " + u);
    };
  }
  ~Client() {
    client.DisconnectAndWait();
    module.SetClient(nullptr);
  }
  bool Has(const std::string& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& e : events)
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Records the calls that arrive, with their "n", in the get connection's thread.
  struct Module : TRtcPModule {
    std::mutex lock;
    std::vector<std::string> data;
    std::function<void(TRtcDataClient*, const RtcString&, TRtcFunctionInfo&)> onData;
    void PortalData(TRtcDataClient* s, const RtcString& u, TRtcFunctionInfo& f) override {
      {
        std::lock_guard lk(lock);
        data.push_back(u + ":" + f.FunctionName + std::to_string(f.GetInteger("n")));
      }
      if (onData) onData(s, u, f);
    }
    size_t Count() {
      std::lock_guard lk(lock);
      return data.size();
    }
  } module;
  TRtcHttpPortalClient client;
  std::vector<std::string> events;
};

std::unique_ptr<TRtcFunctionInfo> Fn(const char* name, int n) {
  auto f = std::make_unique<TRtcFunctionInfo>(name);
  f->SetInteger("n", n);
  return f;
}

class PortalE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gateway.Start());
  }
  // Serves synchronised events until done() (some conditions change in worker threads
  // without a wake, so it is checked again every few milliseconds).
  bool Await(const std::function<bool()>& done, std::chrono::milliseconds t = 30s) {
    const auto until = std::chrono::steady_clock::now() + t;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      sync.WaitWhileServing(done, 20ms);
    }
    return true;
  }
  testing::TempDir dir;
  Gateway gateway{kGatewayProgram, dir};
  THeadlessMainThreadSync sync;
};

TEST_F(PortalE2E, ViewerSeesAVisibleHostLogInAndOut) {
  Client viewer(sync, gateway, "viewer", false, true);
  viewer.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return viewer.Has("start"); })) << ::testing::PrintToString(viewer.events);
  EXPECT_EQ(viewer.events, (std::vector<std::string>{"login", "start"}));
  EXPECT_TRUE(viewer.client.Connected());
  {
    Client host(sync, gateway, "ZORVEX", true, false);
    host.client.SetActive(true);
    ASSERT_TRUE(Await([&] { return viewer.Has("user-in ZORVEX"); }));
    host.client.SetActive(false);
    EXPECT_TRUE(Await([&] { return host.Has("logout"); }));
  }
  EXPECT_TRUE(Await([&] { return viewer.Has("user-out ZORVEX"); }));
  viewer.client.SetActive(false);
  EXPECT_TRUE(Await([&] { return viewer.Has("logout"); }));
}

TEST_F(PortalE2E, ModulesExchangeCallsToAUserAndToAGroupInOrder) {
  Client a(sync, gateway, "alpha", true, true), b(sync, gateway, "beta", true, true);
  a.client.SetActive(true);
  b.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return a.Has("start") && b.Has("start"); }));
  // Rows queued while a "Put" is in flight travel in the next one; order stays.
  constexpr int kCalls = 40;
  for (int i = 1; i <= kCalls; ++i) a.client.SendToUser(nullptr, "beta", Fn("to", i));
  ASSERT_TRUE(Await([&] { return b.module.Count() >= kCalls; }));
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(b.module.data[i], "alpha:to" + std::to_string(i + 1));

  // beta asks alpha first (as a viewer asks a host for its desktop): nobody is put into a
  // group it did not ask for.
  b.client.SendToUser(nullptr, "alpha", Fn("ask", 1));
  ASSERT_TRUE(Await([&] { return a.module.Count() >= 1; }));
  a.client.AddUserToGroup(nullptr, "beta", "desk");
  for (int i = 1; i <= 3; ++i) a.client.SendToGroup(nullptr, "desk", Fn("grp", i));
  ASSERT_TRUE(Await([&] { return b.module.Count() >= kCalls + 3; }));
  EXPECT_TRUE(b.Has("joined desk alpha"));
  EXPECT_EQ(b.module.data[kCalls + 2], "alpha:grp3");
}

TEST_F(PortalE2E, RepliesSentWhileProcessingGoBackTogether) {
  Client a(sync, gateway, "alpha", true, true), b(sync, gateway, "beta", true, true);
  b.module.onData = [&](TRtcDataClient* s, const RtcString& u, TRtcFunctionInfo& f) {
    b.client.SendToUser(s, u, Fn("re", f.GetInteger("n")));
  };
  a.client.SetActive(true);
  b.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return a.Has("start") && b.Has("start"); }));
  a.client.BeginBatch();
  for (int i = 1; i <= 5; ++i) a.client.SendToUser(nullptr, "beta", Fn("q", i));
  a.client.EndBatch(nullptr);
  ASSERT_TRUE(Await([&] { return a.module.Count() >= 5; }));
  EXPECT_EQ(a.module.data.back(), "beta:re5");
}

// A "Put" whose data is not compressed code reaches the receiver as a corrupt item.
class RawPortal : public TRtcHttpPortalClient {
 public:
  using TRtcHttpPortalClient::TRtcHttpPortalClient;
  void PutRaw(const std::string& to, const std::string& d) {
    auto call = std::make_unique<TRtcFunctionInfo>("Put");
    call->SetInteger("x", 1);
    TRtcDataSet* p = call->CreateDataSet("p");
    p->Append();
    p->SetString("to", to);
    p->SetString("d", d);
    PutModule.Data().SetObject(std::move(call));
    PutModule.Call(nullptr);
  }
};

TEST_F(PortalE2E, CorruptItemIsLoggedAndPollingGoesOn) {
  Client b(sync, gateway, "beta", false, true);
  b.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return b.Has("start"); }));
  RawPortal raw(&sync);
  raw.SetAutoSyncEvents(true);
  raw.SetMultiThreaded(true);
  raw.SetGateAddr("127.0.0.1");
  raw.SetGatePort(std::to_string(gateway.port()));
  raw.SetDataEncrypt(16);
  raw.SetDataSecureKey(gateway.key());
  raw.SetLoginUserName("raw");
  bool started = false;
  raw.OnStart = [&](TAbsPortalClient&, const TRtcValue&) { started = true; };
  raw.SetActive(true);
  ASSERT_TRUE(Await([&] { return started; }));
  raw.PutRaw("beta", "certainly not zlib");
  raw.SendToUser(nullptr, "beta", Fn("after", 1));
  ASSERT_TRUE(Await([&] { return b.module.Count() >= 1; }));
  EXPECT_EQ(b.module.data[0], "raw:after1");
  raw.DisconnectAndWait();
}

TEST_F(PortalE2E, WrongSecureKeyIsReported) {
  Client c(sync, gateway, "viewer", false, true, "not-the-key");
  c.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return c.HasPrefix("error") || c.HasPrefix("fatal"); }));
  EXPECT_EQ(c.events.back(), "error Invalid Encryption/Secure Key.");
  EXPECT_FALSE(c.client.Active());
}

TEST_F(PortalE2E, UnknownPathGivesTheStatusCode) {
  Client c(sync, gateway, "viewer", false, true);
  c.client.SetGate_ISAPI("/nowhere");
  c.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return c.HasPrefix("error"); }));
  EXPECT_EQ(c.events.back(), "error Invalid response from the Gateway (code 404).");
}

TEST_F(PortalE2E, SecondLogInUnderTheSameNameIsFatal) {
  Client a(sync, gateway, "same", false, true), b(sync, gateway, "same", false, true);
  a.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return a.Has("start"); }));
  b.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return b.HasPrefix("fatal"); }));
  EXPECT_FALSE(b.client.Active());
  // The refused log-in is not tried again and again.
  Await([] { return false; }, 3s);
  EXPECT_EQ(std::count_if(b.events.begin(), b.events.end(), [](const std::string& e) { return e.rfind("fatal", 0) == 0; }), 1);
}

TEST_F(PortalE2E, ChangingTheUserNameWhileActiveLogsOutFirst) {
  Client viewer(sync, gateway, "viewer", false, true), host(sync, gateway, "ZORVEX", true, false);
  viewer.client.SetActive(true);
  host.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return viewer.Has("user-in ZORVEX"); }));
  host.client.SetLoginUserName("ZORVEX2");
  EXPECT_TRUE(host.Has("logout"));
  EXPECT_FALSE(host.client.Active());
  ASSERT_TRUE(Await([&] { return viewer.Has("user-out ZORVEX"); }));
  host.client.SetActive(true);
  EXPECT_TRUE(Await([&] { return viewer.Has("user-in ZORVEX2"); }));
}

// Logging out from inside an event, while the get connection's worker waits for it.
TEST_F(PortalE2E, LogOutFromInsideAnEventDoesNotWaitForItself) {
  Client viewer(sync, gateway, "viewer", false, true), host(sync, gateway, "ZORVEX", true, false);
  viewer.client.OnUserLoggedIn = [&](TAbsPortalClient& c, const RtcString& u) {
    viewer.events.push_back("user-in " + u);
    c.SetActive(false);
    viewer.client.DisconnectAndWait();
  };
  viewer.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return viewer.Has("start"); }));
  host.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return viewer.Has("logout"); })) << ::testing::PrintToString(viewer.events);
  EXPECT_FALSE(viewer.client.Active());
}

TEST_F(PortalE2E, CallSequenceWrapsDuringALongSession) {
  Client a(sync, gateway, "alpha", true, true), b(sync, gateway, "beta", false, true);
  a.client.SetActive(true);
  b.client.SetActive(true);
  ASSERT_TRUE(Await([&] { return a.Has("start") && b.Has("start"); }));
  for (int i = 1; i <= 110; ++i) {
    a.client.SendToUser(nullptr, "beta", Fn("n", i));
    ASSERT_TRUE(Await([&] { return b.module.Count() >= static_cast<size_t>(i); }));
  }
  EXPECT_EQ(b.module.data.back(), "alpha:n110");
  EXPECT_GE(a.client.CallSequence(), 1);
  EXPECT_LE(a.client.CallSequence(), 99);
}

// Faults: the gateway goes away under a held "Get". Without a gateway the client ends
// inactive with an error and logs in again once one is back on the port. With a gateway
// restarted at once, the next request may instead reach the new gateway, get "session
// expired" and try "ReLogin" in a new server session, which the new gateway refuses
// ("LOGGED OUT": an error) or accepts; either way the client is usable afterwards.
TEST_F(PortalE2E, GatewayKilledOrRestartedDuringASession) {
  for (bool restartAtOnce : {false, true}) {
    SCOPED_TRACE(restartAtOnce);
    Client c(sync, gateway, "viewer", false, true);
    c.client.SetActive(true);
    ASSERT_TRUE(Await([&] { return c.Has("start"); }));
    Await([] { return false; }, 300ms);  // the "Get" is held at the gateway now
    gateway.Stop();
    if (restartAtOnce) {
      ASSERT_TRUE(gateway.Start(gateway.port()));
    }
    const bool failed = Await([&] { return c.HasPrefix("error"); }, restartAtOnce ? 10s : 60s);
    if (!restartAtOnce) {
      ASSERT_TRUE(failed) << ::testing::PrintToString(c.events);
      ASSERT_TRUE(gateway.Start(gateway.port()));
    }
    if (failed) {
      // Unreachable gateway; or the restarted one, which knows nothing of this log-in.
      EXPECT_TRUE(c.events.back() == "error Unable to connect to the Gateway." ||
                  (restartAtOnce && c.events.back() == "error LOGGED OUT"))
          << c.events.back();
      EXPECT_FALSE(c.client.Active());
      c.events.clear();
      c.client.Disconnect();
      c.client.SetActive(true);
      EXPECT_TRUE(Await([&] { return c.Has("start"); })) << ::testing::PrintToString(c.events);
    } else {
      EXPECT_TRUE(c.client.Active()) << ::testing::PrintToString(c.events);
    }
    c.client.SetActive(false);
    EXPECT_TRUE(Await([&] { return c.Has("logout"); })) << ::testing::PrintToString(c.events);
  }
}

// zorvex-tool watch twice: a visible "ZORVEX" and a notified viewer.
TEST_F(PortalE2E, WatchToolShowsTheHostComingAndGoing) {
  const std::string gw = gateway.address();
  ::setenv("XDG_CONFIG_HOME", gateway.WriteClientSettings(dir.path()).c_str(), 1);
  WatchProcess viewer(ZORVEX_TOOL_PROGRAM, {"--gateway", gw, "--user", "viewer", "--notify"});
  EXPECT_EQ(viewer.ReadLine(), "login");
  EXPECT_EQ(viewer.ReadLine(), "start");
  {
    WatchProcess host(ZORVEX_TOOL_PROGRAM, {"--gateway", gw, "--user", "ZORVEX", "--visible"});
    EXPECT_EQ(viewer.ReadLine(), "user-in ZORVEX");
    EXPECT_EQ(host.ReadLine(), "login");
    EXPECT_EQ(host.ReadLine(), "start");
    host.CloseInput();
    EXPECT_EQ(host.ReadLine(), "logout");  // input ended: logged out
  }
  EXPECT_EQ(viewer.ReadLine(), "user-out ZORVEX");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// A client that dies (SIGKILL, as in a crash) leaves a log-in behind whose held "Get"
// connection the system closes: the gateway drops it, and a client started again under
// the same name logs in within seconds, the old log-in logged out first (the viewer sees
// the host go and come). A live host is never taken over.
TEST_F(PortalE2E, AKilledClientsNameIsFreeAgainWithinSeconds) {
  ::setenv("XDG_CONFIG_HOME", gateway.WriteClientSettings(dir.path()).c_str(), 1);
  const std::vector<std::string> host{"--gateway", gateway.address(), "--user", "ZORVEX", "--visible"};
  WatchProcess viewer(ZORVEX_TOOL_PROGRAM, {"--gateway", gateway.address(), "--user", "viewer", "--notify"});
  ASSERT_TRUE(viewer.WaitForLine("start"));
  auto first = std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM, host);
  ASSERT_TRUE(first->WaitForLine("start"));
  ASSERT_EQ(viewer.ReadLine(), "user-in ZORVEX");
  {
    WatchProcess intruder(ZORVEX_TOOL_PROGRAM, host);
    EXPECT_EQ(intruder.ReadLine(), "fatal User \"ZORVEX\" is already logged in.");
  }
  first->Kill();
  first.reset();
  // Tried again as a user would, until the name is free (a minute without the fix).
  std::string outcome;
  std::unique_ptr<WatchProcess> again;
  for (const auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    again = std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM, host);
    outcome = again->ReadLine();
    if (outcome == "login") break;
    again.reset();
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_EQ(outcome, "login");
  EXPECT_EQ(again->ReadLine(), "start");
  EXPECT_EQ(viewer.ReadLine(), "user-out ZORVEX");
  EXPECT_EQ(viewer.ReadLine(), "user-in ZORVEX");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace zorvex
