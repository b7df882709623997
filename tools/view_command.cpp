// zorvex-tool view: a headless viewer. Opens the host's desktop through the real desktop
// module and decoder, prints one line per event and writes the picture after every update.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "HeadlessMainThreadSync.h"
#include "ToolClient.h"
#include "rtcConv.h"
#include "rtcScrPlayback.h"
#include "rtcpDesktopControl.h"

namespace zorvex::tool {

namespace {

using Clock = std::chrono::steady_clock;

// The link of the headless viewer: decodes in the thread that delivers the data (under
// its lock, as a window's link does) and prints what happened.
class TViewLink final : public TRtcAbsPDesktopControlUI {
 public:
  explicit TViewLink(std::string ppmFile) : FPpmFile(std::move(ppmFile)) {}
  ~TViewLink() override { SetModule(nullptr); }

  void DoOpen(TRtcDataClient*) override {
    std::lock_guard lk(FLock);
    FReady = false;
    FOpen = true;
    if (!FStarted) {
      FStarted = true;
      FStart = Clock::now();
    }
    PrintLine("open " + UserName());
  }
  void DoClose(TRtcDataClient*) override { Ended("close " + UserName()); }
  void DoError(TRtcDataClient*) override { Ended(""); }
  void DoLogOut(TRtcDataClient*) override { Ended(""); }
  void DoSetting(int) override {}

  void DoData(TRtcDataClient*, const RtcString& ScreenData, const RtcString& CursorData) override {
    std::lock_guard lk(FLock);
    FBytes += ScreenData.size() + CursorData.size();
    try {
      const uint64_t image = FPlayback.Decoder().ImageNumber();
      const bool decoded = FPlayback.ProcessScreen(ScreenData);
      if (!decoded && !FReady) return;  // no picture yet
      FPlayback.ProcessCursor(CursorData);
      FReady = true;
      if (FPlayback.Decoder().ImageNumber() != image) {
        const TRtcScreenDecoder& d = FPlayback.Decoder();
        PrintLine("screen " + std::to_string(d.Width()) + " " + std::to_string(d.Height()) + " " +
                  std::to_string(d.Bytes()));
      }
      if (decoded) {
        ++FFrames;
        WritePicture();  // before the line, so the picture is there for whoever reads it
        PrintLine("update " + std::to_string(FFrames));
      }
      if (!CursorData.empty() && RecordFromCode(CursorData)->GetType("X") != vt_Null)
        PrintLine("cursor " + std::to_string(FPlayback.X) + " " + std::to_string(FPlayback.Y));
    } catch (const std::exception& e) {
      // A bad update is reported and the viewer goes on with the next one.
      PrintLine(std::string("error ") + e.what());
    }
  }

  bool IsOpen() {
    std::lock_guard lk(FLock);
    return FOpen;
  }
  std::string Summary() {
    std::lock_guard lk(FLock);
    const double seconds = FStarted ? std::chrono::duration<double>((FOpen ? Clock::now() : FEnd) - FStart).count() : 0;
    char fps[32];
    std::snprintf(fps, sizeof fps, "%.2f", seconds > 0 ? FFrames / seconds : 0.0);
    return "frames " + std::to_string(FFrames) + " fps " + fps + " bytes " + std::to_string(FBytes);
  }

 private:
  void Ended(const std::string& line) {
    std::lock_guard lk(FLock);
    if (FOpen) FEnd = Clock::now();
    FOpen = false;
    FReady = false;
    if (!line.empty()) PrintLine(line);
  }
  // Written whole under another name first, so a reader never sees half a picture.
  void WritePicture() {
    if (FPpmFile.empty() || !FPlayback.Image()) return;
    const std::string part = FPpmFile + ".part";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      const std::string ppm = FPlayback.Image()->ToPpm();
      out.write(ppm.data(), static_cast<std::streamsize>(ppm.size()));
      if (!out) {
        PrintLine("error Cannot write " + part);
        return;
      }
    }
    std::error_code ec;
    std::filesystem::rename(part, FPpmFile, ec);
    if (ec) PrintLine("error Cannot write " + FPpmFile + ": " + ec.message());
  }

  const std::string FPpmFile;
  std::mutex FLock;
  TRtcScreenPlayback FPlayback;
  bool FReady = false, FOpen = false, FStarted = false;
  uint64_t FFrames = 0, FBytes = 0;
  Clock::time_point FStart, FEnd;
};

}  // namespace

int View(const Args& args) {
  const std::string user = OptionValue(args, "--user");
  if (user.empty()) throw ToolError("view: --user NAME is required.");
  const std::string host = OptionValue(args, "--host", "ZORVEX");
  const std::string secondsText = OptionValue(args, "--seconds");
  int seconds = 0;
  if (!secondsText.empty()) {
    try {
      seconds = std::stoi(secondsText);
    } catch (const std::exception&) {
      seconds = -1;
    }
    if (seconds <= 0) throw ToolError("view: --seconds needs a positive number.");
  }

  THeadlessMainThreadSync sync;
  TRtcPDesktopControl module;
  TViewLink link(OptionValue(args, "--ppm"));
  TRtcHttpPortalClient client(&sync);
  module.SetClient(&client);
  module.SetMainThreadSync(&sync);
  link.SetUserName(host);
  link.SetModule(&module);
  SetUpToolClient(client, args, user);
  client.SetUserNotify(true);  // to learn when the host is there
  // The host is asked once it is logged in (at once when it was there first).
  client.OnUserLoggedIn = [&](TAbsPortalClient&, const RtcString& u) {
    if (SameTextAscii(u, host)) module.OpenDesktop(host);
  };
  client.OnError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + m); };
  client.OnFatalError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + m); };

  TInputEnd input(sync);
  const auto until = seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
  client.SetActive(true);
  while (!input.Ended() && Clock::now() < until)
    sync.WaitWhileServing([&] { return input.Ended() || Clock::now() >= until; }, std::chrono::milliseconds(200));

  const std::string summary = link.Summary();
  if (link.IsOpen()) {
    module.CloseDesktop(host);
    // The groups are left when the gateway says so; the log-out below would end them too.
    const auto wait = Clock::now() + std::chrono::seconds(5);
    while (link.IsOpen() && Clock::now() < wait)
      sync.WaitWhileServing([&] { return !link.IsOpen(); }, std::chrono::milliseconds(100));
  }
  PrintLine(summary);
  ShutDownToolClient(client, sync);
  link.SetModule(nullptr);
  module.SetClient(nullptr);
  return 0;
}

}  // namespace zorvex::tool
