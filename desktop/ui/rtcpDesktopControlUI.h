// rtcpDesktopControlUI: the link that shows one host's desktop, and the widget it paints
// into. The desktop session (rtcDesktopSession, no Qt) rebuilds the remote screen in the
// connection thread and keeps the open, ready and control state; this link paints the
// picture and the remote cursor into its viewer: the bitmap is wrapped without a copy,
// flipped while drawing, and only what updates changed is painted again.
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rtcDesktopSession.h"
#include "rtcKeyChain.h"

class QPainter;

namespace zorvex {

class TRtcPDesktopControlUI;
class TRtcPDesktopViewer;
using TRtcPDesktopControlUIEvent = std::function<void(TRtcPDesktopControlUI& Sender)>;
// A clipboard over the limit: not sent (Outgoing) or not taken from the host; bytes.
using TRtcPDesktopClipboardEvent =
    std::function<void(TRtcPDesktopControlUI& Sender, bool Outgoing, size_t Size, size_t Limit)>;

// The factor from remote pixels to viewer pixels: 1 when the sizes are equal, else the
// smaller of the width and height ratios (the picture is never stretched unevenly).
double ViewScale(int imageWidth, int imageHeight, int viewWidth, int viewHeight) noexcept;
// The factor from remote pixels to viewer (logical) pixels, counted in the viewer's device
// pixels: at 100% one remote pixel is one device pixel on a scaled screen.
double ViewerScale(int imageWidth, int imageHeight, const QWidget& viewer);
// Rounds to the nearest integer, halves to the even one.
int RoundEven(double v) noexcept;

// The link of one remote desktop window.
//
// Threads: properties, requests, queries, DrawScreen and Paint belong to the main thread.
// The notifications run in the thread of the module's notification (a connection thread):
// the session decodes there, and a decoded update posts one event to the main thread
// (none while one is pending, so updates arriving faster than the window paints merge
// into one repaint) without waiting for it. Opening, closing, errors and log-out fire
// their events through the module's CallUIEvent. Painting holds the session's picture
// lock, so it never shows an update half applied; no lock is held while an event fires or
// a message goes out.
//
// Ownership: owns its session and cursor pictures. The viewer is not owned; each side
// clears the other's reference when it goes. A window holding a link unlinks it
// (SetModule(nullptr)) before freeing anything its events use.
class TRtcPDesktopControlUI : public TRtcPDesktopSessionLink {
 public:
  // A remote cursor moved farther than this (in remote pixels, across plus down) by
  // someone else gets a line from where it was.
  static constexpr int kJumpLine = 200;

  // cursors: the standard cursor pictures (owned); none takes the desktop's.
  explicit TRtcPDesktopControlUI(std::unique_ptr<TStandardCursors> cursors = nullptr);
  ~TRtcPDesktopControlUI() override;

  // --- properties
  // The open count is above 0. True calls Open, False calls Close.
  bool Active();
  void SetActive(bool on);
  bool SmoothScale() const noexcept { return FSmoothScale; }
  void SetSmoothScale(bool on);
  bool ExactCursor() const noexcept { return FExactCursor; }
  void SetExactCursor(bool on);
  TRtcPDesktopControlMode ControlMode() const noexcept { return FControlMode; }
  void SetControlMode(TRtcPDesktopControlMode mode);
  TRtcPDesktopViewer* Viewer() const noexcept { return FViewer; }
  // Links viewer (unlinking the one before); draws at once when a screen is ready.
  void SetViewer(TRtcPDesktopViewer* viewer);

  TRtcPDesktopControlUIEvent OnOpen, OnClose, OnError, OnLogOut, OnData;
  TRtcPDesktopClipboardEvent OnClipboardRefused;
  // The host refuses this viewer control (ControlRefusal says why); in the main thread.
  TRtcPDesktopControlUIEvent OnControlRefused;
  RtcString ControlRefusal() {
    std::lock_guard lk(FRefusalLock);
    return FRefusal;
  }

  // --- notifications of the module (DoData: the session decodes; exceptions of decoding
  // pass on with the ready state unchanged)
  void DoSetting(int Code) override;
  void DoClipboardRefused(TRtcDataClient* Sender, bool Outgoing, size_t Size, size_t Limit) override;
  void DoControlRefused(TRtcDataClient* Sender, const RtcString& Reason) override;

  // --- local input, in viewer pixels; nothing before the first screen
  void MouseDown(int X, int Y, TShiftState Shift, TMouseButton Button,
                 TRtcDataClient* Sender) override;
  void MouseUp(int X, int Y, TShiftState Shift, TMouseButton Button,
               TRtcDataClient* Sender) override;
  void MouseMove(int X, int Y, TShiftState Shift, TRtcDataClient* Sender) override;
  void MouseWheel(int WheelDelta, TShiftState Shift, TRtcDataClient* Sender) override;
  void KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) override;
  void KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) override;
  // Ends local control: releases the modifiers still held and asks for the host's
  // clipboard when control was on.
  void ReleaseControl(TRtcDataClient* Sender);

  // --- queries
  bool ScreenReady();
  int ScreenWidth();
  int ScreenHeight();
  double Scale();
  int OpenCount();
  bool MouseControl();
  bool KeyboardControl();

  // Draws what changed since the last call into viewer at its scale (the viewer repaints
  // those parts) and sets the viewer's cursor.
  void DrawScreen(TRtcPDesktopViewer& viewer);
  // Paints region of viewer: the picture, black borders and the remote cursor. Paints
  // nothing before the first screen.
  void Paint(TRtcPDesktopViewer& viewer, QPainter& painter, const QRegion& region);

 protected:
  void SessionOpened(TRtcDataClient* Sender) override;
  void SessionClosed(TRtcDataClient* Sender, bool last) override;
  void SessionEnded(TRtcDataClient* Sender, TEnd why) override;
  void SessionData(TRtcDataClient* Sender, const TSessionUpdate& update) override;

 private:
  friend class TRtcPDesktopViewer;

  std::mutex FRefusalLock;  // FRefusal: set in a connection thread, read in the main one
  RtcString FRefusal;

  // Runs fn as the link's events run: through the module's CallUIEvent, or at once
  // without a module and client.
  void CallUI(TRtcDataClient* Sender, const std::function<void()>& fn);
  // Fires *ev (none: nothing) and redraws the viewer.
  void Fire(TRtcDataClient* Sender, const TRtcPDesktopControlUIEvent* ev);
  // In the main thread: fires OnData and draws what changed.
  void Updated();
  // The local clipboard changed (main thread, after the change's own handling).
  void ClipboardChanged();
  // The end of the link's part of the key chain: the keys go to the module.
  class TToModule final : public TKeyStage {
   public:
    explicit TToModule(TRtcPDesktopControlUI& ui) : FUI(ui) {}
    void Key(const TKeyStroke& stroke) override;
    TRtcDataClient* Sender = nullptr;  // of the call running

   private:
    TRtcPDesktopControlUI& FUI;
  };
  // Passes one key on through the held modifiers to the module.
  void SendKey(const TKeyStroke& stroke, TRtcDataClient* Sender);
  // With the picture held: makes the frame the painter wraps fit the image: widens
  // changed 4-bit lines, and wraps the image again after a new image or palette (true
  // then: paint it all).
  bool PrepareFrame(const TDib& img, uint64_t number, const std::vector<TDibRowBand>& bands);
  // Where the remote cursor and its marks are drawn at scale, in viewer pixels (empty:
  // nowhere).
  QRect CursorArea(const TRtcScreenPlayback& p, double scale) const;
  void PaintCursor(const TRtcScreenPlayback& p, QPainter& painter, double scale);
  // The viewer's rectangle of a block of image pixels at scale.
  static QRect ViewRect(double scale, int left, int top, int right, int bottom);

  std::unique_ptr<TStandardCursors> FCursors;
  // Updates posted to the main thread and not handled yet (at most one).
  std::atomic<bool> FUpdatePosted{false};
  // The context of posted updates: they go with the link.
  QObject FPoster;

  // Main thread only.
  TToModule FToModule{*this};
  THeldModifiersFilter FHeld{FToModule};
  bool FSmoothScale = false, FExactCursor = false;
  TRtcPDesktopControlMode FControlMode = rtcpNoControl;
  TRtcPDesktopViewer* FViewer = nullptr;

  std::vector<TDibRowBand> FBands;  // kept between frames
  // What painting keeps: the image the frame wraps, the 4-bit image
  // widened to bytes, the size, scale and smoothing painted at, and whether and where the
  // remote cursor is drawn.
  uint64_t FFrameImage = 0;  // the decoder's image number; 0: none
  QImage FFrame;
  std::vector<uint8_t> FWide;
  QList<QRgb> FColours;
  QSize FPaintSize;
  double FPaintScale = 0;
  bool FPaintSmooth = false;
  bool FDrawCursor = false, FCursorOfOther = false;
  QRect FCursorDrawn;  // where the cursor may be on the viewer now
  // The remote cursor's shape as painted (top line first), and the shape it was made of.
  QImage FCursorMaskImage, FCursorColourImage;
  uint64_t FCursorShape = 0;
};

// The widget the link paints into. Mouse presses, moves and releases go to the link in
// the widget's pixels; a resize redraws.
//
// Threads: main thread only. Ownership: the link is not owned; see the link.
class TRtcPDesktopViewer : public QWidget {
 public:
  explicit TRtcPDesktopViewer(QWidget* parent = nullptr);
  ~TRtcPDesktopViewer() override;

  TRtcPDesktopControlUI* UI() const noexcept { return FUI; }
  // The number of the cursor shown (QtCursorTable), 0 at first.
  int CursorNumber() const noexcept { return FCursorNumber; }
  void SetCursorNumber(int number);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  friend class TRtcPDesktopControlUI;
  TRtcPDesktopControlUI* FUI = nullptr;
  int FCursorNumber = 0;
};

// Qt's modifiers and buttons as the module's shift state.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton);

}  // namespace zorvex
