// zorvex-host: the remote host "ZORVEX". Shares an X display with the viewers that ask for
// it (view only unless the settings allow control), keeps the chat room "ZORVEX", and
// makes its terminal the room's console: lines typed there are the host's messages, what
// the members say is printed there.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>

#include "CaptureFactory.h"
#include "ChatLines.h"
#include "HeadlessMainThreadSync.h"
#include "HostPrompt.h"
#include "HostRecorder.h"
#include "HostSettings.h"
#include "ToolClient.h"
#include "ZorvexVersion.h"
#include "rtcConv.h"
#include "rtcLog.h"
#include "rtcPortalHttpCli.h"
#include "rtcpChat.h"
#include "rtcpDesktopHost.h"

namespace zorvex {
namespace {

constexpr const char* kProgram = "zorvex-host";
constexpr const char* kHostUser = "ZORVEX";

// Log lines go to standard error (the journal under systemd), one per line.
void Log(const std::string& text) { WriteStandardErrorLog(text); }

// The consent prompt beside the program (a build tree), else where the package puts it.
std::string PromptProgramPath() {
  const std::filesystem::path self = std::string(ProgramFileName());
  const std::filesystem::path beside = self.parent_path() / "zorvex-host-prompt";
  std::error_code ec;
  if (std::filesystem::exists(beside, ec)) return beside.string();
  return (self.parent_path().parent_path() / "libexec/zorvex/zorvex-host-prompt").string();
}

int Usage(std::FILE* to) {
  std::fputs(
      "Usage: zorvex-host [--display :N | --wayland [--portal-wait S]] [--gateway HOST[:PORT]] [--ssl]\n"
      "                   [--bits 32|16] [--fps N]\n"
      "Shares an X display or a Wayland desktop with Zorvex viewers as the user \"ZORVEX\" and\n"
      "keeps its chat room.\n\n"
      "  --display :N            the X display to share (default: $DISPLAY)\n"
      "  --wayland               the Wayland desktop of this session, through the desktop portal\n"
      "                          (the default when no X display is named and WAYLAND_DISPLAY is set)\n"
      "  --portal-wait S         seconds between the log lines while the desktop's question\n"
      "                          waits for an answer, and before a request the portal does not\n"
      "                          take is made again (default 120)\n"
      "  --gateway HOST[:PORT]   the gateway (default: the settings file's, else 127.0.0.1:8182)\n"
      "  --ssl                   reach the gateway over HTTPS\n"
      "  --bits 32|16            pixels of the shared picture; 16 halves the traffic\n"
      "                          (default: the display's own format)\n"
      "  --fps N                 at most N pictures a second (default 60)\n"
      "  --help, --version\n\n"
      "Settings (zorvex.conf next to the program, else ~/.config/zorvex/, else /etc/zorvex/):\n"
      "  gateway, secure_key, ca_file as for every Zorvex program;\n"
      "  allow_view = NAME, ...            who may watch (default: every user of the gateway)\n"
      "  allow_control = no|yes|NAME, ...  mouse, keyboard and clipboard (default: no)\n"
      "  record = FOLDER                   record each viewer session into a file there\n"
      "  record_keys = no|yes              the viewers' mouse and keys too (default: no)\n"
      "  clipboard_max_kib = N             the largest clipboard either way (default 4096)\n"
      "  ask_view = no|yes                 the person at the desktop allows each viewer (default: no)\n"
      "  ask_control = no|yes              ... and each viewer's control (default: no)\n"
      "  ask_seconds = N                   questions not answered in N seconds are denied (default 30)\n"
      "  indicator = yes|no                a window at the desktop names who watches and controls\n"
      "                                    (default: yes with ask_view or ask_control)\n"
      "  bits = 32|16, fps = N\n\n"
      "Lines typed on standard input are the host's chat messages; members' messages are\n"
      "printed on standard output. SIGTERM or SIGINT logs out and ends the program.\n",
      to);
  return to == stdout ? 0 : 2;
}

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so in every thread it
// starts later); returns the set for the thread that waits for them.
sigset_t BlockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

int Run(int argc, char** argv) {
  // Signals end the program through the main loop: every thread blocks them, one waits.
  // Blocked before any thread starts (the clipboard's, the client's), since a thread
  // inherits the mask it is started with, and one that did not block SIGTERM would take
  // it and end the program without logging out.
  const sigset_t stopSignals = BlockStopSignals();
  tool::Args args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help") return Usage(stdout);
    if (a == "--version") {
      PrintVersion(kProgram);
      return 0;
    }
  }
  static const char* const kWithValue[] = {"--display", "--gateway", "--bits", "--fps", "--portal-wait"};
  for (size_t i = 0; i < args.size(); ++i) {
    const bool valued = std::find(std::begin(kWithValue), std::end(kWithValue), args[i]) != std::end(kWithValue);
    if (valued && i + 1 >= args.size()) {
      std::fprintf(stderr, "%s: a value is missing after '%s'\n", kProgram, args[i].c_str());
      return Usage(stderr);
    }
    if (valued) {
      ++i;
    } else if (args[i] != "--ssl" && args[i] != "--wayland") {
      std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram, args[i].c_str());
      return Usage(stderr);
    }
  }

  THostSettings settings;
  try {
    settings = THostSettings::Load(ProgramFileName());
  } catch (const std::exception& e) {
    Log(std::string("settings: ") + e.what());
    return 1;
  }
  const auto number = [&](const char* option, int fallback, int lo, int hi) {
    const std::string v = tool::OptionValue(args, option);
    if (v.empty()) return fallback;
    try {
      size_t used = 0;
      const int n = std::stoi(v, &used);
      if (used == v.size() && n >= lo && n <= hi) return n;
    } catch (const std::exception&) {
    }
    throw tool::ToolError(std::string(option) + ": a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                          " expected");
  };
  TRtcPDesktopHostOptions options;
  int portalWait = 120;
  options.Access = settings.Access;
  options.MaxPutBytes = size_t(settings.MaxPutKib) * 1024;
  options.ClipboardLimit = size_t(settings.ClipboardMaxKib) * 1024;
  if (settings.ClipboardLowered)
    Log("settings: max_message_kib lets a clipboard of at most " + std::to_string(settings.ClipboardMaxKib) +
        " KiB in: that is the clipboard's limit both ways");
  try {
    const std::string keyFile = settings.HostKeyFile.empty() ? DefaultHostKeyFile() : settings.HostKeyFile;
    options.Identity = LoadOrCreateHostIdentity(keyFile);
    Log("host key " + HostKeyFingerprint(options.Identity->PublicHex()) + " (" + keyFile + ")");
  } catch (const std::exception& e) {
    // Without its key the host still serves; viewers that met it will not trust it.
    Log(std::string(e.what()) + "; viewers that met this host before will not give it control");
  }
  try {
    // 0 (the settings' default) stands for the display's own format, known once it is open.
    const std::string bits = tool::OptionValue(args, "--bits");
    options.BitsPerPixel = settings.Bits;
    if (!bits.empty()) {
      if (bits != "16" && bits != "32") throw tool::ToolError("--bits: 32 or 16 expected");
      options.BitsPerPixel = std::stoi(bits);
    }
    options.Fps = number("--fps", settings.Fps, 1, 240);
    portalWait = number("--portal-wait", portalWait, 1, 86400);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 2;
  }

  // The display: refused or missing is said plainly (the journal, under systemd). A
  // Wayland desktop when asked for, or when no X display is named and one runs.
  std::unique_ptr<TScreenCapture> screen;
  std::unique_ptr<TInputInjector> input;
  std::unique_ptr<TClipboard> clipboard;
  TCaptureOptions source;
  source.Display = tool::OptionValue(args, "--display");
  source.Kind = ChooseCaptureKind(std::find(args.begin(), args.end(), "--wayland") != args.end(), source.Display,
                                  std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
  if (source.Kind == TCaptureKind::Wayland) source.Display.clear();  // --display names an X display
  source.OnLost = [] {
    Log("the connection to the display was lost; ending");
    std::_Exit(1);
  };
  source.PortalWait = std::chrono::seconds(portalWait);
  source.OnLog = [](const std::string& line) { Log(line); };
  source.ShouldStop = [&stopSignals] {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
      if (sigismember(&stopSignals, sig) && sigismember(&pending, sig)) return true;
    return false;
  };
  TCaptureDescription shared;
  const bool control = settings.Access.ControlAll || !settings.Access.ControlUsers.empty();
  source.WantControl = control;
  try {
    screen = MakeScreenCapture(source, &shared);
  } catch (const std::exception& e) {
    Log(e.what());
    return 1;
  }
  if (options.BitsPerPixel == 0) options.BitsPerPixel = shared.NativeBits;
  if (control) {
    try {
      input = MakeInputInjector(source, *screen);
    } catch (const std::exception& e) {
      Log(std::string(e.what()) + " Mouse and keyboard stay off.");
    }
    try {
      clipboard = MakeClipboard(source);
    } catch (const std::exception& e) {
      Log(std::string(e.what()) + " The clipboard stays off.");
    }
  }

  std::signal(SIGPIPE, SIG_IGN);

  // Recordings (record = FOLDER): a folder made for them is the service user's alone.
  std::unique_ptr<recording::THostRecorder> recorder;
  if (!settings.RecordFolder.empty()) {
    std::error_code ec;
    if (std::filesystem::create_directories(settings.RecordFolder, ec))
      std::filesystem::permissions(settings.RecordFolder, std::filesystem::perms::owner_all, ec);
    if (!std::filesystem::is_directory(settings.RecordFolder)) {
      Log("settings: record: " + settings.RecordFolder + " is not a folder that can be made");
      return 1;
    }
    recording::THostRecorderOptions ro;
    ro.Folder = settings.RecordFolder;
    ro.RecordInput = settings.RecordKeys;
    ro.HostName = kHostUser;
    recorder = std::make_unique<recording::THostRecorder>(ro, [](const std::string& line) { Log(line); });
    options.Recorder = recorder.get();
  }

  // The person at the desktop: asked before a viewer watches or controls where the
  // settings say so, and shown who does. The program that asks runs on the shared display.
  if (source.Kind == TCaptureKind::Wayland && options.Access.AskView) {
    // The desktop portal asked its own question before sharing started.
    Log("ask_view: the desktop portal's question stands for it; viewers are not asked again");
    options.Access.AskView = false;
  }
  std::unique_ptr<TProcessConsentPrompt> prompt;
  std::unique_ptr<THostConsent> consent;
  if (options.Access.AskView || options.Access.AskControl || settings.ShowIndicator()) {
    TPromptProcessOptions po;
    po.Program = settings.PromptProgram.empty() ? PromptProgramPath() : settings.PromptProgram;
    po.Wayland = source.Kind == TCaptureKind::Wayland;
    const char* env = std::getenv(po.Wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
    po.Display = !po.Wayland && !source.Display.empty() ? source.Display : env ? env : "";
    po.TimeoutSeconds = settings.AskSeconds;
    prompt = std::make_unique<TProcessConsentPrompt>(po, [](const std::string& line) { Log(line); });
    // The host times out on its own a little after the dialog does, in case the dialog
    // cannot answer.
    consent = std::make_unique<THostConsent>(prompt.get(), std::chrono::seconds(settings.AskSeconds + 2),
                                             [](const RtcString& line) { Log(line); });
    prompt->OnAnswer = [&consent](uint64_t id, TConsentAnswer answer) {
      if (answer == TConsentAnswer::TimedOut) consent->TimedOut(id);
      else consent->Answered(id, answer == TConsentAnswer::Allowed);
    };
    prompt->OnStop = [&consent] { consent->StopSharing(); };
    prompt->OnGone = [&consent](const std::string& why) { consent->PromptGone(why); };
    options.Consent = consent.get();
    options.Indicator = settings.ShowIndicator();
  }
  // On every way out the prompt ends (and stops calling the consent) before the consent goes.
  struct TPromptEnd {
    TProcessConsentPrompt* p;
    ~TPromptEnd() {
      if (p) p->Shutdown();
    }
  } promptEnd{prompt.get()};

  THeadlessMainThreadSync sync;
  TRtcHttpPortalClient client(&sync);
  TRtcPDesktopHost host(*screen, input.get(), clipboard.get(), options);
  TRtcPChat chat;
  host.OnLog = [](const RtcString& line) { Log(line); };
  host.SetClient(&client);
  chat.SetClient(&client);
  chat.SetBeTheHost(true);
  try {
    tool::SetUpToolClient(client, args, kHostUser);
  } catch (const std::exception& e) {
    Log(std::string("settings: ") + e.what());
    return 1;
  }
  client.SetUserVisible(true);
  // Viewers send small messages: a larger one (a zlib bomb) is dropped before it costs
  // the processor the viewers' pictures need.
  client.SetMaxItemSize(int64_t{settings.MaxMessageKib} * 1024);
  // Screen updates are compressed block by block already: compressing the rows of a "Put"
  // again would cost as much processor time again for nothing.
  client.SetDataCompress(rtcpCompOff);
  const RtcString own = client.LoginUserName();

  // The chat console.
  tool::TTypedLines typed;
  // Recordings keep the lines as sent (a member's typed characters gathered into them,
  // typing notices left out), the host's own included.
  chat.On_ChatMessage = [&](TRtcPChat&, const RtcString& r, const RtcString& u, const RtcString& m) {
    if (SameTextAscii(u, own)) return;  // the host's own lines, relayed back
    for (const RtcString& line : typed.Take(r, u, m)) {
      if (recorder) recorder->Chat(u, line);
      tool::PrintLine(tool::ForTerminal(u) + ": " + tool::ForTerminal(line));
    }
  };
  chat.On_ChatUserJoined = [&](TRtcPChat&, const RtcString&, const RtcString& u) {
    if (!SameTextAscii(u, own)) tool::PrintLine("* " + tool::ForTerminal(u) + " joined the chat");
  };
  chat.On_ChatUserLeft = [&](TRtcPChat&, const RtcString&, const RtcString& u) {
    if (!SameTextAscii(u, own)) tool::PrintLine("* " + tool::ForTerminal(u) + " left the chat");
  };

  // Errors deactivate the client (a gateway that went away, a refused log-in): it logs
  // in again after a pause, so a service outlives a restarted gateway.
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> again;
  RtcString lastError;
  const auto failed = [&](const RtcString& m) {
    if (m != lastError) Log("gateway: " + TextToUtf8(m) + " (trying again every 5 seconds)");
    lastError = m;
    again = Clock::now() + std::chrono::seconds(5);
  };
  client.OnError = [&](TAbsPortalClient&, const RtcString& m) { failed(m); };
  client.OnFatalError = [&](TAbsPortalClient&, const RtcString& m) { failed(m); };
  client.OnStart = [&](TAbsPortalClient&, const TRtcValue&) {
    if (!lastError.empty()) Log("gateway: logged in again");
    lastError.clear();
  };

  std::atomic<bool> stop{false};
  std::thread signals([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    if (sig != 0) Log(std::string("signal ") + std::to_string(sig) + ": logging out");
    stop = true;
    sync.Wake();
  });

  const std::string controlText = !control ? "off"
                                  : settings.Access.ControlAll ? "on for every viewer"
                                                               : "on for the users allow_control names";
  Log(std::string(kProgram) + " " + kZorvexVersion + ": sharing " + shared.Name + " (" + std::to_string(shared.Width) + "x" +
      std::to_string(shared.Height) + ", " + std::to_string(options.BitsPerPixel) + " bits, " + shared.Transport +
      ") as \"" + kHostUser + "\" at " + client.GateAddr() + ":" + client.GatePort() + "; control " + controlText +
      (settings.Access.ViewUsers.empty() ? "; every user may watch" : "; allow_view names who may watch") +
      (options.Access.AskView ? "; the person at the desktop allows each viewer" : "") +
      (options.Access.AskControl ? "; the person at the desktop allows each viewer's control" : ""));

  tool::TInputLines lines(sync);
  host.Start();
  client.SetActive(true);
  while (!stop) {
    sync.WaitWhileServing(
        [&] { return stop.load() || lines.HasLine() || (again && Clock::now() >= *again); },
        std::chrono::milliseconds(500));
    for (std::string line; lines.Take(line);) {
      RtcString msg;
      std::string error;
      if (tool::MessageFromLine(line, msg, error)) {
        if (client.Active()) {
          chat.SendChatMessage(own, msg, nullptr);
          if (recorder) recorder->Chat(own, msg);
        } else {
          Log("not logged in: the line was not sent");
        }
      } else if (!error.empty()) {
        Log(error);
      }
    }
    // The console ending (no terminal, as under systemd) does not end the host.
    if (again && Clock::now() >= *again && !stop) {
      again.reset();
      if (!client.Active()) client.SetActive(true);
    }
  }

  if (signals.joinable()) {
    if (!stop) pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
  }
  host.Stop();
  if (client.Active()) chat.CloseChat(own, nullptr);
  tool::ShutDownToolClient(client, sync);
  Log("logged out; ending");
  chat.SetClient(nullptr);
  host.SetClient(nullptr);
  return 0;
}

}  // namespace
}  // namespace zorvex

int main(int argc, char** argv) {
  try {
    return zorvex::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvex-host: %s\n", e.what());
    return 1;
  }
}
