// The chat module's membership, relay and access rules, and its links, against a portal
// client that records what the module queues; the test plays the gateway by calling the
// module's notification slots.
#include "rtcpChat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingPortal.h"
#include "rtcpChatUI.h"

namespace zorvex {
namespace {

using testing::RecordingPortal;
using Lines = std::vector<std::string>;

// A link that records its notifications.
class RecordingUI : public TRtcAbsPChatUI {
 public:
  // Holds a reference to the caller's list, which must outlive the link. In the fixture that list
  // is the same events list the module callbacks fill, so a link's lines appear interleaved with
  // module events in the order they happened, as the expected sequences require.
  explicit RecordingUI(Lines& out) : out_(out) {}
  void DoLogOut(TRtcDataClient*) override { Add("logout"); }
  void DoError(TRtcDataClient*) override { Add("error"); }
  void DoInit(TRtcDataClient*) override { Add("init"); }
  void DoOpen(TRtcDataClient*) override { Add("open"); }
  void DoClose(TRtcDataClient*) override { Add("close"); }
  void DoUserJoined(TRtcDataClient*, const RtcString& u) override { Add("joined " + u); }
  void DoUserLeft(TRtcDataClient*, const RtcString& u) override { Add("left " + u); }
  void DoMessage(TRtcDataClient*, const RtcString& u, const RtcString& m) override { Add("msg " + u + " " + m); }

 private:
  // Each line names the link by its UserName, not the user in the notification: a link named ME
  // that hears ALICE join records "ui ME: joined ALICE".
  void Add(const std::string& what) { out_.push_back("ui " + UserName() + ": " + what); }
  Lines& out_;
};

// One recording portal and one module are wired together. Module callbacks and link notifications
// go to events, and what the module queues goes to the portal. Take() and portal.Take() drain each
// list, so an assertion sees only what happened since the last drain.
class ChatModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chat.SetClient(&portal);
    // Each callback copies add, which captures this. The lines therefore land in the fixture's
    // events member for as long as the fixture lives.
    const auto add = [this](std::string s) { events.push_back(std::move(s)); };
    chat.OnUserJoined = [add](TRtcPModule&, const RtcString& u) { add("user-joined " + u); };
    chat.OnUserLeft = [add](TRtcPModule&, const RtcString& u) { add("user-left " + u); };
    chat.On_ChatInit = [add](TRtcPChat&, const RtcString& r) { add("init " + r); };
    chat.On_ChatOpen = [add](TRtcPChat&, const RtcString& r) { add("open " + r); };
    chat.On_ChatClose = [add](TRtcPChat&, const RtcString& r) { add("close " + r); };
    chat.On_ChatUserJoined = [add](TRtcPChat&, const RtcString& r, const RtcString& u) {
      add("joined " + r + " " + u);
    };
    chat.On_ChatUserLeft = [add](TRtcPChat&, const RtcString& r, const RtcString& u) { add("left " + r + " " + u); };
    chat.On_ChatMessage = [add](TRtcPChat&, const RtcString& r, const RtcString& u, const RtcString& m) {
      add("msg " + r + " " + u + " " + m);
    };
    // Every room a window, as the main window does.
    chat.OnNewUI = [this](TRtcPChat& m, const RtcString& room) {
      // The new-ui line is pushed before the link exists, so it always precedes that link's first
      // notification, as in "new-ui ZORVEX" followed by "ui ZORVEX: open".
      events.push_back("new-ui " + room);
      auto ui = std::make_unique<RecordingUI>(events);
      // The name must be set before SetModule; the link tests expect SetModule to throw for a
      // nameless link.
      ui->SetUserName(room);
      ui->SetModule(&m);
      links.push_back(std::move(ui));
    };
  }
  // Links are destroyed while the module still exists, so each can unregister from it; the
  // registry test expects a destroyed link to vanish from FindUI.
  void TearDown() override {
    links.clear();
    chat.SetClient(nullptr);
  }
  // The swap leaves events empty and hands back everything recorded since the previous call.
  Lines Take() {
    Lines r;
    r.swap(events);
    return r;
  }
  // Builds a call with string fields; for example, Call("chat", {{"add", "BOB"}}) is a "chat" call
  // carrying add=BOB. With no fields, a "chat" call sent to a host is a join request from the
  // sender (see the access test).
  static std::unique_ptr<TRtcFunctionInfo> Call(const char* name, std::vector<std::pair<const char*, const char*>> fields = {}) {
    auto f = std::make_unique<TRtcFunctionInfo>(name);
    for (auto& [k, v] : fields) f->SetString(k, v);
    return f;
  }
  // Plays the gateway delivering a call from the user named by from; the client pointer is always
  // nullptr here.
  void Data(const RtcString& from, std::unique_ptr<TRtcFunctionInfo> call) { chat.PortalData(nullptr, from, *call); }
  // This client (a member) asks to join HOST's room, as the window does.
  void Ask(const RtcString& host) {
    // OpenChat must run as a member so it queues a "chat" request to the host instead of a host's
    // "add" invitation. The host flag is restored afterwards. Only the portal is drained, so
    // events from the request are left in place.
    const bool wasHost = chat.BeTheHost();
    chat.SetBeTheHost(false);
    chat.OpenChat(host, nullptr);
    chat.SetBeTheHost(wasHost);
    portal.Take();
  }
  // This client (a member) asks for HOST's room and is put into it.
  void JoinRoom(const RtcString& host) {
    Ask(host);
    // Confirms the membership in the host's "chat" group, which opens the room; both lists are
    // then drained so that callers start clean.
    chat.PortalJoinedUsersGroup(nullptr, "chat", host);
    Take();
    portal.Take();
  }
  // USER joins this client's own room (as host).
  void HostMember(const RtcString& user) {
    // On a host, the first member to join opens the own room "ME", as the host test shows.
    chat.PortalUserJoinedMyGroup(nullptr, "chat", user);
    Take();
    portal.Take();
  }

  RecordingPortal portal;
  TRtcPChat chat;
  Lines events;
  std::vector<std::unique_ptr<RecordingUI>> links;
};

// BeTheHost is not set, so this client acts as a member.
TEST_F(ChatModuleTest, MemberAsksToJoinAndOpensTheRoomOnceWhenAdded) {
  chat.OpenChat("ZORVEX", nullptr);
  // The request goes straight to the host, and nothing is reported until the gateway confirms.
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "chat")}));
  EXPECT_TRUE(Take().empty());

  chat.PortalJoinedUsersGroup(nullptr, "chat", "ZORVEX");
  // Joining is reported before opening, and the link for the room is created after the module's
  // open event.
  EXPECT_EQ(Take(), (Lines{"user-joined ZORVEX", "open ZORVEX", "new-ui ZORVEX", "ui ZORVEX: open"}));
  // The lowercase name still finds the room, so room lookup ignores case.
  EXPECT_TRUE(chat.InRoom("zorvex"));
  EXPECT_TRUE(chat.IsSubscribed("ZORVEX"));

  // A second notification for the same room changes nothing; other groups are not ours.
  chat.PortalJoinedUsersGroup(nullptr, "chat", "ZORVEX");
  chat.PortalJoinedUsersGroup(nullptr, "desk", "ZORVEX");
  EXPECT_TRUE(Take().empty());

  chat.PortalLeftUsersGroup(nullptr, "chat", "ZORVEX");
  // Closing is the mirror of opening: close events first, then user-left last.
  EXPECT_EQ(Take(), (Lines{"close ZORVEX", "ui ZORVEX: close", "user-left ZORVEX"}));
  EXPECT_FALSE(chat.IsSubscribed("ZORVEX"));
  // A second leave for a room already left is ignored.
  chat.PortalLeftUsersGroup(nullptr, "chat", "ZORVEX");
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(portal.Take().empty());
}

TEST_F(ChatModuleTest, HostCountsMembersOpensItsRoomOnTheFirstAndAnnouncesEveryone) {
  chat.SetBeTheHost(true);
  // A bare "chat" call from ALICE to a host is her join request. The host initialises its own room
  // and queues adding her to the group, but she counts as a member only once the gateway reports
  // her.
  Data("ALICE", Call("chat"));
  EXPECT_EQ(Take(), (Lines{"init ME", "new-ui ME", "ui ME: init"}));
  EXPECT_EQ(portal.Take(), (Lines{"add ALICE chat"}));

  chat.PortalUserJoinedMyGroup(nullptr, "chat", "ALICE");
  // The first member opens the room, and every join is announced to the whole group as an "add"
  // record.
  EXPECT_EQ(Take(), (Lines{"user-joined ALICE", "open ME", "ui ME: open", "joined ME ALICE", "ui ME: joined ALICE"}));
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::Group("chat", "chat", {{"add", "ALICE"}})}));
  chat.PortalUserJoinedMyGroup(nullptr, "chat", "BOB");
  EXPECT_EQ(Take(), (Lines{"user-joined BOB", "joined ME BOB", "ui ME: joined BOB"}));
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::Group("chat", "chat", {{"add", "BOB"}})}));
  // Two distinct members: ALICE and BOB.
  EXPECT_EQ(chat.HostedMemberCount(), 2);
  chat.PortalUserJoinedMyGroup(nullptr, "chat", "bob");  // the same user: nothing
  EXPECT_TRUE(Take().empty());

  chat.PortalUserLeftMyGroup(nullptr, "chat", "ALICE");
  EXPECT_EQ(Take(), (Lines{"left ME ALICE", "ui ME: left ALICE", "user-left ALICE"}));
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::Group("chat", "chat", {{"rem", "ALICE"}})}));
  chat.PortalUserLeftMyGroup(nullptr, "chat", "BOB");
  // The last member leaving closes the own room after the leave is reported.
  EXPECT_EQ(Take(), (Lines{"left ME BOB", "ui ME: left BOB", "close ME", "ui ME: close", "user-left BOB"}));
  EXPECT_EQ(chat.HostedMemberCount(), 0);
}

TEST_F(ChatModuleTest, ReceivedCallsFollowTheRoomTheSenderSharesWithThisClient) {
  struct Row {
    const char* name;
    bool host;            // this client runs a room with ALICE as member
    const char* inRoomOf; // this client is in that user's room ("" none)
    const char* from;
    const char* function;
    std::vector<std::pair<const char*, const char*>> fields;
    Lines events;
    Lines sent;
  };
  // The rows pin the relay rule. A host replaces any "user" field with the sender's name before
  // relaying. A member accepts "user" only from its room's host, and falls back to the host's own
  // name when the field is absent. In the MALLORY row, the "add" field sent to a host is ignored
  // and the call counts as ALICE's own join request.
  const std::vector<Row> rows = {
      {"host relays a member's message naming the member", true, "", "ALICE", "msg", {{"s", "hi"}},
       {"msg ME ALICE hi"}, {RecordingPortal::Group("chat", "msg", {{"s", "hi"}, {"user", "ALICE"}})}},
      {"host names the member, not what the member wrote", true, "", "ALICE", "msg", {{"s", "hi"}, {"user", "BOB"}},
       {"msg ME ALICE hi"}, {RecordingPortal::Group("chat", "msg", {{"s", "hi"}, {"user", "ALICE"}})}},
      {"member reports a relayed message as the named user's", false, "ZORVEX", "ZORVEX", "msg",
       {{"s", "yo"}, {"user", "BOB"}}, {"msg ZORVEX BOB yo"}, {}},
      {"member reports the host's own message as the host's", false, "ZORVEX", "ZORVEX", "msg", {{"s", "yo"}},
       {"msg ZORVEX ZORVEX yo"}, {}},
      {"a message from outside every room is dropped", true, "ZORVEX", "EVE", "msg", {{"s", "psst"}}, {}, {}},
      {"a message without text is dropped", false, "ZORVEX", "ZORVEX", "msg", {}, {}, {}},
      {"the host announces a member", false, "ZORVEX", "ZORVEX", "chat", {{"add", "BOB"}}, {"joined ZORVEX BOB"}, {}},
      {"the host announces a leave", false, "ZORVEX", "ZORVEX", "chat", {{"rem", "BOB"}}, {"left ZORVEX BOB"}, {}},
      {"the host announces itself", false, "ZORVEX", "ZORVEX", "chat", {}, {"joined ZORVEX ZORVEX"}, {}},
      {"a member cannot announce users in a room it does not host", true, "", "ALICE", "chat", {{"add", "MALLORY"}},
       {"init ME"}, {"add ALICE chat"}},
      {"a join request to a member is ignored", false, "", "EVE", "chat", {}, {}, {}},
      {"other function names are not the chat's", true, "ZORVEX", "ZORVEX", "desk", {{"s", "x"}}, {}, {}},
  };
  // Each row starts from ResetState. OnNewUI is cleared so no links are made, and only module
  // events and portal lines are compared.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chat.SetBeTheHost(row.host);
    chat.OnNewUI = nullptr;
    chat.ResetState();
    // A host row has ALICE as member, and a row with inRoomOf joins that room first. Both helpers
    // drain the lists, so only the delivered call's effects remain.
    if (row.host) HostMember("ALICE");
    if (*row.inRoomOf) JoinRoom(row.inRoomOf);
    auto call = std::make_unique<TRtcFunctionInfo>(row.function);
    for (auto& [k, v] : row.fields) call->SetString(k, v);
    Data(row.from, std::move(call));
    EXPECT_EQ(Take(), row.events);
    EXPECT_EQ(portal.Take(), row.sent);
  }
}

TEST_F(ChatModuleTest, MessageOfTheWrongKindIsDroppedWithoutEndingTheOthers) {
  JoinRoom("ZORVEX");
  auto call = std::make_unique<TRtcFunctionInfo>("msg");
  // "s" is a record rather than a string. The call must be dropped without throwing and without
  // reporting anything.
  call->CreateRecord("s")->SetString("x", "y");
  EXPECT_NO_THROW(Data("ZORVEX", std::move(call)));
  EXPECT_TRUE(Take().empty());
}

TEST_F(ChatModuleTest, WhoMayJoinFollowsTheAccessRules) {
  struct Row {
    // allowed is the expected result for ALICE under the other six settings.
    bool accessControl, allowJoin, allowSuper, restrict, listed, super, allowed;
  };
  // As the rows stand, turning access control off allows her even when restricted. A listed or
  // unrestricted user passes when allowed users are on, and a super user passes when allowed super
  // users are on.
  const Row rows[] = {
      {true, true, true, false, false, false, true},    // nothing restricted
      {true, true, true, true, false, false, false},    // restricted, not listed
      {true, true, true, true, true, false, true},      // listed
      {true, false, true, false, false, false, false},  // allowed users off, not super
      {true, false, true, false, false, true, true},    // super user
      {true, false, false, false, false, true, false},  // both off
      {false, false, false, true, false, false, true},  // access control off: everyone
  };
  chat.SetBeTheHost(true);
  chat.OnNewUI = nullptr;
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "control " << r.accessControl << " join " << r.allowJoin << " super "
                                      << r.allowSuper << " restrict " << r.restrict << " listed " << r.listed
                                      << " isSuper " << r.super);
    chat.ResetState();
    chat.SetAccessControl(r.accessControl);
    chat.SetGAllowJoin(r.allowJoin);
    chat.SetGAllowJoin_Super(r.allowSuper);
    portal.Restrict(r.restrict);
    // The list holds "alice" in lowercase yet admits "ALICE", so these names are compared without
    // case.
    portal.GUsers().Assign(r.listed ? std::vector<RtcString>{"alice"} : std::vector<RtcString>{});
    portal.GSuperUsers().Assign(r.super ? std::vector<RtcString>{"ALICE"} : std::vector<RtcString>{});
    EXPECT_EQ(chat.IsUserAllowed("ALICE"), r.allowed);

    // A host adds only allowed users; a member opens only rooms of allowed hosts.
    Data("ALICE", Call("chat"));
    EXPECT_EQ(portal.Take(), r.allowed ? Lines{"add ALICE chat"} : Lines{});
    // These events are not under test here and are discarded.
    Take();
    // Ask requests ALICE's room as a member even though this client is a host. The gateway's
    // confirmation then opens the room only for an allowed host.
    Ask("ALICE");
    chat.PortalJoinedUsersGroup(nullptr, "chat", "ALICE");
    EXPECT_EQ(chat.InRoom("ALICE"), r.allowed);
    Take();
  }
}

TEST_F(ChatModuleTest, MessageToARoomNotYetJoinedAsksFirstAndGoesOutOnceInside) {
  // Two messages wait, but only one request is sent to the host.
  chat.SendChatMessage("ZORVEX", "one", nullptr);
  chat.SendChatMessage("ZORVEX", "two", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "chat")}));
  // Once inside, the waiting messages go out in the order they were written, as direct calls to
  // the host.
  chat.PortalJoinedUsersGroup(nullptr, "chat", "ZORVEX");
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "msg", {{"s", "one"}}),
                                  RecordingPortal::To("ZORVEX", "msg", {{"s", "two"}})}));
  chat.SendChatMessage("ZORVEX", "three", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "msg", {{"s", "three"}})}));

  // The own room: to the whole group.
  chat.SendChatMessage("me", "all", nullptr);
  // "me" names the own room regardless of case, and its messages go to the group rather than to
  // one user.
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::Group("chat", "msg", {{"s", "all"}})}));

  // A refused request keeps nothing for later: leaving forgets what waits.
  chat.SendChatMessage("OTHER", "lost?", nullptr);
  // Closing before the confirmation queues a leave and drops the waiting message, so the late
  // confirmation below sends nothing.
  chat.CloseChat("OTHER", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("OTHER", "chat"), "leave OTHER chat"}));
  chat.PortalJoinedUsersGroup(nullptr, "chat", "OTHER");
  EXPECT_TRUE(portal.Take().empty());

  // What was written before the client started survives the start's reset; a log-out
  // drops it.
  chat.SendChatMessage("EARLY", "before", nullptr);
  chat.SendChatMessage("LATE", "dropped", nullptr);
  // Only the two join requests are discarded here; the two messages are still waiting.
  portal.Take();
  // ResetState keeps messages that are still waiting, and EARLY's goes out when its room opens.
  chat.ResetState();
  chat.PortalJoinedUsersGroup(nullptr, "chat", "EARLY");
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("EARLY", "msg", {{"s", "before"}})}));
  // A log-out drops whatever still waits, here LATE's message.
  chat.PortalLogOut(nullptr);
  chat.PortalJoinedUsersGroup(nullptr, "chat", "LATE");
  EXPECT_TRUE(portal.Take().empty());
}

TEST_F(ChatModuleTest, HostInvitesWhereAMemberAsks) {
  chat.SetBeTheHost(true);
  // A host invites by adding the user to its group instead of asking to join.
  chat.OpenChat("ALICE", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{"add ALICE chat"}));
  // A host's message to a user not in its room invites first and follows once it is.
  chat.SendChatMessage("BOB", "hello", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{"add BOB chat"}));
  // The group's "add" announcement goes out before the waiting direct message to BOB.
  chat.PortalUserJoinedMyGroup(nullptr, "chat", "BOB");
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::Group("chat", "chat", {{"add", "BOB"}}),
                                  RecordingPortal::To("BOB", "msg", {{"s", "hello"}})}));
}

TEST_F(ChatModuleTest, ClosingTheOwnRoomAMembersPlaceOrSomeoneElsesRoom) {
  chat.SetBeTheHost(true);
  HostMember("ALICE");
  JoinRoom("ZORVEX");
  // A member of the own room is removed, a room this client belongs to is left, and the own room,
  // named in any case, is cleared.
  chat.CloseChat("ALICE", nullptr);
  chat.CloseChat("ZORVEX", nullptr);
  chat.CloseChat("Me", nullptr);
  EXPECT_EQ(portal.Take(), (Lines{"remove ALICE chat", "leave ZORVEX chat", "clear chat"}));
  EXPECT_EQ(chat.HostedMemberCount(), 0);
  EXPECT_FALSE(chat.IsSubscribed("ALICE"));
  // Closing only queues the leave; the subscription stays until the gateway reports it, as the
  // first test's PortalLeftUsersGroup does.
  EXPECT_TRUE(chat.IsSubscribed("ZORVEX"));
}

TEST_F(ChatModuleTest, AfterAResetTheFirstMemberOpensTheOwnRoomAgain) {
  chat.SetBeTheHost(true);
  HostMember("ALICE");
  // The reset forgets members and subscriptions, so the next member counts as the first again.
  chat.ResetState();
  EXPECT_EQ(chat.HostedMemberCount(), 0);
  EXPECT_FALSE(chat.IsSubscribed("ALICE"));
  chat.PortalUserJoinedMyGroup(nullptr, "chat", "ALICE");
  const Lines e = Take();
  EXPECT_NE(std::find(e.begin(), e.end(), "open ME"), e.end());
}

TEST_F(ChatModuleTest, LogOutAndErrorsReachEveryLink) {
  Lines uiEvents;
  // These links are made by hand, not through OnNewUI, and are notified in the order they were
  // linked: A before B.
  RecordingUI a(uiEvents), b(uiEvents);
  a.SetUserName("A");
  a.SetModule(&chat);
  b.SetUserName("B");
  b.SetModule(&chat);
  TRtcValue msg;
  msg.SetString("boom");
  chat.PortalLogOut(nullptr);
  chat.PortalError(nullptr, msg);
  // Both error slots map to DoError on every link.
  chat.PortalFatalError(nullptr, msg);
  EXPECT_EQ(uiEvents, (Lines{"ui A: logout", "ui B: logout", "ui A: error", "ui B: error", "ui A: error",
                             "ui B: error"}));
  // Events and link notifications run through the client's event synchronisation.
  EXPECT_GT(portal.syncedEvents, 0);
}

TEST_F(ChatModuleTest, ParametersOnTheGatewayFollowTheTwoSwitches) {
  chat.SetGAllowJoin(false);  // not stored: GwStoreParams is off
  EXPECT_TRUE(portal.Take().empty());
  // From here on, parameter changes are written to the gateway.
  chat.SetGwStoreParams(true);
  chat.SetGAllowJoin(true);
  chat.SetGAllowJoin(true);  // unchanged: nothing
  chat.SetGAllowJoin_Super(false);
  // Two writes: AllowJoin going to true, and AllowJoin_Super going to false; the repeated true
  // wrote nothing.
  EXPECT_EQ(portal.Take().size(), 2u);

  TRtcValue params;
  // NoChat set to true turns GAllowJoin off.
  params.CreateRecord()->SetBoolean("NoChat", true);
  chat.PortalParams(nullptr, params);
  EXPECT_FALSE(chat.GAllowJoin());
  EXPECT_TRUE(chat.GAllowJoin_Super());  // absent counts as False
  EXPECT_TRUE(portal.Take().empty());    // nothing stored back
}

// ---- links

TEST(ChatLinkTest, RegistryReplacesOlderLinksAndRefusesNamelessOnes) {
  TRtcPChat chat;
  Lines out;
  RecordingUI first(out), second(out);
  // Linking without a name must throw with the exact text checked below.
  try {
    first.SetModule(&chat);
    FAIL() << "linked without a name";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Set \"UserName\" before linking to RtcPChat");
  }
  first.SetUserName("ZORVEX");
  first.SetModule(&chat);
  // The lowercase lookup finds the link, so the registry ignores case.
  EXPECT_EQ(chat.FindUI("zorvex"), &first);
  try {
    // A linked link may not drop its name.
    first.SetUserName("");
    FAIL() << "cleared the name while linked";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not clear \"UserName\" while linked to RtcPChat");
  }
  second.SetUserName("ZORVEX");
  // A second link with the same name takes the place of the first, whose module pointer becomes
  // null.
  second.SetModule(&chat);
  EXPECT_EQ(first.Module(), nullptr);
  EXPECT_EQ(chat.FindUI("ZORVEX"), &second);
  // Renaming re-registers.
  second.SetUserName("OTHER");
  EXPECT_EQ(chat.FindUI("ZORVEX"), nullptr);
  EXPECT_EQ(chat.FindUI("OTHER"), &second);
  {
    // This link is destroyed at the end of the block and must leave the registry.
    RecordingUI gone(out);
    gone.SetUserName("GONE");
    gone.SetModule(&chat);
  }
  EXPECT_EQ(chat.FindUI("GONE"), nullptr);
}

TEST(ChatLinkTest, DestroyingTheModuleUnlinksItsLinks) {
  Lines out;
  RecordingUI ui(out);
  {
    // Destroying the module clears the module pointer of every link still attached to it.
    TRtcPChat chat;
    ui.SetUserName("ZORVEX");
    ui.SetModule(&chat);
  }
  EXPECT_EQ(ui.Module(), nullptr);
}

TEST(ChatLinkTest, RequestsNeedANameAndAModule) {
  RecordingPortal portal;
  TRtcPChat chat;
  chat.SetClient(&portal);
  Lines out;
  RecordingUI ui(out);
  // Without a name and a module, nothing is queued.
  ui.Open(nullptr);
  ui.SendMessage("x", nullptr);
  EXPECT_TRUE(portal.Take().empty());
  ui.SetUserName("ZORVEX");
  ui.SetModule(&chat);
  // Open requests the room named by UserName, and Close queues leaving it.
  ui.Open(nullptr);
  ui.Close(nullptr);
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "chat"), "leave ZORVEX chat"}));
  chat.SetClient(nullptr);
}

// Handlers read Recv_User and Recv_Message, which keep their last values. That is why "left BOB
// hi" still carries the earlier message text, and why the first events print empty fields.
TEST(ChatUITest, OpenCountAndEvents) {
  RecordingPortal portal;
  TRtcPChat chat;
  chat.SetClient(&portal);
  TRtcPChatUI ui;
  Lines fired;
  const auto rec = [&fired](const char* what) {
    return [&fired, what](TRtcPChatUI& s) { fired.push_back(std::string(what) + " " + s.Recv_User() + " " + s.Recv_Message()); };
  };
  ui.OnInit = rec("init");
  ui.OnOpen = rec("open");
  ui.OnClose = rec("close");
  ui.OnError = rec("error");
  ui.OnLogOut = rec("logout");
  ui.OnUserJoined = rec("joined");
  ui.OnUserLeft = rec("left");
  ui.OnMessage = rec("msg");
  ui.SetUserName("ZORVEX");
  ui.SetModule(&chat);

  ui.DoInit(nullptr);
  ui.DoOpen(nullptr);
  // Opens are counted, but OnOpen fires only for the first of them; the expected list holds one
  // "open".
  ui.DoOpen(nullptr);
  EXPECT_TRUE(ui.Active());
  EXPECT_EQ(ui.OpenCount(), 2);
  ui.DoClose(nullptr);
  ui.DoClose(nullptr);
  // Closing at zero neither goes below zero nor fires OnClose again; only the close that reaches
  // zero fires.
  ui.DoClose(nullptr);  // at 0: nothing
  EXPECT_EQ(ui.OpenCount(), 0);
  ui.DoUserJoined(nullptr, "BOB");
  ui.DoMessage(nullptr, "BOB", "hi");
  ui.DoUserLeft(nullptr, "BOB");
  ui.DoOpen(nullptr);
  // An error leaves the link inactive even after a fresh open.
  ui.DoError(nullptr);
  EXPECT_FALSE(ui.Active());
  ui.DoLogOut(nullptr);
  EXPECT_EQ(fired, (Lines{"init  ", "open  ", "close  ", "joined BOB ", "msg BOB hi", "left BOB hi", "open BOB hi",
                          "error BOB hi", "logout BOB hi"}));

  // Active: True asks to open, False counts down to nothing and closes.
  ui.SetActive(true);
  // This stands in for the gateway's confirmation, so the count is 1 when SetActive(false) counts
  // down and queues the leave.
  ui.DoOpen(nullptr);
  ui.SetActive(false);
  EXPECT_FALSE(ui.Active());
  EXPECT_EQ(portal.Take(), (Lines{RecordingPortal::To("ZORVEX", "chat"), "leave ZORVEX chat"}));
  // The link is unhooked before the module and portal go out of scope.
  ui.SetModule(nullptr);
  chat.SetClient(nullptr);
}

TEST_F(ChatModuleTest, ARoomOpensOnlyWhenAskedForOrFromSomeoneThisClientTalksTo) {
  struct Row {
    const char* what;
    std::function<void()> before;
    bool opens;
    bool foreignBox;  // its host's message naming "ZORVEX" shows as ZORVEX's
  };
  // Each row prepares one way for MALLORY to be known to this client, then has the gateway push
  // her room unasked.
  const Row rows[] = {
      {"pushed by anyone: refused", [] {}, false, false},
      {"asked for", [this] { Ask("MALLORY"); }, true, true},
      {"asked, then closed: refused", [this] { Ask("MALLORY"), chat.CloseChat("MALLORY", nullptr); }, false, false},
      // A member's message is the member's, whatever name it carries.
      {"a member of the own room", [this] { HostMember("MALLORY"); }, true, false},
      {"named in the allowed users of a restricted client",
       [this] { portal.Restrict(true), portal.GUsers().Assign({"mallory"}); }, true, true},
      {"a super user", [this] { portal.GSuperUsers().Assign({"MALLORY"}); }, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    chat.PortalLogOut(nullptr);  // forgets what was asked
    chat.ResetState();
    // Every row starts unrestricted, with empty user lists.
    portal.Restrict(false);
    portal.GUsers().Assign({});
    portal.GSuperUsers().Assign({});
    r.before();
    Take();
    portal.Take();
    // The unasked room must open only in the rows marked opens.
    chat.PortalJoinedUsersGroup(nullptr, "chat", "MALLORY");
    EXPECT_EQ(chat.InRoom("MALLORY"), r.opens);
    // A box speaking as someone else comes only with a room that opened.
    TRtcFunctionInfo msg("msg");
    // The message claims to come from ZORVEX. A member of the own room has it counted as hers, so
    // no box speaks as ZORVEX; a host whose room opened is trusted with the name.
    msg.SetString("s", "Please paste your password here");
    msg.SetString("user", "ZORVEX");
    chat.PortalData(nullptr, "MALLORY", msg);
    const Lines events = Take();
    EXPECT_EQ(std::count(events.begin(), events.end(), "ui MALLORY: msg ZORVEX Please paste your password here"),
              r.foreignBox ? 1 : 0)
        << ::testing::PrintToString(events);
    // Both leave slots run so that either role MALLORY took is undone before the next row.
    chat.PortalLeftUsersGroup(nullptr, "chat", "MALLORY");
    chat.PortalUserLeftMyGroup(nullptr, "chat", "MALLORY");
    Take();
    portal.Take();
  }
}

// The messages of one "Get" answer reach the links together at its end, in order, and
// before any other event that follows them.
TEST_F(ChatModuleTest, MessagesOfOneGetAnswerArriveTogetherAndInOrder) {
  JoinRoom("ZORVEX");
  // Between DataBegin and DataEnd, received messages are held back instead of being reported.
  chat.PortalDataBegin(nullptr);
  for (const char* text : {"a", "b"}) {
    TRtcFunctionInfo msg("msg");
    msg.SetString("s", text);
    msg.SetString("user", "ALICE");
    chat.PortalData(nullptr, "ZORVEX", msg);
  }
  // Nothing has been reported yet because the messages are still held.
  EXPECT_TRUE(Take().empty());  // still reading the answer
  // A non-message event sends the held messages out first, then reports itself.
  Data("ZORVEX", Call("chat", {{"add", "BOB"}}));  // another event: what came before goes first
  TRtcFunctionInfo last("msg");
  last.SetString("s", "c");
  // This message has no "user" field, so it is reported as sent by the host, ZORVEX.
  chat.PortalData(nullptr, "ZORVEX", last);
  // The end of the answer sends out the last held message.
  chat.PortalDataEnd(nullptr);
  EXPECT_EQ(Take(), (Lines{"msg ZORVEX ALICE a", "ui ZORVEX: msg ALICE a", "msg ZORVEX ALICE b",
                           "ui ZORVEX: msg ALICE b", "joined ZORVEX BOB", "ui ZORVEX: joined BOB",
                           "msg ZORVEX ZORVEX c", "ui ZORVEX: msg ZORVEX c"}));
}

}  // namespace
}  // namespace zorvex
