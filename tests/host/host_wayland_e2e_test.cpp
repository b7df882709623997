// End to end on a Wayland desktop: a headless sway with PipeWire and the desktop portal
// (scripts/wayland-session.sh, as an unprivileged user when the tests run as root, since
// sway refuses root), zorvex-host --wayland in that session sharing it through the real
// zorvex-gateway, zorvex-tool view as the viewer; what it shows is compared with grim's
// capture of the output. swaynag and wev are the desktop's programs; wev reports the input
// that reaches it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "GatewayProcess.h"
#include "TempDir.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::WatchProcess;

const std::string kSession = std::string(ZORVEX_SOURCE) + "/scripts/wayland-session.sh";

// A program of the session (or the host) that runs on when its input ends: SIGTERM ends it.
struct SessionProcess : WatchProcess {
  using WatchProcess::WatchProcess;
  ~SessionProcess() { Signal(SIGTERM); }
};

// The desktop, a gateway, and the settings file of the host and the viewers.
struct WaylandRig {
  explicit WaylandRig(const std::string& hostSettings = {})
      : gateway(ZORVEX_GATEWAY_PROGRAM, dir, testing::NewSecureKey()) {
    ::chmod(dir.path().c_str(), 0755);  // the session's user reaches its folders
    // A copy the session's user may run wherever the build lies (a checkout under /root).
    std::filesystem::copy_file(ZORVEX_HOST_PROGRAM, host, std::filesystem::copy_options::overwrite_existing);
    ::chmod(host.c_str(), 0755);
    started = std::system(("'" + kSession + "' start '" + (dir / "wl") + "' 640 480").c_str()) == 0;
    std::filesystem::create_directories(dir / "gwlog");
    gateway.logFolder = dir / "gwlog";
    started = started && gateway.Start();
    xdg = gateway.WriteClientSettings(dir / "xdg");
    std::ofstream(xdg + "/zorvex/zorvex.conf", std::ios::app) << hostSettings << "\n";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // The host reads the settings (with the gateway's key) as the session's user.
    const std::string user = testing::RunAndRead({"sed", "-n", "s/^user=//p", dir / "wl/env"});
    if (::getuid() == 0 && !user.empty())
      std::system(("chown -R '" + user.substr(0, user.find('\n')) + "' '" + xdg + "' '" + dir.path() + "'").c_str());
  }
  ~WaylandRig() {
    apps.clear();
    std::system(("'" + kSession + "' stop '" + (dir / "wl") + "'").c_str());
    ::unsetenv("XDG_CONFIG_HOME");
  }

  // argv run in the session as its user.
  std::vector<std::string> InSession(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {kSession, "run", dir / "wl"});
    return argv;
  }
  std::unique_ptr<SessionProcess> Host(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"env", "XDG_CONFIG_HOME=" + xdg, "XDG_STATE_HOME=" + (dir / "state"),
                               host, "--wayland"});
    const std::vector<std::string> argv = InSession(args);
    return std::make_unique<SessionProcess>(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), "",
                                            /*errorsToo=*/true);
  }
  // The host, once it says it shares the desktop (none when it does not).
  std::unique_ptr<SessionProcess> SharingHost() {
    auto h = Host();
    h->CloseInput();
    if (h->WaitForLineContaining("sharing Wayland").empty()) return nullptr;
    return h;
  }
  std::unique_ptr<WatchProcess> View(const std::string& user) {
    return std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM,
                                          std::vector<std::string>{"--user", user, "--ppm", Ppm(user)}, "view");
  }
  std::string Ppm(const std::string& user) const { return dir / (user + ".ppm"); }
  // A program of the desktop, ended with the rig; its output lines readable.
  SessionProcess* App(const std::vector<std::string>& argv) {
    const std::vector<std::string> a = InSession(argv);
    apps.push_back(std::make_unique<SessionProcess>(a[0], std::vector<std::string>(a.begin() + 1, a.end()), "", true));
    return apps.back().get();
  }
  // The output as grim captures it, 8-bit RGB, top line first.
  std::string Screen() const { return testing::PpmPixels(testing::RunAndRead(InSession({"grim", "-t", "ppm", "-"}))); }
  // The process id of a program of the session (scripts/wayland-session.sh's list).
  pid_t SessionPid(const std::string& name) const {
    std::ifstream in(dir / "wl/pids");
    for (std::string n, pid; in >> n >> pid;)
      if (n == name) return static_cast<pid_t>(std::stoi(pid));
    return -1;
  }

  testing::TempDir dir;
  const std::string host = dir / "zorvex-host";
  testing::GatewayProcess gateway;
  std::string xdg;
  std::vector<std::unique_ptr<SessionProcess>> apps;
  bool started = false;
};

// Reads the viewer's lines until the picture it wrote equals the output as grim captures
// it; false after the time-out.
bool ShowsTheScreen(WatchProcess& view, const WaylandRig& rig, const std::string& user,
                    std::chrono::seconds timeout = 30s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    view.ReadLine(500ms);
    const std::string shown = testing::PpmPixels(testing::ReadWholeFile(rig.Ppm(user)));
    if (!shown.empty() && shown == rig.Screen()) return true;
  }
  return false;
}

// Waits until the output differs from before and two captures a moment apart agree.
bool Settled(const WaylandRig& rig, const std::string& before, std::chrono::seconds timeout = 20s) {
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(300ms);
    const std::string now = rig.Screen();
    if (!now.empty() && now != before && now == last) return true;
    last = now;
  }
  return false;
}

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
