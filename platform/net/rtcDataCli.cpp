/*
 * Runs a connection's request queue on one std::jthread worker per connection. Callers on any
 * thread change settings and the queue under FLock and wake the worker through FWake. Run takes
 * each request in order and hands it to Process, which runs the link notifications through Notify,
 * calls the transport's Exchange without the lock, then finishes, requeues or aborts the request.
 * FCurrent and the response fields belong to the worker and its notifications. tServing lets waits
 * detect that the calling thread is the one the worker waits for, and return instead of
 * deadlocking. StopWorker must run before a derived transport goes away.
 */
#include "rtcDataCli.h"

#include <utility>
#include <vector>

#include "rtcLog.h"
#include "rtcThreadCheck.h"

namespace zorvex {

namespace {
// The connections whose worker waits for this thread now: it runs one of their
// notifications or synced handlers (in the worker, or in the main thread on the worker's
// behalf). Waiting for such a connection from here would wait for ourselves.
thread_local std::vector<const TRtcDataClient*> tServing;

// Pushes the connection onto tServing in the thread running one notification and pops it at scope
// end, even when the handler throws. Nested notifications of several connections therefore stack
// and unstack in order.
struct TServingMark {
  explicit TServingMark(const TRtcDataClient* c) { tServing.push_back(c); }
  ~TServingMark() { tServing.pop_back(); }
  TServingMark(const TServingMark&) = delete;
  TServingMark& operator=(const TServingMark&) = delete;
};
}  // namespace

// ---------------------------------------------------------------------------------------
// Link defaults: pass each notification on to the connection's own event.

void TRtcAbsDataClientLink::Call_BeginRequest(TRtcDataClient& Sender) {
  // Each default forwards to the connection's Fire for the matching event, which does nothing when
  // that event is empty.
  Sender.CallBeginRequest();
}
void TRtcAbsDataClientLink::Call_ResponseData(TRtcDataClient& Sender) {
  Sender.CallResponseData();
}
void TRtcAbsDataClientLink::Call_DataReceived(TRtcDataClient& Sender) {
  Sender.CallDataReceived();
}
void TRtcAbsDataClientLink::Call_ResponseDone(TRtcDataClient& Sender) {
  Sender.CallResponseDone();
}
void TRtcAbsDataClientLink::Call_ResponseReject(TRtcDataClient& Sender) {
  Sender.CallResponseReject();
}
void TRtcAbsDataClientLink::Call_ResponseAbort(TRtcDataClient& Sender) {
  Sender.CallResponseAbort();
}
void TRtcAbsDataClientLink::Call_RepostCheck(TRtcDataClient& Sender) {
  Sender.CallRepostCheck();
}
void TRtcAbsDataClientLink::Call_SessionOpen(TRtcDataClient& Sender) {
  Sender.CallSessionOpen();
}
void TRtcAbsDataClientLink::Call_SessionClose(TRtcDataClient& Sender) {
  Sender.CallSessionClose();
}
// The connection has no matching CallXxx here, so the default adds nothing; Process fires
// OnConnectLost itself right after this notification.
void TRtcAbsDataClientLink::Call_ConnectLost(TRtcDataClient&) {}

// ---------------------------------------------------------------------------------------
// Construction, settings

TRtcDataClient::TRtcDataClient(TMainThreadSync* sync)
    : FSync(sync), FSession(std::make_unique<TRtcSession>()) {}

// Destroying from a serving thread would make StopWorker wait for a worker that waits for this
// very thread. StopWorker returns early when no worker is joinable, for example when a derived
// destructor already stopped it.
TRtcDataClient::~TRtcDataClient() {
  ZORVEX_ASSERT_THREAD(!WaitsForCurrentThread(),
                       "a connection is never destroyed from inside its own notifications");
  StopWorker();
  // The session's children are disposed with it; nobody is told any more.
}

RtcString TRtcDataClient::ServerAddr() const {
  std::lock_guard lk(FLock);
  return FServerAddr;
}
// Compares under the lock, then calls SettingChanged (Disconnect) with the lock released, because
// Disconnect takes FLock itself and std::mutex is not recursive. An equal value returns without
// disconnecting.
void TRtcDataClient::SetServerAddr(std::string_view addr) {
  {
    std::lock_guard lk(FLock);
    if (FServerAddr == addr) return;
  }
  SettingChanged();
  std::lock_guard lk(FLock);
  FServerAddr.assign(addr);
}
RtcString TRtcDataClient::ServerPort() const {
  std::lock_guard lk(FLock);
  return FServerPort;
}
void TRtcDataClient::SetServerPort(std::string_view port) {
  {
    std::lock_guard lk(FLock);
    if (FServerPort == port) return;
  }
  SettingChanged();
  std::lock_guard lk(FLock);
  FServerPort.assign(port);
}
bool TRtcDataClient::MultiThreaded() const {
  std::lock_guard lk(FLock);
  return FMultiThreaded;
}
void TRtcDataClient::SetMultiThreaded(bool on) {
  std::lock_guard lk(FLock);
  FMultiThreaded = on;
}
bool TRtcDataClient::AutoConnect() const {
  std::lock_guard lk(FLock);
  return FAutoConnect;
}
// ready() in Run depends on FAutoConnect, so the notify lets waiting requests start at once.
void TRtcDataClient::SetAutoConnect(bool on) {
  std::lock_guard lk(FLock);
  FAutoConnect = on;
  FWake.notify_all();
}
TRtcReconnectParam TRtcDataClient::ReconnectOn() const {
  std::lock_guard lk(FLock);
  return FReconnectOn;
}
// A negative Wait is clamped: -5 becomes 0, so FReconnectAt is never set before now.
void TRtcDataClient::SetReconnectOn(const TRtcReconnectParam& p) {
  std::lock_guard lk(FLock);
  FReconnectOn = p;
  if (FReconnectOn.Wait < 0) FReconnectOn.Wait = 0;
}
TRtcTimeoutParam TRtcDataClient::Timeout() const {
  std::lock_guard lk(FLock);
  return FTimeout;
}
void TRtcDataClient::SetTimeout(const TRtcTimeoutParam& p) {
  std::lock_guard lk(FLock);
  FTimeout = p;
}
int64_t TRtcDataClient::MaxResponseSize() const {
  std::lock_guard lk(FLock);
  return FMaxResponse;
}
void TRtcDataClient::SetMaxResponseSize(int64_t bytes) {
  std::lock_guard lk(FLock);
  FMaxResponse = bytes;
}

// One lock for all four values gives the transport a consistent set even while setters run
// elsewhere.
TRtcDataClient::TSettings TRtcDataClient::SettingsSnapshot() const {
  std::lock_guard lk(FLock);
  return {FServerAddr, FServerPort, FTimeout, FMaxResponse};
}

RtcString TRtcDataClient::LastErrorText() const {
  std::lock_guard lk(FLock);
  return FLastError;
}

// ---------------------------------------------------------------------------------------
// Queue

void TRtcDataClient::EnsureWorker() {
  // Only the first call starts a worker, because Run leaves its loop only on a stop request.
  // Callers hold FLock, so the new thread blocks on its first lock until FWorkerId has been
  // stored.
  if (FWorker.joinable()) return;
  FWorkerDone = false;
  FWorker = std::jthread([this](std::stop_token stop) { Run(stop); });
  FWorkerId = FWorker.get_id();
}

void TRtcDataClient::PostRequest(std::unique_ptr<TRtcDataRequestInfo> info, bool /*InsideEvent*/) {
  if (!info) throw Exception("PostRequest: no request given.");
  std::lock_guard lk(FLock);
  FQueue.push_back(std::move(info));
  EnsureWorker();
  FWake.notify_all();
}

void TRtcDataClient::InsertRequest(std::unique_ptr<TRtcDataRequestInfo> info) {
  if (!info) throw Exception("InsertRequest: no request given.");
  std::lock_guard lk(FLock);
  // While BeginRequest runs, inserts go to index FInsertedAhead. Example: queue [X], R being
  // begun; insert A gives [A, X] with count 1; insert B gives [A, B, X] with count 2. Process then
  // puts R at index 2: [A, B, R, X].
  if (FBeginning) {
    // Ahead of the request being begun, behind what was inserted before it meanwhile.
    FQueue.insert(FQueue.begin() + FInsertedAhead, std::move(info));
    ++FInsertedAhead;
    FPutBack = true;
  } else {
    FQueue.push_front(std::move(info));
  }
  EnsureWorker();
  FWake.notify_all();
}

// The queue is swapped out under the lock, and the dropped requests are destroyed after it is
// released. None of them gets a notification. Clearing FReconnectAt changes the value the worker's
// reconnect wait compares against, so that wait ends.
void TRtcDataClient::SkipRequests() {
  std::deque<std::unique_ptr<TRtcDataRequestInfo>> dropped;
  {
    std::lock_guard lk(FLock);
    dropped.swap(FQueue);
    if (FBusy) FCurrentSkipped = true;
    FReconnectAt = {};  // the wait after a failure belonged to what was dropped
    FWake.notify_all();
  }
  dropped.clear();  // outside the lock: freeing a request frees what callers attached
  SetIdle();
}

// Moved requests wait in FCancelled for AbortCancelled to give each one ResponseAbort. The running
// request gets both flags, so Process finishes it with abort set. EnsureWorker makes sure some
// thread delivers those aborts.
void TRtcDataClient::CancelRequests() {
  std::lock_guard lk(FLock);
  for (auto& info : FQueue) FCancelled.push_back(std::move(info));
  FQueue.clear();
  if (FBusy) FCurrentSkipped = FCurrentCancelled = true;
  if (!FCancelled.empty()) EnsureWorker();
  FWake.notify_all();
}

// Requests still waiting for their abort count too, plus one for the request under way.
int TRtcDataClient::RequestCount() const {
  std::lock_guard lk(FLock);
  return static_cast<int>(FQueue.size() + FCancelled.size()) + (FBusy ? 1 : 0);
}

// The thread-local list is checked without the lock; it covers notifications run in the main
// thread on the worker's behalf.
bool TRtcDataClient::WaitsForCurrentThread() const {
  for (const TRtcDataClient* c : tServing)
    if (c == this) return true;
  std::lock_guard lk(FLock);
  return FWorker.joinable() && std::this_thread::get_id() == FWorkerId;
}

// Example: TimeoutSeconds 5 gives 5000 ms, computed in int64_t; 0 or negative gives a year, in
// effect no limit. done takes FLock itself, so WaitWhileServing can call it without holding the
// lock.
bool TRtcDataClient::WaitForCompletion(bool /*AllowMessages*/, int TimeoutSeconds) {
  if (WaitsForCurrentThread()) return false;
  const auto done = [this] {
    std::lock_guard lk(FLock);
    return FQueue.empty() && FCancelled.empty() && !FBusy;
  };
  const auto limit = TimeoutSeconds > 0 ? std::chrono::milliseconds(int64_t{TimeoutSeconds} * 1000)
                                        : std::chrono::milliseconds(std::chrono::hours(24 * 365));
  // The main thread keeps serving sync calls: the worker may be waiting for it.
  if (FSync && FSync->IsMainThread()) return FSync->WaitWhileServing(done, limit);
  std::unique_lock lk(FLock);
  return FIdle.wait_for(lk, limit,
                        [this] { return FQueue.empty() && FCancelled.empty() && !FBusy; });
}

// The idle check runs under the lock, the wake-ups after it. Wake lets a main thread blocked in
// WaitWhileServing test its predicate again.
void TRtcDataClient::SetIdle() {
  {
    std::lock_guard lk(FLock);
    if (!FQueue.empty() || !FCancelled.empty() || FBusy) return;
  }
  FIdle.notify_all();
  if (FSync) FSync->Wake();
}

// ---------------------------------------------------------------------------------------
// Connection

void TRtcDataClient::Connect() {
  // FConnectWanted counts in ready(), so queued requests start even with AutoConnect off.
  std::lock_guard lk(FLock);
  FConnectWanted = true;
  EnsureWorker();
  FWake.notify_all();
}

// Clearing FConnectWanted makes requests wait again when AutoConnect is off and nothing is
// connected. InterruptTransport is called under FLock, after FInterrupt is set, as the transport
// expects. The worker closes the connection when it sees FDisconnectWanted.
void TRtcDataClient::Disconnect() {
  std::lock_guard lk(FLock);
  FConnectWanted = false;
  // A closed connection starts afresh: no wait left over from an earlier failure.
  FReconnectAt = {};
  if (!FWorker.joinable()) return;
  FDisconnectWanted = true;
  FInterrupt = true;
  InterruptTransport();
  FWake.notify_all();
}

bool TRtcDataClient::Connected() const {
  std::lock_guard lk(FLock);
  return FConnected;
}

bool TRtcDataClient::InMainThread() const {
  return !FSync || FSync->IsMainThread();
}

// The mark is pushed in the thread that runs the handler, so waits started from that handler
// return early. Without FSync the handler runs unmarked in the caller's thread.
void TRtcDataClient::Sync(const std::function<void()>& handler) {
  if (FSync)
    FSync->Sync([&] {
      TServingMark mark(this);
      handler();
    });
  else
    handler();
}

// A serving thread cannot wait for the close, so it only reports the current state.
// CloseConnection notifies FIdle.
bool TRtcDataClient::WaitUntilClosed(std::chrono::milliseconds timeout) {
  if (WaitsForCurrentThread()) return !Connected();
  const auto closed = [this] { return !Connected(); };
  if (FSync && FSync->IsMainThread()) return FSync->WaitWhileServing(closed, timeout);
  std::unique_lock lk(FLock);
  return FIdle.wait_for(lk, timeout, [this] { return !FConnected; });
}

// OnConnect fires only on the change from closed to open, outside the lock.
void TRtcDataClient::ConnectionOpened() {
  bool was;
  {
    std::lock_guard lk(FLock);
    was = FConnected;
    FConnected = true;
  }
  if (!was) Fire(OnConnect);
}

// FIdle and Wake are signalled even when nothing was open, so a waiter re-checks the state either
// way.
void TRtcDataClient::CloseConnection() {
  CloseTransport();
  bool was;
  {
    std::lock_guard lk(FLock);
    was = FConnected;
    FConnected = false;
  }
  if (was) Fire(OnDisconnect);
  // Waits for the connection to close (WaitUntilClosed) end now, its event included.
  FIdle.notify_all();
  if (FSync) FSync->Wake();
}

// request_stop also ends FWake waits, since they take the stop token. The lock is released before
// StopServing because the worker needs FLock to set FWorkerDone. Requests still left are moved
// into left and destroyed at return, outside the lock and without notifications.
void TRtcDataClient::StopWorker() {
  {
    std::lock_guard lk(FLock);
    if (!FWorker.joinable()) return;
    FWorker.request_stop();
    FInterrupt = true;
    InterruptTransport();
    FWake.notify_all();
  }
  // A worker waiting for the main thread is served while we wait for it to end.
  StopServing(FSync, FWorker, [this] {
    std::lock_guard lk(FLock);
    return FWorkerDone;
  });
  std::deque<std::unique_ptr<TRtcDataRequestInfo>> left;
  {
    std::lock_guard lk(FLock);
    left.swap(FQueue);
    for (auto& info : FCancelled) left.push_back(std::move(info));
    FCancelled.clear();
  }
}

// ---------------------------------------------------------------------------------------
// The worker

void TRtcDataClient::Run(std::stop_token stop) {
  // Priority on each pass: a disconnect, then pending aborts, then waiting for work, then the
  // reconnect wait, then the front request. Each step that calls out releases the lock first.
  std::unique_lock lk(FLock);
  while (!stop.stop_requested()) {
    if (FDisconnectWanted) {
      FDisconnectWanted = false;
      lk.unlock();
      CloseConnection();
      lk.lock();
      continue;
    }
    if (!FCancelled.empty()) {
      lk.unlock();
      AbortCancelled();
      lk.lock();
      continue;
    }
    const auto ready = [this] {
      return !FQueue.empty() && (FConnected || FAutoConnect || FConnectWanted);
    };
    if (!ready()) {
      FWake.wait(lk, stop, [&] { return FDisconnectWanted || !FCancelled.empty() || ready(); });
      continue;
    }
    // Example: ConnectLost with Wait 3 at time t keeps requests waiting until t+3 s. The wait ends
    // early when FReconnectAt changes or other work arrives. Once the deadline has passed it is
    // reset, so the next pass takes a request.
    if (std::chrono::steady_clock::now() < FReconnectAt) {
      const auto until = FReconnectAt;
      // Disconnect and SkipRequests end the wait (they clear FReconnectAt).
      FWake.wait_until(lk, stop, until,
                       [&] { return FDisconnectWanted || !FCancelled.empty() || FReconnectAt != until; });
      if (std::chrono::steady_clock::now() >= until) FReconnectAt = {};
      continue;
    }
    // The per-request flags are reset under the lock before it is released. Clearing FInterrupt
    // keeps an earlier Disconnect from cutting this exchange.
    std::unique_ptr<TRtcDataRequestInfo> info = std::move(FQueue.front());
    FQueue.pop_front();
    FBusy = true;
    FCurrentSkipped = FCurrentCancelled = false;
    FInsertedAhead = 0;
    FPutBack = false;
    FInterrupt = false;
    lk.unlock();
    Process(std::move(info));
    SetIdle();
    lk.lock();
  }
  // After a stop the connection is closed, with OnDisconnect when it was open. FWorkerDone is then
  // set: StopWorker's predicate waits for it.
  lk.unlock();
  CloseConnection();
  {
    std::lock_guard g(FLock);
    FWorkerDone = true;
  }
  FIdle.notify_all();
  if (FSync) FSync->Wake();
}

// FMultiThreaded is read on every call, so a change takes effect with the next notification.
// Exceptions are logged and passed on only when rethrow is set; Process sets it for BeginRequest
// and DataReceived.
void TRtcDataClient::Notify(const std::function<void()>& call, bool rethrow) {
  const auto marked = [&] {
    TServingMark mark(this);
    call();
  };
  try {
    bool mainThread;
    {
      std::lock_guard lk(FLock);
      mainThread = !FMultiThreaded && FSync;
    }
    if (mainThread)
      FSync->Sync(marked);
    else
      marked();
  } catch (const std::exception& e) {
    WriteExceptionLog("NET >", e);
    if (rethrow) throw;
  } catch (...) {
    WriteLog("NET > unknown exception in a connection notification");
    if (rethrow) throw;
  }
}

void TRtcDataClient::Fire(const TRtcNotifyEvent& event) {
  if (event) Notify([&] { event(*this); });
}

// Resets the per-request state. FBeginning is set under the lock so that InsertRequest can tell
// that BeginRequest is running.
void TRtcDataClient::Process(std::unique_ptr<TRtcDataRequestInfo> info) {
  FCurrent = info.get();
  FResponse.Clear();
  FBody.Clear();
  FResponseBody.clear();
  FRejected = FRepost = false;
  TRtcAbsDataClientLink& link = info->Link();

  bool failed = false;
  {
    std::lock_guard lk(FLock);
    FBeginning = true;
  }
  try {
    Notify([&] { link.Call_BeginRequest(*this); }, true);
  } catch (...) {
    failed = true;  // logged by Notify
  }
  bool putBack, skipped;
  {
    std::lock_guard lk(FLock);
    FBeginning = false;
    putBack = FPutBack;
    skipped = FCurrentSkipped;
    // A put-back request wins even over a failed BeginRequest: it goes back behind the inserted
    // requests and is begun again. Finish is skipped, so FBusy is cleared here.
    if (putBack) {
      // Behind the requests inserted ahead of it; it is begun again after them.
      FQueue.insert(FQueue.begin() + FInsertedAhead, std::move(info));
      FCurrent = nullptr;
      FBusy = false;
      return;
    }
  }
  if (failed) return Finish(std::move(info), true);
  // A skipped request is aborted only when it was cancelled; a plain skip gets nothing.
  if (skipped) return Finish(std::move(info), Cancelled());
  // Rejected during BeginRequest: no exchange, only ResponseReject.
  if (FRejected) {
    Notify([&] { link.Call_ResponseReject(*this); });
    return Finish(std::move(info), false);
  }

  // Exchange runs without the lock, so skipped is read again afterwards: SkipRequests may have
  // come meanwhile.
  const RtcString body = FBody.ResultText();
  FBody.Clear();
  const TExchangeResult r = Exchange(info->Request(), body, FResponse, FResponseBody);
  {
    std::lock_guard lk(FLock);
    skipped = FCurrentSkipped;
  }

  if (r.kind == TExchange::Done) {
    if (!TransportOpen()) CloseConnection();  // the server closed it after answering
    if (skipped) return Finish(std::move(info), Cancelled());
    // An exception from ResponseData is only logged; one from DataReceived aborts the request.
    Notify([&] { link.Call_ResponseData(*this); });
    try {
      Notify([&] { link.Call_DataReceived(*this); }, true);
    } catch (...) {
      return Finish(std::move(info), true);
    }
    {
      std::lock_guard lk(FLock);
      skipped = FCurrentSkipped;
    }
    // A repost goes before rejection and done. A rejection is reported even if the request was
    // skipped meanwhile; done is reported only when neither applies.
    if (FRepost && !skipped) return Requeue(std::move(info));
    if (FRejected)
      Notify([&] { link.Call_ResponseReject(*this); });
    else if (!skipped)
      Notify([&] { link.Call_ResponseDone(*this); });
    return Finish(std::move(info), false);
  }

  // The exchange failed.
  const bool deliberate = r.kind == TExchange::Interrupted;
  // FLastError is stored before the events fire, so OnConnectError and OnConnectLost handlers can
  // read it through LastErrorText. Only the three connect kinds can set a reconnect wait;
  // Interrupted never does.
  bool reconnect = false;
  {
    std::lock_guard lk(FLock);
    FLastError = r.message;
    switch (r.kind) {
      case TExchange::ConnectFail:
        reconnect = FReconnectOn.ConnectFail;
        break;
      case TExchange::ConnectError:
        reconnect = FReconnectOn.ConnectError;
        break;
      case TExchange::ConnectLost:
        reconnect = FReconnectOn.ConnectLost;
        break;
      default:
        break;
    }
    if (reconnect)
      FReconnectAt = std::chrono::steady_clock::now() + std::chrono::seconds(FReconnectOn.Wait);
  }
  if (r.kind == TExchange::ConnectFail || r.kind == TExchange::ConnectError) {
    Fire(OnConnectError);
  } else if (r.kind == TExchange::ConnectLost) {
    Notify([&] { link.Call_ConnectLost(*this); });
    Fire(OnConnectLost);
  }
  CloseConnection();
  if (skipped) return Finish(std::move(info), Cancelled());
  (void)deliberate;
  // After the connection closed: RepostCheck, then requeue when marked, else abort.
  Notify([&] { link.Call_RepostCheck(*this); });
  if (FRepost) return Requeue(std::move(info));
  Finish(std::move(info), true);
}

// After ResponseAbort, a repost is honoured unless the request was skipped. FCurrent is cleared
// before the request is freed, and FBusy last, under the lock.
void TRtcDataClient::Finish(std::unique_ptr<TRtcDataRequestInfo> info, bool abort) {
  if (abort) {
    Notify([&] { info->Link().Call_ResponseAbort(*this); });
    // An abort handler may still ask for the request to go again (not when it was dropped).
    if (FRepost && !RequestSkipped()) return Requeue(std::move(info));
  }
  FCurrent = nullptr;
  info.reset();
  std::lock_guard lk(FLock);
  FBusy = false;
}

// The request goes to the front with its count raised by one. It bypasses Finish, so it gets no
// abort.
void TRtcDataClient::Requeue(std::unique_ptr<TRtcDataRequestInfo> info) {
  ++info->FReposted;
  FCurrent = nullptr;
  std::lock_guard lk(FLock);
  FQueue.push_front(std::move(info));
  FBusy = false;
}

// Each request is taken with FBusy and both flags set, so RequestSkipped is true in its abort
// handler and Finish ignores a MarkForRepost there. The lock is taken again for each request, so
// requests cancelled during a handler are handled too.
void TRtcDataClient::AbortCancelled() {
  for (;;) {
    std::unique_ptr<TRtcDataRequestInfo> info;
    {
      std::lock_guard lk(FLock);
      if (FCancelled.empty()) break;
      info = std::move(FCancelled.front());
      FCancelled.pop_front();
      FBusy = true;
      FCurrentSkipped = FCurrentCancelled = true;
    }
    FCurrent = info.get();
    FResponse.Clear();
    FResponseBody.clear();
    FRejected = FRepost = false;
    Finish(std::move(info), true);
  }
  SetIdle();
}

// ---------------------------------------------------------------------------------------
// The request under way

TRtcDataRequestInfo& TRtcDataClient::RequestInfo() {
  ZORVEX_ASSERT_THREAD(WaitsForCurrentThread(),
                       "the request under way: the connection's worker or its notifications only");
  if (!FCurrent) throw Exception("No request is being processed on this connection.");
  return *FCurrent;
}
TRtcRequest& TRtcDataClient::Request() {
  return RequestInfo().Request();
}
TRtcResponse& TRtcDataClient::Response() {
  return FResponse;
}
void TRtcDataClient::Write(std::string_view piece) {
  ZORVEX_ASSERT_THREAD(WaitsForCurrentThread(), "Write: inside the connection's notifications only");
  FBody.Append(piece);
}
RtcString TRtcDataClient::Read() {
  ZORVEX_ASSERT_THREAD(WaitsForCurrentThread(), "Read: inside the connection's notifications only");
  // Hands over the body and leaves it empty, so a second call returns empty.
  return std::exchange(FResponseBody, RtcString());
}
bool TRtcDataClient::Cancelled() const {
  std::lock_guard lk(FLock);
  return FCurrentCancelled;
}
bool TRtcDataClient::RequestSkipped() const {
  std::lock_guard lk(FLock);
  return FCurrentSkipped;
}
bool TRtcDataClient::RequestPutBack() const {
  std::lock_guard lk(FLock);
  return FPutBack;
}
// FRejected and FRepost are not locked: only the worker and its notifications touch them, and
// Process resets them for each request.
void TRtcDataClient::RejectResponse() {
  FRejected = true;
}
bool TRtcDataClient::ResponseRejected() const {
  return FRejected;
}
void TRtcDataClient::MarkForRepost() {
  FRepost = true;
}
bool TRtcDataClient::RepostMarked() const {
  return FRepost;
}
// Returns 0 when no request is under way.
int TRtcDataClient::RepostCount() const {
  return FCurrent ? FCurrent->RepostCount() : 0;
}

// ---------------------------------------------------------------------------------------
// Session

TRtcSession& TRtcDataClient::Session() {
  return *FSession;
}

RtcString TRtcDataClient::SessionID() const {
  return FSession->ID();
}

// An open session is closed first, so SessionClose comes before SessionOpen. During a request the
// notification goes through its link; otherwise straight to the connection's event.
void TRtcDataClient::OpenSession(std::string_view id) {
  if (!FSession->ID().empty()) CloseSession();
  FSession->SetID(id, SettingsSnapshot().addr);
  if (FCurrent)
    Notify([&] { FCurrent->Link().Call_SessionOpen(*this); });
  else
    CallSessionOpen();
}

// SessionClose is notified only when an ID is set, but the session is cleared either way.
void TRtcDataClient::CloseSession() {
  if (!FSession->ID().empty()) {
    if (FCurrent)
      Notify([&] { FCurrent->Link().Call_SessionClose(*this); });
    else
      CallSessionClose();
  }
  FSession->Clear();  // disposes the children
  FSession->SetID({}, {});
}

}  // namespace zorvex
