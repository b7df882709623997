// End to end on a GNOME desktop: a headless mutter with PipeWire, xdg-desktop-portal and
// xdg-desktop-portal-gnome (scripts/gnome-session.sh, as an unprivileged user), whose
// portal dialog a helper answers as the test tells it (accept, accept without remote
// interaction, leave open); zorvex-host --wayland shares the desktop through the real
// gateway to zorvex-tool view, and takes input through the portal's RemoteDesktop session
// only when allow_control lets viewers control. wev reports the input that reaches it.
#include "WaylandRig.h"

namespace zorvex {
namespace {

struct GnomeRig : WaylandRig {
  explicit GnomeRig(const std::string& hostSettings = {}) : WaylandRig(hostSettings, kGnomeSession) {}
  // What the helper does with the next dialogs: accept, accept-view, refuse, ignore.
  void Answer(const std::string& what) const {
    EXPECT_EQ(std::system(("'" + session + "' answer '" + (dir / "wl") + "' " + what).c_str()), 0);
  }
  // The helper's line per dialog: dialog N "Remote desktop": accept (...).
  std::vector<std::string> Dialogs() const {
    std::vector<std::string> out;
    std::ifstream in(dir / "wl/log/answerer.log");
    for (std::string l; std::getline(in, l);)
      if (l.rfind("dialog ", 0) == 0) out.push_back(l);
    return out;
  }
};

// The viewer's picture, of the screen's size, shows wev's window in its middle: wev's
// checks, dark and light side by side (the desktop's background behind it is a smooth
// gradient); false after the time-out.
bool ShowsWev(WatchProcess& view, const WaylandRig& rig, const std::string& user, size_t width, size_t height) {
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    view.ReadLine(500ms);
    const std::string px = testing::PpmPixels(testing::ReadWholeFile(rig.Ppm(user)));
    if (px.size() != width * height * 3) continue;
    int darkest = 255, lightest = 0;
    for (size_t y = height / 2 - 16; y < height / 2 + 16; ++y)
      for (size_t x = width / 2 - 16; x < width / 2 + 16; ++x) {
        const int green = static_cast<uint8_t>(px[(y * width + x) * 3 + 1]);
        darkest = std::min(darkest, green);
        lightest = std::max(lightest, green);
      }
    if (lightest - darkest > 48) return true;
  }
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(HostGnomeE2E, InputGoesThroughThePortalOnlyWhenControlIsAllowedAndGranted) {
  struct Row {
    const char* name;
    const char* settings;
    const char* answer;
    const char* dialog;   // the dialog the person at the desktop sees
    const char* hostLog;  // what the host says about input
    bool reaches;
  } rows[] = {
      {"view only: a screen cast, nobody asked for control", "", "accept", "\"Screen Share\": accept", nullptr, false},
      {"control allowed and granted", "allow_control = yes", "accept", "\"Remote desktop\": accept (remote interaction on)",
       "mouse and keyboard go in through the desktop portal's remote desktop session (pointer, keyboard)", true},
      {"control allowed, not granted at the desktop", "allow_control = yes", "accept-view",
       "\"Remote desktop\": accept-view", "not remote control", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GnomeRig rig(r.settings);
    ASSERT_TRUE(rig.started);
    rig.Answer(r.answer);
    auto host = rig.Host();
    host->CloseInput();
    if (r.hostLog) {
      EXPECT_NE(host->WaitForLineContaining(r.hostLog), "");
    }
    ASSERT_NE(host->WaitForLineContaining("sharing Wayland"), "");
    // After the dialog, which had the focus while it was open; input once wev has it.
    SessionProcess* wev = rig.App({"stdbuf", "-oL", "wev"});
    ASSERT_NE(wev->WaitForLineContaining(" activated "), "");
    EXPECT_NE(Joined(rig.Dialogs()).find(r.dialog), std::string::npos) << Joined(rig.Dialogs());
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
    EXPECT_NE(view->WaitForLineContaining("screen 640 480"), "");
    ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
    EXPECT_TRUE(ShowsWev(*view, rig, "viewer", 640, 480));
    // wev's window is in the middle of the screen (mutter centres or maximizes it).
    for (const char* line : {"mouse move 300 250", "mouse move 320 240", "mouse down 320 240 left",
                             "mouse up 320 240 left", "key down 65", "key up 65", "key down 16", "key down 66",
                             "key up 66", "key up 16", "wheel 120"})
      view->WriteLine(line);
    // What reached wev, in the order it came.
    const char* const expected[] = {"(left), state: 1 (pressed)", "(left), state: 0 (released)", "sym: a ",
                                    "sym: B ",  // Shift held on the desktop's side
                                    "axis: "};
    std::string seen;
    const auto all = [&] {
      for (const char* e : expected)
        if (seen.find(e) == std::string::npos) return false;
      return true;
    };
    for (auto until = std::chrono::steady_clock::now() + (r.reaches ? 20s : 4s);
         std::chrono::steady_clock::now() < until && !all();)
      seen += wev->ReadLine(500ms) + "\n";
    for (const char* e : expected) EXPECT_EQ(seen.find(e) != std::string::npos, r.reaches) << e << "\n" << seen;
    if (::testing::Test::HasFailure())
      for (std::string l; !(l = host->ReadLine(1s)).empty();) std::fprintf(stderr, "host: %s\n", l.c_str());
    view->CloseInput();
    host->Signal(SIGTERM);
    EXPECT_NE(host->WaitForLineContaining("logged out; ending"), "");
    host->Wait();
  }
}

// The portal's back end restarted: the session and its stream end, the host opens a new
// combined session (asked again at the desktop), and input goes into the new one, also
// where the first session was granted none.
TEST(HostGnomeE2E, AfterTheSessionEndsInputFollowsTheNewOne) {
  struct Row {
    const char* name;
    const char* firstAnswer;
    const char* hostLog;
  } rows[] = {
      {"control granted in both sessions", "accept", "go in through the desktop portal's remote desktop session"},
      // Remote interaction left off at first: control comes with the session that allows it.
      {"control granted only in the new session", "accept-view", "stay off until a new session"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GnomeRig rig("allow_control = yes");
    ASSERT_TRUE(rig.started);
    rig.Answer(r.firstAnswer);
    auto host = rig.Host();
    host->CloseInput();
    EXPECT_NE(host->WaitForLineContaining(r.hostLog), "");
    ASSERT_NE(host->WaitForLineContaining("sharing Wayland"), "");
    SessionProcess* wev = rig.App({"stdbuf", "-oL", "wev"});
    ASSERT_NE(wev->WaitForLineContaining(" activated "), "");
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
    ASSERT_NE(host->WaitForLineContaining("opened the desktop"), "");
    rig.Answer("accept");
    ASSERT_EQ(std::system(("'" + rig.session + "' restart '" + (rig.dir / "wl") + "' xdg-desktop-portal-gnome").c_str()),
              0);
    EXPECT_NE(host->WaitForLineContaining("the screen cast stopped"), "");
    EXPECT_NE(host->WaitForLineContaining("the screen cast runs again", 60s), "");
    EXPECT_EQ(rig.Dialogs().size(), 2u) << Joined(rig.Dialogs());
    // The new session's dialog had the focus; it comes back to wev.
    std::string seen;
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until && seen.find(" activated ") == std::string::npos;)
      seen += wev->ReadLine(500ms) + "\n";
    for (const char* line : {"mouse move 300 250", "mouse move 320 240", "mouse down 320 240 left",
                             "mouse up 320 240 left", "key down 65", "key up 65"})
      view->WriteLine(line);
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until && seen.find("sym: a ") == std::string::npos;)
      seen += wev->ReadLine(500ms) + "\n";
    EXPECT_NE(seen.find("(left), state: 1 (pressed)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("sym: a "), std::string::npos) << seen;
    view->CloseInput();
    host->Signal(SIGTERM);
    host->Wait();
  }
}

// A screen cast's permission is kept: the restarted host is let in without a dialog.
// xdg-desktop-portal 1.16 keeps none for a remote desktop session: the host says so and
// the person is asked again.
TEST(HostGnomeE2E, ARestartedHostIsLetInWithoutADialogWhereThePortalKeepsThePermission) {
  struct Row {
    const char* settings;
    size_t dialogsAfterRestart;
  } rows[] = {{"", 1}, {"allow_control = yes", 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.settings);
    GnomeRig rig(r.settings);
    ASSERT_TRUE(rig.started);
    auto host = rig.Host();
    host->CloseInput();
    if (r.dialogsAfterRestart > 1) {
      EXPECT_NE(host->WaitForLineContaining("keeps no permission for remote control"), "");
    }
    ASSERT_NE(host->WaitForLineContaining("sharing Wayland"), "");
    host->Signal(SIGTERM);
    host->Wait();
    ASSERT_EQ(rig.Dialogs().size(), 1u);
    auto again = rig.Host();
    again->CloseInput();
    EXPECT_NE(again->WaitForLineContaining("sharing Wayland"), "");
    EXPECT_EQ(rig.Dialogs().size(), r.dialogsAfterRestart) << Joined(rig.Dialogs());
    again->Signal(SIGTERM);
    again->Wait();
  }
}

// Nobody at the desktop: the one dialog stays open (none piles up behind it), the host says
// each period that it still waits, and SIGTERM ends it. A dialog that goes with its portal
// back end is asked again.
TEST(HostGnomeE2E, WhenNobodyAnswersTheDialogStaysOpenAndTheHostWaitsForIt) {
  GnomeRig rig("allow_control = yes");
  ASSERT_TRUE(rig.started);
  rig.Answer("ignore");
  auto host = rig.Host({"--portal-wait", "2"});
  host->CloseInput();
  EXPECT_NE(host->WaitForLineContaining("nobody answered in 2 seconds; the question stays open there, still waiting"), "");
  EXPECT_NE(host->WaitForLineContaining("nobody answered in 4 seconds; the question stays open there, still waiting"), "");
  EXPECT_EQ(rig.Dialogs().size(), 1u) << Joined(rig.Dialogs());
  host->Signal(SIGTERM);
  EXPECT_NE(host->WaitForLineContaining("stopped while waiting for the desktop portal"), "");
  host->Wait();

  auto again = rig.Host({"--portal-wait", "2"});
  again->CloseInput();
  EXPECT_NE(again->WaitForLineContaining("still waiting"), "");
  rig.Answer("accept");
  ASSERT_EQ(std::system(("'" + rig.session + "' restart '" + (rig.dir / "wl") + "' xdg-desktop-portal-gnome").c_str()), 0);
  EXPECT_NE(again->WaitForLineContaining("the desktop portal could not do Start"), "");
  EXPECT_NE(again->WaitForLineContaining("sharing Wayland", 60s), "");
  EXPECT_EQ(rig.Dialogs().size(), 3u) << Joined(rig.Dialogs());
  again->Signal(SIGTERM);
  again->Wait();
}

}  // namespace
}  // namespace zorvex
