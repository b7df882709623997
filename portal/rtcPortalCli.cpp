/*
 * Runs a portal client over two client modules: GetModule carries start calls and a loop of "Get"
 * polls, and PutModule carries "Put" data, "Logout" and the gateway-parameter calls. Start resets
 * the log-in identity, then either posts the start calls at once or first loads the gateway-stored
 * parameters and posts them when those arrive. Every start result leads into PostGet, and each Get
 * answer posts the next one while the session is active. Outgoing data is queued in FPendingSend,
 * and FCycle decides when a "Put" goes out and whether its answer starts another. FLock guards the
 * state shared with result callbacks, which RunSynced shows can arrive off the main thread.
 */
#include "rtcPortalCli.h"

#include <algorithm>
#include <random>

#include "rtcDataCli.h"
#include "rtcLog.h"
#include "rtcThreadCheck.h"
#include "rtcZip.h"

namespace zorvex {

namespace {

// The text of item i where it is stored (a string value, also inside a holder), without a
// copy; any other value's text is copied into keep.
std::string_view StringItem(const TRtcArray& items, int i, RtcString& keep) {
  // An item may be a holder value wrapping the real object, so one level is unwrapped before the
  // string test; the returned view points into the array's own string, or into keep, which the
  // caller must keep alive while the view is used.
  TRtcValueObject* o = items.GetObject(i);
  if (auto* holder = dynamic_cast<TRtcValue*>(o)) o = holder->GetObject();
  if (auto* s = dynamic_cast<TRtcStringValue*>(o)) return s->Value();
  keep = items.GetString(i);
  return keep;
}

// The inflated-message buffer kept between answers goes back after a message larger than
// this, so one huge message does not hold its memory for the rest of the session.
constexpr size_t kKeptItemBuffer = 16 * 1024 * 1024;

// Largest inflated data item accepted from the gateway (outside input).

// 32 upper-case hexadecimal digits of a new random (version 4) identifier; empty when
// the system has no random source.
RtcString NewLoginId() {
  // std::random_device throws a std::exception when the system has no random source; the catch
  // turns that into the empty identifier.
  try {
    std::random_device rd;
    unsigned char b[16];
    // Four 32-bit draws fill the 16 bytes, low byte first: r = 0x11223344 gives b[i..i+3] = 44 33
    // 22 11.
    for (int i = 0; i < 16; i += 4) {
      const uint32_t r = rd();
      for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(r >> (8 * k));
    }
    // These two lines set the version nibble to 4 and the top bits of byte 8 to binary 10: b[6] =
    // 0xAB becomes 0x4B, and b[8] = 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789ABCDEF";
    RtcString id;
    // Each byte becomes two digits, high nibble first, so 16 bytes make 32 characters; 0x4B
    // becomes "4B".
    for (unsigned char c : b) {
      id.push_back(hex[c >> 4]);
      id.push_back(hex[c & 15]);
    }
    return id;
  } catch (const std::exception&) {
    return {};
  }
}

// A null result counts as no exception, and its text is empty.
bool IsException(const TRtcValue* v) { return v && v->GetType() == vt_Exception; }
RtcString ExceptionText(const TRtcValue* v) { return v ? v->GetException() : RtcString(); }

}  // namespace

namespace {
// Runs fn through the sender's Sync only when auto-sync is on and a sender exists off the main
// thread; with a null sender, or on the main thread, fn runs inline.
template <class Fn>
void RunSynced(bool autoSync, TRtcDataClient* Sender, const Fn& fn) {
  if (autoSync && Sender && !Sender->InMainThread())
    Sender->Sync(fn);
  else
    fn();
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Construction and settings

TRtcPortalCli::TRtcPortalCli() {
  // Each client starts with its own identifier; Reset replaces it before every start and after
  // every credential change.
  FLoginId = NewLoginId();
  // Both modules get the same setup except for the log-in result handler, which tells the get side
  // from the put side.
  InitModule(GetModule, true);
  InitModule(PutModule, false);

  FGetResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) { GetReturn(s, r); };
  FPutResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) { PutReturn(s, r); };
  FPutResult.RequestAborted = [this](TRtcDataClient*, TRtcValue&, TRtcValue*) { PutAborted(); };
  // Used when the user is both visible and notified: the "Control" answer is followed by "Host"
  // on=true, whose answer goes on to FStartResult. It is posted only while the session is still
  // active, since a logout or error in between clears the flag.
  FControlHostResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) {
    if (IsException(r)) return Error(s, ExceptionText(r), true, false);
    if (Active()) {
      auto call = std::make_unique<TRtcFunctionInfo>("Host");
      call->SetBoolean("on", true);
      PostCall(TRtcPortalCallSink::chGet, std::move(call), &FStartResult, true, s);
    }
  };
  // A null result still reaches DoStart as an empty value, and the Get loop then starts from
  // inside this event.
  FStartResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) {
    if (IsException(r)) return Error(s, ExceptionText(r), true, false);
    TRtcValue empty;
    DoStart(s, r ? *r : empty);
    if (Active()) PostGet(s, true);
  };
  // A failed parameter store is reported as a plain error and leaves the session active.
  FParamSetResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) {
    if (IsException(r)) Error(s, ExceptionText(r), false, false);
  };
  FParamLoadResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) {
    if (IsException(r)) return Error(s, ExceptionText(r), false, false);
    if (!r || r->GetType() != vt_Record) return;
    {
      std::lock_guard lk(FLock);
      // The flag is set under the lock before the parameters are applied, so a concurrent reader
      // never sees loaded while a failure path has cleared it.
      FGParamsLoaded = true;
    }
    ApplyParams(*r->GetRecord());
    DoParams(s, *r);
    bool pending;
    {
      std::lock_guard lk(FLock);
      // The pending start is read and cleared under one lock, so the start calls follow at most
      // once for each Start that waited for parameters.
      pending = FStartPending;
      FStartPending = false;
    }
    if (pending) StartCalls(nullptr, false, true);
  };
  // The session state is cleared whatever the answer was; only the report differs, with a refused
  // logout reported as fatal.
  FLogoutResult.OnReturn = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) {
    {
      std::lock_guard lk(FLock);
      FStartPending = false;
      FGParamsLoaded = false;
      FActive = false;
    }
    if (IsException(r))
      DoFatalError(s, ExceptionText(r));
    else
      DoLogOut(s);
  };

  // Edits to the allowed-user and super-user lists go to the gateway as add and remove calls,
  // diffed against what was last applied.
  FGUsers.OnChange = [this] { UserListChanged(FGUsers, FAppliedUsers, "AllowUsers"); };
  FGSuperUsers.OnChange = [this] { UserListChanged(FGSuperUsers, FAppliedSuperUsers, "SuperUsers"); };
}

TRtcPortalCli::~TRtcPortalCli() {
  // The handlers capture this, so they are dropped before the members are torn down and no list
  // change can reach UserListChanged during destruction.
  FGUsers.OnChange = nullptr;
  FGSuperUsers.OnChange = nullptr;
}

void TRtcPortalCli::InitModule(TRtcClientModule& m, bool isGet) {
  m.SetAutoSessions(true);
  m.SetHyperThreading(true);
  // code refers to a member, so the lambdas below capture it by reference; each lambda holds the
  // last failure kind for ModuleAbort: -1 no connection, -2 to -5 encryption or rejection cases,
  // and otherwise the HTTP status.
  std::atomic<int>& code = isGet ? FGetErrorCode : FPutErrorCode;
  m.OnLogin = [this](TRtcDataClient&, TRtcValue& Data) { FillLogin(Data); };
  if (isGet)
    m.OnLoginResult = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) { GetLoginResult(s, r); };
  else
    m.OnLoginResult = [this](TRtcDataClient* s, TRtcValue&, TRtcValue* r) { PutLoginResult(s, r); };
  // Each new request resets the code to -1, so an abort with no more specific event reports
  // "Unable to connect".
  m.OnBeginRequest = [&code](TRtcDataClient&) { code = -1; };
  m.OnConnectLost = [&code](TRtcDataClient&) { code = -1; };
  m.OnEncryptNotSupported = [&code](TRtcDataClient&) { code = -2; };
  m.OnEncryptRequired = [&code](TRtcDataClient&) { code = -3; };
  m.OnEncryptWrongKey = [&code](TRtcDataClient&) { code = -4; };
  m.OnResponseReject = [&code](TRtcDataClient&) { code = -5; };
  m.OnResponseError = [&code](TRtcDataClient& s) { code = s.Response().StatusCode(); };
  m.OnResponseAbort = [this, &m](TRtcDataClient& s) { ModuleAbort(m, s); };
}

void TRtcPortalCli::SetModuleFileName(std::string_view name) {
  GetModule.SetModuleFileName(name);
  PutModule.SetModuleFileName(name);
}
void TRtcPortalCli::SetModuleHost(std::string_view host) {
  GetModule.SetModuleHost(host);
  PutModule.SetModuleHost(host);
}

void TRtcPortalCli::SetDataEncrypt(int v) {
  // Only GetModule is compared, because every setter here writes the same value to both modules.
  if (v == GetModule.EncryptionKey()) return;
  GetModule.SetEncryptionKey(v);
  PutModule.SetEncryptionKey(v);
}
void TRtcPortalCli::SetDataSecureKey(std::string_view key) {
  if (key == GetModule.SecureKey()) return;
  GetModule.SetSecureKey(key);
  PutModule.SetSecureKey(key);
}
void TRtcPortalCli::SetDataForceEncrypt(bool on) {
  if (on == GetModule.ForceEncryption()) return;
  GetModule.SetForceEncryption(on);
  PutModule.SetForceEncryption(on);
}

bool TRtcPortalCli::Active() {
  std::lock_guard lk(FLock);
  return FActive;
}
void TRtcPortalCli::SetActiveFlag(bool on) {
  std::lock_guard lk(FLock);
  FActive = on;
}

void TRtcPortalCli::SetActive(bool on) {
  // Switching is ignored while FLoading is set; it starts only when inactive and logs out only
  // when active.
  ZORVEX_ASSERT_THREAD(FOwnerThread.OnOwnerThread(), "Active: switched by the main thread only");
  if (FLoading) return;
  const bool active = Active();
  if (on && !active)
    Start();
  else if (!on && active)
    Logout();
}

RtcString TRtcPortalCli::LoginUserName() {
  std::lock_guard lk(FLock);
  return FLoginUserName;
}
RtcString TRtcPortalCli::LoginPassword() {
  std::lock_guard lk(FLock);
  return FLoginPassword;
}
RtcString TRtcPortalCli::LoginId() {
  std::lock_guard lk(FLock);
  return FLoginId;
}
int TRtcPortalCli::CallSequence() {
  std::lock_guard lk(FLock);
  return FCallSequence;
}

void TRtcPortalCli::SetLoginUserName(std::string_view name) {
  // Compared as given: a name with surrounding blanks resets every time.
  if (name == LoginUserName()) return;
  // An active session is logged out under the old credentials first; Reset then gives the next
  // session a new identifier and sequence.
  if (Active()) Logout();
  {
    std::lock_guard lk(FLock);
    FLoginUserName = Trimmed(name);
  }
  Reset();
}
void TRtcPortalCli::SetLoginPassword(std::string_view pwd) {
  if (pwd == LoginPassword()) return;
  if (Active()) Logout();
  {
    std::lock_guard lk(FLock);
    FLoginPassword = Trimmed(pwd);
  }
  Reset();
}

bool TRtcPortalCli::UserVisible() {
  std::lock_guard lk(FLock);
  return FUserVisible;
}
void TRtcPortalCli::SetUserVisible(bool on) {
  // Visibility and notification are read by StartCalls, so a change logs out the current session
  // and takes effect at the next Start, with no Reset.
  if (on == UserVisible()) return;
  if (Active()) Logout();
  std::lock_guard lk(FLock);
  FUserVisible = on;
}
bool TRtcPortalCli::UserNotify() {
  std::lock_guard lk(FLock);
  return FUserNotify;
}
void TRtcPortalCli::SetUserNotify(bool on) {
  if (on == UserNotify()) return;
  if (Active()) Logout();
  std::lock_guard lk(FLock);
  FUserNotify = on;
}

bool TRtcPortalCli::GParamsLoaded() {
  std::lock_guard lk(FLock);
  return FGParamsLoaded;
}
void TRtcPortalCli::SetGParamsLoaded(bool on) {
  // Clearing takes effect at once; setting only asks the gateway with "User.Get" on the put
  // channel and does nothing while loading.
  if (!on) {
    std::lock_guard lk(FLock);
    FGParamsLoaded = false;
    return;
  }
  if (FLoading) return;
  // Loading is asked of the gateway; the flag is set when the parameters arrive.
  PostCall(TRtcPortalCallSink::chPut, std::make_unique<TRtcFunctionInfo>("User.Get"), &FParamLoadResult, false, nullptr);
}

void TRtcPortalCli::SetGRestrictAccess(bool on) {
  // The base setting always changes; the gateway store follows only when it keeps parameters.
  if (on == GRestrictAccess()) return;
  TAbsPortalClient::SetGRestrictAccess(on);
  if (!FGwStoreParams) return;
  auto v = std::make_unique<TRtcBooleanValue>();
  v->SetBoolean(on);
  ParamCall("User.Set", "RestrictAccess", std::move(v));
}

// ---------------------------------------------------------------------------------------
// Reset, start, log-in

void TRtcPortalCli::Reset() {
  // The identifier is made outside the lock. Reset restarts the sequence, the send cycle, the send
  // claim and the queue, and marks both modules as unconnected (-1).
  const RtcString id = NewLoginId();
  {
    std::lock_guard lk(FLock);
    FLoginId = id;
    FCallSequence = 0;
    FCycle.Reset();
    FSendClaim = false;
    FPendingSend.Clear();
    FActive = false;
  }
  FGetErrorCode = -1;
  FPutErrorCode = -1;
  // Both modules log in afresh with auto-login on; reposting follows FRetryFirstLogin until a
  // log-in succeeds, when the log-in result handlers switch to FRetryOtherCalls.
  for (TRtcClientModule* m : {&GetModule, &PutModule}) {
    m->ResetLogin();
    m->SetAutoLogin(true);
    m->SetAutoRepost(FRetryFirstLogin);
  }
}

void TRtcPortalCli::Start() {
  // With gateway-stored parameters not yet loaded, the start calls wait: FStartPending is set and
  // FParamLoadResult posts them once the parameters have been applied.
  const bool needParams = FGwStoreParams && !GParamsLoaded();
  Reset();
  if (!needParams) return StartCalls(nullptr, false, false);
  {
    std::lock_guard lk(FLock);
    FStartPending = true;
  }
  SetGParamsLoaded(true);
}

void TRtcPortalCli::StartCalls(TRtcDataClient* Sender, bool InsideEvent, bool fromParams) {
  const bool visible = UserVisible(), notify = UserNotify();
  // The call chosen by visibility and notification: visible and notified posts "Control" then
  // "Host", visible alone posts "Host", and not visible posts "Control". After a parameter load, a
  // user who is neither visible nor notified goes straight to the Get loop instead.
  if (fromParams && !visible && !notify) return PostGet(Sender, InsideEvent);
  auto call = std::make_unique<TRtcFunctionInfo>(visible && !notify ? "Host" : "Control");
  call->SetBoolean("on", true);
  PostCall(TRtcPortalCallSink::chGet, std::move(call), visible && notify ? &FControlHostResult : &FStartResult,
           InsideEvent, Sender);
}

void TRtcPortalCli::FillLogin(TRtcValue& Data) {
  RtcString user, pwd, id;
  bool active;
  {
    std::lock_guard lk(FLock);
    user = FLoginUserName;
    pwd = FLoginPassword;
    id = FLoginId;
    active = FActive;
  }
  // "ReLogin" is sent when the session is already active, that is, when a module logs in again
  // mid-session; otherwise "Login". All three values are read in one locked snapshot.
  TRtcFunctionInfo* call = Data.CreateFunctionInfo(active ? "ReLogin" : "Login");
  call->SetString("user", user);
  call->SetString("pwd", pwd);
  call->SetString("id", id);
}

void TRtcPortalCli::GetLoginResult(TRtcDataClient* Sender, TRtcValue* Result) {
  // A get-side log-in failure deactivates the session and is fatal unless its text is "logged out"
  // in any ASCII case.
  if (IsException(Result)) {
    const RtcString text = ExceptionText(Result);
    Error(Sender, text, true, UpperCaseAscii(text) != "LOGGED OUT");
    return;
  }
  {
    std::lock_guard lk(FLock);
    // Only the first successful log-in of an activation marks the session active and fires
    // DoLogIn; re-logins return here.
    if (FActive) return;
    FActive = true;
  }
  GetModule.SetAutoRepost(FRetryOtherCalls);
  DoLogIn(Sender);
}

void TRtcPortalCli::PutLoginResult(TRtcDataClient* Sender, TRtcValue* Result) {
  // A put-side failure leaves the session active but ends the send cycle, so a later queued send
  // can start a new "Put".
  if (IsException(Result)) {
    const RtcString text = ExceptionText(Result);
    // The call behind this log-in would only repeat the refused log-in: drop it.
    if (PutModule.Client()) PutModule.SkipRequests();
    {
      std::lock_guard lk(FLock);
      FCycle.Ended();
    }
    Error(Sender, text, false, UpperCaseAscii(text) != "LOGGED OUT");
    return;
  }
  PutModule.SetAutoRepost(FRetryOtherCalls);
}

RtcString TRtcPortalCli::ErrorCodeMessage(int code) {
  switch (code) {
    case -1: return "Unable to connect to the Gateway.";
    case -2: return "Gateway does NOT support Encryption.";
    case -3: return "Gateway requires Encryption.";
    case -4: return "Invalid Encryption/Secure Key.";
    case -5: return "Response from the Gateway was rejected.";
    // Any other code is an HTTP status: 404 gives "Invalid response from the Gateway (code 404).".
    default: return "Invalid response from the Gateway (code " + std::to_string(code) + ").";
  }
}

void TRtcPortalCli::ModuleAbort(TRtcClientModule& module, TRtcDataClient& Sender) {
  const bool isGet = &module == &GetModule;
  // The code is read from the module that aborted: only a get abort deactivates the session, and a
  // put abort ends the send cycle instead.
  const RtcString msg = ErrorCodeMessage(isGet ? FGetErrorCode.load() : FPutErrorCode.load());
  Sender.CloseSession();
  // What waits behind an aborted request would open a new session and log in again,
  // failing the same way over and over: it is dropped with the session.
  Sender.SkipRequests();
  if (!isGet) {
    std::lock_guard lk(FLock);
    FCycle.Ended();
  }
  Error(&Sender, msg, isGet, false);
}

void TRtcPortalCli::Error(TRtcDataClient* Sender, std::string_view Msg, bool deactivate, bool fatal) {
  {
    std::lock_guard lk(FLock);
    FStartPending = false;
    FGParamsLoaded = false;
    if (deactivate) FActive = false;
  }
  // What waits on the get connection would repeat a refused or failed log-in.
  if (deactivate && GetModule.Client()) GetModule.SkipRequests();
  if (fatal)
    DoFatalError(Sender, Msg);
  else
    DoError(Sender, Msg);
}

// ---------------------------------------------------------------------------------------
// Log-out

void TRtcPortalCli::Logout() {
  // Clearing the flag first stops GetReturn from posting more polls and makes later log-ins send
  // "Login" rather than "ReLogin".
  SetActiveFlag(false);
  GetModule.SetAutoLogin(false);
  // The put module keeps logging in until the reset: the gateway refuses "Logout" on a
  // session that has not logged in, and a client that never sent anything has none yet.
  auto call = std::make_unique<TRtcFunctionInfo>("Logout");
  call->SetString("user", LoginUserName());
  call->SetString("pwd", LoginPassword());
  PostCall(TRtcPortalCallSink::chPut, std::move(call), &FLogoutResult, false, nullptr);
  // Waits up to 10 s for the put side and, only if it finished, up to 10 s for the get side; Reset
  // runs either way.
  if (WaitForModule(PutModule, 10)) WaitForModule(GetModule, 10);
  Reset();
}

bool TRtcPortalCli::WaitForModule(TRtcClientModule& module, int timeoutSeconds) {
  // A module with no client has nothing in flight.
  if (!module.Client()) return true;
  // Inside an event that a connection's worker waits for, waiting for that connection
  // could only time out: WaitForCompletion returns false at once there.
  return module.WaitForCompletion(true, timeoutSeconds);
}

// ---------------------------------------------------------------------------------------
// Posting

void TRtcPortalCli::PostCall(TRtcPortalCallSink::TChannel channel, std::unique_ptr<TRtcFunctionInfo> call,
                             TRtcResult* result, bool InsideEvent, TRtcDataClient* Sender) {
  // When a call sink is set, it takes every call and the modules are not used.
  if (FCallSink) return FCallSink->PostCall(channel, std::move(call), result, InsideEvent, Sender);
  TRtcClientModule& module = channel == TRtcPortalCallSink::chGet ? GetModule : PutModule;
  module.Data().SetObject(std::move(call));
  module.Call(result, InsideEvent, Sender);
}

int TRtcPortalCli::NextSequenceLocked() {
  // The sequence runs 1 to 99 and wraps: 0 gives 1, 98 gives 99, and 99 gives 1. Callers hold
  // FLock.
  FCallSequence = FCallSequence % 99 + 1;
  return FCallSequence;
}

void TRtcPortalCli::PostGet(TRtcDataClient* Sender, bool InsideEvent) {
  auto call = std::make_unique<TRtcFunctionInfo>("Get");
  {
    std::lock_guard lk(FLock);
    call->SetInteger("x", NextSequenceLocked());
  }
  PostCall(TRtcPortalCallSink::chGet, std::move(call), &FGetResult, InsideEvent, Sender);
}

// ---------------------------------------------------------------------------------------
// Receiving

void TRtcPortalCli::GetReturn(TRtcDataClient* Sender, TRtcValue* Result) {
  // Answers that arrive after deactivation are dropped, and no new poll is posted for them.
  if (!Active()) return;
  if (IsException(Result)) return Error(Sender, ExceptionText(Result), true, false);
  if (Result && Result->GetType() == vt_Record) {
    // The batch brackets the processing so that sends queued by the handlers are started together
    // at EndBatch; errors are logged, and EndBatch still runs so the batch is always closed.
    BeginBatch();
    try {
      DoDataBegin(Sender);
      ProcessGetRecord(Sender, *Result->GetRecord());
      DoDataEnd(Sender);
    } catch (const std::exception& e) {
      WriteLog("GET > " + ExceptionClassName(e) + ": " + e.what());
    }
    try {
      EndBatch(Sender);
    } catch (const std::exception& e) {
      WriteLog("GET > " + ExceptionClassName(e) + ": " + e.what());
    }
  }
  // The poll continues after any non-exception answer, a record or not.
  if (Active()) PostGet(Sender, true);
}

void TRtcPortalCli::ProcessGetRecord(TRtcDataClient* Sender, TRtcRecord& R) {
  // Each field names a user and holds an array of items: booleans for log-in and log-out, records
  // for group changes, and strings for compressed messages.
  const RtcString me = LoginUserName();
  for (int f = 0; f < R.FieldCount(); ++f) {
    const RtcString U = R.NameAt(f);
    auto* items = dynamic_cast<TRtcArray*>(R.ObjectAt(f));
    if (!items) {
      if (auto* holder = dynamic_cast<TRtcValue*>(R.ObjectAt(f))) items = dynamic_cast<TRtcArray*>(holder->GetObject());
    }
    if (!items) continue;
    for (int i = 0; i < items->Count(); ++i) {
      switch (items->GetType(i)) {
        case vt_Boolean:
          if (items->GetBoolean(i))
            DoUserLoggedIn(Sender, U);
          else
            DoUserLoggedOut(Sender, U);
          break;
        case vt_Record: {
          TRtcRecord* F = items->GetRecord(i);
          const RtcString group = F->GetString("fn"), user = F->GetString("user");
          // The field belongs to this client when its name matches the log-in name, ignoring case.
          const bool mine = CompareNoCase(U, me) == 0;
          if (F->GetBoolean("on")) {
            if (mine)
              DoUserJoinedMyGroup(Sender, group, user);
            else
              DoJoinedUsersGroup(Sender, group, user);
          } else if (F->GetBoolean("off")) {
            if (mine)
              DoUserLeftMyGroup(Sender, group, user);
            else
              DoLeftUsersGroup(Sender, group, user);
          }
          break;
        }
        case vt_String: {
          // One peer's bad or oversized message is dropped alone; the others' are read.
          std::unique_ptr<TRtcValue> v;
          try {
            // Read where it is stored and inflated into a buffer kept between answers: no
            // copy of the message and no allocation for it.
            RtcString kept;
            const size_t n = ZDecompressInto(StringItem(*items, i, kept), FItemBuffer,
                                             static_cast<size_t>(std::max<int64_t>(FMaxItemSize.load(), 0)));
            v = ValueFromCode(std::string_view(reinterpret_cast<const char*>(FItemBuffer.data()), n));
            // After a message that left the buffer above 16 MiB, the swap frees its memory instead
            // of keeping it.
            if (FItemBuffer.size() > kKeptItemBuffer) std::vector<uint8_t>().swap(FItemBuffer);
          } catch (const std::exception& e) {
            FItemLog.Line("GET > a message from \"" + U + "\" dropped: " + e.what(),
                          [](const std::string& l) { WriteLog(l); });
            break;
          }
          if (!v) break;
          // In an array of calls, only function-call elements reach DoData; other elements are
          // skipped.
          if (v->GetType() == vt_Array) {
            TRtcArray* calls = v->GetArray();
            for (int k = 0; k < calls->Count(); ++k)
              if (calls->GetType(k) == vt_FunctionCall) DoData(Sender, U, *calls->GetFunctionInfo(k));
          } else if (v->GetType() == vt_FunctionCall) {
            DoData(Sender, U, *v->GetFunctionInfo());
          }
          break;
        }
        default: break;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Sending

bool TRtcPortalCli::ClaimSend() {
  std::lock_guard lk(FLock);
  // The first caller since the last "Put" took the queue wins; SendPut and Reset release the
  // claim.
  if (FSendClaim) return false;
  FSendClaim = true;
  return true;
}

void TRtcPortalCli::BeginBatch() {
  std::lock_guard lk(FLock);
  FCycle.BeginBatch();
}

void TRtcPortalCli::EndBatch(TRtcDataClient* Sender) {
  bool start;
  {
    std::lock_guard lk(FLock);
    start = FCycle.EndBatch(FActive);
  }
  if (start) SendPut(Sender, false);
}

void TRtcPortalCli::Queue(TRtcDataClient* Sender,
                          const std::function<void(TRtcPortalSendQueue&, int level)>& queue) {
  bool start;
  {
    std::lock_guard lk(FLock);
    queue(FPendingSend, Level());
    start = FCycle.Queued(FActive);
  }
  if (start) SendPut(Sender, false);
}

void TRtcPortalCli::SendEmpty(TRtcDataClient* Sender) {
  Queue(Sender, [](TRtcPortalSendQueue& q, int) { q.AddNothing(); });
}

void TRtcPortalCli::SendToUser(TRtcDataClient* Sender, std::string_view User, std::unique_ptr<TRtcValueObject> Value) {
  // A null value throws before anything is queued.
  if (!Value) throw Exception("Nothing to send.");
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) {
    q.AddValue(TRtcPortalSendQueue::TTarget::User, User, std::move(Value), level);
  });
}
void TRtcPortalCli::SendToGroup(TRtcDataClient* Sender, std::string_view Group,
                                std::unique_ptr<TRtcValueObject> Value) {
  if (!Value) throw Exception("Nothing to send.");
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) {
    q.AddValue(TRtcPortalSendQueue::TTarget::Group, Group, std::move(Value), level);
  });
}
void TRtcPortalCli::AddUserToGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) {
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) { q.AddRow("s", Group, "user", User, level); });
}
void TRtcPortalCli::RemoveUserFromGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) {
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) { q.AddRow("u", Group, "user", User, level); });
}
void TRtcPortalCli::RemoveAllFromGroup(TRtcDataClient* Sender, std::string_view Group) {
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) { q.AddRow("uf", Group, nullptr, {}, level); });
}
void TRtcPortalCli::LeaveUsersGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) {
  Queue(Sender, [&](TRtcPortalSendQueue& q, int level) { q.AddRow("t", Group, "user", User, level); });
}

std::unique_ptr<TRtcDataSet> TRtcPortalCli::TakePendingSend() {
  std::lock_guard lk(FLock);
  return FPendingSend.Take(Level());
}

// Max maps to 9, Fast to 1 and Off to 0; any other level gives -1.
int TRtcPortalCli::CompressLevel(TrtcpCompressLevel level) {
  switch (level) {
    case rtcpCompMax: return 9;
    case rtcpCompFast: return 1;
    case rtcpCompOff: return 0;
    default: return -1;
  }
}

void TRtcPortalCli::RunSendHooks(TRtcDataClient* Sender) {
  // The send hooks run only when some module has data and this caller wins the claim. Every
  // willing module prepares before any executes, and an exception stops the rest of its phase but
  // not the next phase.
  const std::vector<TRtcPModule*> mods = Modules();
  std::vector<TRtcPModule*> willing;
  for (TRtcPModule* m : mods)
    if (m->HasDataToSend(Sender)) willing.push_back(m);
  if (willing.empty() || !ClaimSend()) return;
  try {
    for (TRtcPModule* m : willing) m->PrepareSend(Sender);
  } catch (const std::exception& e) {
    WriteLog("SEND Prepare > " + ExceptionClassName(e) + ": " + e.what());
  }
  try {
    for (TRtcPModule* m : willing) m->ExecuteSend(Sender);
  } catch (const std::exception& e) {
    WriteLog("SEND Execute > " + ExceptionClassName(e) + ": " + e.what());
  }
}

void TRtcPortalCli::SendPut(TRtcDataClient* Sender, bool afterPut) {
  // The hooks run first so that module data is queued before the queue is taken.
  RunSendHooks(Sender);
  auto call = std::make_unique<TRtcFunctionInfo>("Put");
  {
    std::lock_guard lk(FLock);
    // With nothing queued, the cycle ends and no "Put" is posted.
    if (!FPendingSend.Pending()) {
      FCycle.Ended();
      return;
    }
    call->SetInteger("x", NextSequenceLocked());
    call->SetObject("p", FPendingSend.Take(Level()));
    FSendClaim = false;
  }
  try {
    // After a "Put" answer the next one is posted from inside that event with its sender;
    // otherwise it is posted outside any event.
    if (afterPut)
      PostCall(TRtcPortalCallSink::chPut, std::move(call), &FPutResult, true, Sender);
    else
      PostCall(TRtcPortalCallSink::chPut, std::move(call), &FPutResult, false, nullptr);
  } catch (...) {
    // A failed post ends the cycle, so sending can restart, and then rethrows.
    std::lock_guard lk(FLock);
    FCycle.Ended();
    throw;
  }
}

void TRtcPortalCli::PutReturn(TRtcDataClient* Sender, TRtcValue* Result) {
  // A refused "Put" ends the cycle and is reported without deactivating the session.
  if (IsException(Result)) {
    {
      std::lock_guard lk(FLock);
      FCycle.Ended();
    }
    return Error(Sender, ExceptionText(Result), false, false);
  }
  // Before the next "Put"'s send hooks: what the modules queued for this one arrived.
  for (TRtcPModule* m : Modules()) m->PutAccepted(Sender);
  bool next;
  {
    std::lock_guard lk(FLock);
    // FCycle decides from the active flag whether another "Put" follows this accepted one.
    next = FCycle.Accepted(FActive);
  }
  if (next) SendPut(Sender, true);
}

void TRtcPortalCli::PutAborted() {
  std::lock_guard lk(FLock);
  FCycle.Ended();
}

// ---------------------------------------------------------------------------------------
// Gateway-stored parameters

void TRtcPortalCli::ParamCall(const char* function, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) {
  // Parameter calls are not sent while loading.
  if (FLoading) return;
  auto call = std::make_unique<TRtcFunctionInfo>(function);
  call->SetObject(Name, std::move(Value));
  PostCall(TRtcPortalCallSink::chPut, std::move(call), &FParamSetResult, false, nullptr);
}

void TRtcPortalCli::SetGatewayParam(TRtcDataClient*, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) {
  ParamCall("User.Set", Name, std::move(Value));
}
void TRtcPortalCli::AddGatewayParam(TRtcDataClient*, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) {
  ParamCall("User.Add", Name, std::move(Value));
}
void TRtcPortalCli::DelGatewayParam(TRtcDataClient*, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) {
  ParamCall("User.Del", Name, std::move(Value));
}

void TRtcPortalCli::ApplyParams(TRtcRecord& params) {
  // A list field yields the names of its non-null entries; a missing or non-record field yields an
  // empty list. RestrictAccess is true only for a boolean true.
  const auto names = [&](const char* field) {
    std::vector<RtcString> out;
    if (params.GetType(field) != vt_Record) return out;
    TRtcRecord* r = params.GetRecord(field);
    for (int i = 0; i < r->FieldCount(); ++i)
      if (r->ObjectAt(i)) out.push_back(r->NameAt(i));
    return out;
  };
  std::lock_guard lk(FListLock);
  FGRestrictAccess = params.GetType("RestrictAccess") == vt_Boolean && params.GetBoolean("RestrictAccess");
  FAppliedUsers = names("AllowUsers");
  FAppliedSuperUsers = names("SuperUsers");
  FGUsers.AssignQuietly(FAppliedUsers);
  FGSuperUsers.AssignQuietly(FAppliedSuperUsers);
}

// Names the list has but the applied copy lacks (trimmed, non-empty, matched ignoring case) are
// sent as "User.Add"; applied names the list no longer contains are sent as "User.Del". With
// applied {a,b} and list {b,c}, c is added and then a is removed. The removal loop runs backwards
// so that erasing never skips an entry.
void TRtcPortalCli::UserListChanged(TRtcStringList& list, std::vector<RtcString>& applied, const char* field) {
  if (!FGwStoreParams) return;
  const auto has = [](const std::vector<RtcString>& v, std::string_view n) {
    for (const RtcString& s : v)
      if (CompareNoCase(s, n) == 0) return true;
    return false;
  };
  for (const RtcString& raw : list.Items()) {
    const RtcString name = Trimmed(raw);
    if (name.empty() || has(applied, name)) continue;
    auto rec = std::make_unique<TRtcRecord>();
    rec->SetBoolean(name, true);
    ParamCall("User.Add", field, std::move(rec));
    applied.push_back(name);
  }
  for (size_t i = applied.size(); i-- > 0;) {
    if (list.Contains(applied[i])) continue;
    auto rec = std::make_unique<TRtcRecord>();
    rec->SetBoolean(applied[i], false);
    ParamCall("User.Del", field, std::move(rec));
    applied.erase(applied.begin() + static_cast<long>(i));
  }
}

// ---------------------------------------------------------------------------------------
// Event synchronisation


void TRtcPortalCli::SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                                    const TRtcPModuleEventHandler& Handler) {
  // A null handler runs nothing; otherwise it runs through RunSynced.
  if (!Handler) return;
  RunSynced(FAutoSyncEvents, Sender, [&] { Handler(Sender, Module, Value); });
}
void TRtcPortalCli::SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPClientEventHandler& Handler) {
  if (!Handler) return;
  RunSynced(FAutoSyncEvents, Sender, [&] { Handler(Sender, *this, Value); });
}
void TRtcPortalCli::SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                                       const TRtcPComponentEventHandler& Handler) {
  if (!Handler) return;
  RunSynced(FAutoSyncEvents, Sender, [&] { Handler(Sender, Component); });
}
void TRtcPortalCli::SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) {
  if (!Handler) return;
  RunSynced(FAutoSyncEvents, Sender, [&] { Handler(Sender, *this); });
}

}  // namespace zorvex
