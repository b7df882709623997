// zorvex-test-host: the test host as a program. Logs in at the gateway of the settings
// file (or --gateway) and sends its moving picture to every viewer until standard input
// ends. Prints "ready" once logged in, "watching USER" when a viewer got its first screen
// and "left USER" when it left.
//   zorvex-test-host [--gateway HOST[:PORT]] [--user ZORVEX] [--width W] [--height H]
//                    [--bits 4|8|16|24|32] [--frames N] [--interval MS] [--img]
//                    [--cursor X,Y] [--push USER [--push-clipboard TEXT]]
// With --push it plays a hostile peer: opens its desktop on USER unasked as soon as it is
// logged in and, with --push-clipboard, writes TEXT to that user's clipboard.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "HeadlessMainThreadSync.h"
#include "TestHost.h"
#include "rtcConv.h"
#include "rtcPortalSettings.h"

int main(int argc, char** argv) {
  using namespace zorvex;
  testing::TTestHostOptions o;
  std::string gateway;
  try {
    const TRtcPortalSettings settings = TRtcPortalSettings::Load(ProgramFileName());
    gateway = settings.Gateway;
    o.secureKey = settings.SecureKey;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      const char* v = i + 1 < argc ? argv[i + 1] : "";
      if (a == "--img") o.zip = false;
      else if (a == "--gateway") gateway = v, ++i;
      else if (a == "--user") o.user = v, ++i;
      else if (a == "--width") o.width = std::stoi(v), ++i;
      else if (a == "--height") o.height = std::stoi(v), ++i;
      else if (a == "--bits") o.bitsPerPixel = std::stoi(v), ++i;
      else if (a == "--frames") o.frames = std::stoi(v), ++i;
      else if (a == "--interval") o.intervalMs = std::stoi(v), ++i;
      else if (a == "--push") o.pushTo.push_back(v), ++i;
      else if (a == "--push-clipboard") o.pushClipboard = v, ++i;
      else if (a == "--cursor") {
        const std::string xy = v;
        const size_t comma = xy.find(',');
        if (comma == std::string::npos) throw Exception("--cursor takes X,Y");
        o.cursorX = std::stoi(xy.substr(0, comma));
        o.cursorY = std::stoi(xy.substr(comma + 1));
        ++i;
      }
      else throw Exception("unknown option " + a);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvex-test-host: %s\n", e.what());
    return 1;
  }
  SplitGatewayAddress(gateway, o.gatewayHost, o.gatewayPort);

  THeadlessMainThreadSync sync;
  testing::TTestHost host(sync, o);
  host.Client().OnError = [](TAbsPortalClient&, const RtcString& m) { std::fprintf(stderr, "error %s\n", m.c_str()); };
  std::mutex out;
  // Not from the client's OnStart: that one waits for the main thread and could come
  // after the first "watching" of a push, and a reader waiting for "ready" would skip it.
  host.OnLoggedIn = [&out] {
    std::lock_guard lk(out);
    std::puts("ready");
    std::fflush(stdout);
  };
  host.OnViewer = [&out](const RtcString& user, bool watching) {
    std::lock_guard lk(out);
    std::printf("%s %s\n", watching ? "watching" : "left", user.c_str());
    std::fflush(stdout);
  };
  std::atomic<bool> ended{false};
  std::thread reader([&] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    ended = true;
    sync.Wake();
  });
  host.Start();
  while (!sync.WaitWhileServing([&] { return ended.load(); }, std::chrono::hours(1))) {
  }
  reader.join();
  host.Stop();
  return 0;
}
