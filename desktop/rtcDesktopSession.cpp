/*
 * Keeps the viewer side of one desktop session: an open count, screen and cursor updates applied
 * under the picture lock, then the size and ready state published under the state lock, and local
 * input turned into steps that say whether to send it and where. Control of mouse or keyboard
 * begins with the first input whose mode wants it and ends with a close, an end or a release.
 * DecideCursor is a pure function of one situation. The link moves the session on each module
 * notification and then calls its hooks.
 */
#include "rtcDesktopSession.h"

#include <cmath>

namespace zorvex {

namespace {

// Bits of FButtons: left 1, right 2, any other button 4.
uint32_t ButtonBit(TMouseButton b) { return b == mbLeft ? 1 : b == mbRight ? 2 : 4; }

// Rounds to the nearest remote pixel: at scale 1.5, viewer pixel 300 is remote pixel 200.
int RemotePixel(int v, double scale) { return static_cast<int>(std::nearbyint(v / scale)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// The cursor decision

TCursorDecision DecideCursor(const TCursorSituation& s) noexcept {
  // The default decision (not drawn, the viewer's dot, no release) is what a hidden host cursor
  // gets.
  TCursorDecision d;
  if (!s.Visible) return d;
  if (s.MovedByOther) {
    // Someone else moves it: drawn with its marks; a viewer pointer in another shape goes
    // back to the dot, and a drag of auto control ends.
    d.Draw = true;
    d.Show = s.Shown;
    if (d.Show != kViewerPointCursor) {
      d.Show = kViewerPointCursor;
      // Release only in auto control with buttons held; a dot already shown leaves Release false.
      d.Release = s.ButtonsHeld && s.Mode == rtcpAutoControl;
    }
  } else if (!s.Foreground) {
    // An inactive window draws the cursor into the picture and gives control up.
    d.Draw = true;
    d.Release = true;
  } else if (s.MouseControl && (s.StdCursor || !s.ExactCursor)) {
    // Controlling with a standard or not exact cursor: the viewer shows the host's shape (or the
    // default pointer 0) and nothing is drawn.
    d.Show = s.StdCursor ? s.CursorIndex : 0;
  } else {
    d.Draw = true;
    d.Show = s.MouseControl && s.StdCursor ? s.CursorIndex : kViewerPointCursor;
  }
  return d;
}

// ---------------------------------------------------------------------------------------
// Open state

TRtcDesktopSession::TRtcDesktopSession(TStandardCursors* cursors) : FPlayback(cursors) {}

// Caller holds FStateLock. FReady false keeps input off until Data publishes the next picture.
void TRtcDesktopSession::ClearControlLocked() {
  FMouseControl = FKeyboardControl = false;
  FReady = false;
  FButtons = 0;
}

bool TRtcDesktopSession::Open() {
  std::lock_guard lk(FStateLock);
  // True only when the count goes from 0 to 1.
  const bool first = FOpenCount++ == 0;
  if (first) ClearControlLocked();
  return first;
}

int TRtcDesktopSession::Close() {
  std::lock_guard lk(FStateLock);
  // The count never drops below 0.
  if (FOpenCount <= 0) return -1;
  ClearControlLocked();
  // Control ends on every close, also when other opens remain.
  return --FOpenCount == 0 ? 1 : 0;
}

void TRtcDesktopSession::End() {
  std::lock_guard lk(FStateLock);
  FOpenCount = 0;
  ClearControlLocked();
}

int TRtcDesktopSession::OpenCount() {
  std::lock_guard lk(FStateLock);
  return FOpenCount;
}

bool TRtcDesktopSession::Ready() {
  std::lock_guard lk(FStateLock);
  return ReadyLocked();
}

int TRtcDesktopSession::Width() {
  std::lock_guard lk(FStateLock);
  // 0 until a picture is ready.
  return ReadyLocked() ? FWidth : 0;
}

int TRtcDesktopSession::Height() {
  std::lock_guard lk(FStateLock);
  return ReadyLocked() ? FHeight : 0;
}

// ---------------------------------------------------------------------------------------
// Decoding

TSessionUpdate TRtcDesktopSession::Data(std::string_view screen, std::string_view cursor) {
  // Read outside the picture lock: a painter waits only while blocks are applied.
  const std::unique_ptr<TRtcRecord> screenRecord = screen.empty() ? nullptr : RecordFromCode(screen);
  const std::unique_ptr<TRtcRecord> cursorRecord = cursor.empty() ? nullptr : RecordFromCode(cursor);
  TSessionUpdate u;
  std::lock_guard picture(FPictureLock);
  if (!cursor.empty()) {
    // A repeated cursor code with no screen marks a keep-alive host; nothing here clears the mark
    // again.
    if (screen.empty() && cursor == FLastCursor) FKeepsAlive.store(true, std::memory_order_relaxed);
    FLastCursor.assign(cursor);
  }
  TRtcScreenDecoder& decoder = FPlayback.Decoder();
  // Compared after decoding: a changed number means a new geometry.
  const uint64_t image = decoder.ImageNumber();
  // What painters may show follows the image, also when an update fails half-way (a
  // refused geometry drops the picture).
  auto publish = [&](bool ready) {
    // Taken while the picture lock is held, keeping the lock order.
    std::lock_guard lk(FStateLock);
    if (ready) FReady = true;
    const TDib* img = decoder.Image();
    FHasPicture = img != nullptr;
    FWidth = img ? img->Width() : 0;
    FHeight = img ? img->Height() : 0;
    return ReadyLocked();
  };
  try {
    u.Decoded = screenRecord && decoder.DecodeRecord(*screenRecord);
    if (u.Decoded) ++FFrames;
    {
      std::lock_guard lk(FStateLock);
      // Before the first ready picture, an update that decodes no screen is not applied; its
      // cursor is dropped.
      if (!u.Decoded && !FReady) {
        FHasPicture = decoder.Image() != nullptr;
        u.Frame = FFrames;
        return u;  // no picture yet
      }
    }
    if (cursorRecord) {
      FPlayback.ProcessCursor(*cursorRecord);
      u.CursorMoved = cursorRecord->GetType("X") != vt_Null;
    }
  } catch (...) {
    // The ready state stays as it was; only the size and picture flag follow the decoder.
    publish(false);
    throw;
  }
  u.Applied = true;
  u.Shown = publish(true);
  u.NewPicture = decoder.ImageNumber() != image;
  u.Frame = FFrames;
  return u;
}

TRtcDesktopSession::TPicture TRtcDesktopSession::Picture() {
  // Blocks until any update in Data has been applied whole.
  return TPicture(*this, std::unique_lock(FPictureLock));
}

bool TRtcDesktopSession::TPicture::Ready() const {
  std::lock_guard lk(FSession->FStateLock);
  return FSession->ReadyLocked() && FSession->FPlayback.Image();
}

// ---------------------------------------------------------------------------------------
// Control

TInputStep TRtcDesktopSession::StartLocked(bool& control, bool other, bool wanted) {
  TInputStep step;
  // Already in control, or not wanted: no clipboard step.
  if (!wanted || control) return step;
  control = true;
  // The clipboard goes to the host when control begins, not when it widens.
  step.ClipboardFirst = !other;
  return step;
}

TInputStep TRtcDesktopSession::MouseDown(int X, int Y, TMouseButton Button, TRtcPDesktopControlMode mode) {
  std::lock_guard lk(FStateLock);
  if (!ReadyLocked()) return {};
  TInputStep step = StartLocked(FMouseControl, FKeyboardControl, mode != rtcpNoControl);
  // Neither started nor held before: nothing is sent.
  if (!FMouseControl) return step;
  step.Send = true;
  step.X = RemotePixel(X, FScale);
  step.Y = RemotePixel(Y, FScale);
  FLastX = X;
  FLastY = Y;
  FButtons |= ButtonBit(Button);
  return step;
}

TInputStep TRtcDesktopSession::MouseUp(int X, int Y, TMouseButton Button) {
  std::lock_guard lk(FStateLock);
  TInputStep step;
  // A release never starts control.
  if (!ReadyLocked() || !FMouseControl) return step;
  step.Send = true;
  step.X = RemotePixel(X, FScale);
  step.Y = RemotePixel(Y, FScale);
  FLastX = X;
  FLastY = Y;
  FButtons &= ~ButtonBit(Button);
  return step;
}

TInputStep TRtcDesktopSession::MouseMove(int X, int Y, TRtcPDesktopControlMode mode) {
  std::lock_guard lk(FStateLock);
  if (!ReadyLocked()) return {};
  // Full control begins with the first move, which then always goes.
  if (mode == rtcpFullControl && !FMouseControl) FLastX = FLastY = -1;
  TInputStep step = StartLocked(FMouseControl, FKeyboardControl, mode == rtcpFullControl);
  // A move to the last sent position is not sent again.
  if (FMouseControl && (X != FLastX || Y != FLastY)) {
    step.Send = true;
    step.X = RemotePixel(X, FScale);
    step.Y = RemotePixel(Y, FScale);
    FLastX = X;
    FLastY = Y;
  }
  return step;
}

TInputStep TRtcDesktopSession::Wheel(TRtcPDesktopControlMode mode) { return Begin(true, mode); }

TInputStep TRtcDesktopSession::Key(TRtcPDesktopControlMode mode) { return Begin(false, mode); }

TInputStep TRtcDesktopSession::Begin(bool mouse, TRtcPDesktopControlMode mode) {
  std::lock_guard lk(FStateLock);
  if (!ReadyLocked()) return {};
  bool& control = mouse ? FMouseControl : FKeyboardControl;
  TInputStep step = StartLocked(control, mouse ? FKeyboardControl : FMouseControl, mode != rtcpNoControl);
  // Once on, control stays on for later wheel and keys even when the mode is rtcpNoControl.
  step.Send = control;
  return step;
}

TReleaseStep TRtcDesktopSession::ReleaseControl() {
  std::lock_guard lk(FStateLock);
  TReleaseStep step;
  if (FKeyboardControl || FMouseControl) {
    step.ReleaseKeys = FKeyboardControl;
    // The clipboard is asked for whenever any control ends; keys are released only if the keyboard
    // was held.
    step.RequestClipboard = true;
    FMouseControl = FKeyboardControl = false;
  }
  // Buttons clear even when no control was held.
  FButtons = 0;
  return step;
}

bool TRtcDesktopSession::MouseControl() {
  std::lock_guard lk(FStateLock);
  return FMouseControl;
}

bool TRtcDesktopSession::KeyboardControl() {
  std::lock_guard lk(FStateLock);
  return FKeyboardControl;
}

bool TRtcDesktopSession::ButtonsHeld() {
  std::lock_guard lk(FStateLock);
  return FButtons != 0;
}

double TRtcDesktopSession::Scale() {
  std::lock_guard lk(FStateLock);
  return FScale;
}

void TRtcDesktopSession::SetScale(double scale) {
  std::lock_guard lk(FStateLock);
  FScale = scale;
}

// ---------------------------------------------------------------------------------------
// TRtcPDesktopSessionLink

void TRtcPDesktopSessionLink::DoOpen(TRtcDataClient* Sender) {
  // Hook only for the first open.
  if (FSession.Open()) SessionOpened(Sender);
}

void TRtcPDesktopSessionLink::DoClose(TRtcDataClient* Sender) {
  const int closed = FSession.Close();
  // No hook when the session was not open.
  if (closed >= 0) SessionClosed(Sender, closed == 1);
}

void TRtcPDesktopSessionLink::DoError(TRtcDataClient* Sender) {
  // End drops every open at once, unlike Close.
  FSession.End();
  SessionEnded(Sender, TEnd::Error);
}

void TRtcPDesktopSessionLink::DoLogOut(TRtcDataClient* Sender) {
  FSession.End();
  SessionEnded(Sender, TEnd::LogOut);
}

void TRtcPDesktopSessionLink::DoData(TRtcDataClient* Sender, const RtcString& ScreenData,
                                     const RtcString& CursorData) {
  // Decoding runs in the delivering thread; an exception skips SessionData.
  const TSessionUpdate u = FSession.Data(ScreenData, CursorData);
  SessionData(Sender, u);
}

}  // namespace zorvex
