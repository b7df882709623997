// The desktop module against a recording stand-in client: session rules, incoming data,
// the clipboard exchange, mouse and key encoding, and the registry of links.
#include "rtcpDesktopControl.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "DesktopMessages.h"
#include "RecordingPortal.h"

namespace zorvex {
namespace {

using testing::RecordingPortal;

// A link that writes every notification into a shared log.
class LogLink final : public TRtcAbsPDesktopControlUI {
 public:
  // The name is set before any linking, because linking a link without a name throws.
  explicit LogLink(std::vector<std::string>& log, const std::string& name = "host") : log_(log) { SetUserName(name); }
  // Unlinks on destruction, so the module no longer finds a destroyed link; the "gone" case in
  // LinksRegisterUnderTheirUserName depends on this.
  ~LogLink() override { SetModule(nullptr); }
  void DoLogOut(TRtcDataClient*) override { log_.push_back(UserName() + ":logout"); }
  void DoError(TRtcDataClient*) override { log_.push_back(UserName() + ":error"); }
  void DoOpen(TRtcDataClient*) override { log_.push_back(UserName() + ":open"); }
  void DoClose(TRtcDataClient*) override { log_.push_back(UserName() + ":close"); }
  // Logs the screen part and the cursor part, then runs onData so that a test can block inside a
  // notification.
  void DoData(TRtcDataClient*, const RtcString& s, const RtcString& c) override {
    log_.push_back(UserName() + ":data [" + s + "] [" + c + "]");
    if (onData) onData();
  }
  void DoSetting(int code) override { log_.push_back(UserName() + ":setting " + std::to_string(code)); }
  // Produces lines such as "host:clipboard not sent 11 > 10"; outgoing picks the wording.
  void DoClipboardRefused(TRtcDataClient*, bool outgoing, size_t size, size_t limit) override {
    log_.push_back(UserName() + ":clipboard " + (outgoing ? "not sent " : "not taken ") + std::to_string(size) + " > " +
                   std::to_string(limit));
  }
  void DoControlRefused(TRtcDataClient*, const RtcString& reason) override {
    log_.push_back(UserName() + ":control refused " + reason);
  }
  std::function<void()> onData;

 private:
  // Refers to a log owned by the test, which must outlive the link.
  std::vector<std::string>& log_;
};

class DesktopControl : public ::testing::Test {
 protected:
  // The module sends through the recording client. The clipboard moves into the module, while the
  // raw pointer stays for inspecting and writing blocks. Every module callback appends to log, so
  // tests can compare the order of events.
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
    // Depends on OpenDesktop sending exactly "hkey" and then "desk"; both are popped from the
    // back.
    module.OpenDesktop(host);
    client.sent.pop_back();  // "desk"
    client.sent.pop_back();  // "hkey", the host asked to prove who it is
  }
  // "+idesk" / "-desk": the host puts this client into or takes it out of a group; "?":
  // this client asks for the desktop.
  void Step(const std::string& step, const std::string& host = "host") {
    // "?" stands for a request, not a group change.
    if (step == "?") return Ask(host);
    // Everything after the sign is the group name, so a step must not be empty.
    const std::string group = step.substr(1);
    if (step[0] == '+') module.PortalJoinedUsersGroup(nullptr, group, host);
    else module.PortalLeftUsersGroup(nullptr, group, host);
  }
  void Open(const std::string& host = "host") {
    Ask(host);
    Step("+idesk", host);
  }

  // "viewer" is the name the host proofs in HostKeysTellTheHostMetBeforeFromAnother are bound to
  // by default.
  RecordingPortal client{"viewer"};
  TRtcPDesktopControl module;
  TMemoryClipboard* clipboard = nullptr;
  std::vector<std::string> log;
};

// A session opens only after this client has asked that host and is then put into "idesk". Once
// open, it stays open while the client is in either "idesk" or "desk". Leaving the last of the two
// closes it exactly once.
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
    // Both calls are needed between rows: the logout drops requests still pending, and the reset
    // drops open sessions.
    module.PortalLogOut(nullptr);  // forgets what was asked
    module.ResetState();
    log.clear();
    // A fresh link for each row; its destruction at the end of the iteration unlinks it before the
    // next row.
    LogLink link(log);
    link.SetModule(&module);
    for (const std::string& s : r.steps) Step(s);
    EXPECT_EQ(log, r.log);
    // The lookup uses "HOST" to show that user names are compared without regard to case.
    EXPECT_EQ(module.IsDesktopOpen("HOST"), r.open);  // names compare without regard to case
  }
}

// With no link registered under the host's name, OnNewUI runs after On_DesktopOpen and before the
// link's open notice, so the link it makes hears the open.
TEST_F(DesktopControl, OnNewUIIsAskedForALinkWhenNoneIsRegistered) {
  std::unique_ptr<LogLink> made;
  Open();  // no link, no OnNewUI: open, shown by nobody
  EXPECT_TRUE(module.IsDesktopOpen("host"));
  module.ResetState();
  module.OnNewUI = [&](TRtcPDesktopControl& m, const RtcString& user) {
    log.push_back("new " + user);
    // made owns the link, so it stays registered until the end of the test.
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

// One "desk" call carries the screen in "init" or "next" and the cursor in "cur". "init" wins when
// it isn't empty. Delivery goes first to On_DesktopData and then to the link, and only when
// something isn't empty.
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
    // log is cleared after Open, so only the data notices are compared.
    if (r.open) Open();
    log.clear();
    TRtcFunctionInfo fn("desk");
    r.fields(fn);
    module.PortalData(nullptr, "host", fn);
    EXPECT_EQ(log, r.log);
  }
  // A function other than "desk" is ignored even if it carries "init".
  TRtcFunctionInfo other("chat");
  other.SetString("init", "I");
  module.PortalData(nullptr, "host", other);
  EXPECT_EQ(log, std::vector<std::string>{});
}

// The host's refusal of control reaches the link while the session is open; asking for
// control is one "ctrl" to the host.
TEST_F(DesktopControl, ARefusalOfControlReachesTheLinkWhileTheSessionIsOpen) {
  // "nctrl" carries the host's reason in "r", and the link receives it as DoControlRefused.
  LogLink link(log);
  link.SetModule(&module);
  const struct {
    const char* what;
    bool open;
    std::vector<std::string> log;
  } rows[] = {{"open", true, {"host:control refused denied"}}, {"not open: dropped", false, {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    module.ResetState();
    if (r.open) Open();
    log.clear();
    TRtcFunctionInfo fn("nctrl");
    fn.SetString("r", "denied");
    module.PortalData(nullptr, "host", fn);
    EXPECT_EQ(log, r.log);
  }
  client.sent.clear();
  // The request has no fields, as the expected line built from a bare TRtcFunctionInfo("ctrl")
  // shows.
  module.RequestControl("host");
  EXPECT_EQ(client.sent, std::vector<std::string>{RecordingPortal::To("host", TRtcFunctionInfo("ctrl"))});
}

// Each clipboard block becomes one data set row. A standard format fills "fmt" and leaves "form"
// null; a named format fills "form" and leaves "fmt" null. The bytes go in "data" unchanged, zeros
// included.
TEST_F(DesktopControl, ClipboardTravelsAsADataSetOfFormats) {
  // The explicit length keeps the embedded zero bytes, which a plain literal would cut at the
  // first zero.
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

  // The clipboard is emptied first, so the equal code read back must come from PutClipboardCode.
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
  // Builds the expected "cbrd" line; the "s" field is left out for an empty code, matching what
  // the module sends for an empty clipboard.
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
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0].rfind("to host FC=hkey;", 0), 0u) << client.sent[0];  // prove who you are
  EXPECT_EQ(client.sent[1], RecordingPortal::To("host", TRtcFunctionInfo("desk")));
  RtcString memory = "x";
  // After OpenDesktop the memory exists and is empty, so the empty clipboard counts as already
  // exchanged.
  ASSERT_TRUE(module.ClipboardMemory("host", memory));
  EXPECT_EQ(memory, "");
  client.sent.clear();
  module.SendClipboard("host");  // still empty: nothing new
  EXPECT_TRUE(client.sent.empty());

  clipboard->Write({{cfText, "", std::string("abc\0", 4)}});
  const RtcString code = module.GetClipboardCode();
  // Reads are counted from here, so the reads made by GetClipboardCode above are excluded.
  const int reads = clipboard->Reads;
  module.SendClipboard("host");
  module.SendClipboard("host");
  EXPECT_EQ(client.sent, std::vector<std::string>{cbrd(code)});
  EXPECT_EQ(clipboard->Reads - reads, 3);  // read, written back, read again; then one read

  // From the host: only while the session is open.
  TRtcFunctionInfo in("cbrd");
  in.SetString("s", code);
  clipboard->Write({});
  // With no session open, the incoming clipboard is dropped and the clipboard stays empty.
  module.PortalData(nullptr, "host", in);
  EXPECT_TRUE(clipboard->Blocks.empty());
  Open();
  module.PortalData(nullptr, "host", in);
  EXPECT_EQ(module.GetClipboardCode(), code);
  ASSERT_TRUE(module.ClipboardMemory("host", memory));
  EXPECT_EQ(memory, code);
  // A "cbrd" without "s" empties the local clipboard.
  TRtcFunctionInfo empty("cbrd");
  module.PortalData(nullptr, "host", empty);
  EXPECT_TRUE(clipboard->Blocks.empty());

  // "gcbrd" asks the host for its clipboard.
  module.RequestClipboard("host");
  EXPECT_EQ(client.sent.back(), RecordingPortal::To("host", TRtcFunctionInfo("gcbrd")));
}

// Text blocks as the platform clipboards make them: UTF-16 with CR LF and a closing 0,
// and code page 1250 likewise.
std::vector<TClipboardBlock> TextClipboard(const std::u16string& text) {
  // Each UTF-16 unit becomes two bytes, low byte first, and the text's closing 0 is included. The
  // cfText block holds one 'a' per text unit plus a closing 0.
  std::string unicode;
  for (char16_t c : text + u'\0') unicode += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return {{cfUnicodeText, "", unicode}, {cfText, "", std::string(text.size(), 'a') + '\0'}};
}

// The limit is inclusive in both directions: exactly 10 bytes pass and 11 are refused. An
// unchanged clipboard that was refused is reported only once, and the local clipboard is never
// touched by a refusal.
TEST_F(DesktopControl, ClipboardsOverTheLimitAreRefusedOnceWithANoticeBothWays) {
  std::vector<std::string> linkLog;
  LogLink link(linkLog);
  link.SetModule(&module);
  module.SetClipboardLimit(10);
  Open();
  client.sent.clear();
  linkLog.clear();
  // Ten bytes of UTF-8 ("żółw" is 7, "ab\r\n" counts as 3) pass; eleven do not.
  clipboard->Write(TextClipboard(u"żółwab\r\n"));
  module.SendClipboard("host");
  EXPECT_EQ(client.sent.size(), 1u);
  EXPECT_TRUE(linkLog.empty());
  client.sent.clear();
  clipboard->Write(TextClipboard(u"żółwabc\r\n"));
  module.SendClipboard("host");
  module.SendClipboard("host");  // the same clipboard: told once
  EXPECT_TRUE(client.sent.empty());
  EXPECT_EQ(linkLog, std::vector<std::string>{"host:clipboard not sent 11 > 10"});
  EXPECT_EQ(clipboard->Blocks, TextClipboard(u"żółwabc\r\n"));  // left as it was

  // From the host: the local clipboard stays.
  linkLog.clear();
  TRtcFunctionInfo in("cbrd");
  // "0123456789x" counts 11 bytes, so the host's clipboard is refused and the local one kept.
  in.SetString("s", desktop_protocol::ClipboardCodeFromBlocks(TextClipboard(u"0123456789x")));
  module.PortalData(nullptr, "host", in);
  EXPECT_EQ(linkLog, std::vector<std::string>{"host:clipboard not taken 11 > 10"});
  EXPECT_EQ(clipboard->Blocks, TextClipboard(u"żółwabc\r\n"));
  in.SetString("s", desktop_protocol::ClipboardCodeFromBlocks(TextClipboard(u"0123456789")));
  module.PortalData(nullptr, "host", in);
  EXPECT_EQ(clipboard->Blocks, TextClipboard(u"0123456789"));
  link.SetModule(nullptr);
}

// When both text forms are present, the text is counted once, as UTF-8 without its closing 0 and
// with CR LF as one byte. For example, "ż€" is 2 + 3 = 5. Other formats count all their bytes: 100
// for the picture plus 8 for "<b>a</b>".
TEST(ClipboardSize, CountsTheTextInUtf8AndOtherFormatsByTheirBytes) {
  struct Row {
    const char* what;
    std::vector<TClipboardBlock> blocks;
    size_t size;
  } rows[] = {
      {"empty", {}, 0},
      {"UTF-16 text, CR LF as one", TextClipboard(u"a\r\nb"), 3},
      {"two- and three-byte characters", TextClipboard(u"ż€"), 5},
      {"a surrogate pair", TextClipboard(u"\U0001F600"), 4},
      {"code page 1250 alone", {{cfText, "", "\xBF\xF3\r\n\0"}}, 5},
      {"a picture and a named format beside the text",
       {{cfUnicodeText, "", std::string("a\0\0\0", 4)}, {cfDib, "", std::string(100, 'x')}, {0xC000, "text/html", "<b>a</b>"}},
       1 + 100 + 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(desktop_protocol::ClipboardSize(r.blocks), r.size);
  }
}

// Press and release carry the button in "d" or "u" (left 1, right 2, middle 3) together with x and
// y. A move carries only x and y, and the wheel only "w".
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
  // AltGr is stored as Ctrl+Alt, which is why both ssAltGr and ssCtrl|ssAlt reach this character.
  l->Keys[0xB9] = 65 | kKeyCtrl | kKeyAlt;
  l->Keys[' '] = 32;
  // Pressing 219 sends nothing by itself; the next letter is composed with '^' through Composed.
  l->DeadKeys[219] = U'^';
  l->Composed[{U'^', U'a'}] = U'\u00E2';
  l->CapsLock = caps;
  return l;
}

// Without MapKeys, plain keys go out as "d" and "u" codes. With it, mapped keys from 48 up go out
// as the character in "p" with the key in "k", on press only. The Windows keys and Ctrl+Alt
// combinations become "s" shortcuts or "lw"/"rw" key pairs.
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
    // Turns each shorthand line into the expected message: "p=a,k=65" becomes SetString("p", "a")
    // followed by SetInteger("k", 65).
    std::vector<std::string> expect;
    for (const std::string& s : r.sent) {
      TRtcFunctionInfo f("key");
      for (size_t at = 0; at < s.size();) {
        // std::min turns the npos of the last part into the text's end, so the last part is read
        // up to the end and the loop stops.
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

// Both group leaves are wrapped in one begin/end batch on the client.
TEST_F(DesktopControl, CloseDesktopLeavesBothGroupsInOneBatch) {
  module.CloseDesktop("host");
  EXPECT_EQ(client.sent, (std::vector<std::string>{"begin", "leave host desk", "leave host idesk", "end"}));
}

// Links register under their user name, compared without case. A newer link for the same name
// takes over and unlinks the older one. Renaming re-registers the link, and destroying it removes
// it.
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

  // Setting, logout and error notices go to every registered link; "a" no longer gets them, since
  // it was replaced by b.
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
  // Open sends "hkey" and "desk", and KeyDown sends one "key", all under b's name.
  b.Open(nullptr);
  b.KeyDown(65, 0, nullptr);
  a.Open(nullptr);  // not linked: nothing
  EXPECT_EQ(client.sent.size(), 3u);  // "hkey" and "desk", the key
  {
    TRtcPDesktopControl temporary;
    LogLink l(log, "t");
    l.SetModule(&temporary);
    // The module goes first: the link is left without a module.
  }
}

// ResetState also drops the subscription that OpenDesktop made, not only the session and the
// clipboard memory.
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

// The receiver thread blocks inside the link's DoData. The closer thread's SetModule(nullptr) must
// not return until that notification ends, which onData checks through unlinked.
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
  // Gives the closer time to reach SetModule, so an unlink that didn't wait would set unlinked
  // before release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release = true;
  receiver.join();
  closer.join();
  EXPECT_TRUE(unlinked);
}

// Keys of the hosts met before, in memory.
class MemoryHostKeys final : public THostKeyStore {
 public:
  // The map belongs to the test, so it can still be read after the module takes ownership of the
  // store.
  explicit MemoryHostKeys(std::map<std::string, std::string>& keys) : keys_(keys) {}
  std::optional<std::string> Find(std::string_view host) override {
    // Keys are stored under the upper-cased host name, so every lookup ignores case.
    auto it = keys_.find(UpperCaseAscii(host));
    return it == keys_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void Save(std::string_view host, std::string_view key) override { keys_[UpperCaseAscii(host)] = key; }
  void Forget(std::string_view host) override { keys_.erase(UpperCaseAscii(host)); }

 private:
  std::map<std::string, std::string>& keys_;
};

// Every request for the desktop asks the host to prove who it is. The first proof is kept;
// later ones must match it, or control stays with this viewer until the user trusts the new
// host; a proof for another request, or one nobody asked for, proves nothing.
TEST_F(DesktopControl, HostKeysTellTheHostMetBeforeFromAnother) {
  std::map<std::string, std::string> known;
  module.SetHostKeyStore(std::make_unique<MemoryHostKeys>(known));
  std::vector<std::string> events;
  module.OnHostKey = [&](TRtcPDesktopControl&, const RtcString& u, THostKeyState state, const RtcString& fp) {
    events.push_back(u + " " + std::to_string(static_cast<int>(state)) + " " + fp);
  };
  const THostIdentity real = THostIdentity::Generate(), impostor = THostIdentity::Generate();
  // Asks the host, returns the challenge it was sent.
  const auto ask = [&] {
    client.sent.clear();
    module.OpenDesktop("host");
    const std::string line = client.sent.at(0);
    const size_t at = line.find("c:S=64\"");
    EXPECT_NE(at, std::string::npos) << line;
    client.sent.clear();
    return line.substr(at + 7, 64);
  };
  const auto prove = [&](const THostIdentity& who, const std::string& challenge, const std::string& viewer = "viewer") {
    // Feeds the encoded proof back in as data from "host", just as the portal would deliver it.
    module.PortalData(nullptr, "host", *Encode(who.Prove(challenge, viewer)));
  };
  // Whether a mouse move reaches the host now.
  const auto controls = [&] {
    client.sent.clear();
    module.SendMouseMove("host", 1, 1);
    const bool sent = !client.sent.empty();
    client.sent.clear();
    return sent;
  };
  const std::string fpReal = HostKeyFingerprint(real.PublicHex()), fpOther = HostKeyFingerprint(impostor.PublicHex());
  ASSERT_EQ(fpReal.substr(0, 7), "SHA256:");
  ASSERT_NE(fpReal, fpOther);

  // The first proof from an unknown host saves its key (state New) and leaves control enabled.
  prove(real, ask());
  EXPECT_EQ(module.HostKeyState("host"), THostKeyState::New);
  EXPECT_EQ(known["HOST"], real.PublicHex());
  EXPECT_TRUE(controls());

  // A request to a known host leaves it Pending, and control is blocked until the proof matches
  // the saved key.
  std::string challenge = ask();
  EXPECT_EQ(module.HostKeyState("HOST"), THostKeyState::Pending);
  EXPECT_FALSE(controls());  // until it proves itself
  prove(real, challenge);
  EXPECT_EQ(module.HostKeyState("host"), THostKeyState::Known);
  EXPECT_TRUE(controls());

  const struct {
    const char* what;
    std::function<void(const std::string&)> answer;
  } impostors[] = {
      {"another key", [&](const std::string& c) { prove(impostor, c); }},
      {"the right key for another request", [&](const std::string&) { prove(real, std::string(64, 'a')); }},
      {"the right key for another viewer", [&](const std::string& c) { prove(real, c, "someone"); }},
  };
  // A proof with another key, for another challenge, or for another viewer marks the host Changed
  // and blocks control, and the saved key is not replaced.
  for (const auto& r : impostors) {
    SCOPED_TRACE(r.what);
    r.answer(ask());
    EXPECT_EQ(module.HostKeyState("host"), THostKeyState::Changed);
    EXPECT_FALSE(controls());
    EXPECT_EQ(known["HOST"], real.PublicHex());  // nothing kept from it
  }
  // A proof nobody asked for changes nothing.
  prove(real, challenge);
  EXPECT_EQ(module.HostKeyState("host"), THostKeyState::Changed);

  // The user trusts the new host: its key is kept, control goes to it.
  prove(impostor, ask());
  // Trusting saves the key from the last proof and gives control back; a later matching proof is
  // Known.
  module.TrustHostKey("host");
  EXPECT_EQ(module.HostKeyState("host"), THostKeyState::Known);
  EXPECT_EQ(known["HOST"], impostor.PublicHex());
  EXPECT_TRUE(controls());
  prove(impostor, ask());
  EXPECT_EQ(module.HostKeyState("host"), THostKeyState::Known);

  // A proof that does not hold shows no key.
  const std::vector<std::string> expected{"host 2 " + fpReal, "host 3 " + fpReal,  "host 4 " + fpOther, "host 4 ",
                                          "host 4 ",          "host 4 " + fpOther, "host 3 " + fpOther};
  EXPECT_EQ(events, expected);
}

// The host's key pair is kept in its file across restarts, readable by its owner only; a
// damaged file is an error, never silently a new key.
TEST(HostKeys, TheHostsKeyPairIsKeptInItsFile) {
  // The process id keeps concurrent runs apart, and remove_all clears anything left from an
  // earlier run.
  const std::string dir = ::testing::TempDir() + "/hostkey-" + std::to_string(::getpid());
  const std::string path = dir + "/state/zorvex/host_key";
  std::filesystem::remove_all(dir);
  // The path's directories don't exist yet, so this call makes them and a new key pair; the second
  // call must load the same key.
  const THostIdentity first = LoadOrCreateHostIdentity(path);
  EXPECT_EQ(LoadOrCreateHostIdentity(path).PublicHex(), first.PublicHex());
  // Only the owner's read and write bits may be set on the key file.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Overwriting the file with an unreadable key must throw instead of replacing it with a new key.
  std::ofstream(path) << "ed25519 not-hex\n";
  EXPECT_THROW(LoadOrCreateHostIdentity(path), std::runtime_error);
  // The known hosts' file keeps other gateways' lines and one line per host.
  TKnownHostsFile a(dir + "/known_hosts", "gw1:8182"), b(dir + "/known_hosts", "gw2:8182");
  a.Save("ZORVEX", first.PublicHex());
  b.Save("zorvex", "00");
  a.Save("zorvex", "11");
  EXPECT_EQ(a.Find("Zorvex"), std::optional<std::string>("11"));
  EXPECT_EQ(b.Find("ZORVEX"), std::optional<std::string>("00"));
  a.Forget("ZORVEX");
  EXPECT_EQ(a.Find("ZORVEX"), std::nullopt);
  EXPECT_EQ(b.Find("ZORVEX"), std::optional<std::string>("00"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zorvex
