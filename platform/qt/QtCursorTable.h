// QtCursorTable: the numbered cursors a window shows, as the desktop viewer names them:
// 0 the default pointer, -1 to -22 the standard shapes (minus the numbers hosts send,
// in the same order), and 200 the point cursor, a small dot that marks where the pointer
// is while the remote cursor is drawn into the picture.
#pragma once

#include <QCursor>

namespace zorvex {

inline constexpr int kPointCursor = 200;

// The cursor of that number; the default pointer for a number the table lacks. The
// standard shapes are the desktop's own (its cursor theme). Needs a QGuiApplication.
QCursor CursorOfNumber(int number);

// The point cursor: 32 x 32 pixels, hot spot (2, 2), transparent but for a 5 x 5 dot in
// the top-left corner, a white cross on black with the dot's corners left out.
QCursor PointCursor();

}  // namespace zorvex
