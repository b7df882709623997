// The client connection: a request queue carried one request at a time, in order, by one
// worker thread per connection, with a server session, reconnecting and events.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "MainThreadSync.h"
#include "rtcFastStrings.h"
#include "rtcInfo.h"
#include "rtcInfo_http.h"
#include "rtcTypes.h"

namespace zorvex {

class TRtcDataClient;

// The handler of requests a connection carries: the client module implements it. The
// connection calls these, in its worker thread (in the main thread when the connection
// is not MultiThreaded), for the request being processed: Sender.Request(),
// Sender.Response(), Sender.Session(), Sender.Write() and Sender.Read() act on it.
//
// The defaults pass each notification on to the connection's own event of the same
// name (Sender.CallXxx), as a handler that adds nothing of its own does.
//
// Order for one request: BeginRequest (writes the body; may InsertRequest, Skip or
// Reject); after the whole response arrived: ResponseData, DataReceived, then
// ResponseDone, or ResponseReject when rejected; a request marked for repost goes back to
// the front of the queue instead. On a failed exchange: ConnectLost when a connection
// broke, then RepostCheck and, unless marked for repost, ResponseAbort (which may still
// mark it for repost). Skipped requests get nothing; cancelled ones get ResponseAbort
// alone. SessionOpen and
// SessionClose come when the handler (or anyone) opens or closes the session.
//
// Lifetime: a link must outlive every request posted with it (skip them before freeing it).
class TRtcAbsDataClientLink {
 public:
  virtual ~TRtcAbsDataClientLink() = default;

  virtual void Call_BeginRequest(TRtcDataClient& Sender);
  virtual void Call_ResponseData(TRtcDataClient& Sender);
  virtual void Call_DataReceived(TRtcDataClient& Sender);
  virtual void Call_ResponseDone(TRtcDataClient& Sender);
  virtual void Call_ResponseReject(TRtcDataClient& Sender);
  virtual void Call_ResponseAbort(TRtcDataClient& Sender);
  virtual void Call_RepostCheck(TRtcDataClient& Sender);
  virtual void Call_SessionOpen(TRtcDataClient& Sender);
  virtual void Call_SessionClose(TRtcDataClient& Sender);
  virtual void Call_ConnectLost(TRtcDataClient& Sender);
};

// One queued request: the request and the link that handles it (not owned).
class TRtcDataRequestInfo {
 public:
  TRtcDataRequestInfo(std::unique_ptr<TRtcRequest> request, TRtcAbsDataClientLink& link)
      : FRequest(std::move(request)), FLink(&link) {}
  TRtcDataRequestInfo(const TRtcDataRequestInfo&) = delete;
  TRtcDataRequestInfo& operator=(const TRtcDataRequestInfo&) = delete;

  TRtcRequest& Request() noexcept { return *FRequest; }
  TRtcAbsDataClientLink& Link() const noexcept { return *FLink; }
  // How often this request has been sent again.
  int RepostCount() const noexcept { return FReposted; }

 private:
  friend class TRtcDataClient;
  std::unique_ptr<TRtcRequest> FRequest;
  TRtcAbsDataClientLink* FLink;
  int FReposted = 0;
};

// Reconnecting after failures: which failures, and the wait before the next attempt.
struct TRtcReconnectParam {
  bool ConnectError = false;  // a connection attempt failed after reaching the server (TLS, proxy)
  bool ConnectFail = false;   // the server could not be reached (refused, unknown host, time-out)
  bool ConnectLost = false;   // an open connection broke or stopped answering
  int Wait = 0;               // seconds before reconnecting
};

// Time-outs in seconds; 0 means none of ours.
struct TRtcTimeoutParam {
  int AfterConnecting =
      0;               // an exchange that receives nothing for this long has lost its connection
  int Connecting = 0;  // connecting (TCP, proxy, TLS) may take this long; 0: AfterConnecting
};

// The connection: settings, the queue and its worker, the session, events.
//
// Threads: settings, queue operations, Connect, Disconnect, Connected, Sync and
// destruction may be called from any thread (destruction and WaitForCompletion on the main
// thread keep serving sync calls). The current-request accessors (Request, Response,
// Write, Read, the request flags) and the session belong to the thread running the
// notifications. Events run in the worker thread, or in the main thread through the sync
// object when MultiThreaded is off; handlers that want the main thread use Sync. No lock
// is held while an event or a link notification runs. A client is never destroyed from
// inside its own events or notifications, and outlives nothing it calls: its links and
// the objects its event handlers use must outlive it.
class TRtcDataClient {
 public:
  using TRtcNotifyEvent = std::function<void(TRtcDataClient& Sender)>;

  // sync: runs handlers in the main thread (not owned; must outlive the client); may be
  // null, then Sync runs handlers at once and MultiThreaded makes no difference.
  explicit TRtcDataClient(TMainThreadSync* sync);
  virtual ~TRtcDataClient();
  TRtcDataClient(const TRtcDataClient&) = delete;
  TRtcDataClient& operator=(const TRtcDataClient&) = delete;

  // --- settings (setters that change the connection's target close it first)
  RtcString ServerAddr() const;
  void SetServerAddr(std::string_view addr);
  RtcString ServerPort() const;
  void SetServerPort(std::string_view port);
  bool MultiThreaded() const;
  void SetMultiThreaded(bool on);
  bool AutoConnect() const;
  void SetAutoConnect(bool on);
  TRtcReconnectParam ReconnectOn() const;
  void SetReconnectOn(const TRtcReconnectParam& p);
  TRtcTimeoutParam Timeout() const;
  void SetTimeout(const TRtcTimeoutParam& p);
  // Largest response body accepted; a larger one breaks the exchange with a clear error.
  int64_t MaxResponseSize() const;
  void SetMaxResponseSize(int64_t bytes);

  // --- queue
  // Appends the request. InsideEvent (the caller runs in one of this connection's events)
  // changes nothing here: every request waits for the worker. Raises when info is empty.
  void PostRequest(std::unique_ptr<TRtcDataRequestInfo> info, bool InsideEvent = false);
  // Puts info at the front. Called while a request is being begun (from its BeginRequest
  // notification), info goes ahead of it and that request goes back right behind info.
  void InsertRequest(std::unique_ptr<TRtcDataRequestInfo> info);
  // Drops every waiting request without notifying anyone; the request under way is
  // marked skipped: its response is not delivered. The wait before reconnecting after a
  // failure ends too: the next request starts at once.
  void SkipRequests();
  // Like SkipRequests, but every dropped request (and the one under way, when it ends)
  // gets ResponseAbort, so its callers hear of it.
  void CancelRequests();
  // Waiting requests plus the one under way.
  int RequestCount() const;
  // Waits until no request waits or runs; Timeout in seconds (0: no limit). On the main
  // thread it keeps serving sync calls (AllowMessages or not, so it cannot deadlock with
  // a worker waiting for the main thread). From inside this connection's own notifications
  // and events (which the wait would wait for) it returns false at once.
  bool WaitForCompletion(bool AllowMessages = true, int TimeoutSeconds = 0);

  // --- connection
  // Lets the worker take up waiting requests even when AutoConnect is off; the
  // connection itself opens with the first exchange.
  void Connect();
  // Closes the connection; a running exchange is cut (its request gets the repost check
  // and abort, unless skipped). Waiting requests stay; the wait before reconnecting after
  // a failure ends (a change of settings disconnects as well). Returns at once.
  void Disconnect();
  bool Connected() const;
  // Runs handler in the main thread and waits for it (at once there, or without a sync
  // object). Exceptions of the handler come back here. While it runs, the main thread
  // counts as serving this connection (WaitsForCurrentThread).
  void Sync(const std::function<void()>& handler);
  bool InMainThread() const;
  // The sync object given at construction (none: handlers run at once).
  TMainThreadSync* MainThreadSync() const noexcept { return FSync; }
  // True when this connection's worker waits for the calling thread: the worker itself,
  // or a thread running one of this connection's notifications or synced handlers on its
  // behalf. Waiting for the connection from such a thread would wait for itself, so the
  // waits below return at once there. Any thread.
  bool WaitsForCurrentThread() const;
  // Waits until the connection is closed (the main thread keeps serving sync calls);
  // true when it is. Woken by the closing itself, no polling. Any thread.
  bool WaitUntilClosed(std::chrono::milliseconds timeout);
  // The text of the last connection failure, for OnConnectError/OnConnectLost handlers.
  RtcString LastErrorText() const;

  // --- the request being processed (worker thread, inside notifications)
  TRtcRequest& Request();
  TRtcResponse& Response();
  TRtcDataRequestInfo& RequestInfo();
  // Appends to the body of the request being begun; pieces form one body in order.
  void Write(std::string_view piece);
  // The whole response body not read yet (empty the second time).
  RtcString Read();
  bool RequestSkipped() const;
  // True after InsertRequest from this request's BeginRequest.
  bool RequestPutBack() const;
  void RejectResponse();
  bool ResponseRejected() const;
  // Marks the request to be sent again (it keeps its repost count, which grows by one).
  void MarkForRepost();
  bool RepostMarked() const;
  int RepostCount() const;

  // --- session (one per connection; the thread running notifications)
  TRtcSession& Session();
  // The session's identifier, empty when no session is open.
  RtcString SessionID() const;
  // Opens the session under id (an open one is closed first); notifies SessionOpen.
  void OpenSession(std::string_view id);
  // Notifies SessionClose, then clears the session (disposing its children).
  void CloseSession();

  // --- the connection's own events (called by links passing notifications on)
  void CallBeginRequest() { Fire(OnBeginRequest); }
  void CallResponseData() { Fire(OnResponseData); }
  void CallDataReceived() { Fire(OnDataReceived); }
  void CallResponseDone() { Fire(OnResponseDone); }
  void CallResponseReject() { Fire(OnResponseReject); }
  void CallResponseAbort() { Fire(OnResponseAbort); }
  void CallRepostCheck() { Fire(OnRepostCheck); }
  void CallSessionOpen() { Fire(OnSessionOpen); }
  void CallSessionClose() { Fire(OnSessionClose); }

  TRtcNotifyEvent OnConnect, OnConnectError, OnConnectLost, OnDisconnect;
  TRtcNotifyEvent OnBeginRequest, OnResponseData, OnDataReceived, OnResponseDone, OnResponseReject,
      OnResponseAbort, OnRepostCheck, OnSessionOpen, OnSessionClose;

 protected:
  // What one exchange ended with.
  enum class TExchange { Done, ConnectFail, ConnectError, ConnectLost, Interrupted };
  struct TExchangeResult {
    TExchange kind = TExchange::Done;
    RtcString message;
  };
  // Worker thread: sends the request with body and fills response and body. Calls
  // ConnectionOpened() when it opened a new connection.
  virtual TExchangeResult Exchange(TRtcRequest& request, const RtcString& body,
                                   TRtcResponse& response, RtcString& responseBody) = 0;
  // Worker thread: closes the connection and frees what carried it.
  virtual void CloseTransport() = 0;
  // Any thread, under FLock, after Interrupted() became true: wakes a running Exchange
  // (for example by shutting its socket down) so that it notices soon.
  virtual void InterruptTransport() = 0;
  // Worker thread: whether the transport holds an open connection now.
  virtual bool TransportOpen() const = 0;
  // Set by Disconnect and at stop, cleared when the next request is taken up: a running
  // Exchange checks it and returns Interrupted.
  bool Interrupted() const noexcept { return FInterrupt.load(); }
  // Worker thread, from Exchange.
  void ConnectionOpened();

  // Stops the worker; derived destructors call it before their transport goes.
  void StopWorker();
  // A snapshot of the settings, for the transport.
  struct TSettings {
    RtcString addr, port;
    TRtcTimeoutParam timeout;
    int64_t maxResponse = 0;
  };
  TSettings SettingsSnapshot() const;
  // Closes the connection before a change of target; any thread.
  void SettingChanged() { Disconnect(); }
  mutable std::mutex FLock;

 private:
  void Run(std::stop_token stop);
  void Process(std::unique_ptr<TRtcDataRequestInfo> info);
  void Finish(std::unique_ptr<TRtcDataRequestInfo> info, bool abort);
  void AbortCancelled();
  bool Cancelled() const;
  void Requeue(std::unique_ptr<TRtcDataRequestInfo> info);
  void EnsureWorker();
  void CloseConnection();
  void SetIdle();
  // Runs a notification or event where it belongs (main thread when not MultiThreaded);
  // an exception it raises is logged and, when asked, passed back.
  void Notify(const std::function<void()>& call, bool rethrow = false);
  void Fire(const TRtcNotifyEvent& event);

  TMainThreadSync* const FSync;
  // Settings (under FLock).
  RtcString FServerAddr, FServerPort;
  bool FMultiThreaded = false;
  bool FAutoConnect = false;
  TRtcReconnectParam FReconnectOn;
  TRtcTimeoutParam FTimeout;
  int64_t FMaxResponse = 256 * 1024 * 1024;

  // Queue and worker state (under FLock).
  std::deque<std::unique_ptr<TRtcDataRequestInfo>> FQueue;
  std::deque<std::unique_ptr<TRtcDataRequestInfo>> FCancelled;  // waiting for their abort
  std::atomic<bool> FInterrupt{false};
  std::condition_variable_any FWake;  // queue, disconnect, stop, reconnect wait
  std::condition_variable FIdle;      // the queue became empty and nothing runs; closed
  std::jthread FWorker;
  std::thread::id FWorkerId;
  bool FWorkerDone = false;
  bool FBusy = false;              // a request is under way
  bool FConnectWanted = false;     // Connect() was called
  bool FDisconnectWanted = false;  // Disconnect() was called
  bool FConnected = false;
  bool FCurrentSkipped = false;
  bool FCurrentCancelled = false;
  int FInsertedAhead = 0;  // requests inserted while the current one was being begun
  bool FBeginning = false;
  bool FPutBack = false;
  RtcString FLastError;
  std::chrono::steady_clock::time_point FReconnectAt{};

  // The request under way (worker thread only).
  TRtcDataRequestInfo* FCurrent = nullptr;
  TRtcResponse FResponse;
  TRtcHugeString FBody;
  RtcString FResponseBody;
  bool FRejected = false;
  bool FRepost = false;

  std::unique_ptr<TRtcSession> FSession;
};

}  // namespace zorvex
