// The standard cursor shapes from the desktop's cursor theme through libXcursor, with the
// built-in pictures for shapes the theme lacks. Reads the theme's files (each shape once:
// hosts name a shape with many updates); needs no display.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "KeyboardLayout.h"
#include "StandardCursors.h"

namespace zorvex {

// Threads: one thread at a time.
class TXcursorCursors final : public TStandardCursors {
 public:
  // theme: empty for XCURSOR_THEME, else "default"; size: 0 for XCURSOR_SIZE, else 24.
  explicit TXcursorCursors(std::string theme = {}, int size = 0);
  std::optional<TCursorShape> Shape(TStdCursor which) override;
  // Whether the theme had the shape's picture (false: built in, or none).
  bool FromTheme(TStdCursor which);

 private:
  std::optional<TCursorShape> Load(TStdCursor which);
  std::string FTheme;
  int FSize;
  TBuiltinCursors FBuiltin;
  // The theme's pictures read so far (none: the theme lacks it).
  std::array<bool, kStdCursorCount> FRead{};
  std::array<std::optional<TCursorShape>, kStdCursorCount> FShapes;
};

// The one place that chooses: the theme's pictures (built-in ones where it has none).
std::unique_ptr<TStandardCursors> CreateStandardCursors();
// The one place that chooses the keyboard layout: the X display's when there is one, else
// the layout libxkbcommon's defaults name, else one where no key makes a character.
std::unique_ptr<TKeyboardLayout> CreateKeyboardLayout();

}  // namespace zorvex
