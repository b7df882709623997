// rtcpChat: the chat module. A room belongs to one user, its host; its members are the
// users in the host's portal group "chat". Members send their messages to the host, the
// host relays them to the whole group and announces who joins and leaves. The same module
// joins other users' rooms or, with BeTheHost, runs a room of its own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ChatMessages.h"
#include "rtcLogLimit.h"
#include "rtcPortalLinks.h"
#include "rtcPortalMod.h"

namespace zorvex {

class TRtcPChat;

// The user-interface link of one room (UserName = the room's host). Registered with its
// module under UserName; a newer link for the same room replaces the older one.
//
// Threads: the properties and the requests belong to the main thread. The module calls
// the Do* notifications in the main thread too (it looks the link up and calls it inside
// one synchronised event), so a link is never used while its window frees it.
// Ownership: the module is not owned; destroying either side unlinks them.
class TRtcAbsPChatUI : public TRtcPortalComponent {
 public:
  TRtcAbsPChatUI() = default;
  ~TRtcAbsPChatUI() override;

  TRtcPChat* Module() const noexcept { return FModule; }
  // Raises "Set "UserName" before linking to RtcPChat" while UserName is empty.
  void SetModule(TRtcPChat* module);
  const RtcString& UserName() const noexcept { return FUserName; }
  // Raises "Can not clear "UserName" while linked to RtcPChat"; re-registers when linked.
  void SetUserName(std::string_view name);

  virtual void DoLogOut(TRtcDataClient* Sender) = 0;
  virtual void DoError(TRtcDataClient* Sender) = 0;
  virtual void DoInit(TRtcDataClient* Sender) = 0;
  virtual void DoOpen(TRtcDataClient* Sender) = 0;
  virtual void DoClose(TRtcDataClient* Sender) = 0;
  virtual void DoUserJoined(TRtcDataClient* Sender, const RtcString& User) = 0;
  virtual void DoUserLeft(TRtcDataClient* Sender, const RtcString& User) = 0;
  virtual void DoMessage(TRtcDataClient* Sender, const RtcString& User, const RtcString& Msg) = 0;

  // Requests: nothing unless UserName is set and the link has a module.
  virtual void Open(TRtcDataClient* Sender);
  virtual void Close(TRtcDataClient* Sender);
  virtual void SendMessage(const RtcString& Msg, TRtcDataClient* Sender);

 private:
  TRtcPChat* FModule = nullptr;
  RtcString FUserName;
};

using TRtcPChatRoomEvent = std::function<void(TRtcPChat& Sender, const RtcString& Room)>;
using TRtcPChatRoomUserEvent = std::function<void(TRtcPChat& Sender, const RtcString& Room, const RtcString& User)>;
using TRtcPChatRoomUserMsgEvent =
    std::function<void(TRtcPChat& Sender, const RtcString& Room, const RtcString& User, const RtcString& Msg)>;
using TRtcPModuleUserEvent = std::function<void(TRtcPModule& Sender, const RtcString& User)>;

// The chat module (member and host).
//
// Threads: properties and events are set up in the main thread before the client is
// active. The notification slots run in the client's receiving thread; OpenChat,
// CloseChat and SendChatMessage may be called from any thread (the user interface calls
// them from the main thread with no Sender). Events and link notifications run through
// CallEvent, in the main thread while the client's AutoSyncEvents is on. The module lock
// guards the membership records; the registry lock guards the links. Neither is held
// while an event or a link notification runs.
class TRtcPChat : public TRtcPModule {
 public:
  // Messages for a room not yet joined wait until it opens; at most this many per room.
  static constexpr size_t kMaxWaitingMessages = 256;
  // Messages of one "Get" answer handed to the main thread in one call at most.
  static constexpr size_t kMessagesPerCall = 1000;

  TRtcPChat();
  ~TRtcPChat() override;

  // --- published
  bool BeTheHost() const noexcept { return FBeTheHost; }
  void SetBeTheHost(bool on) noexcept { FBeTheHost = on; }
  bool GwStoreParams() const noexcept { return FGwStoreParams; }
  void SetGwStoreParams(bool on) noexcept { FGwStoreParams = on; }
  bool GAllowJoin();
  // A new value is stored on the gateway as "NoChat" (negated) with GwStoreParams on.
  void SetGAllowJoin(bool on);
  bool GAllowJoin_Super();
  // A new value is stored on the gateway as "NoSuperChat" (negated) with GwStoreParams on.
  void SetGAllowJoin_Super(bool on);
  bool AccessControl() const noexcept { return FAccessControl; }
  void SetAccessControl(bool on) noexcept { FAccessControl = on; }

  TRtcPChatRoomEvent OnNewUI;
  TRtcPModuleUserEvent OnUserJoined, OnUserLeft;
  TRtcPChatRoomEvent On_ChatInit, On_ChatOpen, On_ChatClose;
  TRtcPChatRoomUserEvent On_ChatUserJoined, On_ChatUserLeft;
  TRtcPChatRoomUserMsgEvent On_ChatMessage;

  // --- operations
  // Host: invites User into this client's group "chat". Member: asks User to join its room
  // (only a room asked for, or one of a user this client talks to, opens here).
  void OpenChat(const RtcString& User, TRtcDataClient* Sender);
  // Own name: empties the own room. A member of the own room: takes it out. Else leaves
  // User's room.
  void CloseChat(const RtcString& User, TRtcDataClient* Sender);
  // Own name: to the own room. Another room: to its host; a room not yet joined is asked
  // for first and the message goes out once this client is in it.
  void SendChatMessage(const RtcString& Room, const RtcString& Msg, TRtcDataClient* Sender);
  bool IsUserAllowed(const RtcString& User);
  // Whether a room of Host may open on this client: Host is allowed, and this client asked
  // to join it or talks to Host already (Host is in its own room, or named in its user
  // lists). Any user may put anyone into its group "chat"; this keeps rooms from being
  // pushed onto users.
  bool MayOpenRoom(const RtcString& Host);

  // --- link registry
  void AddUI(TRtcAbsPChatUI& UI);
  void RemoveUI(TRtcAbsPChatUI& UI);
  TRtcAbsPChatUI* FindUI(std::string_view UserName);

  // --- state, for tests and diagnostics
  // This client is in Room's room (Room's host added it to its group "chat").
  bool InRoom(std::string_view Room);
  // User is a member of this client's own room.
  bool IsHostedMember(std::string_view User);
  int HostedMemberCount();

  // --- slots
  void ResetState() override;
  void PortalLogOut(TRtcDataClient* Sender) override;
  void PortalError(TRtcDataClient* Sender, TRtcValue& Value) override;
  void PortalFatalError(TRtcDataClient* Sender, TRtcValue& Value) override;
  void PortalParams(TRtcDataClient* Sender, TRtcValue& Value) override;
  void PortalUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override;
  // The messages of one "Get" answer reach the main thread in one call, not one each: a
  // flood of typing notices then costs the window its own work only.
  void PortalDataBegin(TRtcDataClient* Sender) override;
  void PortalDataEnd(TRtcDataClient* Sender) override;

 private:
  struct TQueuedMessage {
    RtcString Room, User, Msg;
  };
  using TLinkCall = std::function<void(TRtcAbsPChatUI& UI)>;

  RtcString OwnName();
  bool IsOwnName(std::string_view User);
  // The room events: the module's event, then the room's link.
  void RoomInit(TRtcDataClient* Sender, const RtcString& Room);
  void RoomOpen(TRtcDataClient* Sender, const RtcString& Room);
  void RoomClose(TRtcDataClient* Sender, const RtcString& Room);
  void RoomUserJoined(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User);
  void RoomUserLeft(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User);
  void RoomMessage(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User, const RtcString& Msg);
  // Hands the queued messages on (before any other event, so the order stays).
  void FlushMessages(TRtcDataClient* Sender);
  void DeliverMessages(TRtcDataClient* Sender, const std::vector<TQueuedMessage>& messages);
  // In the main thread: call on Room's link; createWithNewUI asks OnNewUI for one first
  // when none is registered.
  void WithLink(TRtcDataClient* Sender, const RtcString& Room, bool createWithNewUI, TLinkCall call);
  // In the main thread: call on every registered link.
  void WithEveryLink(TRtcDataClient* Sender, TLinkCall call);
  void FireRoom(TRtcDataClient* Sender, const TRtcPChatRoomEvent& ev, const RtcString& Room);
  void FireRoomUser(TRtcDataClient* Sender, const TRtcPChatRoomUserEvent& ev, const RtcString& Room,
                    const RtcString& User);
  void FireUser(TRtcDataClient* Sender, const TRtcPModuleUserEvent& ev, const RtcString& User);
  void SendMsg(TRtcDataClient* Sender, const RtcString& Room, const RtcString& Msg);
  void SendToChatGroup(TRtcDataClient* Sender, const chat_protocol::TChatMessage& message);
  void StoreParam(const char* name, bool allowed);
  void DropWaiting();

  bool FBeTheHost = false;
  bool FGwStoreParams = false;
  bool FAccessControl = true;

  // Module lock (ModuleLock()): what follows.
  bool FGAllowJoin = true;
  bool FGAllowJoin_Super = true;
  std::unique_ptr<TRtcRecord> FHosted;   // members of the own room: user -> True
  int FHostedCount = 0;
  std::unique_ptr<TRtcRecord> FJoined;   // rooms this client is in: host -> True
  int FJoinedCount = 0;
  TRtcRecord FAsked;                     // rooms this client asked to join: host -> True
  // Messages waiting for their room to open, per room (names compared without case).
  std::map<RtcString, std::deque<RtcString>, bool (*)(const RtcString&, const RtcString&)> FWaiting;

  // The links by room (names compared without case), under the registry's own lock.
  TRtcLinkRegistry<TRtcAbsPChatUI> FLinks;

  // Log lines about what peers did that was refused: a budget, not one per attempt.
  TRtcLogLimiter FRefusals;

  // Messages of the "Get" answer being read, not yet handed on.
  std::mutex FQueueLock;
  bool FInData = false;
  std::vector<TQueuedMessage> FQueued;
};

}  // namespace zorvex
