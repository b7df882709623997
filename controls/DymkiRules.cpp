/*
 * Computes balloon hints as plain data. It decodes the hint text and moves the proposed rectangle
 * above the cursor, choosing the corner the tail points from. That corner then drives both the
 * window region and the paint outline. TDymekTiming is a small state machine fed by mouse, timer,
 * click and free events; each call returns a TAction telling the caller whether to start or stop
 * its single timer and whether to show or hide the balloon.
 */
#include "DymkiRules.h"

#include "rtcConv.h"

namespace zorvex {

RtcWideString DecodeHintText(std::string_view text) {
  // The three bytes of the byte-order mark are dropped before UTF-8 decoding; anything else, empty
  // text included, is read as the code page.
  if (text.starts_with("\xEF\xBB\xBF")) return Utf8ToWide(text.substr(3));
  return AnsiToWide(text);
}

TDymekPlacement PlaceBalloon(const TDymekRect& proposed, int screenRight, int screenTop) {
  const int w = proposed.Width(), h = proposed.Height();
  TDymekRect r = proposed;
  auto shift = [&r](int dx, int dy) { r.Left += dx, r.Right += dx, r.Top += dy, r.Bottom += dy; };
  // First move the box up by its height plus 21 px, so it sits above the cursor: a 100x50 box with
  // top 300 moves to top 229.
  shift(0, -(h + 21));
  TDymekRog rog;
  // Past the right edge, the box opens a width to the left. If it is then also above the screen
  // top, it drops back by h so the tail points up from the top right.
  if (r.Right > screenRight) {
    shift(-w, 0);
    if (r.Top < screenTop) {
      shift(0, h);
      rog = TDymekRog::TopRight;
    } else {
      rog = TDymekRog::BottomRight;
    }
  } else if (r.Top >= screenTop) {
    rog = TDymekRog::BottomLeft;
  } else if (w < r.Left) {
    shift(-w, h + 4);
    rog = TDymekRog::TopRight;
  } else {
    shift(0, h + 21);
    rog = TDymekRog::TopLeft;
  }
  return {r, rog};
}

TDymekShape BalloonShape(TDymekRog rog, int w, int h) {
  // The bottom corners end the body 9 px short for the tail below it; the top corners start the
  // body at 10 px for the tail above.
  switch (rog) {
    case TDymekRog::BottomRight:
      return {{0, 0, w + 1, h - 9}, {{{w - 9, h - 11}, {w - 21, h - 11}, {w, h}}}};
    case TDymekRog::BottomLeft:
      return {{0, 0, w + 1, h - 9}, {{{10, h - 11}, {20, h - 11}, {-1, h}}}};
    case TDymekRog::TopRight:
      return {{0, 10, w + 1, h + 1}, {{{w - 9, 10}, {w - 22, 10}, {w - 1, 0}}}};
    case TDymekRog::TopLeft:
      break;
  }
  return {{0, 10, w + 1, h + 1}, {{{9, 10}, {22, 10}, {-1, -1}}}};
}

TDymekDrawing BalloonDrawing(TDymekRog rog, int l, int t, int r, int b) {
  TDymekDrawing d;
  const bool bottom = rog == TDymekRog::BottomRight || rog == TDymekRog::BottomLeft;
  // The tail takes 10 px off the body on the side it points from; the pixel list and tail below
  // are placed relative to the shrunken edges.
  if (bottom)
    b -= 10;
  else
    t += 10;
  d.Body = {l, t, r, b};
  switch (rog) {
    case TDymekRog::BottomRight:
      d.Tail = {{{r - 10, b - 1}, {r - 20, b - 1}, {r - 1, b + 9}, {r - 10, b - 1}}};
      break;
    case TDymekRog::BottomLeft:
      d.Tail = {{{l + 10, b - 1}, {l + 19, b - 1}, {l, b + 9}, {l + 10, b - 1}}};
      break;
    case TDymekRog::TopRight:
      d.Tail = {{{r - 10, t}, {r - 20, t}, {r - 1, t - 10}, {r - 10, t}}};
      break;
    case TDymekRog::TopLeft:
      d.Tail = {{{l + 10, t}, {l + 20, t}, {l, t - 10}, {l + 10, t}}};
      break;
  }
  d.Pixels[0] = {l + 1, t + 8};
  d.Pixels[1] = {l + 1, b - 9};
  d.Pixels[2] = {r - 2, t + 8};
  d.Pixels[3] = {r - 2, b - 9};
  d.PixelCount = 4;
  // Besides the four corner pixels, the right-hand tails add pixels where the tail joins the body.
  if (rog == TDymekRog::BottomRight) {
    d.Pixels[4] = {r - 10, b - 1};
    d.Pixels[5] = {r - 10, b - 2};
    d.Pixels[6] = {r - 11, b - 2};
    d.PixelCount = 7;
  } else if (rog == TDymekRog::TopRight) {
    d.Pixels[4] = {r - 10, t};
    d.Pixels[5] = {r - 10, t + 1};
    d.PixelCount = 6;
  }
  return d;
}

TDymekTiming::TAction TDymekTiming::MouseOver(const void* control) {
  TAction a;
  // Repeated moves over the same control return no action, so they neither restart the pause nor
  // hide a shown hint.
  if (control == FControl) return a;  // same control (or still nothing): keep going
  FControl = control;
  if (control == nullptr) {
    a.Hide = FState == Shown;
    a.Timer = TAction::StopTimer;
    FState = Idle;
    FHintMode = false;
    return a;
  }
  // Moving on from a hint that is (or just was) up: the short pause; the balloon stays
  // until the next one replaces it.
  FState = Waiting;
  a.Timer = TAction::StartTimer;
  // ShortPause applies only after a hint was shown and the mouse has not since left every hinted
  // control.
  a.Interval = FHintMode ? FPauses.ShortPause : FPauses.Pause;
  a.Control = control;
  return a;
}

TDymekTiming::TAction TDymekTiming::TimerFired() {
  TAction a;
  // Waiting turns into Shown and starts the hide timer; Shown turns into Expired, which shows
  // nothing more for this control until MouseOver sees another one.
  if (FState == Waiting) {
    FState = Shown;
    FHintMode = true;
    a.Show = true;
    a.Control = FControl;
    a.Timer = TAction::StartTimer;
    a.Interval = FPauses.HidePause;
  } else if (FState == Shown) {
    FState = Expired;
    a.Hide = true;
    a.Timer = TAction::StopTimer;
  } else {
    a.Timer = TAction::StopTimer;
  }
  return a;
}

TDymekTiming::TAction TDymekTiming::Cancel() {
  TAction a;
  a.Hide = FState == Shown;
  a.Timer = TAction::StopTimer;
  // Expired keeps this control from hinting again, since MouseOver ignores it until the control
  // changes; FHintMode is kept, so the next control gets the short pause.
  if (FControl != nullptr) FState = Expired;
  return a;
}

TDymekTiming::TAction TDymekTiming::Forget(const void* control) {
  // Only the tracked control resets the state, handled as the mouse leaving to nothing; any other
  // control gives no action.
  if (control != FControl) return {};
  TAction a = MouseOver(nullptr);
  return a;
}

}  // namespace zorvex
