// rtcSrvModule: the server side of remote function calls, independent of any transport.
// A request goes in (method, path, query, cookie, body), a response comes out (status,
// headers, body): sessions, the server half of the key exchange, control codes, bodies
// in code format (plain, compressed, enciphered) and a table of functions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "rtcCrypt.h"
#include "rtcInfo.h"
#include "rtcTypes.h"

namespace zorvex {

struct TRtcServerRequest {
  RtcString Method;  // "POST"
  RtcString Path;    // the module path, without query
  RtcString Query;   // the text after "?"
  RtcString Cookie;  // the "Cookie" header's text
  RtcString Body;
};

struct TRtcServerResponse {
  int Status = 200;
  RtcString StatusText = "OK";
  std::vector<std::pair<RtcString, RtcString>> Headers;
  RtcString Body;
  // The value of a header set here, empty when there is none.
  RtcString Header(std::string_view name) const;
};

// What a function sees of its caller's session. Data persists across the session's
// requests. A request without session gets an empty session that lives for that request.
// Handlers run under the session's lock: one request of a session at a time.
class TRtcServerSession {
 public:
  explicit TRtcServerSession(RtcString id) : FID(std::move(id)) {}
  TRtcServerSession(const TRtcServerSession&) = delete;
  TRtcServerSession& operator=(const TRtcServerSession&) = delete;
  const RtcString& ID() const noexcept { return FID; }
  TRtcInfo& Data() noexcept { return FData; }
  // The client address of the request that made the session (empty when unknown).
  const RtcString& PeerAddr() const noexcept { return FPeerAddr; }

 private:
  friend class TRtcServerModule;
  RtcString FID;
  TRtcInfo FData;
  std::mutex FLock;
  std::chrono::steady_clock::time_point FLastUsed = std::chrono::steady_clock::now();
  RtcString FPeerAddr;
  // In the table as a session whose handshake has not yet proven the key (HELLO done,
  // START not yet): it counts against the small per-address budget for those.
  // Written under the module's table lock; read without it to skip that lock.
  std::atomic<bool> FUnproven{false};
  std::chrono::steady_clock::time_point FCreated = FLastUsed;
  // Key exchange state.
  bool FHelloDone = false;
  bool FEncrypted = false;
  int32_t FCounter = 0;  // the counter of the last control code accepted
  RtcString FClientHello, FServerHello;
  TRtcCrypt FRead, FWrite;
};

// A function of the table: returns the call's result value (none counts as an error).
// An exception it raises becomes an exception value carrying its message.
using TRtcServerFunction = std::function<std::unique_ptr<TRtcValueObject>(
    TRtcFunctionInfo& call, TRtcServerSession& session)>;

struct TRtcServerBatch;
struct TRtcServerReplyState;

// The answer to one call that a deferred function gives later, from any thread. Only the
// first Complete counts; a reply dropped without Complete answers with an exception.
class TRtcServerReply {
 public:
  TRtcServerReply() = default;
  void Complete(std::unique_ptr<TRtcValueObject> result) const;
  // handler runs (once, on the listener's thread, without a lock of the module) when the
  // request's connection closes while this reply is still awaited; it lets the function
  // drop what it holds for the request (a held "Get"). Set it in the deferred function.
  void OnAbandon(std::function<void()> handler) const;
  // Instead of Complete: the call goes on with step, run like a function of the table
  // (on the listener's threads, under the session's lock); its result, or the text of the
  // exception it raises, is the answer. For a function whose slow part ran elsewhere and
  // whose end touches the session.
  void Continue(std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)> step) const;
  explicit operator bool() const noexcept { return static_cast<bool>(FState); }

 private:
  friend class TRtcServerModule;
  explicit TRtcServerReply(std::shared_ptr<TRtcServerReplyState> state)
      : FState(std::move(state)) {}
  std::shared_ptr<TRtcServerReplyState> FState;
};

// A deferred function: it answers through reply, now or later (a held "Get"). It runs
// under the session's lock like TRtcServerFunction; the reply is completed without it.
using TRtcServerAsyncFunction =
    std::function<void(TRtcFunctionInfo& call, TRtcServerSession& session, TRtcServerReply reply)>;
// Receives the response of HandleAsync (once, on any thread).
using TRtcServerDone = std::function<void(TRtcServerResponse)>;

// A request of HandleAsync whose answer may still be on its way. Copyable; any thread.
class TRtcServerPending {
 public:
  TRtcServerPending() = default;
  // The request's connection has closed: a deferred call still waiting for its answer is
  // told through its reply's OnAbandon. The answer, when it comes, still goes to done.
  void Abandon() const;

 private:
  friend class TRtcServerModule;
  explicit TRtcServerPending(std::weak_ptr<TRtcServerBatch> batch) : FBatch(std::move(batch)) {}
  std::weak_ptr<TRtcServerBatch> FBatch;
};
// Runs a job later on the listener's threads (how a completed reply resumes its request).
using TRtcServerExecutor = std::function<void(std::function<void()>)>;

// Limits on outside input; each has a clear status when exceeded.
struct TRtcServerLimits {
  int64_t MaxBodySize = 16 * 1024 * 1024;      // 413
  int64_t MaxInflatedSize = 64 * 1024 * 1024;  // 400
  int MaxCalls = 10000;                        // 400
  int64_t MaxDataSetRows = 100000;             // 400, before any row is read; 0: no limit
  int MaxSessions = 10000;                     // 503
  int MaxSessionsPerAddress = 0;               // 503; 0: no limit
  // Sessions whose handshake has not proven the key yet (HELLO answered, START not yet
  // come): at most this many per address (503 beyond), and MaxUnproven in all (the oldest
  // goes first); each lives UnprovenSeconds at most. A HELLO that does not fit the key
  // leaves nothing behind.
  int MaxUnprovenPerAddress = 64;
  int MaxUnproven = 1000;
  int UnprovenSeconds = 20;
  int SessionIdleSeconds = 300;                // afterwards 410
  size_t MaxKeyText = 4096;                    // 409
};

// Threads: configure (SetSecureKey, RegisterFunction, ...) before the first Handle; Handle
// may then be called from any number of threads at once.
class TRtcServerModule {
 public:
  explicit TRtcServerModule(TRtcServerLimits limits = {});
  virtual ~TRtcServerModule() = default;
  TRtcServerModule(const TRtcServerModule&) = delete;
  TRtcServerModule& operator=(const TRtcServerModule&) = delete;

  // The key shared with clients for the HELLO body. Setting a key also makes encryption
  // required (412 for plain requests); SetRequireEncryption changes that afterwards.
  void SetSecureKey(std::string_view key);
  void SetRequireEncryption(bool on) { FRequireEncryption = on; }
  bool RequireEncryption() const noexcept { return FRequireEncryption; }
  // Off: HELLO and START are answered with empty bodies (a server without encryption).
  void SetEncryption(bool on) { FEncryption = on; }
  // Results of at least 256 bytes are compressed when that saves 2 bytes or more.
  void SetCompression(bool on) { FCompression = on; }
  void RegisterFunction(std::string_view name, TRtcServerFunction fn);
  void RegisterAsyncFunction(std::string_view name, TRtcServerAsyncFunction fn);
  // True once a deferred function is registered: a listener then calls HandleAsync.
  bool HasDeferredFunctions() const noexcept { return !FAsyncFunctions.empty(); }
  // Where completed replies resume their request; without one they resume in the thread
  // that completes them.
  void SetExecutor(TRtcServerExecutor executor) { FExecutor = std::move(executor); }
  const TRtcServerLimits& Limits() const noexcept { return FLimits; }

  // Answers a request; waits for deferred functions. Any thread. Virtual so that a
  // gateway or test can wrap it (record, refuse, delay).
  virtual TRtcServerResponse Handle(const TRtcServerRequest& request);
  // Answers a request through done: at once, or when the last deferred call of its body
  // has been completed. done never runs under a lock of the module. Any thread. peer is
  // the client's address, for the sessions-per-address limit.
  virtual TRtcServerPending HandleAsync(const TRtcServerRequest& request, TRtcServerDone done,
                                        const RtcString& peer = {});
  // Called when a session limit refuses a new session (for a log line): limit is
  // "sessions", "sessions per address" or "unproven sessions per address".
  std::function<void(const RtcString& peer, const char* limit)> OnLimit;

  // On: a session whose handshake proved the key stays in the budget of unproven sessions
  // (per address, and its short life) until a function admits it with Admit (the gateway's
  // log-in), so that finished handshakes without a log-in cannot fill the table. Off (the
  // default): its first calls prove it. Set before the first Handle.
  void SetAdmitByFunction(bool on) { FAdmitByFunction = on; }
  // The session leaves the budget of unproven sessions (a function of its request, under
  // the session's lock). Nothing when it is not in it.
  void Admit(TRtcServerSession& session) { Prove(session); }

  int SessionCount();
  // Ends a session as if it had expired (its next request gets 410).
  void ExpireSession(std::string_view id);
  // Drops every session idle past the limit; returns how many.
  int PurgeIdleSessions();

 private:
  friend struct TRtcServerReplyState;
  using SessionMap = std::map<RtcString, std::shared_ptr<TRtcServerSession>>;
  SessionMap::iterator EraseSession(SessionMap::iterator it);  // under FLock
  // Drops the unproven sessions past their time and, while more than max are left, the
  // oldest (under FLock; never a walk over the whole table).
  void DropUnproven(size_t max);
  // Puts s into the table under a fresh id (unproven: counted as such), or answers out
  // with 503 when a limit refuses it. Never sweeps the table.
  bool Store(const std::shared_ptr<TRtcServerSession>& s, const RtcString& peer, bool unproven,
             TRtcServerResponse& out);
  // The session's handshake has proven the key (START), or no key is needed: it leaves
  // the unproven budget. Under the session's lock.
  void Prove(TRtcServerSession& s);
  void ForgetUnproven(TRtcServerSession& s);  // drops s from the table while unproven
  std::shared_ptr<TRtcServerSession> FindSession(const RtcString& id);
  TRtcServerResponse Hello(TRtcServerSession& s, RtcString body);
  TRtcServerResponse Start(TRtcServerSession& s, RtcString body);
  // Deciphers and reads the calls of a body (under the session's lock); a response on a fault.
  TRtcServerResponse XmlCalls(TRtcServerSession& s, const RtcString& body);
  // The result of one call value (an exception value when it fails).
  std::unique_ptr<TRtcValueObject> Execute(TRtcValueObject* call, TRtcServerSession& s);
  // A continued call's step (TRtcServerReply::Continue): its result or exception value.
  static std::unique_ptr<TRtcValueObject> RunStep(
      const std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)>& step,
      TRtcServerSession& s);
  bool ReadCalls(TRtcServerSession& s, RtcString body, TRtcServerBatch& batch,
                 TRtcServerResponse& fault);
  // Runs the calls of a batch from its next one until one is deferred or all are done.
  void Run(const std::shared_ptr<TRtcServerBatch>& batch);
  void Resume(const std::shared_ptr<TRtcServerBatch>& batch);
  static void SetCookie(TRtcServerResponse& r, const RtcString& id);

  const TRtcServerLimits FLimits;
  RtcString FSecureKey;
  bool FRequireEncryption = false;
  bool FEncryption = true;
  bool FCompression = true;
  bool FAdmitByFunction = false;
  std::map<RtcString, TRtcServerFunction> FFunctions;  // upper-cased names
  std::map<RtcString, TRtcServerAsyncFunction> FAsyncFunctions;
  TRtcServerExecutor FExecutor;

  std::mutex FLock;  // the session table
  SessionMap FSessions;
  std::map<RtcString, int> FPeerSessions;  // sessions per address
  std::map<RtcString, int> FPeerUnproven;  // unproven sessions per address
  std::deque<std::weak_ptr<TRtcServerSession>> FUnprovenOrder;  // oldest first (some gone)
  size_t FUnprovenCount = 0;
};

// A status with its reason text.
TRtcServerResponse ServerStatus(int status, std::string_view text);

}  // namespace zorvex
