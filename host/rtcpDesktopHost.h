// rtcpDesktopHost: the host's side of the desktop messages. A portal module that answers
// a viewer's "desk" (group "idesk", the viewer's own full update with the cursor, group
// "desk" instead of "idesk"), then sends what changes on the screen to the group "desk",
// and applies the viewers' mouse, keyboard and clipboard messages when they may control.
//
// Pacing: the picture is captured and encoded in the client's send hooks, right before a
// "Put" goes out, so there is never more than one picture in flight; changes made
// meanwhile are gathered by the capture (its damage record) and travel in the next one.
// A slow gateway or viewer therefore lowers the frame rate instead of piling up frames.
// A thread of the module (the pacer) watches the screen and starts a "Put" when something
// changed and the client is idle, at most Fps times a second.
//
// Threads: constructed, started and stopped in the main thread, with the client not
// active. The slots run in the connection threads; the send hooks in the thread that
// starts a "Put" (the pacer or the put connection's); the pacer in its own. The module's
// state is guarded by its lock; the capture and the encoder by a lock of their own, held
// only while one picture is made; the viewers' control messages pass the input chain of
// HostInput under the input lock. The capture, input and clipboard are not owned and
// outlive the module's use of them (Stop).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "DesktopMessages.h"
#include "HostCapture.h"
#include "HostInput.h"
#include "HostSettings.h"
#include "rtcCompress.h"
#include "rtcPortalMod.h"

namespace zorvex {

struct TRtcPDesktopHostOptions {
  int BitsPerPixel = 32;  // 32, or 16 (5-6-5)
  int Fps = 60;           // pictures a second at most
  bool Zip = true;        // blocks compressed with zlib when that is smaller
  THostAccess Access;
  // Viewers added to "desk" whom the gateway has not confirmed after this long are
  // forgotten (they logged out before the group change arrived).
  std::chrono::milliseconds ConfirmLimit{30000};
};

class TRtcPDesktopHost final : public TRtcPModule {
 public:
  // input and clipboard may be none: control is then refused like a viewer without the
  // right to it.
  TRtcPDesktopHost(TScreenCapture& capture, TInputInjector* input, TClipboard* clipboard,
                   TRtcPDesktopHostOptions options);
  ~TRtcPDesktopHost() override;

  // Starts and stops the pacer (main thread; Stop before the client goes).
  void Start();
  void Stop();

  // The screen or the cursor may have changed (the pacer's news); any thread.
  void NoteChange();

  // One line per viewer that opens or closes, and per refusal; any thread.
  std::function<void(const RtcString&)> OnLog;

  // --- state, for tests and diagnostics
  std::vector<RtcString> Viewers();
  // Pictures captured, and bytes of the update texts sent (full and change updates).
  uint64_t Frames();
  uint64_t BytesSent();

  // --- slots
  void ResetState() override;
  bool HasDataToSend(TRtcDataClient* Sender) override;
  void ExecuteSend(TRtcDataClient* Sender) override;
  void PortalUserJoinedMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalUserLeftMyGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override;

 private:
  using Clock = std::chrono::steady_clock;
  struct TViewer {
    bool Confirmed = false;  // the gateway reported it in "desk"
    Clock::time_point Added;
  };

  void Pace();
  // Captures a picture and queues what it brings (the send hooks' work).
  void Capture(TRtcDataClient* Sender);
  std::unique_ptr<TRtcRecord> CursorRecord(const THostCursor& c, bool withShape);
  void Log(const RtcString& line);
  // Lets go of every key and button User holds (it left), or everyone's (User empty).
  void ViewerGone(const RtcString& User);
  TViewer* FindViewer(std::string_view User);  // under FLock

  TScreenCapture& FCapture;
  TInputInjector* const FInput;
  TClipboard* const FClipboard;
  const TRtcPDesktopHostOptions FOptions;
  const std::chrono::microseconds FInterval;

  // --- under FLock
  std::mutex FLock;
  std::condition_variable FWake;
  std::map<RtcString, TViewer> FViewers;  // in "desk" (or added to it), by upper-cased name
  std::vector<RtcString> FNewViewers;     // asked, not served yet (names as the gateway gave them)
  bool FChanged = true;                   // the screen or cursor may have changed
  bool FPoked = false;                    // a "Put" was asked for and has not started
  bool FStop = false;
  Clock::time_point FCaptureAllowed, FPokedAt;  // the next picture not before FCaptureAllowed
  uint64_t FFrames = 0, FBytes = 0;

  // --- under FCaptureLock: one picture at a time
  std::mutex FCaptureLock;
  std::unique_ptr<TDib> FFrame;
  TRtcScreenEncoder FEncoder;
  bool FEncoderSynced = false;  // FEncoder holds what the group "desk" was last sent
  THostCursor FCursorSent;
  bool FCursorKnown = false;
  std::optional<TCursorShape> FShape;
  uint64_t FShapeSerial = 0;

  // --- the input chain, under FInputLock (taken inside FCaptureLock and before FLock;
  // nothing is sent while it is held)
  std::mutex FInputLock;
  std::vector<std::pair<RtcString, desktop_protocol::TDesktopMessage>> FReplies;  // to send after the chain
  THostInjector FInjector;
  THeldInputFilter FHeld{FInjector};
  THostAccessFilter FAccessRules;

  std::thread FPacer;
};

}  // namespace zorvex
