/*
 * Turns a transport-free request into a response: HandleAsync routes on the ACTION and ID query
 * values (or the ID cookie) to the key handshake (Hello, Start), to a session lookup, or to
 * reading a body of calls into a TRtcServerBatch. Store, FindSession and EraseSession keep the
 * session table and its per-address and unproven counters under FLock. Run executes a batch's
 * calls in order under the session's lock. A deferred function gets a TRtcServerReply whose shared
 * state stores the answer in the batch and resumes Run, directly or through the executor. When
 * every call is done, Run packs the results, seals them or leaves them plain, and hands the
 * response to done; Handle blocks on a condition variable until that happens.
 */
#include "rtcSrvModule.h"

#include <atomic>
#include <condition_variable>

#include "rtcCryptClient.h"
#include "rtcInfo_http.h"
#include "rtcWire.h"

namespace zorvex {

namespace {

// Builds a session id from the 16 characters of RandomKeyText, two lowercase hex digits each, so
// the id is 32 characters long; for example a character 0x4B gives "4b". Converting to unsigned
// char keeps c >> 4 within 0..15.
RtcString HexID() {
  static const char kHex[] = "0123456789abcdef";
  const RtcString raw = RandomKeyText(16);
  RtcString id;
  for (unsigned char c : raw) {
    id.push_back(kHex[c >> 4]);
    id.push_back(kHex[c & 15]);
  }
  return id;
}

// The single answer for every handshake or control-code mismatch: a bad HELLO or START, a START on
// "NEW", or an encrypted body whose counter does not follow.
TRtcServerResponse WrongKey() { return ServerStatus(kStatusWrongKey, "Wrong key"); }

// Answers a request that needs no deferred call.
TRtcServerPending AnswerNow(TRtcServerDone& done, TRtcServerResponse r) {
  // done runs before the return, and the empty pending returned has no batch, so its Abandon does
  // nothing.
  done(std::move(r));
  return {};
}

// Used when a deferred function throws, or completes with neither a result nor a step.
std::unique_ptr<TRtcValueObject> ExceptionResult(std::string_view text) {
  auto ex = std::make_unique<TRtcExceptionValue>();
  ex->SetException(text);
  return ex;
}

}  // namespace

// The calls of one request body on their way through the function table.
struct TRtcServerBatch {
  // Run and Resume reach the module through this pointer after HandleAsync has returned.
  TRtcServerModule* Module = nullptr;
  // Run locks this session for each pass; for a request without a session it is a fresh object
  // that lives only as long as the batch.
  std::shared_ptr<TRtcServerSession> Session;
  bool Cookie = false;     // a real session: its 200 answers carry the cookie
  bool Encrypted = false;  // the answer is enciphered and ends with Code
  RtcString Code;
  // Parsed call values; each is reset once its result has been written, so memory shrinks as the
  // batch advances.
  std::vector<std::unique_ptr<TRtcValueObject>> Calls;
  TRtcHugeString Out;  // results written so far, in call order
  size_t Next = 0;     // the call to run (or waiting for)
  // Moved out by Run when the batch finishes, so it is called at most once.
  TRtcServerDone Done;

  std::mutex Lock;        // the hand-over of a deferred result
  bool Waiting = false;   // Run has returned; Complete resumes it
  bool Answered = false;  // Result holds the answer of call Next
  std::unique_ptr<TRtcValueObject> Result;
  std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)> Step;  // else Result
  std::weak_ptr<TRtcServerReplyState> Awaited;  // the reply Run waits for
};

// Shared by every copy of one reply; the last copy gone without an answer answers with
// an exception, so a request is never left without a response.
struct TRtcServerReplyState {
  // Keeps the batch alive while any copy of the reply is outstanding.
  std::shared_ptr<TRtcServerBatch> Batch;
  RtcString Name;
  // The exchange in Complete makes only the first completion count, whether it comes from the
  // function, the exception path or the destructor.
  std::atomic<bool> Completed{false};
  std::mutex AbandonLock;
  std::function<void()> OnAbandon;

  // Takes the handler out under AbandonLock so it runs at most once and outside that lock; once
  // the reply is completed it is dropped without running.
  void Abandon() {
    std::function<void()> handler;
    {
      std::lock_guard lk(AbandonLock);
      handler = std::move(OnAbandon);
      OnAbandon = nullptr;
    }
    if (handler && !Completed) handler();
  }

  void Complete(std::unique_ptr<TRtcValueObject> result,
                std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)> step = {}) {
    if (Completed.exchange(true)) return;
    // A completion without a result or a step, including the one from the destructor, becomes an
    // exception value naming the function.
    if (!result && !step) result = ExceptionResult("Function \"" + Name + "\" returned no result.");
    bool resume = false;
    {
      std::lock_guard lk(Batch->Lock);
      Batch->Result = std::move(result);
      Batch->Step = std::move(step);
      Batch->Answered = true;
      // Resumes only when Run has already returned waiting. When the function completed while Run
      // was still inside its call, Run finds Answered set under the same lock and goes on by
      // itself.
      resume = Batch->Waiting;
      Batch->Waiting = false;
    }
    // Called after the batch lock is released, because Run takes the session lock and then the
    // batch lock.
    if (resume) Batch->Module->Resume(Batch);
  }
  // Runs when the last copy of the reply goes away. If the reply was already completed, Complete
  // returns at once; otherwise it answers with an exception. Exceptions are swallowed because a
  // destructor must not throw.
  ~TRtcServerReplyState() {
    try {
      Complete(nullptr);
    } catch (...) {
    }
  }
};

void TRtcServerReply::Complete(std::unique_ptr<TRtcValueObject> result) const {
  if (FState) FState->Complete(std::move(result));
}

void TRtcServerReply::Continue(
    std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)> step) const {
  // The step runs later in Run, under the session's lock, through RunStep.
  if (FState) FState->Complete(nullptr, std::move(step));
}

// A later call replaces the handler set by an earlier one.
void TRtcServerReply::OnAbandon(std::function<void()> handler) const {
  if (!FState) return;
  std::lock_guard lk(FState->AbandonLock);
  FState->OnAbandon = std::move(handler);
}

// Reads Awaited under the batch lock but calls Abandon outside it. Nothing happens when the batch
// is gone or no reply is awaited.
void TRtcServerPending::Abandon() const {
  std::shared_ptr<TRtcServerReplyState> awaited;
  if (std::shared_ptr<TRtcServerBatch> batch = FBatch.lock()) {
    std::lock_guard lk(batch->Lock);
    awaited = batch->Awaited.lock();
  }
  if (awaited) awaited->Abandon();
}

// Compares names case-insensitively in ASCII and returns the first match.
RtcString TRtcServerResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameTextAscii(n, name)) return v;
  return {};
}

// The text serves both as the reason phrase and as the plain-text body.
TRtcServerResponse ServerStatus(int status, std::string_view text) {
  TRtcServerResponse r;
  r.Status = status;
  r.StatusText.assign(text);
  r.Body.assign(text);
  r.Headers.emplace_back("Content-Type", "text/plain");
  return r;
}

TRtcServerModule::TRtcServerModule(TRtcServerLimits limits) : FLimits(limits) {}

void TRtcServerModule::SetSecureKey(std::string_view key) {
  FSecureKey.assign(key);
  // An empty key switches the requirement off again.
  FRequireEncryption = !FSecureKey.empty();
}

void TRtcServerModule::RegisterFunction(std::string_view name, TRtcServerFunction fn) {
  // Upper-casing makes the lookup case-insensitive, since Execute and Run upper-case the called
  // name too; registering the same name again replaces the function.
  FFunctions[UpperCaseAscii(name)] = std::move(fn);
}

void TRtcServerModule::RegisterAsyncFunction(std::string_view name, TRtcServerAsyncFunction fn) {
  FAsyncFunctions[UpperCaseAscii(name)] = std::move(fn);
}

int TRtcServerModule::SessionCount() {
  std::lock_guard lk(FLock);
  return static_cast<int>(FSessions.size());
}

void TRtcServerModule::ExpireSession(std::string_view id) {
  std::lock_guard lk(FLock);
  auto it = FSessions.find(RtcString(id));
  if (it != FSessions.end()) EraseSession(it);
}

// Decrements the per-address counts and removes an entry that reaches zero, so the maps do not
// grow with addresses that are gone. The FUnprovenOrder entry stays behind; DropUnproven skips it
// later. Returns the next iterator so sweeping loops can go on.
TRtcServerModule::SessionMap::iterator TRtcServerModule::EraseSession(SessionMap::iterator it) {
  TRtcServerSession& s = *it->second;
  const auto down = [&](std::map<RtcString, int>& counts) {
    auto p = counts.find(s.FPeerAddr);
    if (p != counts.end() && --p->second <= 0) counts.erase(p);
  };
  down(FPeerSessions);
  if (s.FUnproven) {
    s.FUnproven = false;
    --FUnprovenCount;
    down(FPeerUnproven);
  }
  return FSessions.erase(it);
}

// Pops from the oldest end and stops at the first entry that is alive, still unproven, young
// enough, and leaves at most max unproven. For example, with max 999 and 1000 unproven, the oldest
// is erased and the walk stops at the next one if it is young.
void TRtcServerModule::DropUnproven(size_t max) {
  const auto now = std::chrono::steady_clock::now();
  const auto life = std::chrono::seconds(FLimits.UnprovenSeconds);
  while (!FUnprovenOrder.empty()) {
    std::shared_ptr<TRtcServerSession> s = FUnprovenOrder.front().lock();
    if (s && s->FUnproven && FUnprovenCount <= max && now - s->FCreated <= life) break;
    FUnprovenOrder.pop_front();
    // A stale entry is popped without touching the table.
    if (!s || !s->FUnproven) continue;  // gone or proven meanwhile
    auto it = FSessions.find(s->FID);
    // The identity check erases only this session object, never another one stored under the same
    // id.
    if (it != FSessions.end() && it->second == s) EraseSession(it);
  }
}

int TRtcServerModule::PurgeIdleSessions() {
  const auto now = std::chrono::steady_clock::now();
  const auto idle = std::chrono::seconds(FLimits.SessionIdleSeconds);
  int n = 0;
  std::lock_guard lk(FLock);
  const size_t before = FSessions.size();
  // Clamping at 0 keeps a negative limit from wrapping around in the size_t conversion.
  DropUnproven(static_cast<size_t>(std::max(0, FLimits.MaxUnproven)));
  // Counts what DropUnproven removed by comparing table sizes, since it reports nothing itself.
  n += static_cast<int>(before - FSessions.size());
  for (auto it = FSessions.begin(); it != FSessions.end();) {
    if (now - it->second->FLastUsed > idle) {
      it = EraseSession(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

void TRtcServerModule::SetCookie(TRtcServerResponse& r, const RtcString& id) {
  // A session without an id gets no cookie.
  if (!id.empty()) r.Headers.emplace_back("Set-Cookie", "ID=" + id + "; path=/");
}

bool TRtcServerModule::Store(const std::shared_ptr<TRtcServerSession>& s, const RtcString& peer,
                             bool unproven, TRtcServerResponse& out) {
  const char* refused = nullptr;
  {
    std::lock_guard lk(FLock);
    // Room for one more unproven session: the oldest go (a client that proves the key
    // does so within moments of its HELLO).
    const int maxUnproven = std::max(1, FLimits.MaxUnproven);
    // A new unproven session needs room: with MaxUnproven 1000 and 1000 unproven stored, trimming
    // to 999 erases the oldest, and the new one brings the count back to 1000. A session that is
    // not unproven only clears entries that are expired or over the limit.
    DropUnproven(static_cast<size_t>(unproven ? maxUnproven - 1 : maxUnproven));
    const auto count = [&](const std::map<RtcString, int>& counts) {
      auto p = counts.find(peer);
      return p == counts.end() ? 0 : p->second;
    };
    // The limits are checked in order: total sessions, then per address (0 means no limit), then
    // unproven per address (at least 1).
    if (static_cast<int>(FSessions.size()) >= FLimits.MaxSessions)
      refused = "sessions";
    else if (FLimits.MaxSessionsPerAddress > 0 && count(FPeerSessions) >= FLimits.MaxSessionsPerAddress)
      refused = "sessions per address";
    else if (unproven && count(FPeerUnproven) >= std::max(1, FLimits.MaxUnprovenPerAddress))
      refused = "unproven sessions per address";
    if (!refused) {
      RtcString id;
      // Draws ids until one is unused, so an existing session is never overwritten.
      do id = HexID();
      while (FSessions.count(id));
      s->FID = id;
      s->FPeerAddr = peer;
      s->FCreated = s->FLastUsed = std::chrono::steady_clock::now();
      FSessions.emplace(id, s);
      ++FPeerSessions[peer];
      if (unproven) {
        s->FUnproven = true;
        ++FUnprovenCount;
        ++FPeerUnproven[peer];
        FUnprovenOrder.push_back(s);
      }
      return true;
    }
  }
  // OnLimit runs after FLock is released.
  if (OnLimit) OnLimit(peer, refused);
  out = ServerStatus(503, "Too many sessions");
  return false;
}

void TRtcServerModule::Prove(TRtcServerSession& s) {
  // The atomic read skips the table lock for sessions already proven. The second check under FLock
  // makes sure the counters drop only once when two threads race.
  if (!s.FUnproven) return;  // the common case: no table lock
  std::lock_guard lk(FLock);
  if (!s.FUnproven) return;
  s.FUnproven = false;
  --FUnprovenCount;
  auto p = FPeerUnproven.find(s.FPeerAddr);
  if (p != FPeerUnproven.end() && --p->second <= 0) FPeerUnproven.erase(p);
}

void TRtcServerModule::ForgetUnproven(TRtcServerSession& s) {
  std::lock_guard lk(FLock);
  auto it = FSessions.find(s.FID);
  // Erases only while this very object is still in the table under its id and still unproven.
  if (it != FSessions.end() && it->second.get() == &s && s.FUnproven) EraseSession(it);
}

std::shared_ptr<TRtcServerSession> TRtcServerModule::FindSession(const RtcString& id) {
  std::lock_guard lk(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return nullptr;
  const auto now = std::chrono::steady_clock::now();
  // Expires lazily on lookup: a session idle past SessionIdleSeconds, or one still unproven past
  // UnprovenSeconds, is erased and the caller sees it as missing. FLastUsed is not refreshed here;
  // HandleAsync does that under the session's lock.
  if (now - it->second->FLastUsed > std::chrono::seconds(FLimits.SessionIdleSeconds) ||
      (it->second->FUnproven &&
       now - it->second->FCreated > std::chrono::seconds(FLimits.UnprovenSeconds))) {
    EraseSession(it);
    return nullptr;
  }
  return it->second;
}

TRtcServerResponse TRtcServerModule::Handle(const TRtcServerRequest& request) {
  struct Wait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    TRtcServerResponse r;
  };
  // Shared ownership keeps the wait state valid for the callback, whichever thread runs it.
  auto w = std::make_shared<Wait>();
  HandleAsync(request, [w](TRtcServerResponse r) {
    std::lock_guard lk(w->m);
    w->r = std::move(r);
    w->done = true;
    w->cv.notify_all();
  });
  std::unique_lock lk(w->m);
  // Blocks the calling thread until done has run, including for deferred calls completed on other
  // threads.
  w->cv.wait(lk, [&] { return w->done; });
  return std::move(w->r);
}

TRtcServerPending TRtcServerModule::HandleAsync(const TRtcServerRequest& request,
                                                TRtcServerDone done, const RtcString& peer) {
  std::shared_ptr<TRtcServerBatch> batch;
  TRtcServerResponse r;
  try {
    if (request.Method != "POST") {
      r = ServerStatus(405, "Method Not Allowed");
      r.Headers.emplace_back("Allow", "POST");
      return AnswerNow(done, std::move(r));
    }
    // Compared as int64_t against the signed limit.
    if (static_cast<int64_t>(request.Body.size()) > FLimits.MaxBodySize)
      return AnswerNow(done, ServerStatus(413, "Payload Too Large"));
    TRtcHttpValues query;
    query.SetDelimiter("&");
    query.SetText(request.Query);
    const RtcString action = query.Value("ACTION");
    RtcString id = query.Value("ID");
    // The cookie is used only when the query names neither an ID nor an ACTION. The " ID" lookup
    // covers the space after ";" in a header like "a=1; ID=abc".
    if (id.empty() && action.empty() && !request.Cookie.empty()) {
      TRtcHttpValues cookie;
      cookie.SetDelimiter(";");
      cookie.SetText(request.Cookie);
      id = cookie.Value("ID");
      if (id.empty()) id = cookie.Value(" ID");
    }

    std::shared_ptr<TRtcServerSession> session;
    if (action == kActionHello) {
      // A HELLO always starts a session of its own, stored only once it fits the key: a
      // session it names keeps its ciphers (no reset, no takeover), and a HELLO that does
      // not fit leaves nothing behind. The client takes the new id from the cookie.
      if (!id.empty() && id != "NEW" && !FindSession(id))
        return AnswerNow(done, ServerStatus(kStatusSessionExpired, "Session expired"));
      auto fresh = std::make_shared<TRtcServerSession>(RtcString());
      r = Hello(*fresh, request.Body);
      // Without encryption there is no key to prove: the session is a full one at once.
      if (r.Status == 200 && Store(fresh, peer, FEncryption, r)) SetCookie(r, fresh->FID);
      return AnswerNow(done, std::move(r));
    }
    if (id.empty() && action == kActionStart)
      return AnswerNow(done, ServerStatus(kStatusSessionExpired, "Session expired"));
    if (id == "NEW") {
      // "NEW" has no handshake state, so a START on it cannot fit the key.
      if (action == kActionStart) return AnswerNow(done, WrongKey());  // no HELLO before it
      if (!action.empty()) return AnswerNow(done, ServerStatus(400, "Unknown action"));
      // A plain session: stored once its body reads, so a refused one costs nothing.
      if (FRequireEncryption)
        return AnswerNow(done, ServerStatus(kStatusEncryptionRequired, "Encryption required"));
      auto fresh = std::make_shared<TRtcServerSession>(RtcString());
      batch = std::make_shared<TRtcServerBatch>();
      batch->Module = this;
      batch->Session = fresh;
      batch->Cookie = true;
      const bool read = ReadCalls(*fresh, request.Body, *batch, r);
      // ReadCalls returning false with a non-200 status is a fault. Returning false with 200 means
      // an XML-RPC body was answered already.
      if (!read && r.Status != 200) return AnswerNow(done, std::move(r));
      TRtcServerResponse refusal;
      if (!Store(fresh, peer, false, refusal)) return AnswerNow(done, std::move(refusal));
      if (!read) {  // answered already (XML-RPC)
        SetCookie(r, fresh->FID);
        return AnswerNow(done, std::move(r));
      }
    } else if (!id.empty()) {
      session = FindSession(id);
      if (!session) return AnswerNow(done, ServerStatus(kStatusSessionExpired, "Session expired"));
    } else if (!action.empty()) {
      return AnswerNow(done, ServerStatus(400, "Unknown action"));
    }
    if (!batch) {
      batch = std::make_shared<TRtcServerBatch>();
      batch->Module = this;
    }
    if (batch->Session) {
      // A new plain session, read above.
    } else if (!session) {
      // A call without session: plain only, with a session object of its own.
      if (FRequireEncryption) return AnswerNow(done, ServerStatus(kStatusEncryptionRequired, "Encryption required"));
      batch->Session = std::make_shared<TRtcServerSession>(RtcString());
      // This session is never stored, so it gets no id and no cookie.
      if (!ReadCalls(*batch->Session, request.Body, *batch, r)) return AnswerNow(done, std::move(r));
    } else {
      // Held through the handshake or the read. It is released before Run, which takes the same
      // non-recursive mutex again.
      std::unique_lock lk(session->FLock);
      session->FLastUsed = std::chrono::steady_clock::now();
      if (action == kActionStart) {
        r = Start(*session, request.Body);
        if (r.Status == 200) {
          // With admission by function, a successful START still leaves the session in the
          // unproven budget until Admit runs.
          if (!FAdmitByFunction) Prove(*session);
        } else
          ForgetUnproven(*session);  // a failed START ends a handshake that proved nothing
      } else if (!action.empty()) {
        r = ServerStatus(400, "Unknown action");
      } else {
        batch->Session = session;
        batch->Cookie = true;
        if (ReadCalls(*session, request.Body, *batch, r)) {
          // Calls it may make prove what there is to prove (else a function admits it).
          if (!FAdmitByFunction) Prove(*session);
          lk.unlock();
          batch->Done = std::move(done);
          Run(batch);
          return TRtcServerPending(batch);
        }
      }
      // The cookie goes only with a successful handshake answer.
      if (r.Status == 200) SetCookie(r, session->FID);
      lk.unlock();
      return AnswerNow(done, std::move(r));
    }
  } catch (const std::bad_alloc&) {
    return AnswerNow(done, ServerStatus(503, "Out of memory"));
  } catch (const std::exception& e) {
    return AnswerNow(done, ServerStatus(500, std::string("Internal error: ") + e.what()));
  }
  // Reached by a new plain session and by a call without a session; an existing session's batch
  // returns earlier.
  batch->Done = std::move(done);
  Run(batch);
  return TRtcServerPending(batch);
}

// Runs on a fresh session object only (HandleAsync): nothing of a stored session is reset.
TRtcServerResponse TRtcServerModule::Hello(TRtcServerSession& s, RtcString body) {
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "application/octet-stream");
  // With encryption off, HELLO succeeds without reading the body, and HandleAsync stores the
  // session as proven.
  if (!FEncryption) {
    // Without encryption the empty answer tells the client to go on in plain.
    s.FHelloDone = true;
    return r;
  }
  // Without a secure key, the HELLO body is split as it came.
  if (!FSecureKey.empty()) {
    TRtcCrypt c;
    c.SetKey(FSecureKey);
    c.Decrypt(body);
  }
  RtcString hello, code;
  int32_t counter = 0;
  // The hello text longer than MaxKeyText is refused, which bounds the key material kept for each
  // session.
  if (!SplitHandshake(body, hello, code, counter) || hello.size() > FLimits.MaxKeyText)
    return WrongKey();
  s.FClientHello = hello;
  // The server hello has the same length as the client's.
  s.FServerHello = RandomKeyText(hello.size());
  s.FCounter = counter;
  // The order matters: FWrite, keyed with the client hello, seals this answer; FRead, keyed with
  // the server hello, then deciphers the coming START.
  s.FWrite.SetKey(hello);
  r.Body = SealResponse({s.FServerHello, false}, code, s.FWrite);
  s.FRead.SetKey(s.FServerHello);
  s.FHelloDone = true;
  return r;
}

TRtcServerResponse TRtcServerModule::Start(TRtcServerSession& s, RtcString body) {
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "application/octet-stream");
  if (!FEncryption) {
    s.FHelloDone = true;
    return r;
  }
  // START needs a finished HELLO and is refused once the session is encrypted, so a second START
  // cannot rekey it.
  if (!s.FHelloDone || s.FEncrypted || s.FServerHello.empty())
    return WrongKey();
  s.FRead.Decrypt(body);
  RtcString key, code;
  int32_t counter = 0;
  if (!SplitHandshake(body, key, code, counter) || key.size() > FLimits.MaxKeyText ||
      counter != NextControlCounter(s.FCounter)) {
    s.FHelloDone = false;
    return WrongKey();
  }
  s.FCounter = counter;
  const RtcString serverKey = RandomKeyText(key.size());
  // The final keys join both sides' parts: the writer uses the client key plus the server hello,
  // the reader the server key plus the client hello.
  s.FWrite.SetKey(key + s.FServerHello);
  r.Body = SealResponse({serverKey, false}, code, s.FWrite);
  s.FRead.SetKey(serverKey + s.FClientHello);
  s.FEncrypted = true;
  return r;
}

std::unique_ptr<TRtcValueObject> TRtcServerModule::RunStep(
    const std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)>& step,
    TRtcServerSession& s) {
  // bad_alloc is rethrown so Run answers 503. Any other exception, including an empty result,
  // becomes an exception value carrying its text.
  try {
    std::unique_ptr<TRtcValueObject> result = step(s);
    if (!result) throw Exception("The call returned no result.");
    return result;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return std::make_unique<TRtcExceptionValue>(e.what());
  }
}

std::unique_ptr<TRtcValueObject> TRtcServerModule::Execute(TRtcValueObject* call,
                                                           TRtcServerSession& s) {
  // A call may come wrapped in a TRtcValue holder; the object inside is the function call.
  if (auto* holder = dynamic_cast<TRtcValue*>(call)) call = holder->GetObject();
  auto* fn = dynamic_cast<TRtcFunctionInfo*>(call);
  if (!fn) return std::make_unique<TRtcExceptionValue>("Function call expected.");
  auto it = FFunctions.find(UpperCaseAscii(fn->FunctionName));
  // Every std::exception from the lookup or the function becomes an exception value, so one
  // failing call does not end the batch.
  try {
    if (it == FFunctions.end()) throw Exception("Function \"" + fn->FunctionName + "\" not found.");
    std::unique_ptr<TRtcValueObject> result = it->second(*fn, s);
    if (!result) throw Exception("Function \"" + fn->FunctionName + "\" returned no result.");
    return result;
  } catch (const std::exception& e) {
    return std::make_unique<TRtcExceptionValue>(e.what());
  }
}

// XML-RPC: one methodCall document per call; each result is a methodResponse document
// (an exception as its fault). Never compressed or enciphered.
TRtcServerResponse TRtcServerModule::XmlCalls(TRtcServerSession& s, const RtcString& body) {
  std::vector<std::unique_ptr<TRtcValue>> calls;
  try {
    int64_t p = 0;
    const int64_t len = static_cast<int64_t>(body.size());
    // Stops when only whitespace is left, so trailing newlines do not count as a call.
    while (p < len &&
           body.find_first_not_of(" \t\r\n", static_cast<size_t>(p)) != RtcString::npos) {
      if (static_cast<int>(calls.size()) >= FLimits.MaxCalls)
        return ServerStatus(400, "Bad request body: too many calls");
      const int64_t before = p;
      std::unique_ptr<TRtcValue> v = ValueFromXMLRPC(body, p);
      // A parse that does not advance p would loop forever, so it ends the request.
      if (p <= before) return ServerStatus(400, "Bad request body: no progress");
      calls.push_back(std::move(v));
    }
  } catch (const std::exception& e) {
    return ServerStatus(400, std::string("Bad request body: ") + e.what());
  }
  TRtcHugeString out;
  // Only the synchronous table is consulted here; deferred functions are not looked up for
  // XML-RPC.
  for (auto& call : calls) WriteXMLRPCResponse(out, *Execute(call.get(), s));
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "text/xml");
  r.Body = out.ResultText();
  return r;
}

bool TRtcServerModule::ReadCalls(TRtcServerSession& s, RtcString body, TRtcServerBatch& batch,
                                 TRtcServerResponse& fault) {
  TWireData data;
  // An encrypted body must carry the next control counter, and s.FCounter advances only when it
  // does, so a replayed body is refused.
  if (s.FEncrypted) {
    RtcString code;
    int32_t counter = 0;
    if (!OpenRequest(std::move(body), s.FRead, data, code, counter) ||
        counter != NextControlCounter(s.FCounter))
      return fault = WrongKey(), false;
    s.FCounter = counter;
    batch.Encrypted = true;
    batch.Code = std::move(code);
  } else {
    if (FRequireEncryption) return fault = ServerStatus(kStatusEncryptionRequired, "Encryption required"), false;
    data = ReadPlainBody(std::move(body));
  }
  // Read before data is moved into UnpackData.
  const bool compressed = data.Compressed;
  try {
    // MaxInflatedSize bounds the size after decompression.
    body = UnpackData(std::move(data), FLimits.MaxInflatedSize);
  } catch (const std::exception& e) {
    return fault = ServerStatus(400, std::string("Bad request body: ") + e.what()), false;
  }
  if (body.empty()) return fault = ServerStatus(400, "Bad request body: no calls"), false;
  // XML-RPC bodies are answered here (plain sessions only, functions of the table).
  const size_t first = body.find_first_not_of(" \t\r\n");
  // XML-RPC is recognised only in a plain, uncompressed body whose first non-whitespace character
  // is '<'.
  if (!s.FEncrypted && !compressed && first != RtcString::npos && body[first] == '<')
    return fault = XmlCalls(s, body), false;

  // Read every call first: a body that does not parse runs nothing.
  try {
    // The row limit object lives for the whole parse loop.
    const TRtcCodeRowLimit rows(FLimits.MaxDataSetRows);
    int64_t p = 0;
    const int64_t len = static_cast<int64_t>(body.size());
    while (p < len) {
      if (static_cast<int>(batch.Calls.size()) >= FLimits.MaxCalls)
        return fault = ServerStatus(400, "Bad request body: too many calls"), false;
      const int64_t before = p;
      // Every call is parsed before any runs, so a later parse error leaves no call executed.
      batch.Calls.push_back(ReadObjectCode(body, p));
      if (p <= before) return fault = ServerStatus(400, "Bad request body: no progress"), false;
    }
  } catch (const std::exception& e) {
    return fault = ServerStatus(400, std::string("Bad request body: ") + e.what()), false;
  }
  return true;
}

void TRtcServerModule::Resume(const std::shared_ptr<TRtcServerBatch>& batch) {
  // Without an executor, Run continues on the thread that completed the reply.
  if (FExecutor)
    FExecutor([batch] { batch->Module->Run(batch); });
  else
    Run(batch);
}

void TRtcServerModule::Run(const std::shared_ptr<TRtcServerBatch>& batch) {
  TRtcServerResponse r;
  // The reply of a deferred call, let go only after the locks (its last copy may answer).
  std::shared_ptr<TRtcServerReplyState> pending;
  {
    // The session lock is held for every call run in this pass, so one request of a session runs
    // at a time.
    TRtcServerSession& s = *batch->Session;
    std::lock_guard lk(s.FLock);
    try {
      while (batch->Next < batch->Calls.size()) {
        std::unique_ptr<TRtcValueObject> result;
        std::function<std::unique_ptr<TRtcValueObject>(TRtcServerSession&)> step;
        bool answered = false;
        {
          std::lock_guard bl(batch->Lock);
          // Set when a deferred reply completed while the batch was waiting; that answer belongs
          // to call Next.
          if (batch->Answered) {
            answered = true;
            batch->Answered = false;
            result = std::move(batch->Result);
            step = std::move(batch->Step);
          }
        }
        if (!answered) {
          TRtcValueObject* call = batch->Calls[batch->Next].get();
          if (auto* holder = dynamic_cast<TRtcValue*>(call)) call = holder->GetObject();
          auto* fn = dynamic_cast<TRtcFunctionInfo*>(call);
          auto ai =
              fn ? FAsyncFunctions.find(UpperCaseAscii(fn->FunctionName)) : FAsyncFunctions.end();
          if (ai != FAsyncFunctions.end()) {
            pending = std::make_shared<TRtcServerReplyState>();
            pending->Batch = batch;
            pending->Name = fn->FunctionName;
            try {
              // The function may complete the reply before returning; Answered then shows it under
              // the batch lock.
              ai->second(*fn, s, TRtcServerReply(pending));
            } catch (const std::exception& e) {
              // If the reply was already completed, this completion is ignored.
              pending->Complete(ExceptionResult(e.what()));
            }
            std::lock_guard bl(batch->Lock);
            if (!batch->Answered) {
              // The loop stops here; pending keeps the reply state alive until the locks are
              // released.
              batch->Waiting = true;  // Complete resumes this batch
              batch->Awaited = pending;
              break;
            }
            batch->Answered = false;
            result = std::move(batch->Result);
            step = std::move(batch->Step);
            pending.reset();
          } else {
            result = Execute(call, s);
          }
        }
        // A continued call runs its step now, under the session's lock.
        if (step) result = RunStep(step, s);
        // Results are appended in call order, since calls run strictly one after another.
        result->write_Code(batch->Out);
        batch->Calls[batch->Next].reset();
        ++batch->Next;
      }
      if (batch->Next < batch->Calls.size()) {
        r.Status = 0;  // deferred
      } else {
        // Compression depends on FCompression; sealing reuses the request's control code with the
        // session's writer.
        TWireData data = PackData(batch->Out.ResultText(), FCompression, -1);
        r.Headers.emplace_back("Content-Type", "application/octet-stream");
        r.Body = batch->Encrypted ? SealResponse(std::move(data), batch->Code, s.FWrite)
                                  : PlainBody(std::move(data));
        if (batch->Cookie) SetCookie(r, s.FID);
      }
    } catch (const std::bad_alloc&) {
      r = ServerStatus(503, "Out of memory");
      // Marks every call as done, so the error answer ends the batch.
      batch->Next = batch->Calls.size();
    } catch (const std::exception& e) {
      r = ServerStatus(500, std::string("Internal error: ") + e.what());
      batch->Next = batch->Calls.size();
    }
  }
  if (r.Status == 0) return;  // pending goes now; its Complete resumes the batch
  // Moving done out makes sure it runs only once.
  TRtcServerDone done = std::move(batch->Done);
  if (done) done(std::move(r));
}

}  // namespace zorvex
