/*
 * Packs remote calls into POST requests, sends them through a data client connection and hands
 * each result back to its TRtcResult. A thread collects calls in its own data (or the shared main
 * data) between StartCalls and Post, and Post hangs the calls array on the request's info under
 * kCallName. When the connection begins that request, Call_BeginRequest runs the encryption
 * handshake (inserting HELLO or START requests ahead of it), sets the session ID query, inserts a
 * login request when one is needed, and then writes the body. DataReceived routes failed statuses
 * to the failure steps, which repost or abort; an OK body is decrypted and unpacked, and Deliver
 * hands out results in call order. Handlers that throw EPostInteractive are queued, and a timer
 * thread retries them later.
 */
#include "rtcCliModule.h"

#include <optional>

#include <chrono>

#include "rtcWire.h"

namespace zorvex {

namespace {

// The info child under which a request carries its TRtcClientModuleCallsArray. Post and
// InsertLogin set it; CallsOf finds it again in WriteBody, ProcessResponseBody and ResponseAbort.
constexpr const char* kCallName = "ClientModule.Call$";
// A Boolean set in the session after any login result that is not an exception, and on the
// inserted login request's info, so that Call_BeginRequest does not insert a second login.
constexpr const char* kLoginName = "ClientModule.Login$";
// Set on a request whose response this module aborted while reading it, so that the
// connection's ResponseDone after it is not reported as a success.
constexpr const char* kAbortedName = "ClientModule.Aborted$";
// Shared by a handshake request and the request that waits behind it.
constexpr const char* kHandshakeName = "ClientModule.Handshake$";

// Whether the handshake a request waits for has failed for good. The handshake request
// and the waiting request each hold it, so the mark goes with the waiting request when
// that one is dropped (SkipRequests, Disconnect, new settings) and never reaches another.
class THandshakeMark final : public TRtcObject {
 public:
  // Both marks of one handshake hold the same atomic flag, so ResponseAbort setting it through the
  // handshake request's mark is seen through the waiting request's mark.
  explicit THandshakeMark(std::shared_ptr<std::atomic<bool>> failed) : Failed(std::move(failed)) {}
  std::shared_ptr<std::atomic<bool>> Failed;
};

// nullptr when the request has no info or its child under kHandshakeName is not a THandshakeMark.
THandshakeMark* HandshakeMarkOf(TRtcRequest& request) {
  if (!request.HasInfo()) return nullptr;
  return dynamic_cast<THandshakeMark*>(request.Info().GetChild(kHandshakeName));
}

// True when request waited for a handshake that has failed; the mark is used up.
bool HandshakeFailed(TRtcRequest& request) {
  THandshakeMark* mark = HandshakeMarkOf(request);
  if (!mark) return false;
  const bool failed = mark->Failed->load();
  // The mark is removed whether or not the handshake failed, so a later pass over the same request
  // finds no mark unless a new handshake has set one.
  request.Info().SetChild(kHandshakeName, nullptr);
  return failed;
}

// A field that is missing or of another type counts as false.
bool TrueField(TRtcRecord& r, std::string_view name) {
  return r.GetType(name) == vt_Boolean && r.GetBoolean(name);
}

TRtcClientModuleCallsArray* CallsOf(TRtcRequest& request) {
  if (!request.HasInfo()) return nullptr;
  return dynamic_cast<TRtcClientModuleCallsArray*>(request.Info().GetChild(kCallName));
}

void SetSessionQuery(TRtcRequest& request, const RtcString& id) {
  request.Query().SetValue("ID", id);  // the empty text removes the value
}

// Maps the module's compression setting to a zlib level: cFast gives 1 (fastest), cMax gives 9
// (smallest), and any other value gives -1.
int ZLevel(TRtcCompressLevel c) {
  switch (c) {
    case cFast:
      return 1;
    case cMax:
      return 9;
    default:
      return -1;  // zlib's default
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Calls array

void TRtcClientModuleCallsArray::Add(std::unique_ptr<TRtcValue> value, TRtcResult* result) {
  // FValues and FResults grow together, so index i names both a call and its result holder. The
  // result may be null, and Deliver and ResponseAbort then skip that call.
  FValues.push_back(std::move(value));
  FResults.push_back(result);
}
TRtcValue* TRtcClientModuleCallsArray::Value(int index) const {
  // An index outside the array gives nullptr rather than throwing; Result below behaves the same
  // way.
  return index >= 0 && index < Count() ? FValues[static_cast<size_t>(index)].get() : nullptr;
}
TRtcResult* TRtcClientModuleCallsArray::Result(int index) const {
  return index >= 0 && index < Count() ? FResults[static_cast<size_t>(index)] : nullptr;
}
// Leaves a null pointer at index, so Count is unchanged and a later Value(index) returns nullptr;
// Deliver uses this when a deferred result takes its call with it.
std::unique_ptr<TRtcValue> TRtcClientModuleCallsArray::Detach(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  return std::move(FValues[static_cast<size_t>(index)]);
}
RtcString TRtcClientModuleCallsArray::ElementCode(int index) const {
  const TRtcValue* v = Value(index);
  // A missing or null call is still written as one fixed element, so every index gives an element
  // and the later calls keep their positions.
  return v && !v->IsNull() ? v->ToCode() : RtcString("X=;");
}

// ---------------------------------------------------------------------------------------
// Construction and settings

TRtcClientModule::TRtcClientModule() : FMainThread(std::this_thread::get_id()) {
  // OnLoginResult runs first; the session is then marked logged in unless the result is an
  // exception, so later requests in the same session skip InsertLogin.
  FLoginResult.OnReturn = [this](TRtcDataClient* Sender, TRtcValue& Data, TRtcValue* Result) {
    if (OnLoginResult) OnLoginResult(Sender, Data, Result);
    if (Sender && Result && Result->GetType() != vt_Exception)
      Sender->Session().SetBoolean(kLoginName, true);
  };
  FLoginResult.RequestAborted = [this](TRtcDataClient* Sender, TRtcValue& Data, TRtcValue* Result) {
    if (OnLoginAborted) OnLoginAborted(Sender, Data, Result);
  };
}

// The predicate turns true once the timer thread has set FInteractiveDone, which it does as its
// last step before waking the sync object.
TRtcClientModule::~TRtcClientModule() {
  // The timer thread may be waiting in Sync for the main thread: served while we wait.
  StopServing(FInteractiveSync, FInteractiveTimer, [this] {
    std::lock_guard lk(FInteractiveLock);
    return FInteractiveDone;
  });
}

// Keeps the settings consistent: a positive key turns AutoSessions on, because the handshake works
// inside a session, and key 0 turns ForceEncryption off. For example, SetForceEncryption(true)
// followed by SetEncryptionKey(0) leaves both off.
void TRtcClientModule::SetEncryptionKey(int v) {
  if (v < 0) throw Exception("Negative values not allowed for EncryptionKey.");
  FEncryptionKey = v;
  if (v == 0)
    FForceEncryption = false;
  else
    FAutoSessions = true;
}

// Turning sessions off also turns off everything that needs them: the key, AutoLogin and
// ForceEncryption.
void TRtcClientModule::SetAutoSessions(bool on) {
  FAutoSessions = on;
  if (!on) {
    FEncryptionKey = 0;
    FAutoLogin = false;
    FForceEncryption = false;
  }
}

// Forcing encryption with no key picks 16, the key length that HandshakeBegin then sends.
void TRtcClientModule::SetForceEncryption(bool on) {
  FForceEncryption = on;
  if (on) {
    FAutoSessions = true;
    if (FEncryptionKey == 0) FEncryptionKey = 16;
  }
}

// Login is recorded in the session, so it needs sessions.
void TRtcClientModule::SetAutoLogin(bool on) {
  FAutoLogin = on;
  if (on) FAutoSessions = true;
}

// The text settings are read from worker threads, so the getters return copies taken under
// FTextLock.
RtcString TRtcClientModule::SecureKey() const {
  std::lock_guard lk(FTextLock);
  return FSecureKey;
}
void TRtcClientModule::SetSecureKey(std::string_view key) {
  std::lock_guard lk(FTextLock);
  FSecureKey.assign(key);
}
RtcString TRtcClientModule::ModuleHost() const {
  std::lock_guard lk(FTextLock);
  return FModuleHost;
}
// The host is stored in ASCII upper case and converted before the lock is taken, so differently
// cased spellings compare equal, and CryptName stays the same for all of them.
void TRtcClientModule::SetModuleHost(std::string_view host) {
  const RtcString upper = UpperCaseAscii(host);
  std::lock_guard lk(FTextLock);
  if (FModuleHost == upper) return;
  FModuleHost = upper;
}
RtcString TRtcClientModule::ModuleFileName() const {
  std::lock_guard lk(FTextLock);
  return FModuleFileName;
}
// Adds a missing leading slash: "calc" becomes "/calc". An empty name stays empty, so
// PrepareRequest and HandshakeBegin still treat it as undefined.
void TRtcClientModule::SetModuleFileName(std::string_view name) {
  RtcString n;
  if (!name.empty() && name.front() != '/') n = '/';
  n.append(name);
  std::lock_guard lk(FTextLock);
  if (FModuleFileName == n) return;
  FModuleFileName = n;
}

// ---------------------------------------------------------------------------------------
// Call data

TRtcClientModuleData* TRtcClientModule::GetData(bool create) {
  // Without FHyperThreading, or on the constructing thread, every caller shares FMainData.
  // Otherwise each thread has its own entry in FThreadData, which is made only when create is
  // true.
  const auto me = std::this_thread::get_id();
  if (!FHyperThreading || me == FMainThread) return &FMainData;
  std::lock_guard lk(FDataLock);
  auto it = FThreadData.find(me);
  if (it != FThreadData.end()) return it->second.get();
  if (!create) return nullptr;
  return FThreadData.emplace(me, std::make_unique<TRtcClientModuleData>()).first->second.get();
}

// Only a worker thread's own entry is dropped; FMainData is never released.
void TRtcClientModule::ReleaseData() {
  const auto me = std::this_thread::get_id();
  if (!FHyperThreading || me == FMainThread) return;
  std::unique_ptr<TRtcClientModuleData> gone;
  {
    std::lock_guard lk(FDataLock);
    auto it = FThreadData.find(me);
    if (it == FThreadData.end()) return;
    // The entry is moved out so that its destructor runs after FDataLock is released, at the end
    // of the function.
    gone = std::move(it->second);
    FThreadData.erase(it);
  }
}

TRtcValue& TRtcClientModule::Data() {
  TRtcClientModuleData* d = GetData(true);
  // Call moves Data into the calls array, so the next Data() after a Call makes a fresh value.
  if (!d->Data) d->Data = std::make_unique<TRtcValue>();
  return *d->Data;
}

// StartCalls nests: each one raises OpenCalls and each Post lowers it, so only the Post that
// brings it to 0 sends. The data is cleared so that the first call begins empty.
void TRtcClientModule::StartCalls() {
  TRtcClientModuleData* d = GetData(true);
  ++d->OpenCalls;
  if (d->Data) d->Data->Clear();
}

// Without StartCalls, OpenCalls is 0, so Call sets it to 1 and posts at once, giving one call per
// request. Inside StartCalls, calls accumulate until the matching Post.
void TRtcClientModule::Call(TRtcResult* Result, bool InsideEvent, TRtcDataClient* Sender) {
  TRtcClientModuleData* d = GetData(false);
  if (!d || !d->Data || d->Data->IsNull())
    throw Exception("No data defined. Use the Data property before \"Call\".");
  if (!d->Calls) d->Calls = std::make_unique<TRtcClientModuleCallsArray>();
  // This leaves d->Data null, so a second Call without new Data throws.
  d->Calls->Add(std::move(d->Data), Result);
  if (d->OpenCalls == 0) {
    d->OpenCalls = 1;
    Post(InsideEvent, Sender);
  }
}

void TRtcClientModule::PrepareRequest(TRtcRequest& request, TRtcDataClient* Sender) {
  const RtcString file = ModuleFileName(), host = ModuleHost();
  // The module's file name overrides the request's own; without either, posting fails.
  if (!file.empty()) request.SetFileName(file);
  if (request.FileName().empty())
    throw Exception("Module FileName is undefined. Can not Post the request.");
  if (!host.empty()) request.SetHost(host);
  request.SetMethod("POST");
  if (FDataFormat == fmt_XMLRPC) {
    // XML-RPC requests also get a Host (the server address when no module host is set), a user
    // agent and an XML content type.
    if (request.Host().empty() && Sender) request.SetHost(Sender->ServerAddr());
    if (request.UserAgent().empty()) request.SetUserAgent("RTC Client");
    request.SetContentType("text/xml");
  }
}

std::unique_ptr<TRtcRequest> TRtcClientModule::NewModuleRequest(TRtcDataClient* Sender) {
  auto r = std::make_unique<TRtcRequest>();
  PrepareRequest(*r, Sender);
  return r;
}

void TRtcClientModule::Post(bool InsideEvent, TRtcDataClient* Sender) {
  TRtcClientModuleData* d = GetData(false);
  if (!d || d->OpenCalls <= 0)
    throw Exception(
        "Have to use \"StartCalls\" before \"Post\",\r\nto post multiple calls in one request.");
  // For example, with two StartCalls the first Post leaves OpenCalls at 1 and returns, and the
  // second one sends.
  if (--d->OpenCalls > 0) return;
  // This guard runs ReleaseData on every exit below, including throws from PrepareRequest or
  // PostRequest, so a worker thread's data is dropped after each send attempt.
  struct Release {
    TRtcClientModule& m;
    ~Release() { m.ReleaseData(); }
  } release{*this};
  // A Post with no Call before it sends nothing, but still releases the data.
  if (!d->Calls) return;
  if (!d->Request) d->Request = std::make_unique<TRtcRequest>();
  PrepareRequest(*d->Request, Sender);
  // The calls array travels with the request from here on.
  d->Request->Info().SetChild(kCallName, std::move(d->Calls));
  auto info = std::make_unique<TRtcDataRequestInfo>(std::move(d->Request), *this);
  // Inside a connection's event (Sender given) the request goes to that connection; otherwise it
  // goes to the module's Client().
  if (Sender)
    Sender->PostRequest(std::move(info), InsideEvent);
  else
    PostRequest(std::move(info), InsideEvent);
}

// ---------------------------------------------------------------------------------------
// Queue operations

void TRtcClientModule::PostRequest(std::unique_ptr<TRtcDataRequestInfo> info, bool InsideEvent) {
  // Each queue operation forwards to Client() and throws when there is none.
  TRtcDataClient* c = Client();
  if (!c) throw Exception("PostRequest: Client connection undefined.");
  c->PostRequest(std::move(info), InsideEvent);
}
void TRtcClientModule::InsertRequest(std::unique_ptr<TRtcDataRequestInfo> info) {
  TRtcDataClient* c = Client();
  if (!c) throw Exception("InsertRequest: Client connection undefined.");
  c->InsertRequest(std::move(info));
}
void TRtcClientModule::SkipRequests() {
  TRtcDataClient* c = Client();
  if (!c) throw Exception("SkipRequests: Client connection undefined.");
  c->SkipRequests();
}
void TRtcClientModule::CancelRequests() {
  TRtcDataClient* c = Client();
  if (!c) throw Exception("CancelRequests: Client connection undefined.");
  c->CancelRequests();
}
int TRtcClientModule::RequestCount() {
  TRtcDataClient* c = Client();
  if (!c) throw Exception("RequestCount: Client connection undefined.");
  return c->RequestCount();
}
bool TRtcClientModule::WaitForCompletion(bool AllowMessages, int Timeout) {
  TRtcDataClient* c = Client();
  if (!c) throw Exception("WaitForCompletion: Client connection undefined.");
  return c->WaitForCompletion(AllowMessages, Timeout);
}

// ---------------------------------------------------------------------------------------
// Events

void TRtcClientModule::SyncEvent(TRtcDataClient& Sender, const std::function<void()>& fn) {
  // With FAutoSyncEvents on, a handler called from a worker thread runs through Sender.Sync;
  // otherwise it runs inline.
  if (FAutoSyncEvents && !Sender.InMainThread())
    Sender.Sync(fn);
  else
    fn();
}

// An empty event is skipped. The failure steps pass synced = false because they already run inside
// DataReceived, which Call_DataReceived has synced.
void TRtcClientModule::Fire(TRtcDataClient& Sender, const TRtcNotifyEvent& ev, bool synced) {
  if (!ev) return;
  if (synced)
    SyncEvent(Sender, [&] { ev(Sender); });
  else
    ev(Sender);
}

// ---------------------------------------------------------------------------------------
// Encryption state in the session

RtcString TRtcClientModule::CryptName() const {
  // The key includes host and file name, so modules that differ in either keep separate encryption
  // states in one session.
  std::lock_guard lk(FTextLock);
  return FModuleHost + FModuleFileName + ":$Crypt$";
}
TRtcCryptClient* TRtcClientModule::GetCrypt(TRtcSession& session) const {
  return dynamic_cast<TRtcCryptClient*>(session.GetChild(CryptName()));
}
// Reuses and resets an existing state; otherwise the session takes ownership of a new one.
TRtcCryptClient* TRtcClientModule::NewCrypt(TRtcSession& session) const {
  if (TRtcCryptClient* c = GetCrypt(session)) {
    c->Reset();
    return c;
  }
  auto made = std::make_unique<TRtcCryptClient>();
  TRtcCryptClient* c = made.get();
  session.SetChild(CryptName(), std::move(made));
  return c;
}
void TRtcClientModule::DelCrypt(TRtcSession& session) const {
  // Removing the state makes HandshakeBegin start with a new HELLO on the next request.
  session.SetChild(CryptName(), nullptr);
}

// ---------------------------------------------------------------------------------------
// Begin request

void TRtcClientModule::InsertHandshake(TRtcDataClient& Sender, const char* action) {
  // Builds a separate handshake request and inserts it ahead of the current one, which then waits
  // behind it and is begun again afterwards.
  try {
    auto r = std::make_unique<TRtcRequest>();
    r->SetMethod("POST");
    r->SetFileName(ModuleFileName());
    r->Query().SetValue("ACTION", action);
    const RtcString host = ModuleHost();
    if (!host.empty()) r->SetHost(host);
    // One flag, two marks: one for the handshake request and one for the current request
    // (Sender.Request()).
    auto failed = std::make_shared<std::atomic<bool>>(false);
    r->Info().SetChild(kHandshakeName, std::make_unique<THandshakeMark>(failed));
    Sender.Request().Info().SetChild(kHandshakeName, std::make_unique<THandshakeMark>(failed));
    Sender.InsertRequest(std::make_unique<TRtcDataRequestInfo>(std::move(r), *this));
  } catch (const std::exception&) {
    // The handshake request is dropped; the request behind it is begun again.
  }
}

// Returns true only when HELLO and START are both done, so the caller goes on to write the calls.
// False means this request's body was a handshake body, or the request now waits behind an
// inserted handshake.
bool TRtcClientModule::HandshakeBegin(TRtcDataClient& Sender) {
  TRtcSession& session = Sender.Session();
  TRtcRequest& request = Sender.Request();
  TRtcCryptClient* crypt = GetCrypt(session);
  const RtcString action = request.HasQuery() ? request.Query().Value("ACTION") : RtcString();
  const size_t keyLen = static_cast<size_t>(FEncryptionKey.load());

  // This request is itself HELLO: NewCrypt resets any earlier state, and the hello body carries
  // the key length and the secure key.
  if (action == kActionHello) {
    SetSessionQuery(request, Sender.SessionID());
    crypt = NewCrypt(session);
    Sender.Write(crypt->HelloBody(keyLen, SecureKey()));
    return false;
  }
  // With no state or no finished HELLO, the current request needs a HELLO first.
  if (!crypt || !crypt->HelloDone) {
    if (ModuleFileName().empty())
      throw Exception("Module FileName is undefined. Can not Post the request.");
    // The handshake for this request has just failed for good: the request fails with
    // it rather than starting the next handshake, which would loop without end.
    if (HandshakeFailed(request)) throw Exception("The encryption handshake failed.");
    // A request reposted more than once closes its session, so the new HELLO starts without one.
    if (Sender.RepostCount() > 1 && !Sender.SessionID().empty()) Sender.CloseSession();
    InsertHandshake(Sender, kActionHello);
    return false;
  }
  // This request is itself START, which HELLO made possible.
  if (action == kActionStart) {
    SetSessionQuery(request, Sender.SessionID());
    Sender.Write(crypt->StartBody(keyLen));
    return false;
  }
  // HELLO is done but START is not, so the current request waits behind a START request.
  if (!crypt->StartDone) {
    if (HandshakeFailed(request)) throw Exception("The encryption handshake failed.");
    InsertHandshake(Sender, kActionStart);
    return false;
  }
  return true;
}

void TRtcClientModule::InsertLogin(TRtcDataClient& Sender) {
  // OnLogin fills the login value, which is sent as the only call, with FLoginResult as its result
  // holder. The info's login flag keeps Call_BeginRequest from inserting another login when this
  // request begins.
  auto value = std::make_unique<TRtcValue>();
  SyncEvent(Sender, [&] { OnLogin(Sender, *value); });
  auto calls = std::make_unique<TRtcClientModuleCallsArray>();
  calls->Add(std::move(value), &FLoginResult);
  auto r = NewModuleRequest(&Sender);
  r->Info().SetChild(kCallName, std::move(calls));
  r->Info().SetBoolean(kLoginName, true);
  Sender.InsertRequest(std::make_unique<TRtcDataRequestInfo>(std::move(r), *this));
}

void TRtcClientModule::Call_BeginRequest(TRtcDataClient& Sender) {
  // The reset flag is consumed once: the next request to begin closes the session first.
  if (FResetLogin.exchange(false)) Sender.CloseSession();
  TRtcRequest& request = Sender.Request();
  // Clears an aborted mark left from an earlier attempt, since a reposted request begins again and
  // its ResponseDone should be reported.
  if (request.HasInfo()) request.Info().SetNull(kAbortedName);
  // The handshake runs only for the RTC format with a key set.
  if (FDataFormat == fmt_RTC && FEncryptionKey > 0 && !HandshakeBegin(Sender)) return;

  const RtcString id = Sender.SessionID();
  if (!id.empty())
    SetSessionQuery(request, id);
  else
    SetSessionQuery(request, FAutoSessions ? "NEW" : "");

  if (FAutoLogin) {
    if (!OnLogin)
      throw Exception("OnLogin event missing for ClientModule \"" + ModuleFileName() +
                      "\", but AutoLogin is TRUE.");
    // A login is needed unless the session is already marked, or this request is itself the login.
    if (!TrueField(Sender.Session(), kLoginName) &&
        !(request.HasInfo() && TrueField(request.Info(), kLoginName))) {
      InsertLogin(Sender);
      return;
    }
  }
  Sender.CallBeginRequest();
  // CallBeginRequest or OnBeginRequest may put back, skip or reject the request; the body is
  // written only if neither did.
  const auto goesOn = [&] {
    return !Sender.RequestPutBack() && !Sender.RequestSkipped() && !Sender.ResponseRejected();
  };
  if (!goesOn()) return;
  Fire(Sender, OnBeginRequest, true);
  if (!goesOn()) return;
  WriteBody(Sender);
}

void TRtcClientModule::WriteBody(TRtcDataClient& Sender) {
  TRtcClientModuleCallsArray* calls = CallsOf(Sender.Request());
  if (!calls) throw Exception("Internal error! ClientModule objects undefined!");
  // In XML-RPC each call is written as its own document, and a null call cannot be expressed.
  if (FDataFormat == fmt_XMLRPC) {
    for (int i = 0; i < calls->Count(); ++i) {
      TRtcValue* v = calls->Value(i);
      if (!v || v->IsNull()) throw Exception("XML-RPC Error! Can not make a \"NIL\" call!");
      Sender.Write(v->ToXMLRPC());
    }
    return;
  }
  TRtcHugeString code;
  // In RTC format the call codes are joined in order and packed (compressed unless cNone). They
  // are sealed when the state has a write cipher and written plain otherwise.
  for (int i = 0; i < calls->Count(); ++i) code.Append(calls->ElementCode(i));
  TWireData data = PackData(code.ResultText(), FCompression != cNone, ZLevel(FCompression));
  TRtcCryptClient* crypt = FEncryptionKey > 0 ? GetCrypt(Sender.Session()) : nullptr;
  Sender.Write(crypt && crypt->WriteCipher ? crypt->SealRequest(std::move(data)) : PlainBody(std::move(data)));
}

// ---------------------------------------------------------------------------------------
// Response

void TRtcClientModule::Call_ResponseData(TRtcDataClient& Sender) {
  // Skipped or rejected requests do not reach the connection's handler.
  if (!Sender.RequestSkipped() && !Sender.ResponseRejected()) Sender.CallResponseData();
}

// Processing of the whole response runs in the main thread when FAutoSyncEvents is on.
void TRtcClientModule::Call_DataReceived(TRtcDataClient& Sender) {
  if (FAutoSyncEvents && !Sender.InMainThread())
    Sender.Sync([&] { DataReceived(Sender); });
  else
    DataReceived(Sender);
}

void TRtcClientModule::DataReceived(TRtcDataClient& Sender) {
  TRtcRequest& request = Sender.Request();
  TRtcResponse& response = Sender.Response();
  // Session expiry, required encryption and a wrong key have their own steps; any other status
  // other than OK is a response error.
  switch (response.StatusCode()) {
    case kStatusSessionExpired:
      return SessionExpired(Sender);
    case kStatusEncryptionRequired:
      return EncryptRequired(Sender);
    case kStatusWrongKey:
      return EncryptWrongKey(Sender);
    case kStatusOK:
      break;
    default:
      return ResponseError(Sender);
  }
  const RtcString action = request.HasQuery() ? request.Query().Value("ACTION") : RtcString();
  // Handshake answers update the encryption state and are not call results.
  if (FEncryptionKey > 0 && action == kActionHello) return HelloResponse(Sender);
  if (FEncryptionKey > 0 && action == kActionStart) return StartResponse(Sender);

  // The server's answer to "NEW" carries the new session ID in a cookie; the session is opened
  // before the body is read.
  if (request.HasQuery() && request.Query().Value("ID") == "NEW") {
    const RtcString id = response.Cookie().Value("ID");
    if (!id.empty()) Sender.OpenSession(id);
  }
  ProcessResponseBody(Sender, Sender.Read());
}

void TRtcClientModule::ProcessResponseBody(TRtcDataClient& Sender, RtcString body) {
  TRtcClientModuleCallsArray* calls = CallsOf(Sender.Request());
  if (!calls) throw Exception("Internal error! ClientModule objects undefined!");
  TRtcResponse& response = Sender.Response();
  // The body is decrypted when the state has a read cipher and read plain otherwise; under forced
  // encryption, a plain answer fails as not supported. Unpacking is limited to kMaxInflatedSize.
  if (FDataFormat == fmt_RTC) {
    TRtcCryptClient* crypt = GetCrypt(Sender.Session());
    TWireData data;
    if (crypt && crypt->ReadCipher) {
      if (!crypt->OpenResponse(std::move(body), data)) return EncryptWrongKey(Sender);
    } else if (FForceEncryption && FEncryptionKey > 0) {
      return EncryptNotSupported(Sender);
    } else {
      data = ReadPlainBody(std::move(body));
    }
    try {
      body = UnpackData(std::move(data), kMaxInflatedSize);
    } catch (const std::exception& e) {
      // A response error of the answer as it came (status 200), not of parsing.
      response.SetStatusText(e.what());
      return ResponseError(Sender);
    }
  }
  // A delivery failure sets the status code to 0 and the status text to the exception's message,
  // while an unpack failure above keeps the status as received.
  try {
    Deliver(Sender, *calls, body);
  } catch (const std::exception& e) {
    response.SetStatusCode(0);
    response.SetStatusText(e.what());
    ResponseError(Sender);
  }
}

void TRtcClientModule::Deliver(TRtcDataClient& Sender, TRtcClientModuleCallsArray& calls,
                               const RtcString& text) {
  // The throw is caught in ProcessResponseBody and becomes a response error.
  if (text.empty()) throw Exception("No data received.");
  int64_t p = 0;
  int i = 0;
  const int64_t len = static_cast<int64_t>(text.size());
  // Results are matched to calls by position: the i-th result goes to the i-th call.
  while (p < len) {
    std::unique_ptr<TRtcValueObject> obj;
    if (FDataFormat == fmt_XMLRPC) {
      // White space after the last document (servers end theirs with a line end) is no
      // further result.
      if (text.find_first_not_of(" \t\r\n", static_cast<size_t>(p)) == RtcString::npos) break;
      std::unique_ptr<TRtcValue> v = ValueFromXMLRPC(text, p);
      // A null XML-RPC value leaves obj empty, which throws below.
      if (!v->IsNull()) obj = std::move(v);
    } else {
      const int64_t before = p;
      obj = ReadObjectCode(text, p);
      // A read that does not move p throws instead of looping forever.
      if (p <= before) throw Exception("Response missing a result.");
    }
    if (!obj) throw Exception("Response missing a result.");
    if (i >= calls.Count()) throw Exception("More Results received than Calls sent.");
    TRtcResult* result = calls.Result(i);
    if (result) {
      // An object that is already a value is taken over directly (ownership moves out of obj); any
      // other object is wrapped in a new value.
      std::unique_ptr<TRtcValue> value(dynamic_cast<TRtcValue*>(obj.get()));
      if (value)
        (void)obj.release();
      else {
        value = std::make_unique<TRtcValue>();
        value->SetObject(std::move(obj));
      }
      TRtcValue* call = calls.Value(i);
      // Stands in when the call was detached earlier.
      TRtcValue empty;
      try {
        TRtcResult::DeliverReturn(result, &Sender, call ? *call : empty, value.get());
      } catch (const EPostInteractive&) {
        QueueInteractive({result, calls.Detach(i), std::move(value)});
      }
    }
    ++i;
  }
}

// The server may return a session ID in the HELLO answer. switchTo opens that session and copies
// the hello and control fields into a fresh state there.
void TRtcClientModule::HelloResponse(TRtcDataClient& Sender) {
  TRtcSession& session = Sender.Session();
  TRtcCryptClient* crypt = GetCrypt(session);
  const RtcString id = Sender.Response().Cookie().Value("ID");
  const auto switchTo = [&] {
    RtcString hello, code;
    int32_t counter = 0;
    if (crypt) {
      hello = crypt->ClientHello;
      code = crypt->ControlCode;
      counter = crypt->ControlCounter;
    }
    Sender.OpenSession(id);
    crypt = NewCrypt(Sender.Session());
    crypt->ClientHello = hello;
    crypt->ControlCode = code;
    crypt->ControlCounter = counter;
  };
  // With a session, a different returned ID switches sessions; otherwise the existing state is
  // kept or made. With no session, a returned ID switches, forced encryption fails, and otherwise
  // the state goes into the current session.
  if (!Sender.SessionID().empty()) {
    if (!id.empty() && id != Sender.SessionID())
      switchTo();
    else if (!crypt)
      crypt = NewCrypt(session);
  } else if (!id.empty()) {
    switchTo();
  } else if (FForceEncryption) {
    return ResponseError(Sender);
  } else {
    crypt = NewCrypt(session);
  }
  HandshakeAnswer(Sender, crypt->ReadHello(Sender.Read(), FForceEncryption));
}

// Ok and Plain are both accepted here; WrongKey and NotSupported go to failure steps, which delete
// the state and then repost or abort.
void TRtcClientModule::HandshakeAnswer(TRtcDataClient& Sender, TRtcCryptClient::TAnswer answer) {
  switch (answer) {
    case TRtcCryptClient::TAnswer::Ok:
    case TRtcCryptClient::TAnswer::Plain:
      return;
    case TRtcCryptClient::TAnswer::WrongKey:
      return EncryptWrongKey(Sender);
    case TRtcCryptClient::TAnswer::NotSupported:
      return EncryptNotSupported(Sender);
  }
}

// START needs the state HELLO made; if a failure step removed it in between, this is a response
// error with status 0.
void TRtcClientModule::StartResponse(TRtcDataClient& Sender) {
  TRtcCryptClient* crypt = GetCrypt(Sender.Session());
  if (!crypt) {
    Sender.Response().SetStatusCode(0);
    Sender.Response().SetStatusText("Encryption state lost before the START response.");
    return ResponseError(Sender);
  }
  HandshakeAnswer(Sender, crypt->ReadStart(Sender.Read(), FForceEncryption));
}

void TRtcClientModule::Call_ResponseDone(TRtcDataClient& Sender) {
  TRtcRequest& request = Sender.Request();
  // A request aborted by RepostCheckAndAbort reports no ResponseDone.
  if (request.HasInfo() && TrueField(request.Info(), kAbortedName)) return;
  Fire(Sender, OnResponseDone, true);
  if (!Sender.RequestSkipped() && !Sender.ResponseRejected()) Sender.CallResponseDone();
}

void TRtcClientModule::Call_ResponseReject(TRtcDataClient& Sender) {
  Fire(Sender, OnResponseReject, true);
  Sender.CallResponseReject();
}

void TRtcClientModule::Call_ResponseAbort(TRtcDataClient& Sender) {
  ResponseAbort(Sender);
}
void TRtcClientModule::Call_RepostCheck(TRtcDataClient& Sender) {
  RepostCheck(Sender);
}

void TRtcClientModule::Call_SessionOpen(TRtcDataClient& Sender) {
  Fire(Sender, OnSessionOpen, true);
  Sender.CallSessionOpen();
}
void TRtcClientModule::Call_SessionClose(TRtcDataClient& Sender) {
  Fire(Sender, OnSessionClose, true);
  Sender.CallSessionClose();
}
void TRtcClientModule::Call_ConnectLost(TRtcDataClient& Sender) {
  Fire(Sender, OnConnectLost, true);
}

// ---------------------------------------------------------------------------------------
// Failure steps

void TRtcClientModule::SessionExpired(TRtcDataClient& Sender) {
  DelCrypt(Sender.Session());
  Fire(Sender, OnSessionExpired, false);
  Sender.CloseSession();
  SetSessionQuery(Sender.Request(), "");
  if (Sender.RepostMarked() || Sender.ResponseRejected()) return;
  if (Sender.RepostCount() == 0)
    Sender.MarkForRepost();
  else
    RepostCheckAndAbort(Sender);
}

void TRtcClientModule::EncryptRequired(TRtcDataClient& Sender) {
  FailAndRepost(Sender, OnEncryptRequired);
}

void TRtcClientModule::EncryptWrongKey(TRtcDataClient& Sender) {
  FailAndRepost(Sender, OnEncryptWrongKey);
}

void TRtcClientModule::EncryptNotSupported(TRtcDataClient& Sender) {
  FailAndRepost(Sender, OnEncryptNotSupported);
}

void TRtcClientModule::ResponseError(TRtcDataClient& Sender) {
  FailAndRepost(Sender, OnResponseError);
}

// Used by every failure step except expiry: drop the state, fire the event unsynced (DataReceived
// is already synced), then repost or abort.
void TRtcClientModule::FailAndRepost(TRtcDataClient& Sender, const TRtcNotifyEvent& ev) {
  DelCrypt(Sender.Session());
  Fire(Sender, ev, false);
  RepostCheckAndAbort(Sender);
}

// For example, with FAutoRepost 2 and RepostCount 2 nothing is marked; if OnRepostCheck and
// CallRepostCheck do not mark it either, the request is flagged aborted and its results get
// DeliverAborted.
void TRtcClientModule::RepostCheckAndAbort(TRtcDataClient& Sender) {
  if (!Sender.RepostMarked() && !Sender.ResponseRejected()) RepostCheck(Sender);
  if (!Sender.RepostMarked() && !Sender.ResponseRejected()) {
    Sender.Request().Info().SetBoolean(kAbortedName, true);
    ResponseAbort(Sender);
  }
}

void TRtcClientModule::RepostCheck(TRtcDataClient& Sender) {
  // A negative limit means no limit. With limit 3, the request is reposted while RepostCount is 0,
  // 1 or 2.
  const int limit = FAutoRepost;
  if (limit < 0 || Sender.RepostCount() < limit) Sender.MarkForRepost();
  if (!Sender.RepostMarked()) Fire(Sender, OnRepostCheck, false);
  if (!Sender.RepostMarked()) Sender.CallRepostCheck();
}

void TRtcClientModule::ResponseAbort(TRtcDataClient& Sender) {
  TRtcRequest& request = Sender.Request();
  TRtcClientModuleCallsArray* calls = CallsOf(request);
  // Without a calls array (a handshake request), the shared flag records the failure, so the
  // waiting request throws in HandshakeBegin instead of inserting another handshake.
  if (!calls) {
    if (THandshakeMark* mark = HandshakeMarkOf(request)) *mark->Failed = true;
    Sender.CallResponseAbort();
    return;
  }
  Fire(Sender, OnResponseAbort, true);
  // OnResponseAbort may mark the request for repost; then nothing is delivered as aborted.
  if (!Sender.RepostMarked()) Sender.CallResponseAbort();
  if (Sender.RepostMarked()) return;
  // Each call that still has a result holder and a value gets DeliverAborted; detached calls are
  // skipped.
  for (int i = 0; i < calls->Count(); ++i) {
    TRtcResult* r = calls->Result(i);
    TRtcValue* v = calls->Value(i);
    if (!r || !v) continue;
    SyncEvent(Sender, [&] { TRtcResult::DeliverAborted(r, &Sender, *v); });
  }
}

// ---------------------------------------------------------------------------------------
// Interactive queue

void TRtcClientModule::QueueInteractive(Interactive item) {
  // Only the first queued item starts the timer thread; later items are just appended while it
  // runs.
  std::lock_guard lk(FInteractiveLock);
  FInteractive.push_back(std::move(item));
  if (FInteractiveTimer.joinable()) return;
  TRtcDataClient* c = Client();
  // A null sync object makes InteractiveTick run the handlers inline on the timer thread.
  FInteractiveSync = c ? c->MainThreadSync() : nullptr;
  FInteractiveTimer = std::jthread([this](std::stop_token stop) {
    for (;;) {
      {
        std::unique_lock lk(FInteractiveLock);
        // The predicate is always false, so the wait ends only by timeout or a stop request,
        // giving one tick every kInteractiveTickMs.
        FInteractiveWake.wait_for(lk, stop, std::chrono::milliseconds(kInteractiveTickMs),
                                  [] { return false; });
      }
      if (stop.stop_requested()) break;
      try {
        // Each tick delivers at most one item.
        InteractiveTick();
      } catch (const ESyncShutdown&) {
        // The main thread is going away: nobody is left to hand the results to.
        std::lock_guard lk(FInteractiveLock);
        FInteractive.clear();
        break;
      }
    }
    {
      std::lock_guard lk(FInteractiveLock);
      // Set before Wake, so the destructor's wait sees it once woken.
      FInteractiveDone = true;
    }
    if (FInteractiveSync) FInteractiveSync->Wake();
  });
}

int TRtcClientModule::InteractiveCount() {
  std::lock_guard lk(FInteractiveLock);
  return static_cast<int>(FInteractive.size());
}

// The item is taken under the lock but delivered outside it, because a handler may queue again and
// QueueInteractive takes the same lock.
void TRtcClientModule::InteractiveTick() {
  Interactive item;
  {
    std::lock_guard lk(FInteractiveLock);
    if (FInteractive.empty()) return;
    item = std::move(FInteractive.front());
    FInteractive.pop_front();
  }
  const auto run = [&] {
    try {
      TRtcResult::DeliverReturn(item.result, nullptr, *item.call, item.value.get());
    } catch (const EPostInteractive&) {
      // The item goes to the back of the queue and is tried on a later tick.
      QueueInteractive(std::move(item));
    } catch (const std::exception&) {
      // A failing handler loses only its own result.
    }
  };
  // Straight to the main thread: the connection's worker is not waiting for this.
  if (FAutoSyncEvents && FInteractiveSync && !FInteractiveSync->IsMainThread())
    FInteractiveSync->Sync(run);  // ESyncShutdown passes to the timer thread, which stops
  else
    run();
}

}  // namespace zorvex
