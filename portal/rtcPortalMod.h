// rtcPortalMod: the contract between the portal client and its modules. The module base
// class with its notification slots, the abstract client with its events, user lists and
// the operations modules use to send, to manage groups and to run events in the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rtcInfo.h"
#include "rtcTypes.h"

namespace zorvex {

class TRtcDataClient;
class TAbsPortalClient;
class TRtcPModule;

// Base of every portal component (clients, modules, user-interface links).
// Threads: Version_Portal is constant; any thread.
class TRtcPortalComponent {
 public:
  TRtcPortalComponent() = default;
  virtual ~TRtcPortalComponent() = default;
  TRtcPortalComponent(const TRtcPortalComponent&) = delete;
  TRtcPortalComponent& operator=(const TRtcPortalComponent&) = delete;

  static constexpr const char* kVersionPortal = "2.50";
  RtcString Version_Portal() const { return kVersionPortal; }
  // Read-only: writing does nothing.
  void SetVersion_Portal(std::string_view) {}
};

// An ordered list of modules (not owned). Threads: the owner guards it.
class TRtcPModuleList {
 public:
  // Appends module; one already present moves to the end.
  void Add(TRtcPModule* module);
  void Remove(TRtcPModule* module);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  // Raises "TRtcPModuleList.Get returned NIL" for an index outside 0..Count-1.
  TRtcPModule* Get(int index) const;
  const std::vector<TRtcPModule*>& Items() const noexcept { return FItems; }

 private:
  std::vector<TRtcPModule*> FItems;
};

// A sorted list of names compared without regard to ASCII letter case, without
// duplicates; OnChange fires after every change. Threads: one thread at a time (the
// client's lists are changed by the main thread and read under the client's lock).
class TRtcStringList {
 public:
  std::function<void()> OnChange;

  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const RtcString& Strings(int index) const { return FItems.at(static_cast<size_t>(index)); }
  const std::vector<RtcString>& Items() const noexcept { return FItems; }
  // Index of name, -1 when absent.
  int IndexOf(std::string_view name) const;
  bool Contains(std::string_view name) const { return IndexOf(name) >= 0; }
  // Adds name at its sorted place (nothing when present); returns its index.
  int Add(std::string_view name);
  void Delete(int index);
  void Clear();
  // Replaces the whole content with names (one change notification).
  void Assign(const std::vector<RtcString>& names);
  // Replaces the content without notifying anyone.
  void AssignQuietly(const std::vector<RtcString>& names);

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::vector<RtcString> FItems;
};

// Handlers run through the client's event synchronisation. A handler is bound to its
// target (a closure), so the target is not passed separately.
using TRtcPModuleEventHandler = std::function<void(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value)>;
using TRtcPClientEventHandler = std::function<void(TRtcDataClient* Sender, TAbsPortalClient& Client, TRtcValue* Value)>;
using TRtcPComponentEventHandler = std::function<void(TRtcDataClient* Sender, TRtcPortalComponent& Component)>;
using TRtcPNotifyEventHandler = std::function<void(TRtcDataClient* Sender, TAbsPortalClient& Client)>;

// A portal module: receives every notification of the client it is attached to, in the
// order of the slots below, and sends through the client's operations.
//
// Threads: Client is set in the main thread while the client is not active. The slots run
// in the thread the client runs the notification in (a connection's thread, or the
// caller's for calls started by the user interface); subclasses guard their state with
// ModuleLock(). No lock of the client is held while a slot runs.
class TRtcPModule : public TRtcPortalComponent {
 public:
  TRtcPModule() = default;
  ~TRtcPModule() override;

  TAbsPortalClient* Client() const noexcept { return FClient; }
  // Nothing when unchanged; otherwise leaves the old client's list and joins the end of
  // the new one's.
  void SetClient(TAbsPortalClient* client);

  // --- slots, in order
  virtual void ResetState();
  virtual void UnlinkModule(TRtcPModule* Module);
  virtual bool HasDataToSend(TRtcDataClient* Sender);
  virtual void PrepareSend(TRtcDataClient* Sender);
  virtual void ExecuteSend(TRtcDataClient* Sender);
  // The gateway accepted the "Put" that carried what the last ExecuteSend queued (its
  // items reached their users and groups); a refused one ends in ResetState instead.
  virtual void PutAccepted(TRtcDataClient* Sender);
  virtual void PortalLogIn(TRtcDataClient* Sender);
  virtual void PortalLogOut(TRtcDataClient* Sender);
  virtual void PortalError(TRtcDataClient* Sender, TRtcValue& Value);
  virtual void PortalFatalError(TRtcDataClient* Sender, TRtcValue& Value);
  virtual void PortalStart(TRtcDataClient* Sender, TRtcValue& Value);
  virtual void PortalParams(TRtcDataClient* Sender, TRtcValue& Value);
  virtual void PortalDataBegin(TRtcDataClient* Sender);
  virtual void PortalUserLoggedIn(TRtcDataClient* Sender, const RtcString& User);
  virtual void PortalUserLoggedOut(TRtcDataClient* Sender, const RtcString& User);
  virtual void PortalUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  virtual void PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  virtual void PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  virtual void PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  virtual void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value);
  virtual void PortalDataEnd(TRtcDataClient* Sender);

  // --- group-member record (under the module lock)
  bool IsSubscribed(std::string_view User);
  // False when Value is the current value; True after a change.
  bool SetSubscribed(std::string_view User, bool Value);
  int SubscribedCount();

  // Runs Handler through the client's SyncModuleEvent / SyncComponentEvent; nothing
  // without a client.
  void CallEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPModuleEventHandler& Handler);
  void CallUIEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component, const TRtcPComponentEventHandler& Handler);

  std::recursive_mutex& ModuleLock() noexcept { return FLock; }

 private:
  friend class TAbsPortalClient;
  TAbsPortalClient* FClient = nullptr;
  std::recursive_mutex FLock;
  std::unique_ptr<TRtcRecord> FMembers;
  int FMemberCount = 0;
  std::vector<TRtcPModule*> FLinked;  // linked modules: none in this system
};

// Application events.
using TRtcPortalEvent = std::function<void(TAbsPortalClient& Sender)>;
using TRtcPortalDataEvent = std::function<void(TAbsPortalClient& Sender, const TRtcValue& Data)>;
using TRtcPortalMsgEvent = std::function<void(TAbsPortalClient& Sender, const RtcString& Msg)>;
using TRtcPortalUserEvent = std::function<void(TAbsPortalClient& Sender, const RtcString& User)>;
using TRtcPortalGroupEvent = std::function<void(TAbsPortalClient& Sender, const RtcString& Group, const RtcString& User)>;

// The abstract portal client: module list, published events, user lists and the dispatch
// of every notification (modules first, in list order, then the application event through
// the event synchronisation).
//
// Threads: events, modules and the user lists are set up in the main thread while the
// client is not active. The Do* dispatchers run in whichever thread received what they
// report; the module list is read under its own lock, never held while a slot runs.
class TAbsPortalClient : public TRtcPortalComponent {
 public:
  TAbsPortalClient();
  ~TAbsPortalClient() override;

  // --- properties (implemented by the client)
  virtual bool Active() = 0;
  virtual void SetActive(bool on) = 0;
  virtual RtcString LoginUserName() = 0;
  virtual void SetLoginUserName(std::string_view name) = 0;
  virtual bool GParamsLoaded() = 0;
  virtual void SetGParamsLoaded(bool on) = 0;
  virtual bool UserVisible() = 0;
  virtual void SetUserVisible(bool on) = 0;
  virtual bool UserNotify() = 0;
  virtual void SetUserNotify(bool on) = 0;

  // --- operations for modules
  virtual bool ClaimSend() = 0;
  virtual void SetGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) = 0;
  virtual void AddGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) = 0;
  virtual void DelGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) = 0;
  virtual void BeginBatch() = 0;
  virtual void EndBatch(TRtcDataClient* Sender) = 0;
  virtual void SendEmpty(TRtcDataClient* Sender) = 0;
  virtual void SendToUser(TRtcDataClient* Sender, std::string_view User, std::unique_ptr<TRtcValueObject> Value) = 0;
  virtual void SendToGroup(TRtcDataClient* Sender, std::string_view Group, std::unique_ptr<TRtcValueObject> Value) = 0;
  virtual void AddUserToGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) = 0;
  virtual void RemoveUserFromGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) = 0;
  virtual void RemoveAllFromGroup(TRtcDataClient* Sender, std::string_view Group) = 0;
  virtual void LeaveUsersGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) = 0;
  virtual void SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                               const TRtcPModuleEventHandler& Handler) = 0;
  virtual void SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPClientEventHandler& Handler) = 0;
  virtual void SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                                  const TRtcPComponentEventHandler& Handler) = 0;
  virtual void SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) = 0;

  // True when access is not restricted or User is in GUsers.
  bool UserAllowed(std::string_view User);
  bool UserIsSuper(std::string_view User);

  // --- user lists and parameters kept on the gateway
  bool GwStoreParams() const noexcept { return FGwStoreParams; }
  void SetGwStoreParams(bool on) noexcept { FGwStoreParams = on; }
  bool GRestrictAccess();
  virtual void SetGRestrictAccess(bool on);
  TRtcStringList& GUsers() noexcept { return FGUsers; }
  TRtcStringList& GSuperUsers() noexcept { return FGSuperUsers; }

  // --- modules
  int ModuleCount();
  TRtcPModule* Module(int index);

  // --- events
  TRtcPortalEvent OnLogIn, OnLogOut;
  TRtcPortalDataEvent OnStart, OnParams;
  TRtcPortalMsgEvent OnError, OnFatalError;
  TRtcPortalUserEvent OnUserLoggedIn, OnUserLoggedOut;
  TRtcPortalGroupEvent On_UserJoinedMyGroup, On_UserLeftMyGroup, On_JoinedUsersGroup, On_LeftUsersGroup;

 protected:
  // Notification dispatch: modules in list order, then the application event.
  void DoLogIn(TRtcDataClient* Sender);
  void DoLogOut(TRtcDataClient* Sender);
  void DoError(TRtcDataClient* Sender, std::string_view Msg);
  void DoFatalError(TRtcDataClient* Sender, std::string_view Msg);
  void DoStart(TRtcDataClient* Sender, TRtcValue& Data);
  void DoParams(TRtcDataClient* Sender, TRtcValue& Data);
  void DoDataBegin(TRtcDataClient* Sender);
  void DoDataEnd(TRtcDataClient* Sender);
  void DoUserLoggedIn(TRtcDataClient* Sender, const RtcString& User);
  void DoUserLoggedOut(TRtcDataClient* Sender, const RtcString& User);
  void DoUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  void DoUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  void DoJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  void DoLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User);
  void DoData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value);

  // A snapshot of the module list in order.
  std::vector<TRtcPModule*> Modules();
  // The user lists are guarded by this lock when read from other threads.
  std::recursive_mutex FListLock;
  bool FGwStoreParams = false;
  bool FGRestrictAccess = false;
  TRtcStringList FGUsers, FGSuperUsers;

 private:
  friend class TRtcPModule;
  void AddModule(TRtcPModule* m);
  void RemoveModule(TRtcPModule* m);
  // Fires a group event with a {"user","group"} record.
  void GroupEvent(TRtcDataClient* Sender, const TRtcPortalGroupEvent& ev, const RtcString& Group, const RtcString& User);
  void UserEvent(TRtcDataClient* Sender, const TRtcPortalUserEvent& ev, const RtcString& User);
  void MsgEvent(TRtcDataClient* Sender, const TRtcPortalMsgEvent& ev, std::string_view Msg);

  std::mutex FModulesLock;
  TRtcPModuleList FModules;
};

}  // namespace zorvex
