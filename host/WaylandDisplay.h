// WaylandDisplay: how the host's Wayland parts open their connections to the compositor.
#pragma once

#include <wayland-client.h>

#include <cstdlib>
#include <string>

#include "rtcTypes.h"

namespace zorvex {

// Connects to display (empty: $WAYLAND_DISPLAY, else "wayland-0"); raises Exception naming
// the display and purpose ("for input") when it cannot. name receives the name used.
inline wl_display* ConnectWaylandDisplay(const std::string& display, const std::string& purpose, std::string& name) {
  const char* env = std::getenv("WAYLAND_DISPLAY");
  name = !display.empty() ? display : env && *env ? env : "wayland-0";
  wl_display* d = wl_display_connect(name.c_str());
  if (!d)
    throw Exception("Cannot reach the Wayland display \"" + name + "\" " + purpose +
                    " (WAYLAND_DISPLAY, XDG_RUNTIME_DIR).");
  return d;
}

}  // namespace zorvex
