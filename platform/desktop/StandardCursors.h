// StandardCursors: the pictures of the standard cursor shapes a host names by number, so
// that the viewer can draw the remote cursor.
#pragma once

#include <memory>
#include <optional>

#include "Dib.h"

namespace zorvex {

// The standard shapes, in the hosts' numbering (a cursor update's "C").
enum class TStdCursor {
  Default = 0,
  None = 1,  // no cursor: has no picture
  Arrow,
  Cross,
  IBeam,
  Move,  // four arrows
  SizeNESW,
  SizeNS,
  SizeNWSE,
  SizeWE,
  UpArrow,
  HourGlass,
  Drag,
  NoDrop,
  HSplit,
  VSplit,
  MultiDrag,
  SQLWait,
  No,
  AppStart,
  Help,
  HandPoint,
  SizeAll,
};
inline constexpr int kStdCursorCount = 23;

// A cursor picture in colour form: Image (32 bits) is combined with OR where Mask (32
// bits, as high as Image) was combined with AND, so Mask is white where the screen shows
// through and black under the cursor's own pixels, and Image black where the screen
// shows through.
struct TCursorShape {
  int HotX = 0, HotY = 0;
  std::unique_ptr<TDib> Image, Mask;
};

// A copy of a shape, pictures included.
TCursorShape CopyCursorShape(const TCursorShape& shape);

// Threads: one thread at a time (the owner's lock).
class TStandardCursors {
 public:
  virtual ~TStandardCursors() = default;
  // A new copy of the shape's picture; none when it has none (TStdCursor::None).
  virtual std::optional<TCursorShape> Shape(TStdCursor which) = 0;
};

// Pictures drawn into the program: used where the desktop's cursor theme lacks a shape,
// and by tests.
class TBuiltinCursors final : public TStandardCursors {
 public:
  std::optional<TCursorShape> Shape(TStdCursor which) override;
};

// Builds a colour-form shape from 0xAARRGGBB pixels, top line first (alpha below 128
// counts as transparent). Raises EDibError for a size outside the bitmap limits.
TCursorShape CursorShapeFromArgb(int width, int height, const uint32_t* argb, int hotX, int hotY);

}  // namespace zorvex
