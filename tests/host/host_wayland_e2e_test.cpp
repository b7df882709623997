// End to end on a Wayland desktop: a headless sway with PipeWire and the desktop portal
// (scripts/wayland-session.sh, as an unprivileged user when the tests run as root, since
// sway refuses root), zorvex-host --wayland in that session sharing it through the real
// zorvex-gateway, zorvex-tool view as the viewer; what it shows is compared with grim's
// capture of the output. swaynag and wev are the desktop's programs; wev reports the input
// that reaches it.
#include "WaylandRig.h"

namespace zorvex {
namespace {

TEST(HostWaylandE2E, TheViewerShowsTheOutputExactlyAsItChanges) {
  WaylandRig rig;
  ASSERT_TRUE(rig.started);
  auto host = rig.SharingHost();
  ASSERT_TRUE(host);
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
  ASSERT_TRUE(view->WaitForLine("screen 640 480 4"));
  // The compositor sends pictures once something changes: a bar and a window come.
  const std::string empty = rig.Screen();
  ASSERT_FALSE(empty.empty());
  SessionProcess* nag = rig.App({"swaynag", "-m", "Zorvex shares this desktop"});
  rig.App({"wev"});
  ASSERT_TRUE(Settled(rig, empty));
  EXPECT_TRUE(ShowsTheScreen(*view, rig, "viewer"));
  // The bar goes: the window takes its place.
  const std::string before = rig.Screen();
  nag->Signal(SIGTERM);
  EXPECT_TRUE(Settled(rig, before));
  EXPECT_TRUE(ShowsTheScreen(*view, rig, "viewer"));
  // The output's size changes: the viewer gets a whole picture of the new size (once the
  // compositor sends one: a picture that comes while the stream changes format may be
  // lost, so the bar comes back).
  testing::RunAndRead(rig.InSession({"swaymsg", "output", "HEADLESS-1", "mode", "800x600"}));
  EXPECT_NE(view->WaitForLineContaining("screen 800 600 4"), "");
  const std::string resized = rig.Screen();
  rig.App({"swaynag", "-m", "Zorvex follows the new size"});
  EXPECT_TRUE(Settled(rig, resized));
  EXPECT_TRUE(ShowsTheScreen(*view, rig, "viewer"));
  EXPECT_NE(host->WaitForLineContaining("viewer \"viewer\" opened the desktop"), "");
  view->CloseInput();
  EXPECT_NE(host->WaitForLineContaining("viewer \"viewer\" closed the desktop"), "");
  // SIGTERM logs out (runuser, between, reports the signal as its own exit status), and
  // the token that lets a restarted host in without asking is kept where only this user
  // reads it.
  host->Signal(SIGTERM);
  EXPECT_NE(host->WaitForLineContaining("logged out; ending"), "");
  host->Wait();
  struct stat st {};
  ASSERT_EQ(::stat((rig.dir / "state/zorvex/wayland-restore-token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(HostWaylandE2E, InputReachesAWaylandClientOnlyWhenAllowed) {
  struct Row {
    bool allowed;
    const char* settings;
  } rows[] = {{false, ""}, {true, "allow_control = yes"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.allowed ? "allowed" : "not allowed");
    WaylandRig rig(r.settings);
    ASSERT_TRUE(rig.started);
    // wev's lines come as it prints them (line-buffered through stdbuf).
    SessionProcess* wev = rig.App({"stdbuf", "-oL", "wev"});
    ASSERT_NE(wev->WaitForLineContaining("xdg_surface"), "");
    auto host = rig.Host();
    host->CloseInput();
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
    ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
    for (const char* line : {"mouse move 300 250", "mouse move 320 240", "mouse down 320 240 left",
                             "mouse up 320 240 left", "key down 65", "key up 65", "key down 16", "key down 66",
                             "key up 66", "key up 16", "wheel 120"})
      view->WriteLine(line);
    if (!r.allowed) {
      EXPECT_NE(host->WaitForLineContaining("\"mouse\" from \"viewer\" dropped: control is not allowed (allow_control)"),
                "");
      for (std::string l; !(l = wev->ReadLine(1s)).empty();) {
        EXPECT_EQ(l.find("button:"), std::string::npos) << l;
        EXPECT_EQ(l.find("key:"), std::string::npos) << l;
      }
    } else {
      EXPECT_NE(wev->WaitForLineContaining("(left), state: 1 (pressed)"), "");
      EXPECT_NE(wev->WaitForLineContaining("(left), state: 0 (released)"), "");
      EXPECT_NE(wev->WaitForLineContaining("sym: a "), "");
      EXPECT_NE(wev->WaitForLineContaining("sym: B "), "");  // Shift held through the keymap's state
      EXPECT_NE(wev->WaitForLineContaining("axis: "), "");
    }
  }
}

// ask_control on Wayland: zorvex-host-prompt shows its dialog on the compositor (Qt's
// Wayland platform), the indicator names the viewer, and a question nobody answers is
// denied: the viewer hears "control-refused timeout". The portal's own question stands for
// ask_view.
TEST(HostWaylandE2E, TheConsentDialogShowsOnTheCompositorAndAnUnansweredOneRefuses) {
  WaylandRig rig("allow_control = yes\nask_view = yes\nask_control = yes\nask_seconds = 5");
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  host->CloseInput();
  EXPECT_NE(host->WaitForLineContaining("ask_view: the desktop portal's question stands for it"), "");
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
  ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
  view->WriteLine("control");
  const auto titles = [&] { return testing::RunAndRead(rig.InSession({"swaymsg", "-t", "get_tree"})); };
  bool dialog = false, indicator = false;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until && !dialog;
       std::this_thread::sleep_for(200ms)) {
    const std::string tree = titles();
    dialog = tree.find("Zorvex: zgoda") != std::string::npos;
    indicator = indicator || tree.find("Zorvex: udost") != std::string::npos;
  }
  EXPECT_TRUE(dialog);
  EXPECT_TRUE(view->WaitForLine("control-refused timeout", 60s));
  indicator = indicator || titles().find("Zorvex: udost") != std::string::npos;
  EXPECT_TRUE(indicator);
  if (::testing::Test::HasFailure())
    for (const std::string& l : host->CloseAndReadRest()) std::fprintf(stderr, "host: %s\n", l.c_str());
}

// A Polish keyboard on the host (the virtual keyboard's keymap, as XKB's defaults name it
// where the seat has none): characters a viewer sends come as themselves, whatever
// modifiers it holds meanwhile (a Windows viewer sends AltGr as Ctrl and Alt, then the
// character).
TEST(HostWaylandE2E, ACharacterComesWithoutTheModifiersTheViewerHolds) {
  WaylandRig rig("allow_control = yes");
  ASSERT_TRUE(rig.started);
  SessionProcess* wev = rig.App({"stdbuf", "-oL", "wev"});
  ASSERT_NE(wev->WaitForLineContaining("xdg_surface"), "");
  auto host = rig.Host({}, {"XKB_DEFAULT_LAYOUT=pl"});
  host->CloseInput();
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
  ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
  view->WriteLine("mouse move 320 240");  // the pointer over wev's window gives it the keyboard
  const struct {
    const char* what;
    std::vector<const char*> lines;
    const char* sym;  // wev's line of the character's key
  } rows[] = {
      {"Ctrl and Alt held (AltGr from Windows)", {"key down 17", "key down 18", "key char ą 65", "key up 18", "key up 17"},
       "sym: aogonek"},
      {"AltGr held", {"key down 165", "key char ż 90", "key up 165"}, "sym: zabovedot"},
      {"Shift held, a small letter", {"key down 16", "key char a 65", "key up 16"}, "sym: a "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    for (const char* line : r.lines) view->WriteLine(line);
    EXPECT_NE(wev->WaitForLineContaining(r.sym), "");
  }
}

TEST(HostWaylandE2E, TheClipboardTravelsBothWaysWhenAllowed) {
  WaylandRig rig("allow_control = yes");
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  host->CloseInput();
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
  ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
  view->WriteLine("clipboard Zażółć gęślą jaźń");
  std::string got;
  for (auto until = std::chrono::steady_clock::now() + 20s; got != "Zażółć gęślą jaźń" && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms))
    got = testing::RunAndRead(rig.InSession({"timeout", "5", "wl-paste", "-n"}));
  EXPECT_EQ(got, "Zażółć gęślą jaźń");
  // Another program takes the clipboard; the viewer asks.
  testing::RunAndRead(rig.InSession({"sh", "-c", "printf 'from Wayland\\nline 2' | wl-copy"}));
  view->WriteLine("get-clipboard");
  EXPECT_TRUE(view->WaitForLine("clipboard from Wayland  line 2"));  // line ends print as blanks
}

// The stream ends under the host (its portal back end, or PipeWire, restarted): the host
// opens a new portal session and the viewer follows the screen again.
TEST(HostWaylandE2E, AfterTheStreamEndsTheHostOpensANewOneAndTheViewerFollowsAgain) {
  for (const char* restarted : {"xdg-desktop-portal-wlr", "pipewire"}) {
    SCOPED_TRACE(restarted);
    WaylandRig rig;
    ASSERT_TRUE(rig.started);
    auto host = rig.SharingHost();
    ASSERT_TRUE(host);
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
    const std::string empty = rig.Screen();
    SessionProcess* nag = rig.App({"swaynag", "-m", "Zorvex shares this desktop"});
    ASSERT_TRUE(Settled(rig, empty));
    EXPECT_TRUE(ShowsTheScreen(*view, rig, "viewer"));
    ASSERT_EQ(std::system(("'" + kSession + "' restart '" + (rig.dir / "wl") + "' " + restarted).c_str()), 0);
    EXPECT_NE(host->WaitForLineContaining("the screen cast stopped"), "");
    EXPECT_NE(host->WaitForLineContaining("the screen cast runs again", 60s), "");
    // What changes now reaches the viewer only through the new stream.
    const std::string before = rig.Screen();
    nag->Signal(SIGTERM);
    rig.App({"swaynag", "-m", "Zorvex shares this desktop again"});
    EXPECT_TRUE(Settled(rig, before));
    EXPECT_TRUE(ShowsTheScreen(*view, rig, "viewer"));
    view->CloseInput();
    host->Signal(SIGTERM);
    host->Wait();
  }
}

// The whole desktop session goes (its D-Bus with it): the host says so and waits for a new
// one instead of ending abruptly; SIGTERM still ends it in order.
TEST(HostWaylandE2E, WhenTheSessionBusGoesTheHostSaysSoAndLivesOn) {
  WaylandRig rig;
  ASSERT_TRUE(rig.started);
  auto host = rig.SharingHost();
  ASSERT_TRUE(host);
  ASSERT_EQ(std::system(("'" + kSession + "' stop '" + (rig.dir / "wl") + "'").c_str()), 0);
  EXPECT_NE(host->WaitForLineContaining("the session bus went away"), "");
  EXPECT_NE(host->WaitForLineContaining("the desktop portal failed"), "");
  host->Signal(SIGTERM);
  EXPECT_NE(host->WaitForLineContaining("ending"), "");
  host->Wait();
}

TEST(HostWaylandE2E, WhenThePortalDoesNotAnswerTheHostSaysSoAndAsksAgain) {
  WaylandRig rig;
  ASSERT_TRUE(rig.started);
  // The portal's back end stands still, as a dialog nobody answers.
  const pid_t backEnd = rig.SessionPid("xdg-desktop-portal-wlr");
  ASSERT_GT(backEnd, 0);
  ASSERT_EQ(::kill(backEnd, SIGSTOP), 0);
  auto host = rig.Host({"--portal-wait", "2"});
  host->CloseInput();
  EXPECT_NE(host->WaitForLineContaining("nobody answered in 2 seconds; asking again"), "");
  ::kill(backEnd, SIGCONT);
  EXPECT_NE(host->WaitForLineContaining("sharing Wayland", 60s), "");
  // Stopped while the portal gives no answer: the host ends at once.
  ASSERT_EQ(::kill(backEnd, SIGSTOP), 0);
  auto waiting = rig.Host({"--portal-wait", "60"});
  waiting->CloseInput();
  std::this_thread::sleep_for(1s);
  waiting->Signal(SIGTERM);
  EXPECT_NE(waiting->WaitForLineContaining("stopped while waiting for the desktop portal"), "");
  waiting->Wait();
  ::kill(backEnd, SIGCONT);
}

}  // namespace
}  // namespace zorvex
