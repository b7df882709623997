// End to end: zorvex-host shares a private Xvfb display through the real zorvex-gateway
// with record = FOLDER, zorvex-tool view is the viewer; zorvex-tool replay must give, at
// moments stamped while the viewer showed a picture, exactly that picture, and a host
// killed with SIGKILL leaves a recording that plays to what the viewer showed last.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GatewayProcess.h"
#include "RecordingReader.h"
#include "TempDir.h"
#include "ToolRunner.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"

namespace zorvex::recording {
namespace {

using namespace std::chrono_literals;
using testing::WatchProcess;

// A gateway, a private display, and the host's settings with a recordings folder.
struct Rig {
  Rig() : gateway(ZORVEX_GATEWAY_PROGRAM, dir) {
    started = x.started() && gateway.Start();
    const std::string xdg = gateway.WriteClientSettings(dir / "xdg");
    std::ofstream(xdg + "/zorvex/zorvex.conf", std::ios::app) << "record = " << Folder() << "\n";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  }
  ~Rig() {
    if (host) host->Signal(SIGTERM);  // it runs on without a console
    ::unsetenv("XDG_CONFIG_HOME");
  }

  std::string Folder() const { return dir / "recordings"; }
  // Starts the host (without a console, as a service) and the viewer; true once the
  // viewer has the desktop open.
  bool StartSession() {
    host = std::make_unique<WatchProcess>(ZORVEX_HOST_PROGRAM, std::vector<std::string>{"--display", x.display()}, "",
                                          /*errorsToo=*/true);
    host->CloseInput();
    view = std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM,
                                          std::vector<std::string>{"--user", "viewer", "--ppm", Ppm()}, "view");
    return view->WaitForLine("open ZORVEX");
  }
  std::string Ppm() const { return dir / "viewer.ppm"; }
  void App(std::vector<std::string> argv) {
    argv.insert(argv.begin() + 1, {"-display", x.display()});
    apps.push_back(std::make_unique<testing::TestProcess>(argv));
  }
  // The one recording in the folder; empty while there is none.
  std::string Recording() const {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(Folder(), ec)) return e.path();
    return {};
  }

  testing::TempDir dir;
  testing::XvfbProcess x;
  testing::GatewayProcess gateway;
  std::vector<std::unique_ptr<testing::TestProcess>> apps;
  std::unique_ptr<WatchProcess> host, view;
  bool started = false;
};

// Waits until the display differs from before and two captures a moment apart agree.
bool Settled(const Rig& rig, const std::string& before) {
  std::string last;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(300ms);
    const std::string now = testing::CaptureScreen(rig.x.display());
    if (now != before && now == last) return true;
    last = now;
  }
  return false;
}

// Reads the viewer's lines until its picture equals the display; that picture, or empty
// after the time-out.
std::string ShownDisplay(WatchProcess& view, const Rig& rig) {
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    view.ReadLine(500ms);
    const std::string shown = testing::PpmPixels(testing::ReadWholeFile(rig.Ppm()));
    if (!shown.empty() && shown == testing::CaptureScreen(rig.x.display())) return shown;
  }
  return {};
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The picture replay gives at a wall-clock moment of the recording.
std::string ReplayAt(const std::string& file, int64_t wallMicros, std::string* err = nullptr) {
  auto reader = TRecordingReader::Open(file);
  const double seconds = double(wallMicros - reader->Header().StartMicros) / 1e6;
  const std::string ppm = file + ".ppm";
  const testing::ToolResult r =
      testing::ToolRunner().Run("replay '" + file + "' --from " + std::to_string(seconds) + " --ppm '" + ppm + "'", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  if (err) *err = r.err;
  return testing::PpmPixels(testing::ReadWholeFile(ppm));
}

// A moment the viewer showed a picture: stamped in the middle of a still second.
struct TStamp {
  int64_t Micros;
  std::string Picture;
};

// Changes the display with one more program, waits until the viewer shows it, and stamps.
TStamp ChangeAndStamp(Rig& rig, std::vector<std::string> app) {
  const std::string before = testing::CaptureScreen(rig.x.display());
  rig.App(std::move(app));
  EXPECT_TRUE(Settled(rig, before));
  TStamp s;
  s.Picture = ShownDisplay(*rig.view, rig);
  EXPECT_NE(s.Picture, "");
  std::this_thread::sleep_for(500ms);
  s.Micros = NowMicros();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(testing::PpmPixels(testing::ReadWholeFile(rig.Ppm())), s.Picture);  // still
  return s;
}

TEST(RecordingE2E, ReplayGivesWhatTheViewerShowedAtEachStampedMoment) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  ASSERT_TRUE(rig.StartSession());
  std::vector<TStamp> stamps;
  stamps.push_back(ChangeAndStamp(rig, {"xlogo", "-geometry", "100x80+20+30"}));
  stamps.push_back(ChangeAndStamp(rig, {"xlogo", "-geometry", "150x60+140+100", "-bg", "orange", "-fg", "navy"}));
  stamps.push_back(ChangeAndStamp(rig, {"xeyes", "-geometry", "90x90+10+100"}));
  rig.view->CloseInput();
  ASSERT_NE(rig.host->WaitForLineContaining("recording finished: " + rig.Folder()), "");
  const std::string file = rig.Recording();
  ASSERT_NE(file, "");
  EXPECT_NE(file.find("-viewer.zvr"), std::string::npos) << file;
  auto reader = TRecordingReader::Open(file);
  EXPECT_TRUE(reader->HadIndex());
  EXPECT_EQ(reader->Header().Viewer, "viewer");
  for (size_t i = 0; i < stamps.size(); ++i) {
    SCOPED_TRACE(i);
    std::string err;
    EXPECT_TRUE(ReplayAt(file, stamps[i].Micros, &err) == stamps[i].Picture);
    EXPECT_EQ(err, "");
  }
}

TEST(RecordingE2E, AHostKilledMidRecordingLeavesAFileThatPlaysToItsEnd) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  ASSERT_TRUE(rig.StartSession());
  const TStamp first = ChangeAndStamp(rig, {"xlogo", "-geometry", "100x80+20+30"});
  // Something moves on while the host is killed: once the viewer shows it (the recorder
  // was handed it when the gateway took it, before the viewer's turn), and a few of the
  // recorder's batches later, so that a slow start of the animation is not taken for a
  // lost recording.
  rig.App({"ico", "-r", "-faces"});
  for (auto until = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < until &&
       testing::PpmPixels(testing::ReadWholeFile(rig.Ppm())) == first.Picture;)
    rig.view->ReadLine(200ms);
  std::this_thread::sleep_for(1500ms);
  const TStamp kill{NowMicros(), testing::PpmPixels(testing::ReadWholeFile(rig.Ppm()))};
  rig.host->Signal(SIGKILL);
  const std::string file = rig.Recording();
  ASSERT_NE(file, "");
  auto reader = TRecordingReader::Open(file);
  EXPECT_FALSE(reader->HadIndex());
  EXPECT_NE(reader->Notice(), "");
  // The file goes on to within a key-frame interval (5 s) of the kill; it plays
  // everything before, and where the animation ran it shows a picture of its own.
  EXPECT_GT(reader->EndTime(), kill.Micros - reader->Header().StartMicros - 5'000'000);
  std::string err;
  EXPECT_TRUE(ReplayAt(file, first.Micros, &err) == first.Picture);
  EXPECT_NE(err.find("no index at the end"), std::string::npos) << err;
  const std::string last = ReplayAt(file, kill.Micros + 60'000'000);
  EXPECT_EQ(last.size(), first.Picture.size());
  EXPECT_FALSE(last == first.Picture);  // the animation is in it
}

TEST(RecordingE2E, ChatIsRecordedAsTheLinesSentByEveryMemberAndTheHost) {
  Rig rig;
  ASSERT_TRUE(rig.started);
  // The host with its console: its lines are the room's host's messages.
  rig.host = std::make_unique<WatchProcess>(ZORVEX_HOST_PROGRAM, std::vector<std::string>{"--display", rig.x.display()},
                                            "", /*errorsToo=*/true);
  rig.view = std::make_unique<WatchProcess>(ZORVEX_TOOL_PROGRAM,
                                            std::vector<std::string>{"--user", "viewer", "--ppm", rig.Ppm()}, "view");
  ASSERT_TRUE(rig.view->WaitForLine("open ZORVEX"));
  // ANNA types as the chat window does (a message per key); BOB sends whole lines.
  WatchProcess anna(ZORVEX_TOOL_PROGRAM, {"--user", "ANNA", "--typing"}, "chat");
  WatchProcess bob(ZORVEX_TOOL_PROGRAM, {"--user", "BOB"}, "chat");
  ASSERT_TRUE(anna.WaitForLine("open ZORVEX"));
  ASSERT_TRUE(bob.WaitForLine("open ZORVEX"));
  ASSERT_TRUE(rig.host->WaitForLineContaining("* BOB joined the chat") != "");
  // Each line once the host has it, so the order is known.
  anna.WriteLine("Nowa linia");
  ASSERT_TRUE(rig.host->WaitForLine("ANNA: Nowa linia"));
  rig.host->WriteLine("Dzień dobry, tu host.");
  ASSERT_TRUE(bob.WaitForLine("msg ZORVEX ZORVEX Dzień dobry, tu host."));
  bob.WriteLine("hello host");
  ASSERT_TRUE(rig.host->WaitForLine("BOB: hello host"));
  anna.WriteLine("ok");
  ASSERT_TRUE(rig.host->WaitForLine("ANNA: ok"));
  // The viewer leaves: its recording ends whole.
  rig.view->CloseAndReadRest();
  ASSERT_NE(rig.host->WaitForLineContaining("closed the desktop"), "");
  const std::string file = rig.Recording();
  ASSERT_NE(file, "");
  std::vector<std::string> chat;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(200ms)) {
    const testing::ToolResult r = testing::ToolRunner().Run("replay '" + file + "'", "");
    chat.clear();
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);)
      if (const size_t at = l.find(" chat "); at != std::string::npos) chat.push_back(l.substr(at + 6));
    if (r.exitCode == 0 && chat.size() >= 4) break;
  }
  EXPECT_EQ(chat, (std::vector<std::string>{"ANNA: Nowa linia", "ZORVEX: Dzień dobry, tu host.", "BOB: hello host",
                                            "ANNA: ok"}));
}

}  // namespace
}  // namespace zorvex::recording
