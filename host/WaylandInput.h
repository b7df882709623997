// WaylandInput: mouse and keyboard events put into a wlroots compositor (sway and others)
// through its virtual-pointer and virtual-keyboard protocols, as if devices of its seat had
// made them. The virtual keyboard carries the keymap of the session (the seat's keyboard's,
// else the one XKB's defaults name), so virtual keys become the keys that make the same
// symbols and characters the keys (and modifiers) that type them.
#pragma once

#include <memory>
#include <string>

#include "HostCapture.h"

namespace zorvex {

// Threads: one thread at a time (the host's module calls it under its lock).
class TWaylandInput final : public TInputInjector {
 public:
  // Connects to display (empty: $WAYLAND_DISPLAY); raises Exception when it cannot, or
  // when the compositor offers no virtual pointer and keyboard.
  explicit TWaylandInput(const std::string& display);
  ~TWaylandInput() override;

  void MouseMove(int x, int y) override;
  void MouseButton(int button, bool down) override;
  void MouseWheel(int notches) override;
  bool Key(uint16_t virtualKey, bool down) override;
  bool TypeChar(char32_t ch) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// The input of the Wayland session this process runs in, as the host's factory makes it.
std::unique_ptr<TInputInjector> MakeWaylandInput(const std::string& display);

}  // namespace zorvex
