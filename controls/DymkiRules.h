// Rules of the balloon hints that need no toolkit: the balloon's size, where it opens
// and which way its tail points, its outline, and when hints appear and go.
//
// Pure; TDymekTiming is used by one thread (the main thread in controls/ui/Dymki).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "rtcTypes.h"

namespace zorvex {

// Left, top, right, bottom as the platform's hint machinery passes them; the width is
// Right - Left + 1.
struct TDymekRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const noexcept { return Right - Left + 1; }
  int Height() const noexcept { return Bottom - Top + 1; }
  friend bool operator==(const TDymekRect&, const TDymekRect&) = default;
};
struct TDymekPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TDymekPoint&, const TDymekPoint&) = default;
};

// Where the tail points from: 0 bottom-right, 1 bottom-left, 2 top-right, 3 top-left.
enum class TDymekRog { BottomRight = 0, BottomLeft = 1, TopRight = 2, TopLeft = 3 };

constexpr int kHintWidth = 200;   // wrapping width at start-up, px
constexpr int kHintMarginW = 10;  // 5 px each side
constexpr int kHintMarginH = 20;  // 5 px each side and 10 px for the tail

// The hint text of an 8-bit source: after a UTF-8 byte-order mark (EF BB BF) the rest is
// UTF-8; otherwise it is code page 1250.
RtcWideString DecodeHintText(std::string_view text);

struct TDymekPlacement {
  TDymekRect Rect;
  TDymekRog Rog = TDymekRog::BottomLeft;
  friend bool operator==(const TDymekPlacement&, const TDymekPlacement&) = default;
};
// Moves the rectangle proposed below the cursor so that the balloon opens above it, or
// where it fits on a screen whose columns end at screenRight (exclusive) and rows begin
// at screenTop.
TDymekPlacement PlaceBalloon(const TDymekRect& proposed, int screenRight, int screenTop = 0);

// The window's shape for a window of width w and height h: a rounded rectangle
// (left, top, right, bottom; 21 x 21 corner ellipse) and the tail triangle.
struct TDymekShape {
  TDymekRect Body;  // Right and Bottom here are exclusive edges, as for a region
  std::array<TDymekPoint, 3> Tail;
};
TDymekShape BalloonShape(TDymekRog rog, int w, int h);

// What Paint draws within the client rectangle [l, r) x [t, b): the body rectangle, the
// closed tail polygon and the single outline pixels.
struct TDymekDrawing {
  TDymekRect Body;  // exclusive Right and Bottom
  std::array<TDymekPoint, 4> Tail;
  std::array<TDymekPoint, 7> Pixels;
  int PixelCount = 0;
};
TDymekDrawing BalloonDrawing(TDymekRog rog, int l, int t, int r, int b);

// When hints appear and go: the first hint after Pause, the next hint after ShortPause
// while hints are up (or just were), each hint up for HidePause. Controls are opaque
// keys; the caller runs one timer and shows or hides the balloon as told.
class TDymekTiming {
 public:
  struct TPauses {
    int Pause = 500, ShortPause = 0, HidePause = 2500;  // milliseconds
  };
  struct TAction {
    enum TKind { None, StartTimer, StopTimer } Timer = None;
    int Interval = 0;   // with StartTimer
    bool Show = false;  // show the hint of Control now
    bool Hide = false;  // hide the balloon now
    const void* Control = nullptr;
  };

  void SetPauses(const TPauses& pauses) noexcept { FPauses = pauses; }
  const TPauses& Pauses() const noexcept { return FPauses; }

  // The mouse is over control (nullptr: over nothing with a hint).
  TAction MouseOver(const void* control);
  // The timer of the last StartTimer fired.
  TAction TimerFired();
  // A click or key press: the balloon goes and this control shows no hint again until
  // the mouse leaves it.
  TAction Cancel();
  // The control is being freed.
  TAction Forget(const void* control);

  bool Showing() const noexcept { return FState == Shown; }
  const void* Control() const noexcept { return FControl; }

 private:
  enum TState { Idle, Waiting, Shown, Expired };
  TPauses FPauses;
  TState FState = Idle;
  bool FHintMode = false;  // a hint was shown since the mouse last left every hinted control
  const void* FControl = nullptr;
};

}  // namespace zorvex
