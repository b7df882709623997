// CaptureFactory: the one place that knows which kinds of display the host can share.
// The program asks for a screen, an input injector and a clipboard by kind and display
// name; each kind (X11, Wayland) is a set of siblings behind the interfaces of HostCapture
// and Clipboard, so another kind is one more case here, not an edit of the host.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Clipboard.h"
#include "HostCapture.h"

namespace zorvex {

enum class TCaptureKind { X11, Wayland };

struct TCaptureOptions {
  TCaptureKind Kind = TCaptureKind::X11;
  // The display to share; empty: the session's own ($DISPLAY for X11).
  std::string Display;
  // Called when the connection to the display breaks for good; the host cannot go on
  // without it (none: the library's default, which ends the process).
  void (*OnLost)() = nullptr;
  // Wayland: how long the portal has to take a request before it is made again (and the
  // period of the lines saying that a question at the desktop still waits), where the
  // host's lines go, and whether the host is being stopped (ends the waiting).
  std::chrono::seconds PortalWait{120};
  // Viewers may control (the settings allow it): on Wayland the portal is asked for
  // keyboard and pointer too, where it has them.
  bool WantControl = false;
  std::function<void(const std::string&)> OnLog;
  std::function<bool()> ShouldStop;
};

// What the program tells the person starting it about the shared screen.
struct TCaptureDescription {
  std::string Name;       // the display's name
  int Width = 0, Height = 0;
  int NativeBits = 32;    // bits per pixel of the display's own format: 16 (5-6-5) or 32
  std::string Transport;  // how pictures are read ("shared memory", "plain images")
};

// The kind a name stands for ("x11", "wayland"); none for an unknown name.
std::optional<TCaptureKind> CaptureKindFromName(std::string_view name);

// The kind to share when the program is started: Wayland when asked for, or when no X
// display is named (option or $DISPLAY) and a Wayland one is ($WAYLAND_DISPLAY); else X11.
TCaptureKind ChooseCaptureKind(bool askedForWayland, std::string_view display, const char* xDisplay,
                               const char* waylandDisplay);

// Each raises Exception with a message for the person starting the host when the display
// cannot be opened or lacks what the part needs.
std::unique_ptr<TScreenCapture> MakeScreenCapture(const TCaptureOptions& options,
                                                  TCaptureDescription* described = nullptr);
// Input follows the screen: on Wayland through the portal session screen was shared by
// where it took input, else wlroots' virtual devices.
std::unique_ptr<TInputInjector> MakeInputInjector(const TCaptureOptions& options, TScreenCapture& screen);
std::unique_ptr<TClipboard> MakeClipboard(const TCaptureOptions& options);

}  // namespace zorvex
