/*
 * Builds the portal client on two HTTP connections, one attached to GetModule and one to
 * PutModule, and keeps the gateway settings equal on both. A setting that changes where or how
 * requests go first drops queued requests and closes both connections, so nothing queued reaches
 * the old gateway; the timeout and threading settings apply without disconnecting. Connection
 * events become status reports, and shutdown turns automatic connecting off before closing.
 */
#include "rtcPortalHttpCli.h"

#include "rtcThreadCheck.h"

#include <chrono>

namespace zorvex {

TRtcHttpPortalClient::TRtcHttpPortalClient(TMainThreadSync* sync)
    : FSync(sync),
      FGetConnection(std::make_unique<TRtcHttpClient>(sync)),
      FPutConnection(std::make_unique<TRtcHttpClient>(sync)) {
  // Setup reads FGateTimeout, so both connections start with its default of 30 seconds; later
  // changes reach them through SetGate_Timeout.
  Setup(*FGetConnection, true);
  Setup(*FPutConnection, false);
  GetModule.SetClient(FGetConnection.get());
  PutModule.SetClient(FPutConnection.get());
  SetModuleFileName(kModulePath);
}

TRtcHttpPortalClient::~TRtcHttpPortalClient() {
  ZORVEX_ASSERT_THREAD(!FSync || FSync->IsMainThread(), "TRtcHttpPortalClient: destroyed in the main thread");
  // Stop both connections (their workers finish) before the modules and results go.
  ForBoth([](TRtcHttpClient& c) {
    c.SetAutoConnect(false);
    c.SkipRequests();
    c.Disconnect();
  });
  FGetConnection.reset();
  FPutConnection.reset();
  GetModule.SetClient(nullptr);
  PutModule.SetClient(nullptr);
}

void TRtcHttpPortalClient::ForBoth(const std::function<void(TRtcHttpClient&)>& fn) {
  // A missing connection is skipped, so once the destructor has reset both connections these calls
  // do nothing.
  if (FGetConnection) fn(*FGetConnection);
  if (FPutConnection) fn(*FPutConnection);
}

void TRtcHttpPortalClient::Setup(TRtcHttpClient& c, bool isGet) {
  c.SetAutoConnect(true);
  TRtcReconnectParam r;
  // Both connections reconnect by themselves after a connect error, a failed connect or a lost
  // connection, with a Wait of 2 between attempts.
  r.ConnectError = r.ConnectFail = r.ConnectLost = true;
  r.Wait = 2;
  c.SetReconnectOn(r);
  TRtcTimeoutParam t;
  t.AfterConnecting = FGateTimeout;
  c.SetTimeout(t);
  c.OnConnect = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccOpen); };
  c.OnBeginRequest = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccSending); };
  c.OnResponseData = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccReceiving); };
  c.OnResponseDone = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccOpen); };
  c.OnResponseAbort = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccError); };
  c.OnConnectError = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccError); };
  c.OnDisconnect = [this, isGet](TRtcDataClient& s) { Status(s, isGet, rtccClosed); };
}

void TRtcHttpPortalClient::Status(TRtcDataClient& Sender, bool isGet, TRtcPHttpConnStatus status) {
  const TRtcHttpPortalClientEvent& ev = isGet ? OnStatusGet : OnStatusPut;
  if (!ev) return;
  // The report goes through SyncNotifyEvent, which decides the thread the handler runs in, and
  // passes the client core as the sender.
  SyncNotifyEvent(&Sender, [&ev, status](TRtcDataClient*, TAbsPortalClient& c) { ev(c, status); });
}

void TRtcHttpPortalClient::SetGateAddr(std::string_view addr) {
  if (addr == FGateAddr) return;
  Disconnect();
  FGateAddr.assign(addr);
  ForBoth([&](TRtcHttpClient& c) { c.SetServerAddr(addr); });
  // The module host is the address in upper case, e.g. "gw1" becomes "GW1".
  SetModuleHost(UpperCaseAscii(addr));
}

void TRtcHttpPortalClient::SetGatePort(std::string_view port) {
  if (port == FGatePort) return;
  Disconnect();
  FGatePort.assign(port);
  ForBoth([&](TRtcHttpClient& c) { c.SetServerPort(port); });
}

void TRtcHttpPortalClient::SetGate_ISAPI(std::string_view path) {
  // The path is trimmed before comparing: "/portal " gives the module file name "/portal/gate",
  // and an empty or blank path restores kModulePath.
  const RtcString p = Trimmed(path);
  if (p == FGateISAPI) return;
  Disconnect();
  FGateISAPI = p;
  SetModuleFileName(p.empty() ? RtcString(kModulePath) : p + "/gate");
}

void TRtcHttpPortalClient::SetGate_Timeout(int seconds) {
  if (seconds == FGateTimeout) return;
  FGateTimeout = seconds;
  ForBoth([&](TRtcHttpClient& c) {
    // The connection's other timeout values are kept; only AfterConnecting changes, and the
    // connections stay open.
    TRtcTimeoutParam t = c.Timeout();
    t.AfterConnecting = seconds;
    c.SetTimeout(t);
  });
}

void TRtcHttpPortalClient::SetGate_Proxy(bool on) {
  if (on == FGateProxy) return;
  Disconnect();
  FGateProxy = on;
  ForBoth([&](TRtcHttpClient& c) { c.SetUseProxy(on); });
}
void TRtcHttpPortalClient::SetGate_SSL(bool on) {
  if (on == FGateSSL) return;
  Disconnect();
  FGateSSL = on;
  ForBoth([&](TRtcHttpClient& c) { c.SetUseSSL(on); });
}
void TRtcHttpPortalClient::SetGate_WinHttp(bool on) {
  if (on == FGateWinHttp) return;
  Disconnect();
  FGateWinHttp = on;
  ForBoth([&](TRtcHttpClient& c) { c.SetUseWinHTTP(on); });
}
void TRtcHttpPortalClient::SetGate_CAFile(std::string_view file) {
  // There is no field of its own: the get connection's CAFile is the value compared and returned,
  // and this setter gives both connections the same file.
  if (file == Gate_CAFile()) return;
  Disconnect();
  ForBoth([&](TRtcHttpClient& c) { c.SetCAFile(file); });
}
void TRtcHttpPortalClient::SetMultiThreaded(bool on) {
  if (on == FMultiThreaded) return;
  FMultiThreaded = on;
  ForBoth([&](TRtcHttpClient& c) { c.SetMultiThreaded(on); });
}

bool TRtcHttpPortalClient::Connected() const {
  return FGetConnection->Connected() || FPutConnection->Connected();
}

void TRtcHttpPortalClient::SetConnected(bool on) {
  if (!on)
    Disconnect();
  else
    ForBoth([](TRtcHttpClient& c) { c.Connect(); });
}

void TRtcHttpPortalClient::Disconnect() {
  ForBoth([](TRtcHttpClient& c) {
    c.SkipRequests();
    c.Disconnect();
  });
}

void TRtcHttpPortalClient::DisconnectAndWait() {
  ZORVEX_ASSERT_THREAD(!FSync || FSync->IsMainThread(), "DisconnectAndWait: main thread only");
  // When neither connection is connected there is nothing to wait for, and automatic connecting
  // stays as it was.
  if (!Connected()) return;
  // Automatic connecting goes off first, so the closed connections do not reopen while the wait
  // runs.
  ForBoth([](TRtcHttpClient& c) { c.SetAutoConnect(false); });
  Disconnect();
  // Each connection wakes the wait when it closes; the main thread keeps serving meanwhile.
  // From an event a connection's worker waits for, that connection cannot close before
  // the event returns: its wait returns at once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisconnectWaitMs);
  ForBoth([&](TRtcHttpClient& c) {
    // Both waits share one deadline: if the get connection takes 7 of the 10 seconds, the put
    // connection gets at most 3, and no wait at all once nothing is left.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() > 0) c.WaitUntilClosed(left);
  });
  // Requests queued during the wait are dropped before automatic connecting comes back, so they
  // are not sent on the next connection.
  ForBoth([](TRtcHttpClient& c) {
    c.SkipRequests();
    c.SetAutoConnect(true);
  });
}

}  // namespace zorvex
