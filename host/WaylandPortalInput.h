// WaylandPortalInput: mouse and keyboard events put into a Wayland desktop through the
// desktop portal's RemoteDesktop session (GNOME, KDE Plasma), the one the screen is shared
// through: pointer positions in the shared stream's picture, buttons and keys as evdev's
// codes (keys through the session's keymap), characters no key types as key symbols the
// compositor places itself.
#pragma once

#include <memory>
#include <set>

#include "HostCapture.h"
#include "WaylandKeymap.h"
#include "WaylandPortal.h"

namespace zorvex {

// Threads: one thread at a time (the host's module calls it under its lock).
class TPortalInput final : public TInputInjector {
 public:
  // link: the session's way in (it follows the session the capture re-opens, and drops
  // input while none runs); keymap: the session's.
  TPortalInput(std::shared_ptr<TPortalInputLink> link, std::unique_ptr<TXkbKeymap> keymap);

  void MouseMove(int x, int y) override;
  void MouseButton(int button, bool down) override;
  void MouseWheel(int notches) override;
  bool Key(uint16_t virtualKey, bool down) override;
  bool TypeChar(char32_t ch) override;

 private:
  const std::shared_ptr<TPortalInputLink> FLink;
  const std::unique_ptr<TXkbKeymap> FKeymap;
  // The modifier keys (evdev codes) the viewers hold down through Key: let go of while a
  // character is typed, which needs none of them.
  std::set<int32_t> FModifiersDown;
};

}  // namespace zorvex
