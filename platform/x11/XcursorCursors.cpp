/*
 * Finds each standard cursor in the desktop's cursor theme by trying a list of theme names, and
 * converts the first image libXcursor returns into a TCursorShape. Shape remembers each shape's
 * result, including a miss, in two arrays indexed by the enum value, so each shape's theme files
 * are read at most once. A miss falls back to the built-in pictures. The file also holds the
 * factories that choose the cursor source and the keyboard layout.
 */
#include "XcursorCursors.h"

#include <X11/Xcursor/Xcursor.h>
// X11 names "None" as a macro; this file means the cursor shape of that name.
#undef None

#include <cstdlib>

#include "XkbKeyboardLayout.h"

namespace zorvex {

namespace {

// Theme names of each shape, most specific first.
std::vector<const char*> NamesOf(TStdCursor which) {
  switch (which) {
    case TStdCursor::Cross: return {"crosshair", "cross"};
    case TStdCursor::IBeam: return {"xterm", "text", "ibeam"};
    case TStdCursor::Move: return {"fleur", "move", "size_all"};
    case TStdCursor::SizeNESW: return {"fd_double_arrow", "nesw-resize", "size_bdiag"};
    case TStdCursor::SizeNS: return {"sb_v_double_arrow", "ns-resize", "size_ver"};
    case TStdCursor::SizeNWSE: return {"bd_double_arrow", "nwse-resize", "size_fdiag"};
    case TStdCursor::SizeWE: return {"sb_h_double_arrow", "ew-resize", "size_hor"};
    case TStdCursor::UpArrow: return {"sb_up_arrow", "up_arrow", "center_ptr"};
    // HourGlass and SQLWait share one list of names. Any enum value not listed here takes the
    // default list.
    case TStdCursor::HourGlass:
    case TStdCursor::SQLWait: return {"watch", "wait"};
    case TStdCursor::Drag: return {"dnd-move", "left_ptr"};
    case TStdCursor::NoDrop: return {"dnd-no-drop", "no-drop", "forbidden"};
    case TStdCursor::HSplit: return {"col-resize", "split_h", "sb_h_double_arrow"};
    case TStdCursor::VSplit: return {"row-resize", "split_v", "sb_v_double_arrow"};
    case TStdCursor::MultiDrag: return {"dnd-copy", "copy", "left_ptr"};
    case TStdCursor::No: return {"crossed_circle", "not-allowed", "forbidden"};
    case TStdCursor::AppStart: return {"left_ptr_watch", "progress"};
    case TStdCursor::Help: return {"question_arrow", "help", "whats_this"};
    case TStdCursor::HandPoint: return {"hand2", "pointer", "pointing_hand"};
    case TStdCursor::SizeAll: return {"fleur", "all-scroll", "size_all"};
    // None has no names, so Load finds nothing for it.
    case TStdCursor::None: return {};
    default: return {"left_ptr", "default", "arrow"};
  }
}

}  // namespace

TXcursorCursors::TXcursorCursors(std::string theme, int size) : FTheme(std::move(theme)), FSize(size) {
  if (FTheme.empty()) {
    const char* t = std::getenv("XCURSOR_THEME");
    // An unset or empty XCURSOR_THEME gives "default".
    FTheme = t && *t ? t : "default";
  }
  if (FSize <= 0) {
    const char* s = std::getenv("XCURSOR_SIZE");
    // atoi gives 0 for text that is not a number. So XCURSOR_SIZE="48" gives 48, while "abc", "0",
    // "512" or no variable at all gives 24.
    FSize = s ? std::atoi(s) : 0;
    if (FSize <= 0 || FSize > 256) FSize = 24;
  }
}

std::optional<TCursorShape> TXcursorCursors::Load(TStdCursor which) {
  for (const char* name : NamesOf(which)) {
    XcursorImage* img = XcursorLibraryLoadImage(name, FTheme.c_str(), FSize);
    if (!img) continue;
    std::optional<TCursorShape> shape;
    try {
      // An image with either side outside 1..256, or one whose conversion throws EDibError, leaves
      // shape empty, and the next name is tried.
      if (img->width > 0 && img->height > 0 && img->width <= 256 && img->height <= 256)
        shape = CursorShapeFromArgb(static_cast<int>(img->width), static_cast<int>(img->height), img->pixels,
                                    static_cast<int>(img->xhot), static_cast<int>(img->yhot));
    } catch (const EDibError&) {
    }
    // The image is destroyed whether or not it converted, before returning or moving on to the
    // next name.
    XcursorImageDestroy(img);
    if (shape) return shape;
  }
  return std::nullopt;
}

std::optional<TCursorShape> TXcursorCursors::Shape(TStdCursor which) {
  if (which == TStdCursor::None) return std::nullopt;
  // The enum value indexes both caches, which each have kStdCursorCount entries.
  const auto i = static_cast<size_t>(which);
  // FRead marks the shape as looked up. A theme that lacks the shape is therefore not searched
  // again, and FShapes stays empty.
  if (!FRead[i]) {
    FShapes[i] = Load(which);
    FRead[i] = true;
  }
  // Returns a copy, so the cached shape stays with this object.
  if (FShapes[i]) return CopyCursorShape(*FShapes[i]);
  return FBuiltin.Shape(which);
}

// Bypasses the cache and reads the theme's files on every call.
bool TXcursorCursors::FromTheme(TStdCursor which) { return Load(which).has_value(); }

std::unique_ptr<TStandardCursors> CreateStandardCursors() { return std::make_unique<TXcursorCursors>(); }

std::unique_ptr<TKeyboardLayout> CreateKeyboardLayout() {
  const char* display = std::getenv("DISPLAY");
  // The display's layout is tried only when DISPLAY is set and not empty.
  if (display && *display)
    if (auto l = TXkbKeyboardLayout::FromDisplay()) return l;
  // With empty names, each part goes to libxkbcommon as null, and the library's defaults apply.
  if (auto l = TXkbKeyboardLayout::FromNames({})) return l;
  // The last resort, used when no keymap could be compiled.
  return std::make_unique<TFixedKeyboardLayout>();
}

}  // namespace zorvex
