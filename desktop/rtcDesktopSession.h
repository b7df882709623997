// rtcDesktopSession: one desktop session as the viewer sees it, without Qt: the open count
// and the ready state, the remote screen and cursor (decoded in the connection thread that
// delivers the updates), the control state, and the decision where the remote cursor is
// drawn. The desktop window's link and `zorvex-tool view` both build on it; the window only
// paints.
//
// Threads: the connection thread decodes; the main thread paints and sends input. Two
// locks: the picture lock guards the playback (picture, cursor and the picture's record of
// changes) and is held for a whole update, so a painter holding it sees one update whole or
// not at all; the state lock guards the open count, the ready state and the control state.
// The picture lock is taken before the state lock, never the other way round. Updates are
// read (parsed) before the picture lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "rtcScrPlayback.h"
#include "rtcpDesktopControl.h"

namespace zorvex {

enum TRtcPDesktopControlMode { rtcpNoControl, rtcpManualControl, rtcpAutoControl, rtcpFullControl };

// The viewer's own pointer as the point cursor (a small dot); the numbers of the other
// shapes are the host's standard cursors negated, 0 the default pointer.
inline constexpr int kViewerPointCursor = 200;

// What decides how the remote cursor is shown.
struct TCursorSituation {
  bool Visible = false;       // the host shows a cursor
  bool MovedByOther = false;  // someone other than this viewer's user moved it last
  bool Foreground = false;    // the viewer's window is the active one
  bool MouseControl = false;  // this viewer controls the host's mouse
  bool StdCursor = false;     // the host's cursor is a standard shape
  int CursorIndex = 0;        // its local number (CursorIndex of the playback)
  bool ExactCursor = false;   // the user wants the remote cursor drawn as it is
  int Shown = 0;              // the viewer's cursor number now
  bool ButtonsHeld = false;   // mouse buttons pressed on the host by this viewer
  TRtcPDesktopControlMode Mode = rtcpNoControl;
};
// Draw: the remote cursor is drawn into the picture; Show: the viewer's own cursor number;
// Release: this viewer lets go of the control it has.
struct TCursorDecision {
  bool Draw = false;
  int Show = kViewerPointCursor;
  bool Release = false;
  friend bool operator==(const TCursorDecision&, const TCursorDecision&) = default;
};
TCursorDecision DecideCursor(const TCursorSituation& s) noexcept;

// What one update did.
struct TSessionUpdate {
  bool Applied = false;      // read and applied (false: no picture yet, nothing done)
  bool Shown = false;        // a picture is ready after it (else nothing to show yet)
  bool Decoded = false;      // it held a screen update that was applied
  bool NewPicture = false;   // a new geometry
  bool CursorMoved = false;  // it held a cursor position
  uint64_t Frame = 0;        // screen updates applied in this session so far
};

// One step of local input: whether it goes to the host (at X, Y in remote pixels), and
// whether the clipboard goes first (control has just begun).
struct TInputStep {
  bool Send = false;
  bool ClipboardFirst = false;
  int X = 0, Y = 0;
};
// The end of local control: ask the host for its clipboard; let go of held keys.
struct TReleaseStep {
  bool RequestClipboard = false;
  bool ReleaseKeys = false;
};

class TRtcDesktopSession {
 public:
  // cursors: the standard cursor pictures (not owned; outlive the session); none uses the
  // built-in ones.
  explicit TRtcDesktopSession(TStandardCursors* cursors = nullptr);
  TRtcDesktopSession(const TRtcDesktopSession&) = delete;
  TRtcDesktopSession& operator=(const TRtcDesktopSession&) = delete;

  // --- open state (any thread)
  // True for the first open: the control state and the ready state start afresh.
  bool Open();
  // -1: it was not open; 1: it was the last; 0: still open. Control ends.
  int Close();
  // An error or a log-out: the open count drops to 0, control ends.
  void End();
  int OpenCount();
  // A picture is there to show.
  bool Ready();
  int Width();
  int Height();

  // --- decoding (the connection thread)
  // Applies one screen update and one cursor update (either may be empty). Raises the
  // reader's and decoder's exceptions; what an update wrote before the fault stays written
  // and is painted with the next update, and the ready state does not change.
  TSessionUpdate Data(std::string_view screen, std::string_view cursor);
  // The host has sent its cursor again, unchanged, with no picture: it keeps a still
  // session alive, so its silence means it is gone or stalled. Hosts that send nothing
  // on a still screen never say so, and their silence means nothing.
  bool HostKeepsAlive() const noexcept { return FKeepsAlive.load(std::memory_order_relaxed); }

  // --- the picture (painters: the main thread, or the tool after an update)
  // Holds the picture lock: no update is applied while it lives.
  class TPicture {
   public:
    TRtcScreenPlayback& Playback() const noexcept { return FSession->FPlayback; }
    // A picture is there to show (the image exists and the session is ready).
    bool Ready() const;
    explicit operator bool() const noexcept { return FLock.owns_lock(); }

   private:
    friend class TRtcDesktopSession;
    TPicture(TRtcDesktopSession& s, std::unique_lock<std::mutex> lock) : FSession(&s), FLock(std::move(lock)) {}
    TRtcDesktopSession* FSession;
    std::unique_lock<std::mutex> FLock;
  };
  TPicture Picture();

  // --- local input and the control state (main thread). Coordinates in viewer pixels,
  // turned into remote ones at Scale; nothing before the first picture.
  TInputStep MouseDown(int X, int Y, TMouseButton Button, TRtcPDesktopControlMode mode);
  TInputStep MouseUp(int X, int Y, TMouseButton Button);
  TInputStep MouseMove(int X, int Y, TRtcPDesktopControlMode mode);
  TInputStep Wheel(TRtcPDesktopControlMode mode);
  TInputStep Key(TRtcPDesktopControlMode mode);
  TReleaseStep ReleaseControl();
  bool MouseControl();
  bool KeyboardControl();
  bool ButtonsHeld();
  // Viewer pixels per remote pixel (set by the painter).
  double Scale();
  void SetScale(double scale);

 private:
  bool ReadyLocked() const { return FReady && FHasPicture; }
  void ClearControlLocked();
  TInputStep StartLocked(bool& control, bool other, bool wanted);
  // The wheel (mouse) or a key: control of that kind begins when the mode wants any.
  TInputStep Begin(bool mouse, TRtcPDesktopControlMode mode);

  std::mutex FPictureLock;
  TRtcScreenPlayback FPlayback;
  uint64_t FFrames = 0;
  std::string FLastCursor;  // the last cursor update's code
  std::atomic<bool> FKeepsAlive{false};

  std::mutex FStateLock;
  int FOpenCount = 0;
  bool FReady = false, FHasPicture = false;
  int FWidth = 0, FHeight = 0;
  double FScale = 1.0;
  bool FMouseControl = false, FKeyboardControl = false;
  uint32_t FButtons = 0;  // 1 left, 2 right, 4 middle
  int FLastX = 0, FLastY = 0;
};

// A link of the desktop module that keeps one session: the module's notifications move the
// session's state and decode in the thread that delivers them, then call the hooks below
// (in that thread, no lock held).
class TRtcPDesktopSessionLink : public TRtcAbsPDesktopControlUI {
 public:
  explicit TRtcPDesktopSessionLink(TStandardCursors* cursors = nullptr) : FSession(cursors) {}

  TRtcDesktopSession& Session() noexcept { return FSession; }

  void DoOpen(TRtcDataClient* Sender) override;
  void DoClose(TRtcDataClient* Sender) override;
  void DoError(TRtcDataClient* Sender) override;
  void DoLogOut(TRtcDataClient* Sender) override;
  // Decodes, then calls SessionData; exceptions of decoding pass on instead.
  void DoData(TRtcDataClient* Sender, const RtcString& ScreenData, const RtcString& CursorData) override;

 protected:
  enum class TEnd { Error, LogOut };
  // The first open.
  virtual void SessionOpened(TRtcDataClient* Sender) = 0;
  // A close; last: the session is over.
  virtual void SessionClosed(TRtcDataClient* Sender, bool last) = 0;
  virtual void SessionEnded(TRtcDataClient* Sender, TEnd why) = 0;
  // An update was read (update.Shown: there is a picture to show).
  virtual void SessionData(TRtcDataClient* Sender, const TSessionUpdate& update) = 0;

 private:
  TRtcDesktopSession FSession;
};

}  // namespace zorvex
