// rtcPortalHttpCli: the portal client the application uses: the client core on two HTTP
// connections to the gateway, one for log-in and polling, one for sending.
#pragma once

#include <functional>
#include <memory>

#include "rtcHttpCli.h"
#include "rtcPortalCli.h"
#include "rtcWire.h"

namespace zorvex {

enum TRtcPHttpConnStatus { rtccClosed, rtccOpen, rtccSending, rtccReceiving, rtccError };

using TRtcHttpPortalClientEvent = std::function<void(TAbsPortalClient& Sender, TRtcPHttpConnStatus Status)>;

// Owns GetConnection and PutConnection (attached to GetModule and PutModule) and maps the
// gateway settings onto both.
//
// Threads: settings, Disconnect, DisconnectAndWait and destruction in the main thread
// (the thread that owns sync). Status reports run in the connections' threads, or in the
// main thread through sync when AutoSyncEvents is set. Every wait on the main thread keeps
// serving sync calls, so a connection thread waiting for the main thread never deadlocks
// against it. Never destroy the client from inside one of its events.
class TRtcHttpPortalClient : public TRtcPortalCli {
 public:
  static constexpr const char* kModulePath = zorvex::kModulePath;
  // DisconnectAndWait waits this long at most for both connections to close.
  static constexpr int kDisconnectWaitMs = 10000;

  // sync: runs synchronised events in the main thread (not owned; outlives the client).
  explicit TRtcHttpPortalClient(TMainThreadSync* sync);
  ~TRtcHttpPortalClient() override;

  TRtcHttpClient& GetConnection() noexcept { return *FGetConnection; }
  TRtcHttpClient& PutConnection() noexcept { return *FPutConnection; }

  RtcString GateAddr() const { return FGateAddr; }
  void SetGateAddr(std::string_view addr);
  RtcString GatePort() const { return FGatePort; }
  void SetGatePort(std::string_view port);
  RtcString Gate_ISAPI() const { return FGateISAPI; }
  void SetGate_ISAPI(std::string_view path);
  int Gate_Timeout() const noexcept { return FGateTimeout; }
  void SetGate_Timeout(int seconds);
  bool Gate_Proxy() const noexcept { return FGateProxy; }
  void SetGate_Proxy(bool on);
  bool Gate_SSL() const noexcept { return FGateSSL; }
  void SetGate_SSL(bool on);
  bool Gate_WinHttp() const noexcept { return FGateWinHttp; }
  void SetGate_WinHttp(bool on);
  // Certificates for an HTTPS gateway (empty: the system's).
  RtcString Gate_CAFile() const { return FGetConnection->CAFile(); }
  void SetGate_CAFile(std::string_view file);
  bool MultiThreaded() const noexcept { return FMultiThreaded; }
  void SetMultiThreaded(bool on);

  // Either connection is connected. Writing False disconnects, True connects both.
  bool Connected() const;
  void SetConnected(bool on);

  // Drops every queued request of both connections and closes them; returns at once.
  void Disconnect();
  // Stops for good: automatic connecting off, Disconnect, wait (at most 10 seconds) until
  // both are closed, drop what was queued meanwhile, automatic connecting on again.
  void DisconnectAndWait();

  TRtcHttpPortalClientEvent OnStatusGet, OnStatusPut;

 private:
  void Setup(TRtcHttpClient& c, bool isGet);
  void Status(TRtcDataClient& Sender, bool isGet, TRtcPHttpConnStatus status);
  void ForBoth(const std::function<void(TRtcHttpClient&)>& fn);

  [[maybe_unused]] TMainThreadSync* const FSync;  // read by the thread checks of debug builds
  std::unique_ptr<TRtcHttpClient> FGetConnection, FPutConnection;
  RtcString FGateAddr, FGatePort, FGateISAPI;
  int FGateTimeout = 30;
  bool FGateProxy = false, FGateSSL = false, FGateWinHttp = false, FMultiThreaded = false;
};

}  // namespace zorvex
