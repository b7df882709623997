/*
 * Tests the HTTP portal client: settings forwarded to both connections and both modules,
 * DisconnectAndWait on a client that never connected, and a log-in against a port with no gateway.
 * HttpPortal only widens access so the tests can read the two client modules. The last test uses
 * THeadlessMainThreadSync, which serves main-thread work while the test waits, so events delivered
 * in the main thread can run.
 */
#include "rtcPortalHttpCli.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HeadlessMainThreadSync.h"
#include "TestProcess.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;

class HttpPortal : public TRtcHttpPortalClient {
 public:
  using TRtcHttpPortalClient::TRtcHttpPortalClient;
  // Exposes GetModule and PutModule so their settings can be checked.
  TRtcClientModule& Get() { return GetModule; }
  TRtcClientModule& Put() { return PutModule; }
};

TEST(HttpPortalClient, SettingsReachBothConnectionsAndModules) {
  THeadlessMainThreadSync sync;
  HttpPortal client(&sync);
  EXPECT_EQ(client.Get().ModuleFileName(), "/$rdgate");
  EXPECT_TRUE(client.GetConnection().AutoConnect());
  EXPECT_EQ(client.PutConnection().Timeout().AfterConnecting, 30);
  EXPECT_TRUE(client.GetConnection().ReconnectOn().ConnectLost);
  EXPECT_EQ(client.GetConnection().ReconnectOn().Wait, 2);

  client.SetGateAddr("gw.example");
  client.SetGatePort("8182");
  EXPECT_EQ(client.PutConnection().ServerAddr(), "gw.example");
  EXPECT_EQ(client.GetConnection().ServerPort(), "8182");
  // ModuleHost is the gate address upper-cased, so "gw.example" becomes "GW.EXAMPLE".
  EXPECT_EQ(client.Put().ModuleHost(), "GW.EXAMPLE");

  // Surrounding spaces are trimmed and "/gate" is appended for both modules; an empty value brings
  // back the default "/$rdgate".
  client.SetGate_ISAPI("  /cgi/rd.dll ");
  EXPECT_EQ(client.Gate_ISAPI(), "/cgi/rd.dll");
  EXPECT_EQ(client.Get().ModuleFileName(), "/cgi/rd.dll/gate");
  EXPECT_EQ(client.Put().ModuleFileName(), "/cgi/rd.dll/gate");
  client.SetGate_ISAPI("");
  EXPECT_EQ(client.Put().ModuleFileName(), "/$rdgate");

  client.SetGate_Timeout(5);
  EXPECT_EQ(client.GetConnection().Timeout().AfterConnecting, 5);
  client.SetGate_SSL(true);
  client.SetGate_Proxy(true);
  client.SetMultiThreaded(true);
  EXPECT_TRUE(client.PutConnection().UseSSL());
  EXPECT_TRUE(client.GetConnection().UseProxy());
  EXPECT_TRUE(client.PutConnection().MultiThreaded());

  client.SetDataEncrypt(16);
  client.SetDataSecureKey("k");
  client.SetDataForceEncrypt(true);
  EXPECT_EQ(client.Put().EncryptionKey(), 16);
  EXPECT_TRUE(client.Put().ForceEncryption());
  EXPECT_EQ(client.Put().SecureKey(), "k");
}

TEST(HttpPortalClient, DisconnectAndWaitOnClosedConnectionsReturnsAtOnce) {
  THeadlessMainThreadSync sync;
  TRtcHttpPortalClient client(&sync);
  EXPECT_FALSE(client.Connected());
  // With no open connection this returns without blocking and keeps AutoConnect set.
  client.DisconnectAndWait();
  EXPECT_TRUE(client.GetConnection().AutoConnect());
}

// No gateway listens: after the retries the log-in ends in "Unable to connect to the
// Gateway.", delivered in the main thread, and the client is inactive.
TEST(HttpPortalClient, NoGatewayGivesUnableToConnectAfterTheRetries) {
  THeadlessMainThreadSync sync;
  TRtcHttpPortalClient client(&sync);
  // AutoSyncEvents moves OnError into the main thread; inMain stays true only if every call ran
  // there.
  client.SetAutoSyncEvents(true);
  client.SetMultiThreaded(true);
  client.SetGateAddr("127.0.0.1");
  testing::RefusedPort refused;
  client.SetGatePort(std::to_string(refused.port()));
  client.SetRetryFirstLogin(1);
  client.SetLoginUserName("viewer");
  client.SetUserNotify(true);
  std::vector<RtcString> errors;
  std::vector<TRtcPHttpConnStatus> statuses;
  bool inMain = true;
  const auto main = std::this_thread::get_id();
  client.OnError = [&](TAbsPortalClient&, const RtcString& m) {
    errors.push_back(m);
    inMain = inMain && std::this_thread::get_id() == main;
  };
  // Fatal errors go into the same vector, so the single expected entry covers both kinds.
  client.OnFatalError = client.OnError;
  client.OnStatusGet = [&](TAbsPortalClient&, TRtcPHttpConnStatus s) { statuses.push_back(s); };
  client.SetActive(true);
  // Serves main-thread work until an error arrives or 30 s pass.
  EXPECT_TRUE(sync.WaitWhileServing([&] { return !errors.empty(); }, 30s));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Unable to connect to the Gateway.");
  EXPECT_TRUE(inMain);
  EXPECT_FALSE(client.Active());
  // rtccError must appear among the reported statuses, not necessarily last.
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), rtccError), statuses.end());
  // Nothing more comes: the refused request is not tried again and again.
  sync.WaitWhileServing([] { return false; }, 3s);
  EXPECT_EQ(errors.size(), 1u);
  // Stops the client while the locals captured by its handlers are still alive.
  client.DisconnectAndWait();
}

}  // namespace
}  // namespace zorvex
