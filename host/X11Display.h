// X11Display: how the host's X11 parts open their connections to the display.
#pragma once

#include <string>

struct _XDisplay;  // Xlib's Display, without the X headers' macros here

namespace zorvex {

// Opens display (empty: $DISPLAY), with the host's error handler installed; raises
// Exception naming the display and purpose ("for input") when it cannot.
_XDisplay* OpenX11Display(const std::string& display, const std::string& purpose);
// The name OpenX11Display uses for display.
std::string X11DisplayName(const std::string& display);

}  // namespace zorvex
