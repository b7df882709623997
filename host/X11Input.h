// X11Input: mouse and keyboard events put into an X display with the XTEST extension, as
// if the display's own devices had made them. Virtual keys become the keys that make the
// same symbols (letters the letter, other keys their place on a US keyboard); characters
// the keys that type them, through a spare key code when no key has the character.
#pragma once

#include <memory>
#include <string>

#include "HostCapture.h"

namespace zorvex {

// Threads: one thread at a time (the host's module calls it under its lock).
class TX11Input final : public TInputInjector {
 public:
  // Opens display (empty: $DISPLAY); raises Exception when it cannot be opened or lacks
  // XTEST.
  explicit TX11Input(const std::string& display);
  ~TX11Input() override;

  void MouseMove(int x, int y) override;
  void MouseButton(int button, bool down) override;
  void MouseWheel(int notches) override;
  bool Key(uint16_t virtualKey, bool down) override;
  bool TypeChar(char32_t ch) override;

  // The X key symbol for a Windows virtual key; 0 for keys without one.
  static unsigned long KeySymForVirtualKey(uint16_t virtualKey);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
