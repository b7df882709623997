// zorvex-tool view: a headless viewer. Opens the host's desktop through the real desktop
// module and decoder, prints one line per event and writes the picture after every update.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <atomic>
#include <mutex>

#include <sstream>
#include <utility>

#include "ChatLines.h"
#include "HeadlessMainThreadSync.h"
#include "ToolClient.h"
#include "rtcConv.h"
#include "rtcFrameTrace.h"
#include "rtcPortalSettings.h"
#include "rtcDesktopSession.h"
#include "rtcScrPlayback.h"
#include "rtcpDesktopControl.h"

namespace zorvex::tool {

namespace {

using Clock = std::chrono::steady_clock;

// The link of the headless viewer: the desktop session decodes in the thread that
// delivers the data, as a window's does; the link prints what happened.
class TViewLink final : public TRtcPDesktopSessionLink {
 public:
  explicit TViewLink(std::string ppmFile) : FPpmFile(std::move(ppmFile)) {}
  ~TViewLink() override { SetModule(nullptr); }

  void DoSetting(int) override {}
  void DoClipboardRefused(TRtcDataClient*, bool Outgoing, size_t Size, size_t Limit) override {
    PrintLine(std::string(Outgoing ? "error Clipboard not sent: " : "error Clipboard from the host refused: ") +
              std::to_string(Size) + " bytes, over the limit of " + std::to_string(Limit) + " (clipboard_max_kib)");
  }

  // "control-refused" and the host's reason, when it gives one of plain words.
  void DoControlRefused(TRtcDataClient*, const RtcString& Reason) override {
    const bool plain = !Reason.empty() && Reason.size() <= 32 &&
                       Reason.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == RtcString::npos;
    PrintLine(plain ? "control-refused " + Reason : std::string("control-refused"));
  }

  void DoData(TRtcDataClient* Sender, const RtcString& ScreenData, const RtcString& CursorData) override {
    {
      std::lock_guard lk(FLock);
      FBytes += ScreenData.size() + CursorData.size();
    }
    try {
      TRtcPDesktopSessionLink::DoData(Sender, ScreenData, CursorData);
    } catch (const std::exception& e) {
      // A bad update is reported and the viewer goes on with the next one.
      PrintLine(std::string("error ") + e.what());
    }
  }

 protected:
  void SessionOpened(TRtcDataClient*) override {
    std::lock_guard lk(FLock);
    FOpen = true;
    if (!FStarted) {
      FStarted = true;
      FStart = Clock::now();
    }
    PrintLine("open " + UserName());
  }
  // Closed by the host's side (the gateway drops a viewer whose queue was full from the
  // host's group): the viewer asks again, for a fresh full picture, a few times at most.
  void SessionClosed(TRtcDataClient*, bool) override {
    {
      std::lock_guard lk(FLock);
      if (!FClosing && FReopens < kMaxReopens) {
        ++FReopens;
        FReopen = true;
      }
    }
    Ended("close " + UserName());
  }
  void SessionEnded(TRtcDataClient*, TEnd) override { Ended(""); }

  void SessionData(TRtcDataClient*, const TSessionUpdate& u) override {
    if (!u.Applied) return;  // no picture yet
    std::lock_guard lk(FLock);
    const TRtcDesktopSession::TPicture picture = Session().Picture();
    TRtcScreenPlayback& p = picture.Playback();
    if (u.NewPicture) {
      const TRtcScreenDecoder& d = p.Decoder();
      PrintLine("screen " + std::to_string(d.Width()) + " " + std::to_string(d.Height()) + " " +
                std::to_string(d.Bytes()));
    }
    if (u.Decoded) {
      ++FFrames;
      if (TFrameTrace* trace = TFrameTrace::FromEnvironment()) trace->Painted(*p.Image());
      WritePicture(picture);  // before the line, so the picture is there for whoever reads it
      PrintLine("update " + std::to_string(FFrames));
    }
    if (u.CursorMoved) PrintLine("cursor " + std::to_string(p.X) + " " + std::to_string(p.Y));
  }

 public:
  bool IsOpen() {
    std::lock_guard lk(FLock);
    return FOpen;
  }
  // True once after a close that the viewer did not ask for.
  bool TakeReopen() {
    std::lock_guard lk(FLock);
    return std::exchange(FReopen, false);
  }
  void Closing() {
    std::lock_guard lk(FLock);
    FClosing = true;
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
    if (!line.empty()) PrintLine(line);
  }
  // Written whole under another name first, so a reader never sees half a picture.
  void WritePicture(const TRtcDesktopSession::TPicture& picture) {
    TDib* image = picture.Playback().Image();
    if (FPpmFile.empty() || !image) return;
    const std::string part = FPpmFile + ".part";
    {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      const std::string ppm = image->ToPpm();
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
  bool FOpen = false, FStarted = false;
  bool FClosing = false, FReopen = false;  // the viewer ends; a close to answer with a reopen
  static constexpr int kMaxReopens = 5;
  int FReopens = 0;
  uint64_t FFrames = 0, FBytes = 0;
  Clock::time_point FStart, FEnd;
};

// The viewer's clipboard: what it sends is what a "clipboard" line put there; what the
// host sends is printed as "clipboard TEXT" (its text, UTF-8, line ends as blanks), or,
// with --clipboard-out FILE, written to FILE (UTF-8, LF line ends) and said as
// "clipboard-file BYTES".
class TPrintingClipboard final : public TClipboard {
 public:
  explicit TPrintingClipboard(std::string outFile = {}) : FOutFile(std::move(outFile)) {}
  std::vector<TClipboardBlock> Read() override {
    std::lock_guard lk(FLock);
    return FBlocks;
  }
  void Write(const std::vector<TClipboardBlock>& blocks) override {
    RtcString ansi;
    {
      std::lock_guard lk(FLock);
      FBlocks = blocks;
      for (const TClipboardBlock& b : blocks)
        if (b.Name.empty() && b.Format == cfText) ansi = RtcString(b.Data.c_str());
    }
    if (FQuiet) return;
    if (FOutFile.empty()) return PrintLine("clipboard " + ForTerminal(ansi));
    std::string utf8 = TextToUtf8(ansi);
    utf8.erase(std::remove(utf8.begin(), utf8.end(), '\r'), utf8.end());
    std::ofstream(FOutFile, std::ios::binary | std::ios::trunc) << utf8;
    PrintLine("clipboard-file " + std::to_string(utf8.size()));
  }
  // Runs f, whose writes (the module emptying the clipboard as it opens a desktop, or
  // writing back what it sends) are not news. Main thread, like the module's writes of
  // what the host sends.
  template <class F>
  void Quietly(F f) {
    FQuiet = true;
    f();
    FQuiet = false;
  }
  // Sends the text a "clipboard" line offers.
  void Offer(TRtcPDesktopControl& module, const std::string& host, const std::string& utf8) {
    {
      std::lock_guard lk(FLock);
      FBlocks = {{cfText, "", Utf8ToText(utf8) + std::string(1, '\0')}};
    }
    Quietly([&] { module.SendClipboard(host); });
  }

 private:
  const std::string FOutFile;
  std::mutex FLock;
  std::vector<TClipboardBlock> FBlocks;
  std::atomic<bool> FQuiet{false};
};

// One line of standard input as a request to the host: "mouse move X Y", "mouse down X Y
// [left|right|middle]", "mouse up X Y [BUTTON]", "wheel DELTA", "key down VK", "key up
// VK", "key special NAME", "key char C VK" (C one character, in UTF-8), "clipboard TEXT",
// "clipboard-file PATH", "get-clipboard", "control" (control is wanted: the host may answer
// control-refused at once). False for anything else.
bool Request(TRtcPDesktopControl& module, TPrintingClipboard& clipboard, const std::string& host,
             const std::string& line) {
  std::istringstream in(line);
  std::string word, what;
  in >> word;
  const auto button = [&] {
    std::string b;
    in >> b;
    return b == "right" ? mbRight : b == "middle" ? mbMiddle : mbLeft;
  };
  if (word == "mouse") {
    int x = 0, y = 0;
    in >> what >> x >> y;
    if (!in) return false;
    if (what == "move") module.SendMouseMove(host, x, y);
    else if (what == "down") module.SendMouseDown(host, x, y, button());
    else if (what == "up") module.SendMouseUp(host, x, y, button());
    else return false;
    return true;
  }
  if (word == "wheel") {
    int delta = 0;
    if (!(in >> delta)) return false;
    module.SendMouseWheel(host, delta);
    return true;
  }
  if (word == "key") {
    in >> what;
    if (what == "special") {
      std::string name;
      if (!(in >> name)) return false;
      module.SendSpecialKey(host, name);
      return true;
    }
    if (what == "char") {
      std::string ch;
      int vk = 0;
      if (!(in >> ch >> vk) || vk < 0 || vk > 0xFFFF) return false;
      const RtcWideString w = Utf8ToWide(ch);
      if (w.size() != 1) return false;
      module.SendCharacter(host, w[0], static_cast<uint16_t>(vk));
      return true;
    }
    int vk = 0;
    if (!(in >> vk) || vk < 0 || vk > 0xFFFF) return false;
    if (what == "down") module.SendKeyDown(host, false, static_cast<uint16_t>(vk), 0);
    else if (what == "up") module.SendKeyUp(host, false, static_cast<uint16_t>(vk), 0);
    else return false;
    return true;
  }
  if (word == "clipboard") {
    clipboard.Offer(module, host, line.size() > 10 ? line.substr(10) : std::string());
    return true;
  }
  if (word == "clipboard-file") {
    // A text too long for a line: the file's bytes, UTF-8.
    const std::string path = line.size() > 15 ? line.substr(15) : std::string();
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      PrintLine("error Cannot read \"" + path + "\"");
      return true;
    }
    clipboard.Offer(module, host, std::string(std::istreambuf_iterator<char>(f), {}));
    return true;
  }
  if (word == "get-clipboard") {
    module.RequestClipboard(host);
    return true;
  }
  if (word == "control") {
    module.RequestControl(host);
    return true;
  }
  return false;
}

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
  auto clipboard = std::make_unique<TPrintingClipboard>(OptionValue(args, "--clipboard-out"));
  TPrintingClipboard& viewerClipboard = *clipboard;
  module.SetClipboard(std::move(clipboard));
  module.SetClient(&client);
  module.SetMainThreadSync(&sync);
  link.SetUserName(host);
  link.SetModule(&module);
  SetUpToolClient(client, args, user);
  {
    const TRtcPortalSettings settings = TRtcPortalSettings::Load(ProgramFileName());
    if (settings.MaxScreenWidth > 0) TRtcScreenDecoder::SetDefaultMaxScreen(settings.MaxScreenWidth, settings.MaxScreenHeight);
    module.SetClipboardLimit(size_t(settings.ClipboardMaxKib) * 1024);
  }
  client.SetUserNotify(true);  // to learn when the host is there
  // The host is asked once it is logged in (at once when it was there first).
  client.OnUserLoggedIn = [&](TAbsPortalClient&, const RtcString& u) {
    if (SameTextAscii(u, host)) viewerClipboard.Quietly([&] { module.OpenDesktop(host); });
  };
  // A session with anyone else would be a window of its own in the viewer: shown here.
  module.On_DesktopOpen = [&host](TRtcPDesktopControl&, const RtcString& u) {
    if (!SameTextAscii(u, host)) PrintLine("open " + u);
  };
  // With --known-hosts, the hosts met before are known again (or found changed: input is
  // then held back) by the keys kept in that file, as the viewer keeps them.
  if (const std::string known = OptionValue(args, "--known-hosts"); !known.empty())
    module.SetHostKeyStore(std::make_unique<TKnownHostsFile>(known, client.GateAddr() + ":" + client.GatePort()));
  module.OnHostKey = [](TRtcPDesktopControl&, const RtcString&, THostKeyState state, const RtcString& fingerprint) {
    const char* word = state == THostKeyState::New ? "new" : state == THostKeyState::Known ? "known" : "changed";
    PrintLine(std::string("host-key ") + word + (fingerprint.empty() ? "" : " " + fingerprint));
  };
  client.OnError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + m); };
  client.OnFatalError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + m); };

  // Each input line is a request to the host (mouse, keys, clipboard) while its desktop
  // is open; the end of the input ends the viewer.
  TInputLines input(sync);
  const auto until = seconds > 0 ? Clock::now() + std::chrono::seconds(seconds) : Clock::time_point::max();
  client.SetActive(true);
  while (!input.InputEnded() && Clock::now() < until) {
    sync.WaitWhileServing([&] { return input.InputEnded() || input.HasLine() || Clock::now() >= until; },
                          std::chrono::milliseconds(200));
    if (link.TakeReopen()) viewerClipboard.Quietly([&] { module.OpenDesktop(host); });
    for (std::string line; input.Take(line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (!link.IsOpen()) PrintLine("error The desktop is not open: \"" + line + "\" was not sent.");
      else if (!Request(module, viewerClipboard, host, line)) PrintLine("error Not a request: \"" + line + "\"");
    }
  }

  const std::string summary = link.Summary();
  link.Closing();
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
