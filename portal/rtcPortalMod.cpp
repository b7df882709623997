/*
 * Holds a portal client's modules and user lists and delivers each client notification to them. A
 * module joins a client through SetClient, which adds it to the client's list under FModulesLock
 * or removes it from that list. Each Do* dispatcher first takes a copy of that list. It then calls
 * each module's slot in order with no client lock held, and finally runs the matching application
 * event through the client's Sync* operations. Each module keeps a record of its subscribed users
 * under its own recursive lock, and the client's name lists are sorted ignoring case and read
 * under FListLock.
 */
#include "rtcPortalMod.h"

#include <algorithm>

namespace zorvex {

// ---------------------------------------------------------------------------------------
// TRtcPModuleList

void TRtcPModuleList::Add(TRtcPModule* module) {
  // Removing first keeps each module in the list at most once, so adding one that is already
  // present moves it to the end: [A,B] then Add(A) gives [B,A].
  Remove(module);
  FItems.push_back(module);
}

void TRtcPModuleList::Remove(TRtcPModule* module) {
  // A linear search by pointer; removing a module that is not listed does nothing.
  auto it = std::find(FItems.begin(), FItems.end(), module);
  if (it != FItems.end()) FItems.erase(it);
}

TRtcPModule* TRtcPModuleList::Get(int index) const {
  // Any index outside 0..Count-1 raises the exception instead of reading past the vector.
  if (index < 0 || index >= Count()) throw Exception("TRtcPModuleList.Get returned NIL");
  return FItems[static_cast<size_t>(index)];
}

// ---------------------------------------------------------------------------------------
// TRtcStringList

namespace {
// The comparator for lower_bound puts the stored element first. Binary search only works because
// Add and AssignQuietly always insert at the sorted place under this same ordering.
bool LessNoCase(const RtcString& a, std::string_view b) { return CompareNoCase(a, b) < 0; }
}  // namespace

int TRtcStringList::IndexOf(std::string_view name) const {
  // lower_bound finds the first name not less than the one searched for, so a match ignoring case
  // can only be there. With items ["alice","Bob"], IndexOf("BOB") stops at 1 and matches;
  // IndexOf("carl") stops at the end and returns -1.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name, LessNoCase);
  if (it != FItems.end() && CompareNoCase(*it, name) == 0) return static_cast<int>(it - FItems.begin());
  return -1;
}

int TRtcStringList::Add(std::string_view name) {
  auto it = std::lower_bound(FItems.begin(), FItems.end(), name, LessNoCase);
  // A name already present returns its index without notifying and keeps the stored spelling.
  if (it != FItems.end() && CompareNoCase(*it, name) == 0) return static_cast<int>(it - FItems.begin());
  it = FItems.insert(it, RtcString(name));
  // The index is taken before Changed() runs, because an OnChange handler that alters the list
  // would invalidate the iterator.
  const int index = static_cast<int>(it - FItems.begin());
  Changed();
  return index;
}

void TRtcStringList::Delete(int index) {
  // Raises for a bad index; Changed() fires only after an actual removal.
  if (index < 0 || index >= Count()) throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  FItems.erase(FItems.begin() + index);
  Changed();
}

void TRtcStringList::Clear() {
  // Clearing an empty list sends no notification.
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

// Inserts one name at a time at its sorted place, so input order does not matter and the first
// spelling of a case-insensitive duplicate wins: ["b","A","a"] becomes ["A","b"].
void TRtcStringList::AssignQuietly(const std::vector<RtcString>& names) {
  FItems.clear();
  for (const RtcString& n : names) {
    auto it = std::lower_bound(FItems.begin(), FItems.end(), n, LessNoCase);
    if (it == FItems.end() || CompareNoCase(*it, n) != 0) FItems.insert(it, n);
  }
}

void TRtcStringList::Assign(const std::vector<RtcString>& names) {
  // Notifies once even when the new content equals the old.
  AssignQuietly(names);
  Changed();
}

// ---------------------------------------------------------------------------------------
// TRtcPModule

TRtcPModule::~TRtcPModule() { SetClient(nullptr); }

void TRtcPModule::SetClient(TAbsPortalClient* client) {
  // The early return keeps a repeated SetClient from moving the module to the end of its client's
  // list. The module leaves the old client before joining the new one.
  if (client == FClient) return;
  if (FClient) FClient->RemoveModule(this);
  FClient = client;
  if (FClient) FClient->AddModule(this);
}

void TRtcPModule::ResetState() {
  std::lock_guard lk(FLock);
  // Drops the whole subscription record; the count goes back to zero with it.
  FMembers.reset();
  FMemberCount = 0;
}
// The default slots do nothing, and HasDataToSend reports nothing to send, so a subclass overrides
// only what it needs.
void TRtcPModule::UnlinkModule(TRtcPModule*) {}
bool TRtcPModule::HasDataToSend(TRtcDataClient*) { return false; }
void TRtcPModule::PrepareSend(TRtcDataClient*) {}
void TRtcPModule::ExecuteSend(TRtcDataClient*) {}
void TRtcPModule::PutAccepted(TRtcDataClient*) {}
void TRtcPModule::PortalLogIn(TRtcDataClient*) {}
void TRtcPModule::PortalLogOut(TRtcDataClient*) {}
void TRtcPModule::PortalError(TRtcDataClient*, TRtcValue&) {}
void TRtcPModule::PortalFatalError(TRtcDataClient*, TRtcValue&) {}
void TRtcPModule::PortalStart(TRtcDataClient*, TRtcValue&) {}
void TRtcPModule::PortalParams(TRtcDataClient*, TRtcValue&) {}
void TRtcPModule::PortalDataBegin(TRtcDataClient*) {}
void TRtcPModule::PortalUserLoggedIn(TRtcDataClient*, const RtcString&) {}
void TRtcPModule::PortalUserLoggedOut(TRtcDataClient*, const RtcString&) {}
void TRtcPModule::PortalUserJoinedMyGroup(TRtcDataClient*, const RtcString&, const RtcString&) {}
void TRtcPModule::PortalUserLeftMyGroup(TRtcDataClient*, const RtcString&, const RtcString&) {}
void TRtcPModule::PortalJoinedUsersGroup(TRtcDataClient*, const RtcString&, const RtcString&) {}
void TRtcPModule::PortalLeftUsersGroup(TRtcDataClient*, const RtcString&, const RtcString&) {}
void TRtcPModule::PortalData(TRtcDataClient*, const RtcString&, TRtcFunctionInfo&) {}
void TRtcPModule::PortalDataEnd(TRtcDataClient*) {}

bool TRtcPModule::IsSubscribed(std::string_view User) {
  std::lock_guard lk(FLock);
  // A missing record, or a user whose entry is not a boolean, counts as not subscribed.
  if (!FMembers || FMembers->GetType(User) != vt_Boolean) return false;
  return FMembers->GetBoolean(User);
}

bool TRtcPModule::SetSubscribed(std::string_view User, bool Value) {
  std::lock_guard lk(FLock);
  // FLock is recursive, so this nested IsSubscribed call can lock it again on the same thread.
  if (IsSubscribed(User) == Value) return false;
  if (Value) {
    if (!FMembers) FMembers = std::make_unique<TRtcRecord>();
    FMembers->SetBoolean(User, true);
    // FMemberCount counts the users whose entry is currently true.
    ++FMemberCount;
  } else {
    // Unsubscribing the last member drops the record instead of storing false. With two members,
    // one unsubscribe stores false and leaves the count at 1; the next one resets the record and
    // sets the count to 0.
    if (FMemberCount <= 1) {
      FMembers.reset();
      FMemberCount = 0;
    } else {
      // A false entry stays in the record; IsSubscribed treats it like an absent one.
      FMembers->SetBoolean(User, false);
      --FMemberCount;
    }
  }
  return true;
}

int TRtcPModule::SubscribedCount() {
  std::lock_guard lk(FLock);
  return FMemberCount;
}

void TRtcPModule::CallEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPModuleEventHandler& Handler) {
  // Without a client the handler is not run at all.
  if (FClient) FClient->SyncModuleEvent(Sender, *this, Value, Handler);
}

void TRtcPModule::CallUIEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                              const TRtcPComponentEventHandler& Handler) {
  if (FClient) FClient->SyncComponentEvent(Sender, Component, Handler);
}

// ---------------------------------------------------------------------------------------
// TAbsPortalClient

TAbsPortalClient::TAbsPortalClient() = default;

// The loop runs over a copy of the list, because each SetClient(nullptr) calls RemoveModule, which
// erases from FModules.
TAbsPortalClient::~TAbsPortalClient() {
  // Modules outlive their client only detached.
  for (TRtcPModule* m : Modules()) m->SetClient(nullptr);
}

void TAbsPortalClient::AddModule(TRtcPModule* m) {
  std::lock_guard lk(FModulesLock);
  FModules.Add(m);
}
void TAbsPortalClient::RemoveModule(TRtcPModule* m) {
  std::lock_guard lk(FModulesLock);
  FModules.Remove(m);
}
std::vector<TRtcPModule*> TAbsPortalClient::Modules() {
  std::lock_guard lk(FModulesLock);
  // Returns a copy, so dispatchers can run slots without holding FModulesLock, and slots may
  // attach or detach modules meanwhile.
  return FModules.Items();
}
int TAbsPortalClient::ModuleCount() {
  std::lock_guard lk(FModulesLock);
  return FModules.Count();
}
TRtcPModule* TAbsPortalClient::Module(int index) {
  std::lock_guard lk(FModulesLock);
  return FModules.Get(index);
}

bool TAbsPortalClient::UserAllowed(std::string_view User) {
  std::lock_guard lk(FListLock);
  // With restriction off every user is allowed, even when GUsers is empty; membership ignores
  // ASCII case.
  return !FGRestrictAccess || FGUsers.Contains(User);
}
bool TAbsPortalClient::UserIsSuper(std::string_view User) {
  std::lock_guard lk(FListLock);
  return FGSuperUsers.Contains(User);
}
bool TAbsPortalClient::GRestrictAccess() {
  std::lock_guard lk(FListLock);
  return FGRestrictAccess;
}
void TAbsPortalClient::SetGRestrictAccess(bool on) {
  std::lock_guard lk(FListLock);
  FGRestrictAccess = on;
}

void TAbsPortalClient::UserEvent(TRtcDataClient* Sender, const TRtcPortalUserEvent& ev, const RtcString& User) {
  // Without a handler no value is built and nothing is synchronised.
  if (!ev) return;
  TRtcValue v;
  // The user travels inside a TRtcValue so the synchronised handler reads it back from val.
  v.SetString(User);
  SyncClientEvent(Sender, &v, [&ev](TRtcDataClient*, TAbsPortalClient& c, TRtcValue* val) { ev(c, val->GetString()); });
}

void TAbsPortalClient::MsgEvent(TRtcDataClient* Sender, const TRtcPortalMsgEvent& ev, std::string_view Msg) {
  if (!ev) return;
  TRtcValue v;
  v.SetString(Msg);
  SyncClientEvent(Sender, &v, [&ev](TRtcDataClient*, TAbsPortalClient& c, TRtcValue* val) { ev(c, val->GetString()); });
}

void TAbsPortalClient::GroupEvent(TRtcDataClient* Sender, const TRtcPortalGroupEvent& ev, const RtcString& Group,
                                  const RtcString& User) {
  if (!ev) return;
  TRtcValue v;
  // Group and user are packed into one record under "group" and "user" keys, and the handler
  // unpacks them in the event's (group, user) order.
  TRtcRecord* r = v.CreateRecord();
  r->SetString("user", User);
  r->SetString("group", Group);
  SyncClientEvent(Sender, &v, [&ev](TRtcDataClient*, TAbsPortalClient& c, TRtcValue* val) {
    TRtcRecord* rec = val->GetRecord();
    ev(c, rec->GetString("group"), rec->GetString("user"));
  });
}

void TAbsPortalClient::DoLogIn(TRtcDataClient* Sender) {
  for (TRtcPModule* m : Modules()) m->PortalLogIn(Sender);
  // Modules see the login before the application's OnLogIn runs.
  if (OnLogIn) SyncNotifyEvent(Sender, [this](TRtcDataClient*, TAbsPortalClient& c) { OnLogIn(c); });
}

void TAbsPortalClient::DoLogOut(TRtcDataClient* Sender) {
  for (TRtcPModule* m : Modules()) {
    // Each module's subscription record is cleared before its slot sees the logout. Error, fatal
    // error and start do the same.
    m->ResetState();
    m->PortalLogOut(Sender);
  }
  if (OnLogOut) SyncNotifyEvent(Sender, [this](TRtcDataClient*, TAbsPortalClient& c) { OnLogOut(c); });
}

void TAbsPortalClient::DoError(TRtcDataClient* Sender, std::string_view Msg) {
  TRtcValue v;
  v.SetString(Msg);
  for (TRtcPModule* m : Modules()) {
    m->ResetState();
    m->PortalError(Sender, v);
  }
  // MsgEvent does nothing when OnError is unset.
  MsgEvent(Sender, OnError, Msg);
}

void TAbsPortalClient::DoFatalError(TRtcDataClient* Sender, std::string_view Msg) {
  TRtcValue v;
  v.SetString(Msg);
  for (TRtcPModule* m : Modules()) {
    m->ResetState();
    m->PortalFatalError(Sender, v);
  }
  MsgEvent(Sender, OnFatalError, Msg);
}

void TAbsPortalClient::DoStart(TRtcDataClient* Sender, TRtcValue& Data) {
  for (TRtcPModule* m : Modules()) {
    m->ResetState();
    m->PortalStart(Sender, Data);
  }
  if (OnStart)
    SyncClientEvent(Sender, &Data, [this](TRtcDataClient*, TAbsPortalClient& c, TRtcValue* v) { OnStart(c, *v); });
}

void TAbsPortalClient::DoParams(TRtcDataClient* Sender, TRtcValue& Data) {
  // Unlike DoStart, parameters do not reset module state.
  for (TRtcPModule* m : Modules()) m->PortalParams(Sender, Data);
  if (OnParams)
    SyncClientEvent(Sender, &Data, [this](TRtcDataClient*, TAbsPortalClient& c, TRtcValue* v) { OnParams(c, *v); });
}

void TAbsPortalClient::DoDataBegin(TRtcDataClient* Sender) {
  // Data begin and end reach modules only; there is no application event for them.
  for (TRtcPModule* m : Modules()) m->PortalDataBegin(Sender);
}
void TAbsPortalClient::DoDataEnd(TRtcDataClient* Sender) {
  for (TRtcPModule* m : Modules()) m->PortalDataEnd(Sender);
}

void TAbsPortalClient::DoUserLoggedIn(TRtcDataClient* Sender, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalUserLoggedIn(Sender, User);
  UserEvent(Sender, OnUserLoggedIn, User);
}
void TAbsPortalClient::DoUserLoggedOut(TRtcDataClient* Sender, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalUserLoggedOut(Sender, User);
  UserEvent(Sender, OnUserLoggedOut, User);
}
void TAbsPortalClient::DoUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalUserJoinedMyGroup(Sender, Group, User);
  GroupEvent(Sender, On_UserJoinedMyGroup, Group, User);
}
void TAbsPortalClient::DoUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalUserLeftMyGroup(Sender, Group, User);
  GroupEvent(Sender, On_UserLeftMyGroup, Group, User);
}
void TAbsPortalClient::DoJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalJoinedUsersGroup(Sender, Group, User);
  GroupEvent(Sender, On_JoinedUsersGroup, Group, User);
}
void TAbsPortalClient::DoLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  for (TRtcPModule* m : Modules()) m->PortalLeftUsersGroup(Sender, Group, User);
  GroupEvent(Sender, On_LeftUsersGroup, Group, User);
}
void TAbsPortalClient::DoData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  // Incoming data goes to modules only; no application event is fired.
  for (TRtcPModule* m : Modules()) m->PortalData(Sender, User, Value);
}

}  // namespace zorvex
