/*
 * Runs private chat over a portal client: a chat room is named after its host user and is that
 * user's kChatGroup group, so this client either hosts its own room (members flagged in FHosted
 * and counted in FHostedCount) or sits in other users' rooms (FJoined, FJoinedCount), and both
 * sets decide SetSubscribed. Text written to a room the client is not yet in waits in FWaiting,
 * then goes out once the join is seen. Chat text arriving between PortalDataBegin and
 * PortalDataEnd is queued in FQueued and flushed before any later room, user or link event, so
 * handlers see it in order. Window links register once per user name through SetModule and
 * SetUserName and are reached through WithLink and WithEveryLink inside CallEvent.
 */
#include "rtcpChat.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rtcLog.h"

namespace zorvex {

using namespace chat_protocol;

namespace {

// Orders FWaiting's keys without regard to case, so text waiting for "Bob" and for "bob" shares
// one queue.
bool LessNoCase(const RtcString& a, const RtcString& b) { return CompareNoCase(a, b) < 0; }

// A Boolean flag in a record created on demand; true when the flag changed.
bool SetFlag(std::unique_ptr<TRtcRecord>& record, int& count, std::string_view name, bool on) {
  // A missing record, a missing field or a non-Boolean field all count as off, so turning off a
  // flag that was never set returns false and leaves count alone.
  const bool was = record && record->GetType(name) == vt_Boolean && record->GetBoolean(name);
  if (was == on) return false;
  if (on) {
    // The record is created only for the first flag turned on; until then GetFlag sees null.
    if (!record) record = std::make_unique<TRtcRecord>();
    record->SetBoolean(name, true);
    ++count;
  } else {
    // The record exists here, because was could only be true with a record present.
    record->SetBoolean(name, false);
    // When the last flag goes off the record is freed and count is held at zero; e.g. two members
    // give count 2, the first leave makes it 1, the second makes it 0 and resets the record.
    if (--count <= 0) {
      record.reset();
      count = 0;
    }
  }
  // Callers act only on a true result, so a repeated join or leave notice for the same name does
  // nothing.
  return true;
}

bool GetFlag(const std::unique_ptr<TRtcRecord>& record, std::string_view name) {
  return record && record->GetType(name) == vt_Boolean && record->GetBoolean(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TRtcAbsPChatUI

TRtcAbsPChatUI::~TRtcAbsPChatUI() {
  if (FModule) FModule->RemoveUI(*this);
  FModule = nullptr;
}

void TRtcAbsPChatUI::SetModule(TRtcPChat* module) {
  if (module == FModule) return;
  // The module files its links by user name, so linking without one throws and the link stays
  // unlinked.
  if (module && FUserName.empty()) throw Exception("Set \"UserName\" before linking to RtcPChat");
  if (FModule) FModule->RemoveUI(*this);
  FModule = module;
  if (FModule) FModule->AddUI(*this);
}

void TRtcAbsPChatUI::SetUserName(std::string_view name) {
  if (name == FUserName) return;
  if (name.empty() && FModule) throw Exception("Can not clear \"UserName\" while linked to RtcPChat");
  // Re-registered so the module finds the link under its new name; AddUI also unlinks any other
  // link already holding that name.
  if (FModule) FModule->RemoveUI(*this);
  FUserName = RtcString(name);
  if (FModule) FModule->AddUI(*this);
}

void TRtcAbsPChatUI::Open(TRtcDataClient* Sender) {
  // With no name or no module the call is dropped silently; the same holds for Close and
  // SendMessage.
  if (!FUserName.empty() && FModule) FModule->OpenChat(FUserName, Sender);
}

void TRtcAbsPChatUI::Close(TRtcDataClient* Sender) {
  if (!FUserName.empty() && FModule) FModule->CloseChat(FUserName, Sender);
}

void TRtcAbsPChatUI::SendMessage(const RtcString& Msg, TRtcDataClient* Sender) {
  if (!FUserName.empty() && FModule) FModule->SendChatMessage(FUserName, Msg, Sender);
}

// ---------------------------------------------------------------------------------------
// TRtcPChat: properties, registry

TRtcPChat::TRtcPChat() : FWaiting(LessNoCase) {}

// Unlinking each window first keeps its destructor from calling RemoveUI on a module that is gone.
TRtcPChat::~TRtcPChat() {
  // Links outlive the module only unlinked.
  for (TRtcAbsPChatUI* ui : FLinks.All()) ui->SetModule(nullptr);
  SetClient(nullptr);
}

bool TRtcPChat::GAllowJoin() {
  std::lock_guard lk(ModuleLock());
  return FGAllowJoin;
}

bool TRtcPChat::GAllowJoin_Super() {
  std::lock_guard lk(ModuleLock());
  return FGAllowJoin_Super;
}

// The gateway is written only on a real change, and outside ModuleLock.
void TRtcPChat::SetGAllowJoin(bool on) {
  {
    std::lock_guard lk(ModuleLock());
    if (FGAllowJoin == on) return;
    FGAllowJoin = on;
  }
  // The gateway keeps the negation: "NoChat" true means joining is not allowed.
  StoreParam("NoChat", on);
}

void TRtcPChat::SetGAllowJoin_Super(bool on) {
  {
    std::lock_guard lk(ModuleLock());
    if (FGAllowJoin_Super == on) return;
    FGAllowJoin_Super = on;
  }
  StoreParam("NoSuperChat", on);
}

// Does nothing unless FGwStoreParams is set and a client is attached.
void TRtcPChat::StoreParam(const char* name, bool allowed) {
  if (!FGwStoreParams || !Client()) return;
  Client()->SetGatewayParam(nullptr, name, std::make_unique<TRtcBooleanValue>(!allowed));
}

void TRtcPChat::AddUI(TRtcAbsPChatUI& UI) {
  // One link per user name: the older link is unlinked first, and its SetModule(nullptr) removes
  // it from FLinks before the new one is added.
  if (TRtcAbsPChatUI* older = FLinks.Other(UI.UserName(), &UI)) older->SetModule(nullptr);  // unregisters it
  FLinks.Add(UI.UserName(), &UI);
}

void TRtcPChat::RemoveUI(TRtcAbsPChatUI& UI) { FLinks.Remove(&UI); }

TRtcAbsPChatUI* TRtcPChat::FindUI(std::string_view UserName) { return FLinks.Find(UserName); }

// ---------------------------------------------------------------------------------------
// State

RtcString TRtcPChat::OwnName() { return Client() ? Client()->LoginUserName() : RtcString(); }

// An empty own name (no client or not logged in) never matches; names compare ignoring ASCII case.
bool TRtcPChat::IsOwnName(std::string_view User) {
  const RtcString own = OwnName();
  return !own.empty() && SameTextAscii(own, User);
}

bool TRtcPChat::InRoom(std::string_view Room) {
  std::lock_guard lk(ModuleLock());
  return GetFlag(FJoined, Room);
}

bool TRtcPChat::IsHostedMember(std::string_view User) {
  std::lock_guard lk(ModuleLock());
  return GetFlag(FHosted, User);
}

int TRtcPChat::HostedMemberCount() {
  std::lock_guard lk(ModuleLock());
  return FHostedCount;
}

// Without access control everyone may chat; with it and no client, nobody may. Otherwise an
// allowed user needs FGAllowJoin, a super user FGAllowJoin_Super.
bool TRtcPChat::IsUserAllowed(const RtcString& User) {
  if (!FAccessControl) return true;
  TAbsPortalClient* c = Client();
  if (!c) return false;
  if (GAllowJoin() && c->UserAllowed(User)) return true;
  return GAllowJoin_Super() && c->UserIsSuper(User);
}

// Accepts another user's room only if this client asked for it (FAsked), already hosts that user,
// or the user is named on purpose.
bool TRtcPChat::MayOpenRoom(const RtcString& Host) {
  if (!IsUserAllowed(Host)) return false;
  {
    std::lock_guard lk(ModuleLock());
    if (FAsked.GetType(Host) == vt_Boolean && FAsked.GetBoolean(Host)) return true;
    if (GetFlag(FHosted, Host)) return true;
  }
  TAbsPortalClient* c = Client();
  if (!c) return false;
  // Named on purpose: in the allowed users of a restricted client, or a super user.
  return (GAllowJoin() && c->GRestrictAccess() && c->UserAllowed(Host)) || (GAllowJoin_Super() && c->UserIsSuper(Host));
}

// Membership is cleared but FWaiting and FAsked survive, so text and requests made before a
// restart still apply.
void TRtcPChat::ResetState() {
  TRtcPModule::ResetState();
  std::lock_guard lk(ModuleLock());
  FHosted.reset();
  FHostedCount = 0;
  FJoined.reset();
  FJoinedCount = 0;
  // Messages written before the client started still wait for their room; a log-out or
  // an error drops them (below).
}

void TRtcPChat::DropWaiting() {
  std::lock_guard lk(ModuleLock());
  FWaiting.clear();
}

// ---------------------------------------------------------------------------------------
// Operations

void TRtcPChat::OpenChat(const RtcString& User, TRtcDataClient* Sender) {
  TAbsPortalClient* c = Client();
  if (!c) return;
  // A host pulls the user into its own group; otherwise the request is noted in FAsked, so
  // MayOpenRoom later accepts that user's room, and a join request is sent.
  if (FBeTheHost) {
    c->AddUserToGroup(Sender, User, kChatGroup);
  } else {
    {
      std::lock_guard lk(ModuleLock());
      FAsked.SetBoolean(User, true);
    }
    c->SendToUser(Sender, User, Encode(TJoinRequest{}));
  }
}

void TRtcPChat::CloseChat(const RtcString& User, TRtcDataClient* Sender) {
  TAbsPortalClient* c = Client();
  if (!c) return;
  // Closing one's own room: all hosted flags go at once, and the group is emptied only after the
  // lock is released.
  if (IsOwnName(User)) {
    {
      std::lock_guard lk(ModuleLock());
      std::unique_ptr<TRtcRecord> hosted = std::move(FHosted);
      FHostedCount = 0;
      // The base flag stays only for users whose room this client is still in.
      for (int i = 0; hosted && i < hosted->FieldCount(); ++i) {
        const RtcString name = hosted->NameAt(i);
        // Subscription is kept for names whose room this client is still in.
        if (!GetFlag(FJoined, name)) SetSubscribed(name, false);
      }
    }
    c->RemoveAllFromGroup(Sender, kChatGroup);
    return;
  }
  {
    std::lock_guard lk(ModuleLock());
    // Closing another room forgets its waiting text and its request.
    FWaiting.erase(User);
    FAsked.SetBoolean(User, false);
  }
  // A member of this client's own room is removed from it; otherwise this client leaves that
  // user's room.
  if (IsHostedMember(User))
    c->RemoveUserFromGroup(Sender, User, kChatGroup);
  else
    c->LeaveUsersGroup(Sender, User, kChatGroup);
}

void TRtcPChat::SendMsg(TRtcDataClient* Sender, const RtcString& Room, const RtcString& Msg) {
  // No sender is named; the receiving host supplies it, as PortalData shows.
  Client()->SendToUser(Sender, Room, Encode(TChatText{Msg, std::nullopt}));
}

void TRtcPChat::SendToChatGroup(TRtcDataClient* Sender, const TChatMessage& message) {
  Client()->SendToGroup(Sender, kChatGroup, Encode(message));
}

void TRtcPChat::SendChatMessage(const RtcString& Room, const RtcString& Msg, TRtcDataClient* Sender) {
  if (!Client()) return;
  // A message to one's own room goes to the whole group.
  if (IsOwnName(Room)) {
    SendToChatGroup(Sender, TChatText{Msg, std::nullopt});
    return;
  }
  if (!IsSubscribed(Room)) {
    // The host would drop a message from a user it has not yet added to its room, so the
    // message waits until this client is in it (or has it in its own room).
    bool first = false;
    {
      std::lock_guard lk(ModuleLock());
      std::deque<RtcString>& q = FWaiting[Room];
      first = q.empty();
      // At most kMaxWaitingMessages per room: when the queue is full the oldest text is dropped to
      // make room.
      if (q.size() >= kMaxWaitingMessages) q.pop_front();
      q.push_back(Msg);
    }
    // Only the first queued text sends a join request, so typing several lines before the join
    // asks once.
    if (first) OpenChat(Room, Sender);
    return;
  }
  SendMsg(Sender, Room, Msg);
}

// ---------------------------------------------------------------------------------------
// Events and links

void TRtcPChat::FireRoom(TRtcDataClient* Sender, const TRtcPChatRoomEvent& ev, const RtcString& Room) {
  // Queued messages reach their handlers before this room event, keeping arrival order.
  FlushMessages(Sender);
  if (!ev) return;
  // The room travels through a TRtcValue to CallEvent and the handler reads it back from there.
  TRtcValue v;
  v.SetString(Room);
  CallEvent(Sender, &v, [&ev](TRtcDataClient*, TRtcPModule& m, TRtcValue* val) {
    ev(static_cast<TRtcPChat&>(m), val->GetString());
  });
}

void TRtcPChat::FireRoomUser(TRtcDataClient* Sender, const TRtcPChatRoomUserEvent& ev, const RtcString& Room,
                             const RtcString& User) {
  FlushMessages(Sender);
  if (!ev) return;
  TRtcValue v;
  // Room and user are packed as the record fields "room" and "user" and unpacked by name in the
  // handler.
  TRtcRecord* r = v.CreateRecord();
  r->SetString("room", Room);
  r->SetString("user", User);
  CallEvent(Sender, &v, [&ev](TRtcDataClient*, TRtcPModule& m, TRtcValue* val) {
    TRtcRecord* rec = val->GetRecord();
    ev(static_cast<TRtcPChat&>(m), rec->GetString("room"), rec->GetString("user"));
  });
}

void TRtcPChat::FireUser(TRtcDataClient* Sender, const TRtcPModuleUserEvent& ev, const RtcString& User) {
  FlushMessages(Sender);
  if (!ev) return;
  TRtcValue v;
  v.SetString(User);
  CallEvent(Sender, &v, [&ev](TRtcDataClient*, TRtcPModule& m, TRtcValue* val) { ev(m, val->GetString()); });
}

// With createWithNewUI and no link for the room, OnNewUI may create one; the link is looked up
// again afterwards, and if there is still none the call is skipped.
void TRtcPChat::WithLink(TRtcDataClient* Sender, const RtcString& Room, bool createWithNewUI, TLinkCall call) {
  FlushMessages(Sender);
  CallEvent(Sender, nullptr, [&](TRtcDataClient*, TRtcPModule&, TRtcValue*) {
    TRtcAbsPChatUI* ui = FindUI(Room);
    if (!ui && createWithNewUI && OnNewUI) {
      OnNewUI(*this, Room);
      ui = FindUI(Room);
    }
    if (ui) call(*ui);
  });
}

void TRtcPChat::WithEveryLink(TRtcDataClient* Sender, TLinkCall call) {
  FlushMessages(Sender);
  // A link's notification may close its window and unlink it: each is looked up anew.
  CallEvent(Sender, nullptr, [&](TRtcDataClient*, TRtcPModule&, TRtcValue*) { FLinks.ForEach(call); });
}

void TRtcPChat::RoomInit(TRtcDataClient* Sender, const RtcString& Room) {
  FireRoom(Sender, On_ChatInit, Room);
  // Init and open may create a window; close and member events pass false and reach only an
  // existing link.
  WithLink(Sender, Room, true, [Sender](TRtcAbsPChatUI& ui) { ui.DoInit(Sender); });
}

void TRtcPChat::RoomOpen(TRtcDataClient* Sender, const RtcString& Room) {
  FireRoom(Sender, On_ChatOpen, Room);
  WithLink(Sender, Room, true, [Sender](TRtcAbsPChatUI& ui) { ui.DoOpen(Sender); });
}

void TRtcPChat::RoomClose(TRtcDataClient* Sender, const RtcString& Room) {
  FireRoom(Sender, On_ChatClose, Room);
  WithLink(Sender, Room, false, [Sender](TRtcAbsPChatUI& ui) { ui.DoClose(Sender); });
}

void TRtcPChat::RoomUserJoined(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User) {
  FireRoomUser(Sender, On_ChatUserJoined, Room, User);
  WithLink(Sender, Room, false, [Sender, &User](TRtcAbsPChatUI& ui) { ui.DoUserJoined(Sender, User); });
}

void TRtcPChat::RoomUserLeft(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User) {
  FireRoomUser(Sender, On_ChatUserLeft, Room, User);
  WithLink(Sender, Room, false, [Sender, &User](TRtcAbsPChatUI& ui) { ui.DoUserLeft(Sender, User); });
}

// During a portal data batch the message is only queued; PortalDataEnd or the next event delivers
// it.
void TRtcPChat::RoomMessage(TRtcDataClient* Sender, const RtcString& Room, const RtcString& User,
                            const RtcString& Msg) {
  {
    std::lock_guard lk(FQueueLock);
    if (FInData) {
      FQueued.push_back({Room, User, Msg});
      return;
    }
  }
  DeliverMessages(Sender, {{Room, User, Msg}});
}

void TRtcPChat::DeliverMessages(TRtcDataClient* Sender, const std::vector<TQueuedMessage>& messages) {
  // Each message: the module's event, then the room's link (looked up anew: a handler may
  // close a window). A share at a time, so the main thread's other work goes on between.
  for (size_t from = 0; from < messages.size(); from += kMessagesPerCall) {
    // E.g. with 25 messages and a share of 10, the calls cover 0 to 10, 10 to 20 and 20 to 25.
    const size_t to = std::min(messages.size(), from + kMessagesPerCall);
    CallEvent(Sender, nullptr, [&](TRtcDataClient*, TRtcPModule&, TRtcValue*) {
      for (size_t i = from; i < to; ++i) {
        const TQueuedMessage& m = messages[i];
        if (On_ChatMessage) On_ChatMessage(*this, m.Room, m.User, m.Msg);
        if (TRtcAbsPChatUI* ui = FindUI(m.Room)) ui->DoMessage(Sender, m.User, m.Msg);
      }
    });
  }
}

void TRtcPChat::FlushMessages(TRtcDataClient* Sender) {
  std::vector<TQueuedMessage> messages;
  {
    std::lock_guard lk(FQueueLock);
    // The swap empties FQueued under the lock and delivers outside it, so a handler that queues
    // more does not deadlock.
    messages.swap(FQueued);
  }
  if (!messages.empty()) DeliverMessages(Sender, messages);
}

// From here on RoomMessage queues instead of delivering.
void TRtcPChat::PortalDataBegin(TRtcDataClient* Sender) {
  TRtcPModule::PortalDataBegin(Sender);
  std::lock_guard lk(FQueueLock);
  FInData = true;
}

void TRtcPChat::PortalDataEnd(TRtcDataClient* Sender) {
  {
    std::lock_guard lk(FQueueLock);
    // The flag is cleared before the flush, so messages arriving during delivery are delivered
    // directly instead of waiting for another batch.
    FInData = false;
  }
  FlushMessages(Sender);
  TRtcPModule::PortalDataEnd(Sender);
}

// ---------------------------------------------------------------------------------------
// Slots

void TRtcPChat::PortalLogOut(TRtcDataClient* Sender) {
  // Log-out drops waiting text and every request; the error slots below drop waiting text but keep
  // FAsked.
  DropWaiting();
  {
    std::lock_guard lk(ModuleLock());
    FAsked.Clear();
  }
  WithEveryLink(Sender, [Sender](TRtcAbsPChatUI& ui) { ui.DoLogOut(Sender); });
}

void TRtcPChat::PortalError(TRtcDataClient* Sender, TRtcValue&) {
  DropWaiting();
  WithEveryLink(Sender, [Sender](TRtcAbsPChatUI& ui) { ui.DoError(Sender); });
}

void TRtcPChat::PortalFatalError(TRtcDataClient* Sender, TRtcValue&) {
  DropWaiting();
  WithEveryLink(Sender, [Sender](TRtcAbsPChatUI& ui) { ui.DoError(Sender); });
}

void TRtcPChat::PortalParams(TRtcDataClient*, TRtcValue& Value) {
  // Without FGwStoreParams the gateway's values are ignored; a missing or non-Boolean flag reads
  // as allowed.
  if (!FGwStoreParams || Value.GetType() != vt_Record) return;
  TRtcRecord* r = Value.GetRecord();
  const auto flag = [r](const char* name) { return r->GetType(name) == vt_Boolean && r->GetBoolean(name); };
  std::lock_guard lk(ModuleLock());
  FGAllowJoin = !flag("NoChat");
  FGAllowJoin_Super = !flag("NoSuperChat");
}

void TRtcPChat::PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  // Events for other groups belong to other modules.
  if (Group != kChatGroup) return;
  if (!MayOpenRoom(User)) {
    // An unasked room is refused and logged through FRefusals; the client stays in the group as
    // far as this module is concerned.
    FRefusals.Line("chat: room \"" + User + "\" was not asked for; ignored", [](const std::string& l) { WriteLog(l); });
    return;
  }
  std::deque<RtcString> waiting;
  {
    std::lock_guard lk(ModuleLock());
    // A repeated join notice for a room already flagged stops here.
    if (!SetFlag(FJoined, FJoinedCount, User, true)) return;
    SetSubscribed(User, true);
    if (auto it = FWaiting.find(User); it != FWaiting.end()) {
      waiting = std::move(it->second);
      FWaiting.erase(it);
    }
  }
  // Order: the module's user event, the room's open events, then the waiting text, sent in the
  // order it was written.
  FireUser(Sender, OnUserJoined, User);
  RoomOpen(Sender, User);
  for (const RtcString& msg : waiting) SendMsg(Sender, User, msg);
}

void TRtcPChat::PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group != kChatGroup) return;
  {
    std::lock_guard lk(ModuleLock());
    if (!SetFlag(FJoined, FJoinedCount, User, false)) return;
    // Subscription stays if the user is also a member of this client's own room.
    if (!GetFlag(FHosted, User)) SetSubscribed(User, false);
    FWaiting.erase(User);
    FAsked.SetBoolean(User, false);  // joining it again takes a new request
  }
  RoomClose(Sender, User);
  FireUser(Sender, OnUserLeft, User);
}

void TRtcPChat::PortalUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group != kChatGroup) return;
  int count = 0;
  std::deque<RtcString> waiting;
  {
    std::lock_guard lk(ModuleLock());
    // A member already flagged is a duplicate notice and is ignored.
    if (!SetFlag(FHosted, FHostedCount, User, true)) return;
    count = FHostedCount;
    SetSubscribed(User, true);
    if (auto it = FWaiting.find(User); it != FWaiting.end()) {
      waiting = std::move(it->second);
      FWaiting.erase(it);
    }
  }
  const RtcString own = OwnName();
  FireUser(Sender, OnUserJoined, User);
  // The first member opens this client's room: count 1 fires RoomOpen, later members only
  // RoomUserJoined.
  if (count == 1) RoomOpen(Sender, own);
  RoomUserJoined(Sender, own, User);
  // The other members learn of the newcomer through a TMemberJoined sent to the group.
  SendToChatGroup(Sender, TMemberJoined{User});
  for (const RtcString& msg : waiting) SendMsg(Sender, User, msg);
}

void TRtcPChat::PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group != kChatGroup) return;
  int count = 0;
  {
    std::lock_guard lk(ModuleLock());
    if (!SetFlag(FHosted, FHostedCount, User, false)) return;
    count = FHostedCount;
    if (!GetFlag(FJoined, User)) SetSubscribed(User, false);
  }
  const RtcString own = OwnName();
  RoomUserLeft(Sender, own, User);
  // The last member leaving (count 0) closes this client's room.
  if (count == 0) RoomClose(Sender, own);
  SendToChatGroup(Sender, TMemberLeft{User});
  FireUser(Sender, OnUserLeft, User);
}

void TRtcPChat::PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  // A call of the wrong shape is dropped; it never ends the processing of the others.
  const TChatDecoded decoded = DecodeChatMessage(Value);
  if (!decoded.Message) return;
  // Only a decoded call reaches here; the variant tells text from member notices.
  if (const auto* text = std::get_if<TChatText>(&*decoded.Message)) {
    // Text from a member of this client's room is shown and relayed to the whole group with the
    // member as sender.
    if (IsHostedMember(User)) {
      // The member's own message: relayed with its sender named by this host, whatever
      // the member wrote into the call.
      const RtcString own = OwnName();
      RoomMessage(Sender, own, User, text->Text);
      SendToChatGroup(Sender, TChatText{text->Text, User});
    } else if (InRoom(User)) {
      // Text from a room this client is in: From names the member the host relayed for, and is
      // absent when the host wrote it.
      RoomMessage(Sender, User, text->From.value_or(User), text->Text);
    }
    return;
  }
  // From a room host: member notices update that room, and any other kind of call reports the host
  // itself as joined.
  if (InRoom(User)) {
    if (const auto* joined = std::get_if<TMemberJoined>(&*decoded.Message))
      RoomUserJoined(Sender, User, joined->User);
    else if (const auto* left = std::get_if<TMemberLeft>(&*decoded.Message))
      RoomUserLeft(Sender, User, left->User);
    else
      RoomUserJoined(Sender, User, User);
  } else if (FBeTheHost && IsUserAllowed(User)) {
    // A hosting client answers a user outside its rooms by initialising its own room and adding
    // that user to its group.
    RoomInit(Sender, OwnName());
    Client()->AddUserToGroup(Sender, User, kChatGroup);
  }
}

}  // namespace zorvex
