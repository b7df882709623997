/*
 * Builds the screen, input and clipboard objects for the kind of display that
 * TCaptureOptions::Kind names. Two helpers pick that kind: one from a name, one from the start-up
 * request and the environment. Each maker then switches on the kind and builds the X11 or Wayland
 * class. The input maker takes the screen that was already made, because on Wayland it reuses the
 * portal link held by that capture, so the screen has to be made first. A kind outside the enum's
 * two values makes each maker throw Exception.
 */
#include "CaptureFactory.h"

#include "WaylandCapture.h"
#include "WaylandClipboard.h"
#include "WaylandInput.h"
#include "WaylandKeymap.h"
#include "WaylandPortal.h"
#include "WaylandPortalInput.h"
#include "X11Capture.h"
#include "X11Clipboard.h"
#include "X11Input.h"
#include "rtcConv.h"

namespace zorvex {

// Any other name, an empty one included, gives no kind, and the caller decides what that means.
std::optional<TCaptureKind> CaptureKindFromName(std::string_view name) {
  if (SameTextAscii(name, "x11")) return TCaptureKind::X11;
  if (SameTextAscii(name, "wayland")) return TCaptureKind::Wayland;
  return std::nullopt;
}

TCaptureKind ChooseCaptureKind(bool askedForWayland, std::string_view display, const char* xDisplay,
                               const char* waylandDisplay) {
  if (askedForWayland) return TCaptureKind::Wayland;
  // A null xDisplay and an empty one count the same. Example: display "", xDisplay null and
  // waylandDisplay "wayland-0" gives Wayland; set xDisplay to ":0" and it gives X11, so X wins
  // whenever both are named.
  const bool noX = display.empty() && (!xDisplay || !*xDisplay);
  return noX && waylandDisplay && *waylandDisplay ? TCaptureKind::Wayland : TCaptureKind::X11;
}

std::unique_ptr<TScreenCapture> MakeScreenCapture(const TCaptureOptions& options, TCaptureDescription* described) {
  switch (options.Kind) {
    case TCaptureKind::X11: {
      auto capture = std::make_unique<TX11Capture>(options.Display);
      // The handler is registered only when the options carry one, so without it the library's
      // default handling stays in place.
      if (options.OnLost) OnLostX11Display(options.OnLost);
      if (described) {
        described->Name = capture->DisplayName();
        described->Width = capture->Width();
        described->Height = capture->Height();
        described->NativeBits = capture->NativeBits();
        // The transport text depends only on whether the capture got shared memory.
        described->Transport = capture->SharedMemory() ? "shared memory" : "plain images";
      }
      return capture;
    }
    case TCaptureKind::Wayland: {
      // The Wayland capture gets the options it needs: the portal answer timeout, whether input
      // devices are asked for, the log and the stop test.
      TWaylandCaptureOptions wo;
      wo.AnswerTimeout = options.PortalWait;
      wo.WantInput = options.WantControl;
      wo.OnLog = options.OnLog;
      wo.ShouldStop = options.ShouldStop;
      auto capture = MakeWaylandCapture(wo);
      if (described) {
        described->Name = capture->DisplayName();
        described->Width = capture->Width();
        described->Height = capture->Height();
        // Fixed at 32 here, not read from the capture as on X11.
        described->NativeBits = 32;
        described->Transport = capture->Transport();
      }
      return capture;
    }
  }
  // This line runs only for a kind outside the enum, because the switch returns for both of its
  // values.
  throw Exception("No such kind of display to share.");
}

std::unique_ptr<TInputInjector> MakeInputInjector(const TCaptureOptions& options, TScreenCapture& screen) {
  switch (options.Kind) {
    case TCaptureKind::X11: return std::make_unique<TX11Input>(options.Display);
    case TCaptureKind::Wayland: {
      // The cast gives null for a screen that is not a Wayland capture, such as a test's fake.
      // That case, like a capture without a portal link, falls back to MakeWaylandInput.
      const auto* wayland = dynamic_cast<const TWaylandCapture*>(&screen);
      std::shared_ptr<TPortalInputLink> link = wayland ? wayland->PortalInput() : nullptr;
      if (!link) return MakeWaylandInput(options.Display);
      // Devices is a bitmask. Pointer alone logs "(pointer)"; both log "(pointer, keyboard)".
      const uint32_t devices = link->Devices();
      // Made also when this session granted nothing: the link follows the sessions the
      // capture opens later, and the person at the desktop may allow control in one of them.
      if (options.OnLog && !(devices & (kPortalKeyboard | kPortalPointer)))
        options.OnLog("the desktop allowed sharing the screen but not remote control (the portal granted no keyboard "
                      "or pointer): mouse and keyboard stay off until a new session of the desktop's allows them");
      else if (options.OnLog)
        options.OnLog(std::string("mouse and keyboard go in through the desktop portal's remote desktop session (") +
                      (devices & kPortalPointer ? "pointer" : "") +
                      ((devices & kPortalPointer) && (devices & kPortalKeyboard) ? ", " : "") +
                      (devices & kPortalKeyboard ? "keyboard" : "") + ")");
      // The shared link moves into the injector, so the capture and the injector share it. The
      // keymap comes from the seat of options.Display.
      return std::make_unique<TPortalInput>(std::move(link), std::make_unique<TXkbKeymap>(SeatKeymapText(options.Display)));
    }
  }
  throw Exception("No such kind of display to control.");
}

std::unique_ptr<TClipboard> MakeClipboard(const TCaptureOptions& options) {
  switch (options.Kind) {
    case TCaptureKind::X11: return std::make_unique<TX11Clipboard>(options.Display);
    case TCaptureKind::Wayland: return std::make_unique<TWaylandClipboard>(options.Display);
  }
  throw Exception("No such kind of display's clipboard.");
}

}  // namespace zorvex
