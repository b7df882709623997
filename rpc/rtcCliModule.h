// rtcCliModule: the client side of remote function calls. Calls are prepared as values,
// posted in batches as HTTP requests through a client connection, and their results are
// delivered in order to TRtcResult objects. Around this: the server session, the log-in
// call, compression, the encryption handshake and reposting of failed requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "rtcCryptClient.h"
#include "rtcDataCli.h"
#include "rtcFunction.h"
#include "rtcInfo.h"
#include "rtcInfo_http.h"

namespace zorvex {

// The calls one request carries, indexed from 0 in call order, each with the result that
// receives its answer (none allowed). Owns the call values, never the results. Kept in
// the request's info under "ClientModule.Call$"; used by one thread at a time.
class TRtcClientModuleCallsArray final : public TRtcObject {
 public:
  int Count() const noexcept { return static_cast<int>(FValues.size()); }
  void Add(std::unique_ptr<TRtcValue> value, TRtcResult* result);
  // The call value at index (none when detached or out of range).
  TRtcValue* Value(int index) const;
  TRtcResult* Result(int index) const;
  // Takes the call value out of its slot (the slot stays, empty).
  std::unique_ptr<TRtcValue> Detach(int index);
  // The code text of call index, «X=;» for an empty slot.
  RtcString ElementCode(int index) const;

 private:
  std::vector<std::unique_ptr<TRtcValue>> FValues;
  std::vector<TRtcResult*> FResults;
};

// One thread's calls in preparation.
struct TRtcClientModuleData {
  std::unique_ptr<TRtcRequest> Request;
  std::unique_ptr<TRtcValue> Data;
  std::unique_ptr<TRtcClientModuleCallsArray> Calls;
  int OpenCalls = 0;
};

// The client module. Attach it to a connection with SetClient; the connection calls it
// back (TRtcAbsDataClientLink) in its own thread for each request it handles.
//
// Threads: settings and events are set on the main thread before use (the connection's
// thread reads them; the scalar settings are atomic, the texts are guarded). Data,
// StartCalls, Call and Post may be called from any thread (see HyperThreading). The
// Call_* notifications run in the connection's thread. Events run there too, or in the
// main thread through the connection's Sync when AutoSyncEvents is set (the synced ones).
// No lock of the module is held while an event or result handler runs.
//
// Lifetime: the connection must outlive the module's use of it; free the module only when
// no request it handles is queued (the connection refers to it).
class TRtcClientModule : public TRtcAbsDataClientLink {
 public:
  using TRtcNotifyEvent = std::function<void(TRtcDataClient& Sender)>;
  using TRtcFunctionPrepareEvent = std::function<void(TRtcDataClient& Sender, TRtcValue& Data)>;

  // Interval of the interactive queue's timer, one delivery per tick.
  static constexpr int kInteractiveTickMs = 50;
  // Largest inflated response body accepted (outside input).
  static constexpr int64_t kMaxInflatedSize = 256 * 1024 * 1024;

  TRtcClientModule();
  ~TRtcClientModule() override;
  TRtcClientModule(const TRtcClientModule&) = delete;
  TRtcClientModule& operator=(const TRtcClientModule&) = delete;

  // --- connection (not owned)
  TRtcDataClient* Client() const noexcept { return FClient.load(); }
  void SetClient(TRtcDataClient* client) noexcept { FClient = client; }
  bool AutoSyncEvents() const noexcept { return FAutoSyncEvents; }
  void SetAutoSyncEvents(bool on) noexcept { FAutoSyncEvents = on; }

  // --- settings (setter rules as documented in docs/protocol.md)
  TRtcCompressLevel Compression() const noexcept { return FCompression; }
  void SetCompression(TRtcCompressLevel v) noexcept { FCompression = v; }
  TRtcDataFormat DataFormat() const noexcept { return FDataFormat; }
  void SetDataFormat(TRtcDataFormat v) noexcept { FDataFormat = v; }
  bool HyperThreading() const noexcept { return FHyperThreading; }
  void SetHyperThreading(bool on) noexcept { FHyperThreading = on; }
  int EncryptionKey() const noexcept { return FEncryptionKey; }
  void SetEncryptionKey(int v);
  RtcString SecureKey() const;
  void SetSecureKey(std::string_view key);
  bool ForceEncryption() const noexcept { return FForceEncryption; }
  void SetForceEncryption(bool on);
  bool AutoSessions() const noexcept { return FAutoSessions; }
  void SetAutoSessions(bool on);
  int AutoRepost() const noexcept { return FAutoRepost; }
  void SetAutoRepost(int v) noexcept { FAutoRepost = v; }
  bool AutoLogin() const noexcept { return FAutoLogin; }
  void SetAutoLogin(bool on);
  RtcString ModuleHost() const;
  void SetModuleHost(std::string_view host);
  RtcString ModuleFileName() const;
  void SetModuleFileName(std::string_view name);

  // --- preparing and posting calls (any thread)
  TRtcValue& Data();
  void StartCalls();
  // Result is not owned; it must be a living TRtcResult or none.
  void Call(TRtcResult* Result, bool InsideEvent = false, TRtcDataClient* Sender = nullptr);
  void Post(bool InsideEvent = false, TRtcDataClient* Sender = nullptr);

  // --- queue operations on the connection
  void PostRequest(std::unique_ptr<TRtcDataRequestInfo> info, bool InsideEvent = false);
  void InsertRequest(std::unique_ptr<TRtcDataRequestInfo> info);
  void SkipRequests();
  void CancelRequests();
  int RequestCount();
  bool WaitForCompletion(bool AllowMessages = true, int Timeout = 0);

  // The next request first closes the connection's session: new session, log-in, handshake.
  void ResetLogin() noexcept { FResetLogin = true; }

  // Calls waiting in the interactive queue.
  int InteractiveCount();

  // --- events (set before use)
  TRtcNotifyEvent OnBeginRequest, OnResponseDone, OnResponseAbort, OnResponseReject,
      OnResponseError, OnSessionExpired, OnSessionOpen, OnSessionClose, OnRepostCheck,
      OnConnectLost, OnEncryptWrongKey, OnEncryptNotSupported, OnEncryptRequired;
  TRtcFunctionPrepareEvent OnLogin;
  TRtcResultEvent OnLoginResult, OnLoginAborted;

  // --- notifications from the connection
  void Call_BeginRequest(TRtcDataClient& Sender) override;
  void Call_ResponseData(TRtcDataClient& Sender) override;
  void Call_DataReceived(TRtcDataClient& Sender) override;
  void Call_ResponseDone(TRtcDataClient& Sender) override;
  void Call_ResponseReject(TRtcDataClient& Sender) override;
  void Call_ResponseAbort(TRtcDataClient& Sender) override;
  void Call_RepostCheck(TRtcDataClient& Sender) override;
  void Call_SessionOpen(TRtcDataClient& Sender) override;
  void Call_SessionClose(TRtcDataClient& Sender) override;
  void Call_ConnectLost(TRtcDataClient& Sender) override;

  // --- the session's encryption state (connection's thread)
  RtcString CryptName() const;
  TRtcCryptClient* GetCrypt(TRtcSession& session) const;
  TRtcCryptClient* NewCrypt(TRtcSession& session) const;
  void DelCrypt(TRtcSession& session) const;

  // Reads a whole response body as the module does after a 200 answer (decryption,
  // inflating, parsing, delivery). For the fuzz target and tests of odd bodies.
  void ProcessResponseBody(TRtcDataClient& Sender, RtcString body);

 private:
  struct Interactive {
    TRtcResult* result = nullptr;
    std::unique_ptr<TRtcValue> call, value;
  };

  TRtcClientModuleData* GetData(bool create);
  void ReleaseData();
  std::unique_ptr<TRtcRequest> NewModuleRequest(TRtcDataClient* Sender);
  void PrepareRequest(TRtcRequest& request, TRtcDataClient* Sender);
  void SyncEvent(TRtcDataClient& Sender, const std::function<void()>& fn);
  void Fire(TRtcDataClient& Sender, const TRtcNotifyEvent& ev, bool synced);

  bool HandshakeBegin(TRtcDataClient& Sender);
  void InsertHandshake(TRtcDataClient& Sender, const char* action);
  void InsertLogin(TRtcDataClient& Sender);
  void WriteBody(TRtcDataClient& Sender);
  void DataReceived(TRtcDataClient& Sender);
  void HelloResponse(TRtcDataClient& Sender);
  void StartResponse(TRtcDataClient& Sender);
  // The failure step for a HELLO or START answer the handshake object did not take.
  void HandshakeAnswer(TRtcDataClient& Sender, TRtcCryptClient::TAnswer answer);
  void Deliver(TRtcDataClient& Sender, TRtcClientModuleCallsArray& calls, const RtcString& text);

  // Failure steps.
  void SessionExpired(TRtcDataClient& Sender);
  void EncryptRequired(TRtcDataClient& Sender);
  void EncryptWrongKey(TRtcDataClient& Sender);
  void EncryptNotSupported(TRtcDataClient& Sender);
  void ResponseError(TRtcDataClient& Sender);
  // The common failure step: forget the session's encryption, fire ev, then repost or abort.
  void FailAndRepost(TRtcDataClient& Sender, const TRtcNotifyEvent& ev);
  void RepostCheckAndAbort(TRtcDataClient& Sender);
  void RepostCheck(TRtcDataClient& Sender);
  void ResponseAbort(TRtcDataClient& Sender);

  void QueueInteractive(Interactive item);
  void InteractiveTick();

  std::atomic<TRtcDataClient*> FClient{nullptr};
  std::atomic<bool> FAutoSyncEvents{false};
  std::atomic<TRtcCompressLevel> FCompression{cNone};
  std::atomic<TRtcDataFormat> FDataFormat{fmt_RTC};
  std::atomic<bool> FHyperThreading{false};
  std::atomic<int> FEncryptionKey{0};
  std::atomic<bool> FForceEncryption{false};
  std::atomic<bool> FAutoSessions{false};
  std::atomic<int> FAutoRepost{0};
  std::atomic<bool> FAutoLogin{false};
  std::atomic<bool> FResetLogin{false};
  mutable std::mutex FTextLock;
  RtcString FSecureKey, FModuleHost, FModuleFileName;

  // Call data: the default object and, under HyperThreading, one per other thread.
  const std::thread::id FMainThread;
  std::mutex FDataLock;
  TRtcClientModuleData FMainData;
  std::map<std::thread::id, std::unique_ptr<TRtcClientModuleData>> FThreadData;

  TRtcResult FLoginResult;

  // The interactive queue and its timer thread. The thread hands results to the main
  // thread through Sync; it ends when the module goes (whose destructor serves the main
  // thread's calls while it waits, so a thread inside Sync can finish) or when the main
  // thread shuts down (ESyncShutdown drops what is left).
  std::mutex FInteractiveLock;
  std::condition_variable_any FInteractiveWake;
  std::deque<Interactive> FInteractive;
  TMainThreadSync* FInteractiveSync = nullptr;  // the connection's, when the timer started
  bool FInteractiveDone = false;                // the timer thread has ended (under the lock)
  std::jthread FInteractiveTimer;
};

}  // namespace zorvex
