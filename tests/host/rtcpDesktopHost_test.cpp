// The host's module without an X server: the real client core plays the "Put" cycle with
// the test answering as the gateway (FakePortal), a painted stand-in screen is shared,
// and what the module sends is decoded by the viewer's own playback.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakeConsentPrompt.h"
#include "FakeHostCapture.h"
#include "HostSettings.h"
#include "PortalTestSupport.h"
#include "rtcScrPlayback.h"
#include "rtcpDesktopControl.h"
#include "rtcpDesktopHost.h"
#include "RecordingReader.h"
#include "TempDir.h"

namespace zorvex {
namespace {

using testing::FakePortal;

// One queued operation of a "Put" as text: "s idesk anna", "u idesk anna", "to anna:
// desk(init,cur)", "fn desk: desk(next,cur)", "to anna: cbrd(s)"; calls keeps the values.
struct TPut {
  std::vector<std::string> rows;
  std::vector<std::pair<std::string, std::unique_ptr<TRtcFunctionInfo>>> calls;  // target, call
};

TPut Describe(TRtcDataSet& p) {
  TPut out;
  for (int r = 0; r < p.RowCount(); ++r) {
    p.SetRow(r);
    for (const char* f : {"s", "u", "uf", "t"}) {
      if (p.GetType(f) == vt_Null) continue;
      out.rows.push_back(std::string(f) + " " + p.GetString(f) + (p.GetType("user") != vt_Null ? " " + p.GetString("user") : ""));
    }
    for (const char* f : {"to", "fn"}) {
      if (p.GetType(f) == vt_Null) continue;
      std::unique_ptr<TRtcValue> v = ValueFromCode(testing::DataCode(p));
      std::vector<TRtcFunctionInfo*> fns;
      if (v->GetType() == vt_Array) {
        for (int i = 0; i < v->GetArray()->Count(); ++i) fns.push_back(v->GetArray()->GetFunctionInfo(i));
      } else {
        fns.push_back(v->GetFunctionInfo());
      }
      for (TRtcFunctionInfo* fn : fns) {
        std::string text = std::string(f) + " " + p.GetString(f) + ": " + fn->FunctionName + "(";
        for (int i = 0; i < fn->FieldCount(); ++i) text += (i ? "," : "") + fn->NameAt(i);
        out.rows.push_back(text + ")");
        out.calls.emplace_back(p.GetString(f), std::unique_ptr<TRtcFunctionInfo>(
                                                   static_cast<TRtcFunctionInfo*>(fn->CopyOf().release())));
      }
    }
  }
  return out;
}

class DesktopHostTest : public ::testing::Test {
 protected:
  explicit DesktopHostTest(THostAccess access = {}, int bits = 32) : screen(64, 40) {
    TRtcPDesktopHostOptions o;
    o.BitsPerPixel = bits;
    o.Access = access;
    MakeHost(o);
    portal.SetLoginUserName("ZORVEX");
    portal.SetActiveFlag(true);
  }
  ~DesktopHostTest() override {
    if (host) host->SetClient(nullptr);
  }
  // A new host module with options in place of the one the test started with.
  void MakeHost(TRtcPDesktopHostOptions o) {
    if (host) host->SetClient(nullptr);
    o.Fps = 1000;  // the frame interval never holds a picture back here
    o.KeepAlive = keepAlive;
    host = std::make_unique<TRtcPDesktopHost>(screen, &input, &clipboard, o);
    host->OnLog = [this](const RtcString& line) { log.push_back(line); };
    host->SetClient(&portal);
  }

  // The "Put"s posted since the last call, described.
  std::vector<TPut> Puts() {
    std::vector<TPut> out;
    for (; seen < portal.posted.size(); ++seen)
      if (portal.posted[seen].Name() == "Put") out.push_back(Describe(*portal.posted[seen].call->GetDataSet("p")));
    return out;
  }
  // The gateway accepts the "Put" in flight (the last one posted).
  void Accept() {
    TRtcValue ok;
    ok.SetBoolean(true);
    for (size_t i = portal.posted.size(); i-- > 0;)
      if (portal.posted[i].Name() == "Put") return portal.Answer(i, ok);
  }
  // A new host module that records into dir.
  std::unique_ptr<recording::THostRecorder> MakeRecordingHost(const zorvex::testing::TempDir& dir) {
    auto recorder = std::make_unique<recording::THostRecorder>(
        recording::THostRecorderOptions{dir.path(), false, "ZORVEX", {}}, nullptr);
    TRtcPDesktopHostOptions o;
    o.Recorder = recorder.get();
    MakeHost(o);
    return recorder;
  }
  // The gateway refuses the "Put" in flight.
  void Refuse() {
    TRtcValue refused;
    refused.SetException("Request too large");
    for (size_t i = portal.posted.size(); i-- > 0;)
      if (portal.posted[i].Name() == "Put") return portal.Answer(i, refused);
  }
  void Ask(const std::string& viewer) {
    TRtcFunctionInfo desk("desk");
    host->PortalData(nullptr, viewer, desk);
  }
  void Send(const std::string& viewer, TRtcFunctionInfo& fn) { host->PortalData(nullptr, viewer, fn); }
  static std::unique_ptr<TRtcFunctionInfo> Call(const char* name) { return std::make_unique<TRtcFunctionInfo>(name); }
  // What the pacer does when the screen changed: notes it and asks for a "Put".
  void Poke() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past the 1 ms frame interval
    host->NoteChange();
    portal.SendEmpty(nullptr);
  }
  // Applies the screen and cursor texts of call to a viewer's playback.
  static void Apply(TRtcScreenPlayback& viewer, TRtcFunctionInfo& call) {
    for (const char* f : {"init", "next"})
      if (call.GetType(f) == vt_String) viewer.ProcessScreen(call.GetString(f));
    if (call.GetType("cur") == vt_String) viewer.ProcessCursor(call.GetString("cur"));
  }

  TFakeScreenCapture screen;
  TRecordingInput input;
  TMemoryClipboard clipboard;
  FakePortal portal;
  std::unique_ptr<TRtcPDesktopHost> host;
  std::vector<std::string> log;
  size_t seen = 0;
  // No cursor sent alone to keep the session alive unless a test asks for it.
  std::chrono::milliseconds keepAlive = std::chrono::hours(1);
};

TEST_F(DesktopHostTest, ANewViewerGetsItsOwnFullUpdateThenOnlyWhatChanged) {
  screen.Paint(0, 0, 64, 40, 0x336699);
  screen.MovePointer(5, 6);
  Ask("anna");
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, (std::vector<std::string>{"s idesk anna", "to anna: desk(init,cur)", "s desk anna",
                                                    "u idesk anna"}));
  TRtcScreenPlayback anna;
  Apply(anna, *puts[0].calls[0].second);
  ASSERT_NE(anna.Image(), nullptr);
  EXPECT_TRUE(anna.Image()->ToRgb24() == screen.Rgb());
  EXPECT_EQ((std::vector<int>{anna.X, anna.Y, anna.Visible, anna.StdCursor, anna.HotX}),
            (std::vector<int>{5, 6, 1, 0, 1}));  // the cursor's own picture comes with it
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  EXPECT_EQ(log, std::vector<std::string>{"viewer \"anna\" opened the desktop"});
  Accept();
  EXPECT_TRUE(Puts().empty());  // nothing changed: nothing to send

  // A change reaches the group as the changed lines only; the pointer alone as "cur".
  screen.Paint(10, 20, 30, 24, 0xFF0000);
  Poke();
  puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"fn desk: desk(next,cur)"});
  TRtcRecord* next = RecordFromCode(puts[0].calls[0].second->GetString("next")).release();
  std::unique_ptr<TRtcRecord> owned(next);
  EXPECT_EQ(next->GetType("res"), vt_Null);
  const int64_t stride = 64 * 4;
  for (int i = 0; i < next->GetArray("scr")->Count(); ++i) {
    const int64_t at = next->GetArray("scr")->GetRecord(i)->GetInteger("at");
    EXPECT_GE(at, (40 - 24) * stride);  // screen lines 20..23 are buffer lines 16..19
    EXPECT_LT(at, (40 - 20) * stride);
  }
  Apply(anna, *puts[0].calls[0].second);
  EXPECT_TRUE(anna.Image()->ToRgb24() == screen.Rgb());
  Accept();
  screen.MovePointer(7, 8);
  Poke();
  puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"fn desk: desk(cur)"});
  Apply(anna, *puts[0].calls[0].second);
  EXPECT_EQ((std::vector<int>{anna.X, anna.Y, anna.LastX, anna.LastY}), (std::vector<int>{7, 8, 5, 6}));
}

TEST_F(DesktopHostTest, PicturesDoNotPileUpWhileAPutIsInFlight) {
  Ask("anna");
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  TRtcScreenPlayback anna;
  Apply(anna, *puts[0].calls[0].second);
  // The gateway holds the first "Put" (a slow viewer): ten pictures' worth of changes
  // come meanwhile, and every one asks for a "Put".
  for (int i = 0; i < 10; ++i) {
    screen.Paint(i * 6, i * 4, i * 6 + 5, i * 4 + 3, 0x010101u * static_cast<uint32_t>(20 * i + 7));
    Poke();
  }
  EXPECT_TRUE(Puts().empty());
  const int grabs = screen.Grabs();
  Accept();
  // One "Put" with one picture: every change since, in one update.
  puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"fn desk: desk(next,cur)"});
  EXPECT_EQ(screen.Grabs(), grabs + 1);
  Apply(anna, *puts[0].calls[0].second);
  EXPECT_TRUE(anna.Image()->ToRgb24() == screen.Rgb());
  Accept();
  EXPECT_TRUE(Puts().empty());
}

TEST_F(DesktopHostTest, AViewerJoiningMidStreamGetsItsOwnFullUpdateWhileTheOthersGetTheChange) {
  Ask("anna");
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  TRtcScreenPlayback anna, bob;
  Apply(anna, *Puts()[0].calls[0].second);
  Accept();
  screen.Paint(0, 0, 20, 10, 0x00FF00);
  Ask("bob");
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  // The change goes to the group before bob is in it; bob's picture already has it.
  EXPECT_EQ(puts[0].rows, (std::vector<std::string>{"fn desk: desk(next,cur)", "s idesk bob", "to bob: desk(init,cur)",
                                                    "s desk bob", "u idesk bob"}));
  Apply(anna, *puts[0].calls[0].second);
  Apply(bob, *puts[0].calls[1].second);
  EXPECT_TRUE(anna.Image()->ToRgb24() == screen.Rgb());
  EXPECT_TRUE(bob.Image()->ToRgb24() == screen.Rgb());
  EXPECT_EQ(host->Viewers(), (std::vector<RtcString>{"ANNA", "BOB"}));
  host->PortalUserLeftMyGroup(nullptr, "desk", "anna");
  EXPECT_EQ(host->Viewers(), std::vector<RtcString>{"BOB"});
  EXPECT_EQ(log.back(), "viewer \"anna\" closed the desktop");
}

class DesktopHost16Test : public DesktopHostTest {
 protected:
  DesktopHost16Test() : DesktopHostTest({}, 16) {}
};

TEST_F(DesktopHost16Test, SixteenBitsTravelAsFiveSixFive) {
  screen.Paint(0, 0, 64, 40, 0xF8FC00);  // exact in 5-6-5
  Ask("anna");
  TRtcScreenPlayback anna;
  Apply(anna, *Puts()[0].calls[0].second);
  EXPECT_EQ(anna.Decoder().Bytes(), 2);
  EXPECT_EQ(anna.Image()->PixelRgb(3, 3), 0xFFFF00u);  // channels widened as the viewer does
}

TEST(DesktopHostAccess, WhoMayWatchAndWhoMayControl) {
  struct Row {
    const char* what;
    std::vector<RtcString> view;
    bool controlAll;
    std::vector<RtcString> control;
    const char* user;
    bool watches, controls;
  } rows[] = {
      {"defaults", {}, false, {}, "anna", true, false},
      {"everyone controls", {}, true, {}, "anna", true, true},
      {"named watchers", {"Anna", "bob"}, false, {}, "ANNA", true, false},
      {"not a named watcher", {"bob"}, true, {}, "anna", false, false},
      {"named controller", {}, false, {"anna"}, "Anna", true, true},
      {"another controller", {}, false, {"bob"}, "anna", true, false},
      {"controllers must watch too", {"bob"}, false, {"anna"}, "anna", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    THostAccess a{r.view, r.controlAll, r.control};
    EXPECT_EQ(a.MayView(r.user), r.watches);
    EXPECT_EQ(a.MayControl(r.user), r.controls);
  }
}

TEST(DesktopHostSettings, NamesAndValuesOfTheSettingsFile) {
  const THostSettings s = THostSettings::Parse(
      "gateway = 10.0.0.1\nallow_view = anna, Bob  cecil\nallow_control = anna\nbits = 16\nfps = 30\n"
      "max_message_kib = 64\nmax_put_kib = 100\n",
      "z.conf");
  EXPECT_EQ(s.MaxMessageKib, 64);
  EXPECT_EQ(s.MaxPutKib, 100);
  EXPECT_EQ(s.Access.ViewUsers, (std::vector<RtcString>{"anna", "Bob", "cecil"}));
  EXPECT_FALSE(s.Access.ControlAll);
  EXPECT_EQ(s.Access.ControlUsers, std::vector<RtcString>{"anna"});
  EXPECT_EQ(s.Bits, 16);
  EXPECT_EQ(s.Fps, 30);
  const THostSettings d = THostSettings::Parse("allow_control = yes\n", "z.conf");
  EXPECT_TRUE(d.Access.ControlAll);
  EXPECT_TRUE(d.Access.ViewUsers.empty());
  EXPECT_EQ(d.Bits, 0);  // the display's own
  // The largest clipboard (4 MiB by default) gets past the message limit.
  EXPECT_EQ(d.ClipboardMaxKib, 4096);
  EXPECT_EQ(d.MaxMessageKib, 6 * 4096 + 16);
  EXPECT_FALSE(d.ClipboardLowered);
  EXPECT_EQ(d.MaxPutKib, 12288);
  EXPECT_EQ(s.ClipboardMaxKib, 8);  // max_message_kib = 64 lets no more in
  EXPECT_TRUE(s.ClipboardLowered);
  const THostSettings small = THostSettings::Parse("clipboard_max_kib = 100\n", "z.conf");
  EXPECT_EQ(small.ClipboardMaxKib, 100);
  EXPECT_EQ(small.MaxMessageKib, 1024);
  EXPECT_FALSE(small.ClipboardLowered);
  EXPECT_FALSE(THostSettings::Parse("allow_control = no\n", "z").Access.MayControl("anna"));
  // The person at the desktop: nobody is asked, and no indicator, unless the file says so.
  EXPECT_FALSE(d.Access.AskView || d.Access.AskControl || d.ShowIndicator());
  EXPECT_EQ(d.AskSeconds, 30);
  const THostSettings ask = THostSettings::Parse("ask_control = yes\nask_seconds = 12\nprompt_program = /opt/p\n", "z");
  EXPECT_TRUE(ask.Access.AskControl);
  EXPECT_FALSE(ask.Access.AskView);
  EXPECT_TRUE(ask.ShowIndicator());
  EXPECT_EQ(ask.AskSeconds, 12);
  EXPECT_EQ(ask.PromptProgram, "/opt/p");
  EXPECT_FALSE(THostSettings::Parse("ask_view = yes\nindicator = no\n", "z").ShowIndicator());
  EXPECT_TRUE(THostSettings::Parse("indicator = yes\n", "z").ShowIndicator());
  struct Row {
    const char* text;
    const char* error;
  } bad[] = {{"bits = 24", "z.conf:1: bits: 32 or 16 expected"}, {"fps = 0", "z.conf:1: fps: a whole number from 1 to 240 expected"},
           {"max_message_kib = 8", "z.conf:1: max_message_kib: a whole number from 16 to 65536 expected"},
           {"clipboard_max_kib = 8193", "z.conf:1: clipboard_max_kib: a whole number from 1 to 8192 expected"},
           {"clipboard_max_kib = 4 MiB", "z.conf:1: clipboard_max_kib: a whole number from 1 to 8192 expected"},
           {"ask_control = maybe", "z.conf:1: ask_control: yes or no expected"},
           {"ask_seconds = 1", "z.conf:1: ask_seconds: a whole number from 5 to 600 expected"}};
  for (const Row& r : bad) {
    SCOPED_TRACE(r.text);
    try {
      THostSettings::Parse(r.text, "z.conf");
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), r.error);
    }
  }
}

class DesktopHostControlTest : public DesktopHostTest {
 protected:
  DesktopHostControlTest() : DesktopHostTest(THostAccess{{}, false, {"anna"}}) {}
  static std::unique_ptr<TRtcFunctionInfo> Msg(const char* name, std::vector<std::pair<const char*, int>> ints,
                                                const char* s = nullptr, const char* sField = "s") {
    auto fn = std::make_unique<TRtcFunctionInfo>(name);
    for (auto [f, v] : ints) fn->SetInteger(f, v);
    if (s) fn->SetString(sField, s);
    return fn;
  }
};

TEST_F(DesktopHostControlTest, InputFromAViewerThatMayControlIsAppliedAndOthersAreDropped) {
  Ask("anna");
  Ask("bob");  // served by the next "Put", after the first one is accepted
  Accept();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  host->PortalUserJoinedMyGroup(nullptr, "desk", "bob");
  log.clear();
  struct Row {
    const char* what;
    const char* user;
    std::unique_ptr<TRtcFunctionInfo> msg;
    std::vector<std::string> calls;
  };
  Row rows[] = {
      {"press", "anna", Msg("mouse", {{"d", 1}, {"x", 10}, {"y", 20}}), {"move 10 20", "button 1 down"}},
      {"release right", "anna", Msg("mouse", {{"u", 2}, {"x", 11}, {"y", 21}}), {"move 11 21", "button 2 up"}},
      {"move", "anna", Msg("mouse", {{"x", 3}, {"y", 4}}), {"move 3 4"}},
      {"wheel", "anna", Msg("mouse", {{"w", -240}}), {"wheel -2"}},
      {"small wheel", "anna", Msg("mouse", {{"w", 30}}), {"wheel 1"}},
      {"key", "anna", Msg("key", {{"d", 16}}), {"key 16 down"}},
      {"letter with Windows", "anna", Msg("key", {{"lw", 69}}), {"key 91 down", "key 69 down", "key 69 up", "key 91 up"}},
      {"character", "anna", Msg("key", {{"k", 65}}, "\xB9", "p"), {"char 261"}},  // ą in code page 1250
      {"Windows key", "anna", Msg("key", {}, "WIN"), {"key 91 down", "key 91 up"}},
      {"Alt+Tab", "anna", Msg("key", {}, "AT"), {"key 9 down", "key 9 up"}},
      {"Ctrl+Alt+Del", "anna", Msg("key", {}, "CAD"),
       {"key 17 down", "key 18 down", "key 46 down", "key 46 up", "key 18 up", "key 17 up"}},
      {"no X11 meaning", "anna", Msg("key", {}, "COPY"), {}},
      {"may not control", "bob", Msg("mouse", {{"d", 1}, {"x", 1}, {"y", 1}}), {}},
      {"still may not", "bob", Msg("key", {{"d", 65}}), {}},
      {"not a viewer", "cecil", Msg("key", {{"d", 65}}), {}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    Send(r.user, *r.msg);
    EXPECT_EQ(input.Take(), r.calls);
  }
  EXPECT_EQ(log, (std::vector<std::string>{
                     "key action \"COPY\" from \"anna\" has no meaning on X11; ignored",
                     "\"mouse\" from \"bob\" dropped: control is not allowed (allow_control)",  // once per viewer
                     "\"key\" from \"cecil\" dropped: not a viewer",
                 }));
  // Leaving lets go of what the viewer still holds.
  host->PortalUserLeftMyGroup(nullptr, "desk", "anna");
  EXPECT_EQ(input.Take(), (std::vector<std::string>{"key 16 up", "button 1 up"}));
}

TEST_F(DesktopHostControlTest, TheClipboardTravelsOnlyForAViewerThatMayControl) {
  Ask("anna");
  Ask("bob");
  Accept();
  Puts();
  Accept();
  const RtcString code = desktop_protocol::ClipboardCodeFromBlocks({{cfText, "", std::string("z hosta\0", 8)}});
  for (const char* user : {"bob", "anna"}) {
    TRtcFunctionInfo cbrd("cbrd");
    cbrd.SetString("s", code);  // binary: the block ends in a 0 byte
    Send(user, cbrd);
  }
  // Bob is told once that control is refused.
  std::vector<TPut> told = Puts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rows, std::vector<std::string>{"to bob: nctrl(r)"});
  EXPECT_EQ(told[0].calls[0].second->GetString("r"), "rules");
  Accept();
  ASSERT_EQ(clipboard.Blocks.size(), 1u);
  EXPECT_EQ(clipboard.Blocks[0].Data, std::string("z hosta\0", 8));
  auto ask = Msg("gcbrd", {});
  Send("bob", *ask);
  Send("anna", *ask);
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"to anna: cbrd(s)"});
  EXPECT_EQ(desktop_protocol::ClipboardBlocksFromCode(puts[0].calls[0].second->GetString("s")), clipboard.Blocks);
}

TEST_F(DesktopHostControlTest, AClipboardGoesInAPutOfItsOwnAndOneOverTheLimitIsNotSent) {
  TRtcPDesktopHostOptions o;
  o.Access = THostAccess{{}, false, {"anna"}};
  o.ClipboardLimit = 8;
  MakeHost(o);
  Ask("anna");
  Accept();
  Puts();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  clipboard.Write({{cfText, "", std::string("8 bytes\0", 8)}});  // 7 of text
  // The screen changed too: its update waits for the next "Put".
  screen.Paint(0, 0, 10, 10, 0x123456);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  host->NoteChange();
  auto ask = Msg("gcbrd", {});
  Send("anna", *ask);
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"to anna: cbrd(s)"});
  Accept();
  puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  for (const std::string& row : puts[0].rows) EXPECT_EQ(row.find("cbrd"), std::string::npos) << row;
  EXPECT_FALSE(puts[0].rows.empty());
  Accept();
  // Nine bytes of text: refused, said once in the log.
  clipboard.Write({{cfText, "", std::string("9 bytes!!\0", 10)}});
  log.clear();
  Send("anna", *ask);
  Send("anna", *ask);
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(log, std::vector<std::string>{"clipboard not sent to \"anna\": 9 bytes, over the limit of 8 (clipboard_max_kib)"});
}

TEST_F(DesktopHostTest, AViewerNotInAllowViewIsRefused) {
  host.reset();
  TRtcPDesktopHostOptions o;
  o.Access.ViewUsers = {"anna"};
  host = std::make_unique<TRtcPDesktopHost>(screen, &input, &clipboard, o);
  host->OnLog = [this](const RtcString& line) { log.push_back(line); };
  host->SetClient(&portal);
  Ask("bob");
  EXPECT_TRUE(Puts().empty());
  EXPECT_EQ(log, std::vector<std::string>{"viewer \"bob\" refused: not in allow_view"});
  Ask("ANNA");
  ASSERT_EQ(Puts().size(), 1u);
}

// The host with the person at the desktop asked (ask_view, ask_control) through a
// stand-in prompt: viewers wait, pending, while the question is open; a refusal reaches
// the viewer as "nctrl"; the indicator lists who watches and who controls.
class DesktopHostConsentTest : public DesktopHostTest {
 protected:
  DesktopHostConsentTest() { Remake(true, true); }
  ~DesktopHostConsentTest() override {
    // The module lets go of the consent before the consent goes.
    host->SetClient(nullptr);
    host.reset();
  }
  void Remake(bool askView, bool askControl, bool withConsent = true) {
    if (host) host->SetClient(nullptr);
    host.reset();
    TRtcPDesktopHostOptions o;
    o.Access.ControlUsers = {"anna"};
    o.Access.AskView = askView;
    o.Access.AskControl = askControl;
    o.Consent = withConsent ? &consent : nullptr;
    o.Indicator = true;
    MakeHost(o);
  }
  // The decisions made so far have reached the module.
  void Settle() { consent.Flush(); }
  // The last question the prompt was asked.
  TFakeConsentPrompt::TAsked LastAsked() {
    const auto asked = prompt.Asked();
    return asked.empty() ? TFakeConsentPrompt::TAsked{0, TConsentKind::View, ""} : asked.back();
  }
  // A viewer that is watching: asked, allowed, served, in "desk".
  void Watching(const std::string& viewer) {
    Ask(viewer);
    consent.Answered(LastAsked().Id, true);
    Settle();
    Accept();
    host->PortalUserJoinedMyGroup(nullptr, "desk", viewer);
    Puts();
  }
  // The rows of the "Put"s posted since the last look, the one in flight accepted.
  std::vector<std::string> Rows() {
    Accept();
    std::vector<std::string> rows;
    for (TPut& p : Puts()) rows.insert(rows.end(), p.rows.begin(), p.rows.end());
    return rows;
  }

  TFakeConsentPrompt prompt;
  THostConsent consent{&prompt, std::chrono::hours(1), nullptr};
};

TEST_F(DesktopHostConsentTest, AViewerWatchesOnlyOnceThePersonAllowsIt) {
  Ask("anna");
  EXPECT_TRUE(Puts().empty());  // pending: nothing is sent
  Ask("anna");                  // asking again while pending asks nothing more
  ASSERT_EQ(prompt.Asked().size(), 1u);
  EXPECT_EQ(LastAsked().Kind, TConsentKind::View);
  EXPECT_EQ(LastAsked().Viewer, "anna");
  consent.Answered(LastAsked().Id, true);
  Settle();
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows[0], "s idesk anna");
  // The indicator names her once the gateway has her in "desk".
  Accept();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  EXPECT_EQ(prompt.Shown().back(), "people anna:v\n");
}

TEST_F(DesktopHostConsentTest, AViewerThePersonRefusesOrNobodyAsksIsNotServed) {
  const struct {
    const char* what;
    bool withConsent;
    bool canAsk;
    bool allow;
  } rows[] = {{"denied", true, true, false}, {"the prompt cannot start", true, false, false},
              {"no consent at all", false, true, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Remake(true, false, r.withConsent);
    prompt.CanAsk = r.canAsk;
    log.clear();
    Ask("bob");
    if (r.withConsent && r.canAsk) consent.Answered(LastAsked().Id, r.allow);
    Settle();
    Accept();
    EXPECT_TRUE(Puts().empty());
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                             return l.rfind("viewer \"bob\" refused: the person at the desktop did not allow it", 0) == 0;
                           }),
              log.end());
    prompt.CanAsk = true;
  }
}

TEST_F(DesktopHostConsentTest, ControlWaitsForThePersonAndARefusalIsToldToTheViewer) {
  Watching("anna");
  auto press = [] {
    auto fn = std::make_unique<TRtcFunctionInfo>("mouse");
    fn->SetInteger("d", 1);
    fn->SetInteger("x", 5);
    fn->SetInteger("y", 6);
    return fn;
  };
  Send("anna", *press());
  EXPECT_TRUE(input.Take().empty());  // pending
  EXPECT_EQ(LastAsked().Kind, TConsentKind::Control);
  consent.Answered(LastAsked().Id, true);
  Settle();
  Send("anna", *press());
  EXPECT_EQ(input.Take(), (std::vector<std::string>{"move 5 6", "button 1 down"}));
  EXPECT_EQ(prompt.Shown().back(), "people anna:c\n");
  // Her next session asks again; this time the person says no.
  host->PortalUserLeftMyGroup(nullptr, "desk", "anna");
  input.Take();
  EXPECT_EQ(prompt.Shown().back(), "people\n");
  Rows();
  Watching("anna");
  TRtcFunctionInfo ctrl("ctrl");
  Send("anna", ctrl);
  consent.Answered(LastAsked().Id, false);
  Settle();
  const std::vector<std::string> rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "to anna: nctrl(r)"), rows.end());
  Send("anna", *press());
  EXPECT_TRUE(input.Take().empty());
}

TEST_F(DesktopHostConsentTest, AViewerTheRulesRefuseIsToldOnceWithoutAsking) {
  Watching("bob");
  const size_t asked = prompt.Asked().size();
  TRtcFunctionInfo ctrl("ctrl");
  Send("bob", ctrl);
  TRtcFunctionInfo key("key");
  key.SetInteger("d", 65);
  Send("bob", key);
  std::vector<std::string> rows = Rows();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "to bob: nctrl(r)"), 1);
  EXPECT_EQ(prompt.Asked().size(), asked);
  EXPECT_TRUE(input.Take().empty());
}

TEST_F(DesktopHostConsentTest, AskControlWithoutAnyoneToAskRefuses) {
  Remake(false, true, false);
  Ask("anna");
  Accept();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  Puts();
  TRtcFunctionInfo key("key");
  key.SetInteger("d", 65);
  Send("anna", key);
  const std::vector<std::string> rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "to anna: nctrl(r)"), rows.end());
  EXPECT_TRUE(input.Take().empty());
}

TEST_F(DesktopHostConsentTest, StopSharingEndsEverySession) {
  Watching("anna");
  Rows();
  consent.StopSharing();
  Settle();
  const std::vector<std::string> rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "uf desk"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "uf idesk"), rows.end());
  EXPECT_TRUE(host->Viewers().empty());
  EXPECT_EQ(prompt.Shown().back(), "people\n");
}

// Paints screen with noise, which no compression shrinks.
void PaintNoise(TFakeScreenCapture& screen, int width, int height, uint32_t seed) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      screen.Paint(x, y, x + 1, y + 1, seed >> 8);
    }
}

// The screen texts a "Put" carries.
size_t ScreenBytes(const TPut& put) {
  size_t n = 0;
  for (const auto& [target, call] : put.calls)
    for (const char* f : {"init", "next"})
      if (call->GetType(f) == vt_String) n += call->GetString(f).size();
  return n;
}

// A host on its own screen and "Put" limit, beside the fixture's.
struct TLimitedHost {
  TLimitedHost(TFakeScreenCapture& screen, TRecordingInput& input, TMemoryClipboard& clipboard,
               FakePortal& portal, size_t maxPutBytes) {
    TRtcPDesktopHostOptions o;
    o.Fps = 1000;
    o.MaxPutBytes = maxPutBytes;
    host = std::make_unique<TRtcPDesktopHost>(screen, &input, &clipboard, o);
    host->SetClient(&portal);
  }
  ~TLimitedHost() { host->SetClient(nullptr); }
  std::unique_ptr<TRtcPDesktopHost> host;
};

// Full pictures for many new viewers never make one "Put" larger than the limit: they
// are spread over several, and the first viewer's changes go on in every one of them.
TEST_F(DesktopHostTest, FullPicturesForManyViewersAreSpreadOverSeveralPuts) {
  host->SetClient(nullptr);
  constexpr size_t kLimit = 25000;  // room for two full pictures of 10 KiB and a change
  TLimitedHost limited(screen, input, clipboard, portal, kLimit);
  PaintNoise(screen, 64, 40, 1);
  limited.host->PortalData(nullptr, "anna", *Call("desk"));
  ASSERT_EQ(Puts().size(), 1u);
  limited.host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  const std::vector<std::string> late = {"bob", "carl", "dave", "eve", "fred", "gina", "hugo"};
  for (const std::string& v : late) limited.host->PortalData(nullptr, v, *Call("desk"));
  std::vector<std::string> served;
  int rounds = 0;
  for (; rounds < 10 && served.size() < late.size(); ++rounds) {
    SCOPED_TRACE(rounds);
    screen.Paint(rounds, 0, rounds + 1, 1, 0x123456u + static_cast<uint32_t>(rounds));
    limited.host->NoteChange();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Accept();
    std::vector<TPut> puts = Puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_LE(ScreenBytes(puts[0]), kLimit);
    bool change = false;
    for (const auto& [target, call] : puts[0].calls) {
      if (call->GetType("init") == vt_String) served.push_back(target);
      if (target == "desk" && call->GetType("next") == vt_String) change = true;
    }
    EXPECT_TRUE(change);  // the watching viewer's frame
  }
  EXPECT_EQ(served, late);
  EXPECT_EQ(rounds, 4);  // two a "Put"
}

// A full picture larger than a "Put" goes as a first record and further ones with the
// blocks that follow; what changed meanwhile comes before the viewer joins "desk", so it
// holds exactly the screen, and then follows the group's changes.
TEST_F(DesktopHostTest, APictureLargerThanAPutTravelsInPartsAndIsRebuiltExactly) {
  host->SetClient(nullptr);
  TFakeScreenCapture big(64, 400);  // 100 KiB of noise, in blocks of 64 lines (16 KiB)
  constexpr size_t kLimit = 40000;
  TLimitedHost limited(big, input, clipboard, portal, kLimit);
  PaintNoise(big, 64, 400, 7);
  limited.host->PortalData(nullptr, "anna", *Call("desk"));
  TRtcScreenPlayback anna;
  bool joined = false;
  int puts = 0, records = 0;
  for (int round = 0; round < 30 && !joined; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) big.Paint(0, 300, 64, 310, 0x00FF00);  // changes while the parts travel
    for (TPut& put : Puts()) {
      ++puts;
      EXPECT_LE(ScreenBytes(put), kLimit);
      for (auto& [target, call] : put.calls)
        if (target == "anna") Apply(anna, *call), ++records;
      joined = joined || std::find(put.rows.begin(), put.rows.end(), "s desk anna") != put.rows.end();
    }
    limited.host->NoteChange();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Accept();
  }
  ASSERT_TRUE(joined);
  EXPECT_GT(puts, 2);
  EXPECT_GT(records, 3);
  ASSERT_NE(anna.Image(), nullptr);
  EXPECT_TRUE(anna.Image()->ToRgb24() == big.Rgb());
  // In the group now: its changes keep the picture exact, a whole new screen of noise
  // too, which goes in parts as well.
  limited.host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  PaintNoise(big, 64, 400, 99);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  limited.host->NoteChange();
  portal.SendEmpty(nullptr);  // the pacer's poke
  int changePuts = 0;
  for (std::vector<TPut> puts = Puts(); !puts.empty(); puts = Puts()) {
    for (TPut& put : puts) {
      EXPECT_LE(ScreenBytes(put), kLimit);
      ++changePuts;
      for (auto& [target, call] : put.calls)
        if (target == "desk") Apply(anna, *call);
    }
    Accept();
  }
  EXPECT_GT(changePuts, 2);
  EXPECT_TRUE(anna.Image()->ToRgb24() == big.Rgb());
}

// A "Put" the gateway refuses while the log-in stands keeps the viewers: each gets a full
// picture with the next "Put", without group changes.
TEST_F(DesktopHostTest, AFailedPutKeepsTheViewersAndResendsTheirPictures) {
  screen.Paint(0, 0, 64, 40, 0x336699);
  Ask("anna");
  Puts();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  Accept();
  screen.Paint(1, 1, 5, 5, 0xFF0000);
  Poke();
  ASSERT_EQ(Puts().size(), 1u);
  Refuse();
  EXPECT_EQ(host->Viewers(), std::vector<RtcString>{"ANNA"});
  portal.SendEmpty(nullptr);  // the pacer's next poke
  std::vector<TPut> puts = Puts();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].rows, std::vector<std::string>{"to anna: desk(init,cur)"});
  TRtcScreenPlayback anna;
  Apply(anna, *puts[0].calls[0].second);
  ASSERT_NE(anna.Image(), nullptr);
  EXPECT_TRUE(anna.Image()->ToRgb24() == screen.Rgb());
}

// A viewer's recording holds what the viewer was sent: a "Put" is recorded once the
// gateway accepted it, and one it refused (the viewer never got it) is not.
TEST_F(DesktopHostTest, AViewersRecordingHoldsOnlyThePutsTheGatewayAccepted) {
  zorvex::testing::TempDir dir;
  auto recorder = MakeRecordingHost(dir);
  // The screen texts of each "Put", in order, as the gateway got them.
  const auto texts = [](const std::vector<TPut>& puts) {
    std::vector<std::string> out;
    for (const TPut& put : puts)
      for (const auto& [to, call] : put.calls)
        for (const char* f : {"init", "next"})
          if (call->GetType(f) == vt_String) out.push_back(call->GetString(f));
    return out;
  };
  screen.Paint(0, 0, 64, 40, 0x336699);
  Ask("anna");
  const std::vector<std::string> first = texts(Puts());
  ASSERT_EQ(first.size(), 1u);
  Accept();
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  screen.Paint(1, 1, 5, 5, 0xFF0000);
  Poke();
  const std::vector<std::string> lost = texts(Puts());
  ASSERT_EQ(lost.size(), 1u);
  Refuse();
  portal.SendEmpty(nullptr);  // the picture again, for anna alone
  const std::vector<std::string> again = texts(Puts());
  ASSERT_EQ(again.size(), 1u);
  Accept();
  screen.Paint(8, 8, 12, 12, 0x00FF00);
  Poke();
  const std::vector<std::string> change = texts(Puts());
  ASSERT_EQ(change.size(), 1u);
  // Made, not yet answered: nothing of it is recorded until the gateway accepts it.
  screen.Paint(20, 20, 30, 30, 0x0000FF);
  Accept();
  Poke();
  const std::vector<std::string> unanswered = texts(Puts());
  ASSERT_EQ(unanswered.size(), 1u);
  host->SetClient(nullptr);
  host.reset();
  recorder.reset();  // the file finished

  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  auto reader = recording::TRecordingReader::Open(files[0]);
  std::vector<std::string> recorded;
  int64_t at = reader->FirstRecord();
  while (std::optional<recording::TRecord> r = reader->Read(at))
    if (r->Kind == recording::TRecordKind::Screen) recorded.push_back(r->Data);
  EXPECT_EQ(recorded, (std::vector<std::string>{first[0], again[0], change[0]}));
  EXPECT_NE(lost[0], change[0]);
}

// What a "Put" carried for a viewer that left before the gateway answered it does not
// start a recording of it again.
TEST_F(DesktopHostTest, AViewerThatLeftBeforeThePutWasAnsweredIsNotRecordedAgain) {
  zorvex::testing::TempDir dir;
  auto recorder = MakeRecordingHost(dir);
  screen.Paint(0, 0, 64, 40, 0x336699);
  Ask("anna");
  ASSERT_EQ(Puts().size(), 1u);
  host->PortalUserLeftMyGroup(nullptr, "desk", "anna");
  Accept();
  EXPECT_TRUE(host->Viewers().empty());
  host->SetClient(nullptr);
  host.reset();
  recorder.reset();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Log lines a peer causes are limited: a flood of refused control messages costs a few.
TEST_F(DesktopHostTest, LogLinesAPeerCausesAreLimited) {
  for (int i = 0; i < 20000; ++i) {
    TRtcFunctionInfo fn("mouse");
    fn.SetInteger("x", i);
    Send("stranger", fn);
  }
  EXPECT_LE(log.size(), 20u);
  EXPECT_GE(log.size(), 1u);
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// Frames as a recorder would take them: in the pump's thread, kept for the test's.
struct TCollectingSink final : TEncodedFrameSink {
  void OnEncodedFrame(const TEncodedFrame& frame) override {
    {
      std::lock_guard lk(lock);
      frames.push_back(frame);
      threads.insert(std::this_thread::get_id());
    }
    arrived.notify_all();
  }
  // Applies the frames that came until until holds for the viewer (at most 10 s).
  template <class Until>
  bool Play(TRtcScreenPlayback& viewer, Until until) {
    std::unique_lock lk(lock);
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);;) {
      for (; played < frames.size(); ++played) {
        const TEncodedFrame& f = frames[played];
        EXPECT_EQ(f.Number, played + 1);
        if (!f.Full.empty()) {
          EXPECT_TRUE(viewer.ProcessScreen(f.Full));
        }
        if (!f.Change.empty()) {
          EXPECT_TRUE(viewer.ProcessScreen(f.Change));
        }
        if (!f.Cursor.empty()) viewer.ProcessCursor(f.Cursor);
      }
      if (until()) return true;
      if (arrived.wait_until(lk, limit) == std::cv_status::timeout) return until();
    }
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<TEncodedFrame> frames;
  std::set<std::thread::id> threads;
  size_t played = 0;
};

// The pump captures on its own thread and hands every frame to the sinks: a full picture
// first, then what changed and where the pointer went, whether or not a viewer watches.
TEST_F(DesktopHostTest, TheFramePumpFeedsASinkAFullPictureThenTheChanges) {
  screen.Paint(0, 0, 64, 40, 0x224466);
  screen.MovePointer(3, 4);
  TCollectingSink sink;
  host->AddFrameSink(sink);
  host->Start();
  TRtcScreenPlayback viewer;
  const auto shows = [&](const std::string& rgb, int x) {
    return viewer.Image() && viewer.Image()->ToRgb24() == rgb && viewer.X == x;
  };
  ASSERT_TRUE(sink.Play(viewer, [&] { return shows(screen.Rgb(), 3); }));
  {
    std::lock_guard lk(sink.lock);
    EXPECT_FALSE(sink.frames.front().Full.empty());
    EXPECT_EQ(sink.frames.front().Width, 64);
  }
  screen.Paint(5, 6, 20, 30, 0xFF8800);
  ASSERT_TRUE(sink.Play(viewer, [&] { return shows(screen.Rgb(), 3); }));
  // A pointer that moved alone goes without a grab of the screen.
  const int grabs = screen.Grabs();
  screen.MovePointer(9, 9);
  ASSERT_TRUE(sink.Play(viewer, [&] { return shows(screen.Rgb(), 9); }));
  EXPECT_EQ(screen.Grabs(), grabs);
  screen.Paint(30, 2, 40, 12, 0x0088FF);
  ASSERT_TRUE(sink.Play(viewer, [&] { return shows(screen.Rgb(), 9); }));
  EXPECT_GT(screen.Grabs(), grabs);
  host->RemoveFrameSink(sink);
  host->Stop();
  std::lock_guard lk(sink.lock);
  EXPECT_EQ(sink.threads.size(), 1u);
  EXPECT_EQ(sink.threads.count(std::this_thread::get_id()), 0u);
  for (size_t i = 1; i < sink.frames.size(); ++i)  // a full picture only to start with
    EXPECT_TRUE(sink.frames[i].Full.empty()) << i;
}

TEST_F(DesktopHostTest, ViewersGetTheCursorAloneAndUnchangedOnceInAWhileAlsoWhileTheScreenChanges) {
  using namespace std::chrono_literals;
  keepAlive = 300ms;
  MakeHost({});
  screen.Paint(0, 0, 64, 40, 0x336699);
  Ask("anna");
  host->PortalUserJoinedMyGroup(nullptr, "desk", "anna");
  Puts();
  Accept();

  struct Step {
    const char* what;
    std::chrono::milliseconds wait;
    bool change;
    std::vector<std::string> rows;
  } steps[] = {
      {"a change when one is due: the cursor alone follows it", 350ms, true,
       {"fn desk: desk(next,cur)", "fn desk: desk(cur)"}},
      {"a change right after: alone", 0ms, true, {"fn desk: desk(next,cur)"}},
      {"a still screen when one is due: the cursor alone", 350ms, false, {"fn desk: desk(cur)"}},
  };
  uint32_t colour = 0xFF0000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    std::this_thread::sleep_for(step.wait);
    if (step.change) screen.Paint(1, 1, 4, 4, colour += 0x10);
    Poke();
    const std::vector<TPut> puts = Puts();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].rows, step.rows);
    // The cursor alone is the very cursor the viewer has, so it can tell it apart.
    if (step.change && puts[0].calls.size() == 2) {
      EXPECT_EQ(puts[0].calls[1].second->GetString("cur"), puts[0].calls[0].second->GetString("cur"));
    }
    Accept();
  }
}

TEST(CaptureSchedule, AtMostFpsASecondAndALateCaptureDoesNotPushTheNextBack) {
  using Clock = TCaptureSchedule::Clock;
  using std::chrono::microseconds;
  TCaptureSchedule s(50);  // 20 ms
  const Clock::time_point t0 = Clock::now();
  EXPECT_TRUE(s.MayCapture(t0, false));
  // After a rest, one picture may follow at once; then one every 20 ms.
  s.Captured(t0);
  EXPECT_EQ(s.Allowed(), t0);
  s.Captured(t0);
  struct Row {
    const char* what;
    microseconds at;
    bool owed, may;
  } rows[] = {{"within the first half of the interval", microseconds(5000), false, false},
              {"owed (a new viewer) need not wait", microseconds(5000), true, true},
              {"half an interval before it is due", microseconds(10000), false, true},
              {"at the interval", microseconds(20000), false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(s.MayCapture(t0 + r.at, r.owed), r.may);
  }
  // 30 ms late: the next may follow at once, the one after 20 ms later; never two
  // intervals' worth at once.
  s.Captured(t0 + microseconds(50000));
  EXPECT_EQ(s.Allowed(), t0 + microseconds(50000));
  s.Captured(t0 + microseconds(50000));
  EXPECT_EQ(s.Allowed(), t0 + microseconds(70000));
}

}  // namespace
}  // namespace zorvex
