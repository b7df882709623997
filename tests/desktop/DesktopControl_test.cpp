// The desktop module against a recording stand-in client: session rules, incoming data,
// the clipboard exchange, mouse and key encoding, and the registry of links.
#include "rtcpDesktopControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "RecordingPortal.h"

namespace zorvex {
namespace {

using testing::RecordingPortal;

// A link that writes every notification into a shared log.
class LogLink final : public TRtcAbsPDesktopControlUI {
 public:
  explicit LogLink(std::vector<std::string>& log, const std::string& name = "host") : log_(log) { SetUserName(name); }
  ~LogLink() override { SetModule(nullptr); }
  void DoLogOut(TRtcDataClient*) override { log_.push_back(UserName() + ":logout"); }
  void DoError(TRtcDataClient*) override { log_.push_back(UserName() + ":error"); }
  void DoOpen(TRtcDataClient*) override { log_.push_back(UserName() + ":open"); }
  void DoClose(TRtcDataClient*) override { log_.push_back(UserName() + ":close"); }
  void DoData(TRtcDataClient*, const RtcString& s, const RtcString& c) override {
    log_.push_back(UserName() + ":data [" + s + "] [" + c + "]");
    if (onData) onData();
  }
  void DoSetting(int code) override { log_.push_back(UserName() + ":setting " + std::to_string(code)); }
  std::function<void()> onData;

 private:
  std::vector<std::string>& log_;
};

class DesktopControl : public ::testing::Test {
 protected:
  void SetUp() override {
    module.SetClient(&client);
    auto cb = std::make_unique<TMemoryClipboard>();
    clipboard = cb.get();
    module.SetClipboard(std::move(cb));
    module.OnUserJoined = [this](TRtcPModule&, const RtcString& u) { log.push_back("joined " + u); };
    module.OnUserLeft = [this](TRtcPModule&, const RtcString& u) { log.push_back("left " + u); };
    module.On_DesktopOpen = [this](TRtcPDesktopControl&, const RtcString& u) { log.push_back("open " + u); };
    module.On_DesktopClose = [this](TRtcPDesktopControl&, const RtcString& u) { log.push_back("close " + u); };
  }
  void TearDown() override { module.SetClient(nullptr); }

  // This client asks host for its desktop, as the window does; the request itself is
  // not what these tests look at.
  void Ask(const std::string& host = "host") {
    module.OpenDesktop(host);
    client.sent.pop_back();
  }
  // "+idesk" / "-desk": the host puts this client into or takes it out of a group; "?":
  // this client asks for the desktop.
  void Step(const std::string& step, const std::string& host = "host") {
    if (step == "?") return Ask(host);
    const std::string group = step.substr(1);
    if (step[0] == '+') module.PortalJoinedUsersGroup(nullptr, group, host);
    else module.PortalLeftUsersGroup(nullptr, group, host);
  }
  void Open(const std::string& host = "host") {
    Ask(host);
    Step("+idesk", host);
  }

  RecordingPortal client{"viewer"};
  TRtcPDesktopControl module;
  TMemoryClipboard* clipboard = nullptr;
  std::vector<std::string> log;
};

TEST_F(DesktopControl, SessionFollowsTheHostsGroups) {
  struct Row {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> log;
    bool open;
  } rows[] = {
      {"idesk opens", {"?", "+idesk"}, {"joined host", "open host", "host:open"}, true},
      {"desk before idesk: no session", {"?", "+desk", "+idesk"}, {}, false},
      {"the usual hand-over keeps it open",
       {"?", "+idesk", "+desk", "-idesk"},
       {"joined host", "open host", "host:open"},
       true},
      {"leaving desk closes once",
       {"?", "+idesk", "+desk", "-idesk", "-desk", "-desk"},
       {"joined host", "open host", "host:open", "close host", "host:close", "left host"},
       false},
      {"leaving idesk outside desk closes",
       {"?", "+idesk", "-idesk"},
       {"joined host", "open host", "host:open", "close host", "host:close", "left host"},
       false},
      {"other groups are ignored", {"?", "+chat", "-chat"}, {}, false},
      // Anyone may put this client into its groups: only a host it asked opens a session.
      {"not asked: no session", {"+idesk", "+desk", "-idesk"}, {}, false},
      {"a closed session takes a new request",
       {"?", "+idesk", "-idesk", "+idesk"},
       {"joined host", "open host", "host:open", "close host", "host:close", "left host"},
       false},
      {"asked again: a new session",
       {"?", "+idesk", "-idesk", "?", "+idesk"},
       {"joined host", "open host", "host:open", "close host", "host:close", "left host", "joined host",
        "open host", "host:open"},
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    module.PortalLogOut(nullptr);  // forgets what was asked
    module.ResetState();
    log.clear();
    LogLink link(log);
    link.SetModule(&module);
    for (const std::string& s : r.steps) Step(s);
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(module.IsDesktopOpen("HOST"), r.open);  // names compare without regard to case
  }
}

TEST_F(DesktopControl, OnNewUIIsAskedForALinkWhenNoneIsRegistered) {
  std::unique_ptr<LogLink> made;
  Open();  // no link, no OnNewUI: open, shown by nobody
  EXPECT_TRUE(module.IsDesktopOpen("host"));
  module.ResetState();
  module.OnNewUI = [&](TRtcPDesktopControl& m, const RtcString& user) {
    log.push_back("new " + user);
    made = std::make_unique<LogLink>(log, user);
    made->SetModule(&m);
  };
  log.clear();
  Open();
  EXPECT_EQ(log, (std::vector<std::string>{"joined host", "open host", "new host", "host:open"}));
  log.clear();
  module.ResetState();
  Open();  // a link is registered now: OnNewUI stays quiet
  EXPECT_EQ(log, (std::vector<std::string>{"joined host", "open host", "host:open"}));
}

TEST_F(DesktopControl, IncomingDataIsDeliveredOnlyWhileTheSessionIsOpen) {
  LogLink link(log);
  link.SetModule(&module);
  module.On_DesktopData = [this](TRtcPDesktopControl&, const RtcString& u, const RtcString& s, const RtcString& c) {
    log.push_back("event " + u + " [" + s + "] [" + c + "]");
  };
  struct Row {
    const char* what;
    bool open;
    std::function<void(TRtcFunctionInfo&)> fields;
    std::vector<std::string> log;
  } rows[] = {
      {"init with cur", true, [](TRtcFunctionInfo& f) { f.SetString("init", "I"), f.SetString("cur", "C"); },
       {"event host [I] [C]", "host:data [I] [C]"}},
      {"init wins over next", true, [](TRtcFunctionInfo& f) { f.SetString("next", "N"), f.SetString("init", "I"); },
       {"event host [I] []", "host:data [I] []"}},
      {"empty init falls to next", true, [](TRtcFunctionInfo& f) { f.SetString("init", ""), f.SetString("next", "N"); },
       {"event host [N] []", "host:data [N] []"}},
      {"cur alone: empty screen", true, [](TRtcFunctionInfo& f) { f.SetString("cur", "C"); },
       {"event host [] [C]", "host:data [] [C]"}},
      {"all empty: nothing", true, [](TRtcFunctionInfo& f) { f.SetString("cur", ""); }, {}},
      {"no fields: nothing", true, [](TRtcFunctionInfo&) {}, {}},
      {"session not open: dropped", false, [](TRtcFunctionInfo& f) { f.SetString("init", "I"); }, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    module.ResetState();
    if (r.open) Open();
    log.clear();
    TRtcFunctionInfo fn("desk");
    r.fields(fn);
    module.PortalData(nullptr, "host", fn);
    EXPECT_EQ(log, r.log);
  }
  TRtcFunctionInfo other("chat");
  other.SetString("init", "I");
  module.PortalData(nullptr, "host", other);
  EXPECT_EQ(log, std::vector<std::string>{});
}

TEST_F(DesktopControl, ClipboardTravelsAsADataSetOfFormats) {
  clipboard->Write({{cfUnicodeText, "", std::string("h\0i\0\0\0", 6)}, {0, "HTML Format", "<b>x</b>"}});
  const RtcString code = module.GetClipboardCode();
  const auto ds = DataSetFromCode(code);
  ASSERT_EQ(ds->RowCount(), 2);
  ds->SetRow(0);
  EXPECT_EQ(ds->GetInteger("fmt"), 13);
  EXPECT_EQ(ds->GetType("form"), vt_Null);
  EXPECT_EQ(ds->GetString("data"), std::string("h\0i\0\0\0", 6));
  ds->SetRow(1);
  EXPECT_EQ(ds->GetString("form"), "HTML Format");
  EXPECT_EQ(ds->GetType("fmt"), vt_Null);

  clipboard->Write({});
  module.PutClipboardCode(code);
  EXPECT_EQ(module.GetClipboardCode(), code);
  module.PutClipboardCode("");
  EXPECT_TRUE(clipboard->Blocks.empty());
  EXPECT_EQ(module.GetClipboardCode(), "");
  clipboard->Write({{cfText, "", "x"}});
  EXPECT_THROW(module.PutClipboardCode("not a data set"), Exception);
  EXPECT_TRUE(clipboard->Blocks.empty());  // left empty
}

TEST_F(DesktopControl, ClipboardIsSentOncePerChangeAndReceivedWhileOpen) {
  const auto cbrd = [](const RtcString& s) {
    TRtcFunctionInfo f("cbrd");
    if (!s.empty()) f.SetString("s", s);
    return RecordingPortal::To("host", f);
  };
  // An empty clipboard, never exchanged: "cbrd" without text, once.
  module.SendClipboard("host");
  module.SendClipboard("host");
  EXPECT_EQ(client.sent, std::vector<std::string>{cbrd("")});
  client.sent.clear();

  module.OpenDesktop("host");  // forgets what was exchanged and empties the clipboard
  EXPECT_EQ(client.sent,
            std::vector<std::string>{RecordingPortal::To("host", TRtcFunctionInfo("desk"))});
  RtcString memory = "x";
  ASSERT_TRUE(module.ClipboardMemory("host", memory));
  EXPECT_EQ(memory, "");
  client.sent.clear();
  module.SendClipboard("host");  // still empty: nothing new
  EXPECT_TRUE(client.sent.empty());

  clipboard->Write({{cfText, "", std::string("abc\0", 4)}});
  const RtcString code = module.GetClipboardCode();
  const int reads = clipboard->Reads;
  module.SendClipboard("host");
  module.SendClipboard("host");
  EXPECT_EQ(client.sent, std::vector<std::string>{cbrd(code)});
  EXPECT_EQ(clipboard->Reads - reads, 3);  // read, written back, read again; then one read

  // From the host: only while the session is open.
  TRtcFunctionInfo in("cbrd");
  in.SetString("s", code);
  clipboard->Write({});
  module.PortalData(nullptr, "host", in);
  EXPECT_TRUE(clipboard->Blocks.empty());
  Open();
  module.PortalData(nullptr, "host", in);
  EXPECT_EQ(module.GetClipboardCode(), code);
  ASSERT_TRUE(module.ClipboardMemory("host", memory));
  EXPECT_EQ(memory, code);
  TRtcFunctionInfo empty("cbrd");
  module.PortalData(nullptr, "host", empty);
  EXPECT_TRUE(clipboard->Blocks.empty());

  module.RequestClipboard("host");
  EXPECT_EQ(client.sent.back(), RecordingPortal::To("host", TRtcFunctionInfo("gcbrd")));
}

TEST_F(DesktopControl, MouseEncoding) {
  module.SendMouseDown("host", 1, 2, mbLeft);
  module.SendMouseUp("host", 3, 4, mbMiddle);
  module.SendMouseDown("host", 5, 6, mbRight);
  module.SendMouseMove("host", -7, 8);
  module.SendMouseWheel("host", -120);
  auto fn = [](std::initializer_list<std::pair<const char*, int>> fields) {
    TRtcFunctionInfo f("mouse");
    for (auto& [n, v] : fields) f.SetInteger(n, v);
    return RecordingPortal::To("host", f);
  };
  EXPECT_EQ(client.sent, (std::vector<std::string>{fn({{"d", 1}, {"x", 1}, {"y", 2}}), fn({{"u", 3}, {"x", 3}, {"y", 4}}),
                                                   fn({{"d", 2}, {"x", 5}, {"y", 6}}), fn({{"x", -7}, {"y", 8}}),
                                                   fn({{"w", -120}})}));
}

// A layout where 'a' and 'A' sit on key 65, '1' on 49, ';' on 186 and 'ą' (0xB9) on
// AltGr+A, with a dead circumflex on 219 that makes 'â' (0xE2) of a.
std::unique_ptr<TFixedKeyboardLayout> TestLayout(bool caps) {
  auto l = std::make_unique<TFixedKeyboardLayout>();
  l->Keys['a'] = 65;
  l->Keys['A'] = 65 | kKeyShift;
  l->Keys['1'] = 49;
  l->Keys['!'] = 49 | kKeyShift;
  l->Keys[';'] = 186;
  l->Keys[0xB9] = 65 | kKeyCtrl | kKeyAlt;
  l->Keys[' '] = 32;
  l->DeadKeys[219] = U'^';
  l->Composed[{U'^', U'a'}] = U'\u00E2';
  l->CapsLock = caps;
  return l;
}

TEST_F(DesktopControl, KeyEncoding) {
  struct Key {
    char dir;  // 'd' down, 'u' up
    uint16_t key;
    TShiftState shift;
  };
  struct Row {
    const char* what;
    bool mapKeys, caps;
    std::vector<Key> keys;
    std::vector<std::string> sent;  // "d=65", "s=CAD", "p=a,k=65"
  } rows[] = {
      {"plain key press and release", false, false, {{'d', 65, 0}, {'u', 65, 0}}, {"d=65", "u=65"}},
      {"Caps Lock and Num Lock are not sent", false, false, {{'d', 20, 0}, {'u', 20, 0}, {'d', 144, 0}, {'u', 144, 0}}, {}},
      {"Alt+Tab is not sent", false, false, {{'d', 9, ssAlt}, {'u', 9, ssAlt}}, {}},
      {"Ctrl+Alt+Delete: CAD on press only", false, false, {{'d', 46, ssCtrl | ssAlt}, {'u', 46, ssCtrl | ssAlt}}, {"s=CAD"}},
      {"Ctrl+Alt+Insert", false, false, {{'d', 45, ssCtrl | ssAlt}}, {"s=CAD"}},
      {"Ctrl+Alt+C copies", false, false, {{'d', 67, ssCtrl | ssAlt}, {'u', 67, ssCtrl | ssAlt}}, {"s=COPY", "u=67"}},
      {"Alt with a Windows key", false, false,
       {{'d', 91, ssAlt}, {'d', 92, ssAlt | ssShift}, {'d', 91, ssAlt | ssCtrl}, {'d', 92, ssAlt | ssCtrl | ssShift}},
       {"s=AT", "s=SAT", "s=CAT", "s=SCAT"}},
      {"Ctrl with a Windows key", false, false, {{'d', 91, ssCtrl}, {'d', 92, ssCtrl | ssShift}}, {"s=HDESK", "s=SDESK"}},
      {"Windows key without Shift sends nothing", false, false, {{'d', 91, 0}, {'u', 91, 0}}, {}},
      {"Shift+Windows then E: lw, no WIN", false, false, {{'d', 91, ssShift}, {'d', 69, ssShift}, {'u', 69, ssShift}, {'u', 91, 0}},
       {"lw=69"}},
      {"Shift+Windows alone: WIN on release", false, false, {{'d', 91, ssShift}, {'u', 91, ssShift}}, {"s=WIN"}},
      {"Shift+right Windows then A: rw, no RWIN", false, false, {{'d', 92, ssShift}, {'d', 65, 0}, {'u', 92, 0}}, {"rw=65"}},
      {"Shift+right Windows alone: RWIN", false, false, {{'d', 92, ssShift}, {'u', 92, 0}}, {"s=RWIN"}},
      {"mapped letter: character on press, nothing on release", true, false, {{'d', 65, 0}, {'u', 65, 0}}, {"p=a,k=65"}},
      {"mapped letter with Shift", true, false, {{'d', 65, ssShift}}, {"p=A,k=65"}},
      {"Caps Lock turns letters", true, true, {{'d', 65, 0}, {'d', 65, ssShift}}, {"p=A,k=65", "p=a,k=65"}},
      {"Caps Lock leaves digits", true, true, {{'d', 49, 0}}, {"p=1,k=49"}},
      {"AltGr letter", true, false, {{'d', 65, ssCtrl | ssAlt}}, {"p=\xB9,k=65"}},
      {"AltGr letter without MapKeys", false, false, {{'d', 65, ssAltGr}, {'u', 65, ssAltGr}}, {"p=\xB9,k=65"}},
      {"Ctrl+Alt letter without MapKeys (AltGr from Windows)", false, false, {{'d', 65, ssCtrl | ssAlt}},
       {"p=\xB9,k=65"}},
      {"dead key then a letter", false, false, {{'d', 219, 0}, {'u', 219, 0}, {'d', 65, 0}, {'u', 65, 0}},
       {"p=\xE2,k=65"}},
      {"key below 48 is never mapped", true, false, {{'d', 32, 0}, {'u', 32, 0}}, {"d=32", "u=32"}},
      {"unmapped key: d and u", true, false, {{'d', 112, 0}, {'u', 112, 0}}, {"d=112", "u=112"}},
      {"Ctrl with a letter has no character here", true, false, {{'d', 65, ssCtrl}, {'u', 65, ssCtrl}}, {"d=65", "u=65"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    module.SetKeyboardLayout(TestLayout(r.caps));
    client.sent.clear();
    for (const Key& k : r.keys) {
      if (k.dir == 'd') module.SendKeyDown("host", r.mapKeys, k.key, k.shift);
      else module.SendKeyUp("host", r.mapKeys, k.key, k.shift);
    }
    std::vector<std::string> expect;
    for (const std::string& s : r.sent) {
      TRtcFunctionInfo f("key");
      for (size_t at = 0; at < s.size();) {
        const size_t comma = std::min(s.find(',', at), s.size());
        const std::string part = s.substr(at, comma - at);
        const std::string name = part.substr(0, part.find('=')), value = part.substr(part.find('=') + 1);
        if (name == "s" || name == "p") f.SetString(name, value);
        else f.SetInteger(name, std::stoi(value));
        at = comma + 1;
      }
      expect.push_back(RecordingPortal::To("host", f));
    }
    EXPECT_EQ(client.sent, expect);
  }
}

TEST_F(DesktopControl, CloseDesktopLeavesBothGroupsInOneBatch) {
  module.CloseDesktop("host");
  EXPECT_EQ(client.sent, (std::vector<std::string>{"begin", "leave host desk", "leave host idesk", "end"}));
}

TEST_F(DesktopControl, LinksRegisterUnderTheirUserName) {
  LogLink a(log), b(log), other(log, "other");
  LogLink empty(log);
  empty.SetUserName("x");
  try {
    LogLink unnamed(log);
    unnamed.SetUserName("");
    unnamed.SetModule(&module);
    ADD_FAILURE() << "linked";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Set \"UserName\" before linking to RtcPDesktopControl");
  }
  a.SetModule(&module);
  try {
    a.SetUserName("");
    ADD_FAILURE() << "cleared";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Can not clear \"UserName\" while linked to RtcPDesktopControl");
  }
  a.SetModule(&module);  // the same module: nothing
  EXPECT_EQ(module.FindUI("HOST"), &a);
  b.SetModule(&module);  // a newer link for the same host replaces the older one
  EXPECT_EQ(module.FindUI("host"), &b);
  EXPECT_EQ(a.Module(), nullptr);
  other.SetModule(&module);

  module.ChangeUISetting(5);  // every link is told; links ignore codes they do not know
  module.PortalLogOut(nullptr);
  TRtcValue msg;
  module.PortalError(nullptr, msg);
  EXPECT_EQ(log, (std::vector<std::string>{"host:setting 5", "other:setting 5", "host:logout", "other:logout",
                                           "host:error", "other:error"}));

  other.SetUserName("third");  // re-registers under the new name
  EXPECT_EQ(module.FindUI("other"), nullptr);
  EXPECT_EQ(module.FindUI("third"), &other);
  {
    LogLink gone(log, "gone");
    gone.SetModule(&module);
  }
  EXPECT_EQ(module.FindUI("gone"), nullptr);

  // Requests go to the module with the link's name.
  client.sent.clear();
  b.Open(nullptr);
  b.KeyDown(65, 0, nullptr);
  a.Open(nullptr);  // not linked: nothing
  EXPECT_EQ(client.sent.size(), 2u);
  {
    TRtcPDesktopControl temporary;
    LogLink l(log, "t");
    l.SetModule(&temporary);
    // The module goes first: the link is left without a module.
  }
}

TEST_F(DesktopControl, ResetForgetsSessionsAndClipboards) {
  Open();
  Step("+desk");
  module.OpenDesktop("host");
  module.ResetState();
  RtcString memory;
  EXPECT_FALSE(module.IsDesktopOpen("host"));
  EXPECT_FALSE(module.ClipboardMemory("host", memory));
  EXPECT_FALSE(module.IsSubscribed("host"));
}

TEST_F(DesktopControl, UnlinkingWaitsForANotificationRunningInAnotherThread) {
  auto link = std::make_unique<LogLink>(log);
  link->SetModule(&module);
  Open();
  std::atomic<bool> inside{false}, release{false}, unlinked{false};
  link->onData = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
    EXPECT_FALSE(unlinked.load());  // still linked while its notification runs
  };
  std::thread receiver([&] {
    TRtcFunctionInfo fn("desk");
    fn.SetString("init", "I");
    module.PortalData(nullptr, "host", fn);
  });
  while (!inside) std::this_thread::yield();
  std::thread closer([&] {
    link->SetModule(nullptr);
    unlinked = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  receiver.join();
  closer.join();
  EXPECT_TRUE(unlinked);
}

}  // namespace
}  // namespace zorvex
