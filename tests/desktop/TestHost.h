// A small host built on the portal client: logs in as a visible user, answers a viewer's
// "desk" as a host does (group "idesk", the first screen, then group "desk" instead of
// "idesk") and sends a known, moving picture. End-to-end tests use it as the peer of the
// viewer; it also serves as a stand-in host where the real one is not needed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Dib.h"
#include "MainThreadSync.h"
#include "rtcCompress.h"
#include "rtcPortalHttpCli.h"

namespace zorvex::testing {

// The picture of frame n: bands, a gradient and a moving square, in any Dib format;
// the same for the same arguments everywhere.
std::unique_ptr<TDib> TestPicture(int width, int height, int bitsPerPixel, int n);

struct TTestHostOptions {
  std::string gatewayHost = "127.0.0.1", gatewayPort = "8182";
  std::string secureKey;  // empty: no encryption
  std::string user = "ZORVEX";
  int width = 320, height = 200, bitsPerPixel = 32;
  // Frames 0 .. frames-1 are sent (0: without end); one every intervalMs.
  int frames = 0;
  int intervalMs = 100;
  bool zip = true;
  // The cursor of frame n is at ((cursorX + 8n) mod width, (cursorY + 5n) mod height).
  int cursorX = 0, cursorY = 0;
  // A hostile peer: opens a desktop on these users unasked, as soon as it is logged in,
  // and with the first screen writes pushClipboard (text, when not empty) to their
  // clipboard.
  std::vector<std::string> pushTo;
  std::string pushClipboard;
};

// The custom cursor shape a new viewer gets: monochrome, 16 x 16 pixels, hot spot (1, 2).
// Its quadrants show every way such a shape combines with the screen: white at the top
// left, the screen inverted at the top right, black at the bottom left, the screen as it
// is at the bottom right.
inline constexpr int kTestCursorSide = 16, kTestCursorHotX = 1, kTestCursorHotY = 2;
// The mask of that shape (AND mask above, XOR mask below), top line first.
std::unique_ptr<TDib> TestCursorMask();

// Threads: constructed, started and destroyed in the main thread (which must serve sync
// while the host runs, as the tool's commands do). The picture advances in a thread of
// its own while viewers watch.
class TTestHost final : public TRtcPModule {
 public:
  TTestHost(TMainThreadSync& sync, TTestHostOptions options);
  ~TTestHost() override;

  TRtcHttpPortalClient& Client() noexcept { return FClient; }
  // Logs in and starts sending; Stop logs out (main thread, serving sync).
  void Start();
  void Stop();
  // The frame number the viewers have last been sent.
  int Frame();
  // Told once logged in, before anything for a viewer (the unasked desktops of pushTo go
  // out right after it); in a connection's thread. The client's OnStart comes through the
  // main thread, later than the first push when that thread is busy: whoever reports both
  // in order takes this one. Set before Start.
  std::function<void()> OnLoggedIn;
  // Told when a viewer gets the first screen (true) and when it leaves (false); in the
  // host's threads. Set before Start.
  std::function<void(const RtcString& user, bool watching)> OnViewer;

  void PortalStart(TRtcDataClient* Sender, TRtcValue& Data) override;
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override;
  void PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalUserLoggedOut(TRtcDataClient* Sender, const RtcString& User) override;

 private:
  void Run();
  void Tick();
  std::unique_ptr<TRtcFunctionInfo> Desk(const char* field, const TRtcRecord& screen, bool withShape) const;
  // The cursor's place in the frame sent last (no shape); a "desk" with only that.
  std::unique_ptr<TRtcRecord> CursorPlace() const;
  std::unique_ptr<TRtcFunctionInfo> KeepAlive() const;

  const TTestHostOptions FOptions;
  TRtcHttpPortalClient FClient;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::vector<RtcString> FPending;  // asked for the desktop, not served yet
  std::set<RtcString> FViewers;     // in the group "desk"
  int FFrame = 0;
  std::chrono::steady_clock::time_point FSentAt;  // the last "desk" to the group (Tick's thread)
  std::unique_ptr<TDib> FPicture;
  TRtcScreenEncoder FEncoder;
  std::thread FThread;
};

}  // namespace zorvex::testing
