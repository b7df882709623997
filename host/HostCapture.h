// HostCapture: what the host takes from the display it shares and what it does to it, as
// interfaces, so that the host's module (its pacing, encoding and access rules) is tested
// without an X server. The X11 implementations are in X11Capture, X11Input, X11Clipboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Dib.h"
#include "StandardCursors.h"

namespace zorvex {

// Where the pointer is and which picture it has.
struct THostCursor {
  int X = 0, Y = 0;
  bool Visible = true;
  // Changes whenever the cursor's picture changes.
  uint64_t ShapeSerial = 0;
  friend bool operator==(const THostCursor&, const THostCursor&) = default;
};

// What a wait for changes saw: the picture, the cursor (where it is, how it looks), both.
struct THostNews {
  bool Screen = false, Cursor = false;
  explicit operator bool() const noexcept { return Screen || Cursor; }
};

// The screen and the pointer of a display.
//
// Threads: one thread waits (WaitForChange) while another may grab; Wake from any thread.
class TScreenCapture {
 public:
  virtual ~TScreenCapture() = default;
  // Waits at most timeout for the picture or the cursor to change; true when either did
  // (or may have) since the last Grab or Cursor. Returns early after Wake.
  virtual bool WaitForChange(std::chrono::milliseconds timeout) = 0;
  // The same, telling the picture's changes from the cursor's, so that a cursor that
  // moved is sent without grabbing the screen. A capture that cannot tell them apart
  // reports both.
  virtual THostNews WaitForNews(std::chrono::milliseconds timeout) {
    const bool any = WaitForChange(timeout);
    return {any, any};
  }
  virtual void Wake() = 0;
  // Brings frame up to date with the screen at bitsPerPixel (32, or 16 as 5-6-5) and
  // returns the screen lines that may have changed, as bands from the top. A frame that
  // is none, or of another size or format than the screen, is replaced by a new one and
  // every line counts as changed. A capture may also record in the frame's record of
  // changes (TDib::MarkChanged) what it read, so that only those columns are compared;
  // one that records nothing has every column compared. Raises Exception when the screen
  // cannot be read.
  virtual std::vector<TDibRowBand> Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) = 0;
  virtual THostCursor Cursor() = 0;
  // The picture of the cursor as it is now; none when it cannot be read.
  virtual std::optional<TCursorShape> CursorPicture() = 0;
};

// Mouse and keyboard events put into the display as if its own devices had made them.
//
// Threads: one thread at a time.
class TInputInjector {
 public:
  virtual ~TInputInjector() = default;
  virtual void MouseMove(int x, int y) = 0;
  // button: 1 left, 2 right, 3 middle (the desktop messages' numbering).
  virtual void MouseButton(int button, bool down) = 0;
  // Wheel notches, positive away from the user.
  virtual void MouseWheel(int notches) = 0;
  // A key by Windows virtual-key code; false when the display has no such key.
  virtual bool Key(uint16_t virtualKey, bool down) = 0;
  // Types one character (a Unicode code point) with whatever keys make it; false when
  // no key can.
  virtual bool TypeChar(char32_t ch) = 0;
};

}  // namespace zorvex
