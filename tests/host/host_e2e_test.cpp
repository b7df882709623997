// End to end: zorvex-host shares a private Xvfb display through the real zorvex-gateway,
// zorvex-tool view is the viewer, and what it shows is compared with xwd's capture of the
// display. x11-apps draw on the display, xev reports the input that reaches it, xclip uses
// its clipboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CommandOutput.h"
#include "GatewayProcess.h"
#include "RedisProcess.h"
#include "TempDir.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::WatchProcess;


// A program that runs on when its input ends (zorvex-host, whose console may be
// /dev/null; xev): SIGTERM ends it.
struct HostProcess : WatchProcess {
  using WatchProcess::WatchProcess;
  ~HostProcess() { Signal(SIGTERM); }
};

// A gateway, a private display and the settings file of the host and the viewers.
struct Rig {
  explicit Rig(const std::string& gatewaySettings = {}, const std::string& hostSettings = {}, int depth = 24,
               int width = 320, int height = 200)
      : x(width, height, depth), gateway(ZORVEX_GATEWAY_PROGRAM, dir, testing::NewSecureKey(), gatewaySettings) {
    std::filesystem::create_directories(dir / "gwlog");
    gateway.logFolder = dir / "gwlog";
    started = x.started() && gateway.Start();
    const std::string xdg = gateway.WriteClientSettings(dir / "xdg");
    std::ofstream(xdg + "/zorvex/zorvex.conf", std::ios::app) << hostSettings << "\n";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  }
  ~Rig() { ::unsetenv("XDG_CONFIG_HOME"); }

  std::unique_ptr<HostProcess> Host(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"--display", x.display()});
    return std::make_unique<HostProcess>(ZORVEX_HOST_PROGRAM, args, "", /*errorsToo=*/true);
  }
  std::unique_ptr<WatchProcess> View(const std::string& user, const std::string& knownHosts = {}) {
    std::vector<std::string> args{"--user", user, "--ppm", Ppm(user)};
    if (!knownHosts.empty()) args.insert(args.end(), {"--known-hosts", knownHosts});
    return std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM, args, "view");
  }
  // Adds lines to the settings file the host and the viewers read.
  void MoreSettings(const std::string& lines) const {
    std::ofstream(dir / "xdg/zorvex/zorvex.conf", std::ios::app) << lines << "\n";
  }
  std::string Ppm(const std::string& user) const { return dir / (user + ".ppm"); }
  // An X program on the display, ended with the rig (or when its slot is reset).
  testing::TestProcess* App(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-display", x.display()});
    apps.push_back(std::make_unique<testing::TestProcess>(argv));
    return apps.back().get();
  }
  std::string GatewayLog() const { return testing::ReadWholeFile(dir / "gwlog/zorvex-gateway.log"); }
  // Waits until the gateway's log has a line containing text.
  bool GatewayLogs(const std::string& text, std::chrono::seconds timeout = 30s) const {
    for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms))
      if (GatewayLog().find(text) != std::string::npos) return true;
    return false;
  }

  testing::TempDir dir;
  testing::XvfbProcess x;
  testing::GatewayProcess gateway;
  std::vector<std::unique_ptr<testing::TestProcess>> apps;
  bool started = false;
};

// Reads the viewer's lines until the picture it wrote equals the display as xwd captures
// it (through 5-6-5 when the host sends 16 bits); false after the time-out.
bool ShowsTheDisplay(WatchProcess& view, const Rig& rig, const std::string& user, bool sixteen = false,
                     std::chrono::seconds timeout = 30s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    view.ReadLine(500ms);  // an update, or a pause in them
    const std::string shown = testing::PpmPixels(testing::ReadWholeFile(rig.Ppm(user)));
    std::string screen = testing::CaptureScreen(rig.x.display());
    if (sixteen) screen = testing::As565(screen);
    if (!shown.empty() && shown == screen) return true;
  }
  return false;
}

// Waits until the display differs from before and two captures a moment apart agree
// (the programs have drawn); false after the time-out.
bool Settled(const Rig& rig, const std::string& before, std::chrono::seconds timeout = 20s) {
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(300ms);
    const std::string now = testing::CaptureScreen(rig.x.display());
    if (now != before && now == last) return true;
    last = now;
  }
  return false;
}

TEST(HostE2E, TheViewerShowsTheDisplayExactlyAsItChanges) {
  struct Row {
    const char* what;
    int depth;
    std::vector<std::string> hostArgs;
    const char* screenLine;
    bool sixteen;
  } rows[] = {
      {"24-bit display, 32 bits", 24, {}, "screen 320 200 4", false},
      {"24-bit display, 16 bits", 24, {"--bits", "16"}, "screen 320 200 2", true},
      {"16-bit display: its own format", 16, {}, "screen 320 200 2", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Rig rig({}, {}, r.depth);
    ASSERT_TRUE(rig.started);
    const std::string empty = testing::CaptureScreen(rig.x.display());
    testing::TestProcess* logo = rig.App({"xlogo", "-geometry", "100x80+20+30"});
    ASSERT_TRUE(Settled(rig, empty));
    auto host = rig.Host(r.hostArgs);
    host->CloseInput();  // without a console (as under systemd) the host goes on
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
    ASSERT_TRUE(view->WaitForLine(r.screenLine));
    EXPECT_TRUE(ShowsTheDisplay(*view, rig, "viewer", r.sixteen));
    // The display changes: a window goes, two others come.
    const std::string before = testing::CaptureScreen(rig.x.display());
    rig.apps.erase(std::find_if(rig.apps.begin(), rig.apps.end(), [&](auto& a) { return a.get() == logo; }));
    rig.App({"xlogo", "-geometry", "150x60+140+100", "-bg", "orange", "-fg", "navy"});
    rig.App({"xeyes", "-geometry", "90x90+10+100"});
    EXPECT_TRUE(Settled(rig, before));
    EXPECT_TRUE(ShowsTheDisplay(*view, rig, "viewer", r.sixteen));
    EXPECT_NE(host->WaitForLineContaining("viewer \"viewer\" opened the desktop"), "");
    view->CloseInput();
    EXPECT_NE(host->WaitForLineContaining("viewer \"viewer\" closed the desktop"), "");
  }
}

// Two gateway nodes on one Redis: the host logs in at one, the viewer at the other, and
// the picture is still the display's, exactly, as it changes.
TEST(HostE2E, AViewerOnAnotherClusterNodeSeesTheDisplayExactly) {
  ASSERT_FALSE(testing::CommandOutput("command -v redis-server").empty())
      << "redis-server is missing: make test installs it (scripts/packages.txt)";
  testing::TempDir redisDir, dirB;
  testing::RedisProcess redis{redisDir};
  ASSERT_TRUE(redis.Start());
  Rig rig(redis.ClusterSetting() + "\nnode = n1");
  ASSERT_TRUE(rig.started);
  testing::GatewayProcess nodeB(ZORVEX_GATEWAY_PROGRAM, dirB, rig.gateway.key(),
                                redis.ClusterSetting() + "\nnode = n2");
  ASSERT_TRUE(nodeB.Start());
  const std::string empty = testing::CaptureScreen(rig.x.display());
  rig.App({"xlogo", "-geometry", "100x80+20+30"});
  ASSERT_TRUE(Settled(rig, empty));
  auto host = rig.Host();
  host->CloseInput();
  WatchProcess view(ZORVEX_TOOL_PROGRAM,
                    std::vector<std::string>{"--gateway", nodeB.address(), "--user", "viewer", "--ppm", rig.Ppm("viewer")},
                    "view");
  ASSERT_TRUE(view.WaitForLine("open ZORVEX"));
  EXPECT_TRUE(ShowsTheDisplay(view, rig, "viewer"));
  const std::string before = testing::CaptureScreen(rig.x.display());
  rig.App({"xeyes", "-geometry", "90x90+150+60"});
  EXPECT_TRUE(Settled(rig, before));
  EXPECT_TRUE(ShowsTheDisplay(view, rig, "viewer"));
  EXPECT_NE(host->WaitForLineContaining("viewer \"viewer\" opened the desktop"), "");
}

TEST(HostE2E, AStalledViewerThatResumesEndsWithTheRightPicture) {
  // A small queue, so that the stalled viewer's queue fills: it leaves the host's group, and
  // once it runs again it opens the desktop again and gets a fresh full picture.
  Rig rig("max_queued_bytes = 30000\n");
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("update 1"));
  view->Signal(SIGSTOP);
  {
    testing::TestProcess ico({"ico", "-display", rig.x.display(), "-r", "-faces", "-noedges"});
    EXPECT_TRUE(rig.GatewayLogs("limit: the queue of user \"viewer\" is full"));
  }  // the animation ends; its last picture stays
  const std::string before = testing::CaptureScreen(rig.x.display());
  rig.App({"xlogo", "-geometry", "100x80+200+10"});
  EXPECT_TRUE(Settled(rig, before));
  view->Signal(SIGCONT);
  EXPECT_TRUE(ShowsTheDisplay(*view, rig, "viewer"));
  EXPECT_EQ(rig.GatewayLog().find("(stuck)"), std::string::npos);
}

TEST(HostE2E, AViewerStuckPastTheLimitIsLoggedOutAndTheOthersGoOn) {
  Rig rig("max_queued_bytes = 30000\nstuck_limit = 2\n");
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  auto stuck = rig.View("stuck");
  auto watching = rig.View("watching");
  ASSERT_TRUE(stuck->WaitForLine("update 1"));
  ASSERT_TRUE(watching->WaitForLine("update 1"));
  stuck->Signal(SIGSTOP);
  {
    testing::TestProcess ico({"ico", "-display", rig.x.display(), "-r", "-faces", "-noedges"});
    EXPECT_TRUE(rig.GatewayLogs("logout \"stuck\" (stuck)"));
    // The host goes on for the viewer that fetches.
    EXPECT_NE(watching->WaitForLineContaining("update"), "");
    EXPECT_NE(watching->WaitForLineContaining("update"), "");
  }
  EXPECT_TRUE(ShowsTheDisplay(*watching, rig, "watching"));
  EXPECT_NE(host->WaitForLineContaining("viewer \"stuck\" closed the desktop"), "");
  // The stalled viewer learns it was logged out; it shows no more pictures.
  stuck->Signal(SIGCONT);
  EXPECT_NE(stuck->WaitForLineContaining("error"), "");
}

TEST(HostE2E, AViewerJoiningMidStreamGetsItsOwnFullUpdate) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  auto first = rig.View("first");
  ASSERT_TRUE(first->WaitForLine("update 1"));
  std::unique_ptr<WatchProcess> second;
  {
    testing::TestProcess ico({"ico", "-display", rig.x.display(), "-r", "-faces"});
    ASSERT_NE(first->WaitForLineContaining("update 5"), "");
    second = rig.View("second");
    EXPECT_TRUE(second->WaitForLine("open ZORVEX"));
    EXPECT_TRUE(second->WaitForLine("screen 320 200 4"));
    EXPECT_TRUE(second->WaitForLine("update 1"));
    EXPECT_NE(first->WaitForLineContaining("update"), "");  // the first goes on meanwhile
  }
  EXPECT_TRUE(ShowsTheDisplay(*first, rig, "first"));
  EXPECT_TRUE(ShowsTheDisplay(*second, rig, "second"));
}

TEST(HostE2E, InputReachesTheDisplayOnlyWhenAllowed) {
  struct Row {
    bool allowed;
    const char* settings;
  } rows[] = {{false, ""}, {true, "allow_control = yes"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.allowed ? "allowed" : "not allowed");
    Rig rig({}, r.settings);
    ASSERT_TRUE(rig.started);
    HostProcess xev("/usr/bin/xev", {"-display", rig.x.display(), "-geometry", "200x150+10+10"}, "");
    ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
    auto host = rig.Host();
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("update 1"));
    for (const char* line : {"mouse move 60 50", "mouse down 60 50 left", "mouse up 60 50 left", "key down 65",
                             "key up 65"})
      view->WriteLine(line);
    if (!r.allowed) {
      EXPECT_NE(host->WaitForLineContaining("\"mouse\" from \"viewer\" dropped: control is not allowed (allow_control)"),
                "");
      // Nothing reached the window (the host has dropped the input by now).
      for (std::string l; !(l = xev.ReadLine(1s)).empty();) {
        EXPECT_EQ(l.find("ButtonPress"), std::string::npos) << l;
        EXPECT_EQ(l.find("KeyPress"), std::string::npos) << l;
      }
    } else {
      EXPECT_NE(xev.WaitForLineContaining("ButtonPress event"), "");
      EXPECT_NE(xev.WaitForLineContaining("button 1,"), "");
      EXPECT_NE(xev.WaitForLineContaining("KeyPress event"), "");
      EXPECT_NE(xev.WaitForLineContaining("(keysym 0x61, a)"), "");
    }
  }
}

// The visible window of the display whose title contains title, other than those in
// seen; 0 when none shows within the time-out.
unsigned long WindowTitled(const Rig& rig, const std::string& title, const std::vector<unsigned long>& seen = {},
                           std::chrono::seconds timeout = 30s) {
  for (auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    std::istringstream ids(testing::CommandOutput("DISPLAY=" + rig.x.display() + " xdotool search --onlyvisible --name '" +
                                                  title + "' 2>/dev/null"));
    for (unsigned long id; ids >> id;)
      if (std::find(seen.begin(), seen.end(), id) == seen.end()) return id;
  }
  return 0;
}

// Clicks the consent dialog's button: Allow fills the left half of its bottom row, Deny
// the right half.
void Click(const Rig& rig, unsigned long window, bool allow) {
  std::istringstream geometry(testing::CommandOutput("DISPLAY=" + rig.x.display() + " xdotool getwindowgeometry --shell " +
                                                     std::to_string(window)));
  int width = 0, height = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  ASSERT_GT(width, 0);
  const int x = allow ? width / 4 : width * 3 / 4, y = height - 30;
  testing::CommandOutput("DISPLAY=" + rig.x.display() + " xdotool mousemove --window " + std::to_string(window) + " " +
                         std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// ask_view and ask_control: the person at the display answers the host's dialog; a viewer
// refused control hears so at once; without a prompt program every question is denied.
TEST(HostE2E, ThePersonAtTheDisplayAllowsOrRefusesAndTheViewerHearsIt) {
  const struct {
    const char* what;
    const char* settings;
    bool askView, allowControl;
  } rows[] = {
      {"viewing and control allowed", "ask_view = yes\nask_control = yes", true, true},
      {"control refused", "ask_control = yes", false, false},
      {"no prompt program", "ask_control = yes\nprompt_program = /nonexistent/zorvex-host-prompt", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    Rig rig({}, std::string("allow_control = yes\n") + r.settings, 24, 800, 500);
    ASSERT_TRUE(rig.started);
    HostProcess xev("/usr/bin/xev", {"-display", rig.x.display(), "-geometry", "200x150+10+10"}, "");
    ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
    auto host = rig.Host();
    auto view = rig.View("viewer");
    std::vector<unsigned long> seen;
    if (r.askView) {
      const unsigned long dialog = WindowTitled(rig, "Zorvex: zgoda");
      ASSERT_NE(dialog, 0u);
      seen.push_back(dialog);
      Click(rig, dialog, true);
    }
    ASSERT_TRUE(view->WaitForLine("update 1"));
    view->WriteLine("control");
    const bool prompted = std::string(r.settings).find("nonexistent") == std::string::npos;
    if (prompted) {
      const unsigned long dialog = WindowTitled(rig, "Zorvex: zgoda", seen);
      ASSERT_NE(dialog, 0u);
      Click(rig, dialog, r.allowControl);
    }
    if (!r.allowControl) {
      EXPECT_TRUE(view->WaitForLine("control-refused denied"));
      continue;
    }
    // Allowed: the input reaches the display, and the indicator names who controls.
    EXPECT_NE(host->WaitForLineContaining("consent: \"viewer\" to control: allowed"), "");
    for (const char* line : {"mouse move 60 50", "mouse down 60 50 left", "mouse up 60 50 left"}) view->WriteLine(line);
    EXPECT_NE(xev.WaitForLineContaining("ButtonPress event"), "");
    EXPECT_NE(WindowTitled(rig, "Zorvex: udost"), 0u);
  }
}

// A viewer knows again the host it met, by the key the host keeps across restarts; a program
// that logs in under the host's name with another key, or with none, gets no input, and the
// viewer says the host changed.
TEST(HostE2E, AViewerGivesNoControlToAnotherHostUnderTheSameName) {
  Rig rig({}, "allow_control = yes");
  ASSERT_TRUE(rig.started);
  const std::string known = rig.dir / "known_hosts";
  rig.MoreSettings("host_key = " + std::string(rig.dir / "real.key"));
  HostProcess xev("/usr/bin/xev", {"-display", rig.x.display(), "-geometry", "200x150+10+10"}, "");
  ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
  const struct {
    const char* what;
    const char* settings;  // for the host started next
    const char* said;      // what the viewer prints of it
    bool typed;            // a key typed in the viewer reaches the display
  } rows[] = {
      {"first met", "", "host-key new SHA256:", true},
      {"the same host again", "", "host-key known SHA256:", true},
      {"another key", "other.key", "host-key changed SHA256:", false},
      {"no key at all", "damaged.key", "host-key changed", false},
  };
  std::ofstream(rig.dir / "damaged.key") << "not a key\n";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    if (*r.settings) rig.MoreSettings("host_key = " + std::string(rig.dir / r.settings));
    auto host = rig.Host();
    auto view = rig.View("viewer", known);
    EXPECT_NE(view->WaitForLineContaining(r.said, 30s), "");
    ASSERT_TRUE(ShowsTheDisplay(*view, rig, "viewer"));  // the desktop is open: requests go
    // The pointer over xev's window gives it the keys (there is no window manager).
    for (const char* line : {"mouse move 60 50", "key down 65", "key up 65"}) view->WriteLine(line);
    if (r.typed) {
      EXPECT_NE(xev.WaitForLineContaining("(keysym 0x61, a)"), "");
    } else {
      for (std::string l; !(l = xev.ReadLine(1500ms)).empty();) EXPECT_EQ(l.find("KeyPress"), std::string::npos) << l;
    }
  }
}

TEST(HostE2E, TheClipboardTravelsBothWaysWhenAllowed) {
  Rig rig({}, "allow_control = yes");
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("update 1"));
  view->WriteLine("clipboard Zażółć gęślą jaźń");
  std::string got;
  for (auto until = std::chrono::steady_clock::now() + 20s; got.empty() && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms))
    got = testing::RunAndRead({"timeout", "5", "xclip", "-o", "-selection", "clipboard", "-display", rig.x.display()});
  EXPECT_EQ(got, "Zażółć gęślą jaźń");
  // Another program takes the clipboard (and lets go after one request); the viewer asks.
  testing::RunAndRead({"timeout", "10", "sh", "-c", "printf 'from X\\nline 2' | xclip -i -l 1 -selection clipboard -display " +
                                       rig.x.display() + " >/dev/null 2>&1"});
  view->WriteLine("get-clipboard");
  EXPECT_TRUE(view->WaitForLine("clipboard from X  line 2"));  // line ends print as blanks
}

// A text of size bytes (letters, digits and blanks, no line end) that starts with tag.
std::string TestText(const std::string& tag, size_t size) {
  std::string t = tag.substr(0, size);
  uint32_t x = static_cast<uint32_t>(size);
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";
  while (t.size() < size) t += kChars[((x = x * 1664525 + 1013904223) >> 16) % (sizeof kChars - 1)];
  return t;
}

// What the display's clipboard holds, as xclip reads it; empty when nothing answers.
std::string DisplayClipboard(const Rig& rig) {
  return testing::RunAndRead({"timeout", "20", "xclip", "-o", "-selection", "clipboard", "-display", rig.x.display()});
}

// Another program on the display takes the clipboard with file's text (xclip serves it
// until something else takes the clipboard).
void OfferOnDisplay(const Rig& rig, const std::string& file) {
  testing::RunAndRead({"sh", "-c", "xclip -i -selection clipboard -display " + rig.x.display() + " '" + file +
                                       "' >/dev/null 2>&1"});
}

TEST(HostE2E, ClipboardsUpToTheLimitTravelBothWaysAtOnceAndLargerOnesAreRefusedWithAWord) {
  Rig rig({}, "allow_control = yes");  // the default limit: 4 MiB, both ways
  ASSERT_TRUE(rig.started);
  const size_t limit = size_t{4096} * 1024;
  const std::string received = rig.dir / "received.txt";
  auto host = rig.Host();
  WatchProcess view(ZORVEX_TOOL_PROGRAM, {"--user", "viewer", "--clipboard-out", received}, "view");
  ASSERT_TRUE(view.WaitForLine("update 1"));
  struct Row {
    const char* what;
    size_t size;
    bool passes;
  } rows[] = {{"200 kB", 200000, true},
              {"1 MiB", size_t{1} << 20, true},
              {"the limit less one", limit - 1, true},
              {"the limit and one", limit + 1, false}};

  // The viewer's clipboard to the display.
  std::string last;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("viewer to host: ") + r.what);
    const std::string text = TestText(std::string("to host ") + r.what + " ", r.size);
    const std::string file = rig.dir / "offer.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    view.WriteLine("clipboard-file " + file);
    if (r.passes) {
      std::string got;
      for (auto until = std::chrono::steady_clock::now() + 60s; got != text && std::chrono::steady_clock::now() < until;
           std::this_thread::sleep_for(200ms))
        got = DisplayClipboard(rig);
      EXPECT_TRUE(got == text) << got.size() << " bytes on the display";
      last = text;
    } else {
      EXPECT_EQ(view.WaitForLineContaining("error Clipboard"),
                "error Clipboard not sent: " + std::to_string(r.size) + " bytes, over the limit of " +
                    std::to_string(limit) + " (clipboard_max_kib)");
      EXPECT_TRUE(DisplayClipboard(rig) == last);
    }
  }
  // Nothing came back unasked (the host does not echo what a viewer put there): the
  // first clipboard the viewer gets is the answer to its question.
  view.WriteLine("get-clipboard");
  EXPECT_EQ(view.WaitForLineContaining("clipboard-file ", 60s), "clipboard-file " + std::to_string(last.size()));
  EXPECT_TRUE(testing::ReadWholeFile(received) == last);

  // The display's clipboard to the viewer, as soon as a program there copies.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("host to viewer: ") + r.what);
    const std::string text = TestText(std::string("to viewer ") + r.what + " ", r.size);
    const std::string file = rig.dir / "copied.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    OfferOnDisplay(rig, file);
    if (r.passes) {
      EXPECT_EQ(view.WaitForLineContaining("clipboard-file ", 60s), "clipboard-file " + std::to_string(r.size));
      EXPECT_TRUE(testing::ReadWholeFile(received) == text);
    } else {
      EXPECT_NE(host->WaitForLineContaining("clipboard not sent to \"viewer\": " + std::to_string(r.size) +
                                            " bytes, over the limit of " + std::to_string(limit) + " (clipboard_max_kib)"),
                "");
    }
  }
}

TEST(HostE2E, TheHostsTerminalIsTheChatRoomsConsole) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  auto host = rig.Host();
  WatchProcess member(ZORVEX_TOOL_PROGRAM, {"--user", "anna"}, "chat");
  ASSERT_TRUE(member.WaitForLine("open ZORVEX"));
  EXPECT_TRUE(host->WaitForLine("* anna joined the chat"));
  host->WriteLine("Dzień dobry, tu host.");
  EXPECT_TRUE(member.WaitForLine("msg ZORVEX ZORVEX Dzień dobry, tu host."));
  member.WriteLine("hello host");
  EXPECT_TRUE(host->WaitForLine("anna: hello host"));
  member.CloseInput();
  EXPECT_TRUE(host->WaitForLine("* anna left the chat"));
}

TEST(HostE2E, FailurePathsSayWhatHappened) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  {
    // No X server on that display: said plainly, exit 1.
    HostProcess host(ZORVEX_HOST_PROGRAM, {"--display", rig.x.display() + "9"}, "", true);
    EXPECT_NE(host.WaitForLineContaining("Cannot open the X display \"" + rig.x.display() + "9\""), "");
    EXPECT_EQ(host.Wait(), 1);
  }
  {
    HostProcess host(ZORVEX_HOST_PROGRAM, {"--bits", "24"}, "", true);
    EXPECT_NE(host.WaitForLineContaining("--bits: 32 or 16 expected"), "");
    EXPECT_EQ(host.Wait(), 2);
  }
  // The gateway goes and comes back: the host logs in again by itself.
  auto host = rig.Host();
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("update 1"));
  const int port = rig.gateway.port();
  rig.gateway.Stop();
  EXPECT_NE(host->WaitForLineContaining("gateway: "), "");
  ASSERT_TRUE(rig.gateway.Start(port));
  EXPECT_NE(host->WaitForLineContaining("gateway: logged in again", 60s), "");
  // SIGTERM logs out and ends with 0.
  host->Signal(SIGTERM);
  EXPECT_NE(host->WaitForLineContaining("logged out; ending"), "");
  EXPECT_EQ(host->Wait(), 0);
  EXPECT_TRUE(rig.GatewayLogs("logout \"ZORVEX\" (log-out)"));
}

// Covers the display with noise, as a photo is to compression (a full picture of the
// 320 x 200 display is then 256,000 bytes and more): xwd's capture of it with its pixels
// replaced, shown by xwud at the top left.
void ShowNoise(Rig& rig) {
  std::string xwd = testing::RunAndRead({"xwd", "-root", "-silent", "-display", rig.x.display()});
  ASSERT_GE(xwd.size(), 100u);
  const auto be32 = [&](size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(xwd.data()) + 4 * i;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  };
  const size_t start = be32(0) + size_t{be32(19)} * 12;
  ASSERT_LE(start + size_t{be32(12)} * be32(5), xwd.size());
  uint32_t seed = 12345;
  for (size_t i = start; i < xwd.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    xwd[i] = static_cast<char>(seed >> 24);
  }
  const std::string file = rig.dir / "noise.xwd";
  std::ofstream(file, std::ios::binary) << xwd;
  const std::string empty = testing::CaptureScreen(rig.x.display());
  rig.App({"xwud", "-in", file, "-geometry", "+0+0", "-noclick"});
  ASSERT_TRUE(Settled(rig, empty));
}

// The host on a display of noise, without a console.
std::unique_ptr<HostProcess> HostOnNoise(Rig& rig) {
  ShowNoise(rig);
  auto host = rig.Host();
  host->CloseInput();
  return host;
}

// Each viewer's "update" lines since the last call (read without waiting long).
int Updates(WatchProcess& view, std::chrono::milliseconds wait = 200ms) {
  int n = 0;
  for (std::string l; !(l = view.ReadLine(wait)).empty();)
    if (l.rfind("update ", 0) == 0) ++n;
  return n;
}

// Eight viewers ask at once: their full pictures would make one "Put" larger than the
// gateway takes (413), so they go over several, and the first viewer's frames go on.
TEST(HostE2E, EightViewersAtOnceAllGetThePictureAndTheFirstKeepsItsFrameRate) {
  // Eight full pictures of 256 kB in one request would pass the gateway's 1 MB.
  Rig rig("max_body_size = 1000000\n", "max_put_kib = 700");
  ASSERT_TRUE(rig.started);
  auto host = HostOnNoise(rig);
  auto first = rig.View("first");
  ASSERT_TRUE(first->WaitForLine("update 1"));
  std::vector<std::unique_ptr<WatchProcess>> late;
  {
    testing::TestProcess ico({"ico", "-display", rig.x.display(), "-geometry", "120x120+100+40", "-faces"});
    ASSERT_NE(first->WaitForLineContaining("update 5"), "");
    Updates(*first, 1ms);
    const auto alone = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    const int before = Updates(*first, 1ms);
    std::printf("[ figures ] alone the first got %.1f frames a second\n",
                before / std::chrono::duration<double>(std::chrono::steady_clock::now() - alone).count());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 8; ++i) late.push_back(rig.View("late" + std::to_string(i)));
    int during = 0;
    for (auto& v : late) {
      EXPECT_TRUE(v->WaitForLine("open ZORVEX"));
      EXPECT_TRUE(v->WaitForLine("screen 320 200 4"));
      during += Updates(*first, 1ms);
    }
    during += Updates(*first, 1ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ figures ] eight viewers served in %.2f s; the first got %d frames meanwhile (%.1f a second)\n",
                seconds, during, during / seconds);
    EXPECT_GT(during, 0);
  }
  const std::string before = testing::CaptureScreen(rig.x.display());
  rig.App({"xeyes", "-geometry", "90x90+200+100"});
  EXPECT_TRUE(Settled(rig, before));
  EXPECT_TRUE(ShowsTheDisplay(*first, rig, "first"));
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(ShowsTheDisplay(*late[i - 1], rig, "late" + std::to_string(i)));
  EXPECT_EQ(rig.GatewayLog().find(" 413"), std::string::npos);
}

// A full picture larger than the gateway's request limit (a 4K screen of a photo, here a
// small screen and a small limit) goes as a first record and further ones with the blocks
// at their offsets: the viewer shows it exactly.
TEST(HostE2E, APictureLargerThanARequestIsShownInParts) {
  // One full picture (256 kB) passes the gateway's 200 kB.
  Rig rig("max_body_size = 200000\n", "max_put_kib = 150");
  ASSERT_TRUE(rig.started);
  auto host = HostOnNoise(rig);
  auto view = rig.View("viewer");
  ASSERT_TRUE(view->WaitForLine("open ZORVEX"));
  EXPECT_TRUE(ShowsTheDisplay(*view, rig, "viewer"));
  const std::string before = testing::CaptureScreen(rig.x.display());
  rig.App({"xlogo", "-geometry", "100x60+180+10", "-bg", "orange"});
  EXPECT_TRUE(Settled(rig, before));
  EXPECT_TRUE(ShowsTheDisplay(*view, rig, "viewer"));
  EXPECT_EQ(rig.GatewayLog().find(" 413"), std::string::npos);
}

// SIGTERM logs out and ends with 0 whether the host lets viewers control or not (with
// control on, the clipboard's thread must not take the signal).
TEST(HostE2E, SigtermLogsOutWithControlOnOrOff) {
  for (const char* settings : {"allow_control = no", "allow_control = yes"}) {
    SCOPED_TRACE(settings);
    Rig rig({}, settings);
    ASSERT_TRUE(rig.started);
    auto host = rig.Host();
    auto view = rig.View("viewer");
    ASSERT_TRUE(view->WaitForLine("update 1"));
    host->Signal(SIGTERM);
    EXPECT_NE(host->WaitForLineContaining("logged out; ending"), "");
    EXPECT_EQ(host->Wait(), 0);
    EXPECT_TRUE(rig.GatewayLogs("logout \"ZORVEX\" (log-out)"));
  }
}

}  // namespace
}  // namespace zorvex
