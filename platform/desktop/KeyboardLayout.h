// KeyboardLayout: what the desktop module asks of the active keyboard layout to send key
// presses as characters.
#pragma once

#include <array>
#include <cstdint>

namespace zorvex {

// Bits of KeyForChar's answer above the virtual key in the low byte.
enum : int { kKeyShift = 0x100, kKeyCtrl = 0x200, kKeyAlt = 0x400 };

// Threads: any thread, one call at a time (the module calls it under its own lock).
class TKeyboardLayout {
 public:
  virtual ~TKeyboardLayout() = default;
  // Whether Caps Lock is on now.
  virtual bool CapsLockOn() = 0;
  // Which key makes the 8-bit character ch (code page 1250) on the active layout: the
  // Windows virtual-key code in the low byte, plus kKeyShift, kKeyCtrl and kKeyAlt for
  // the modifiers it needs (AltGr counts as Ctrl and Alt); -1 when no key makes it.
  virtual int KeyForChar(uint8_t ch) = 0;
};

// A layout given as a table: the stand-in for tests, and the layout of programs that send
// no keys (every answer -1 until set).
class TFixedKeyboardLayout final : public TKeyboardLayout {
 public:
  TFixedKeyboardLayout() { Keys.fill(-1); }
  bool CapsLockOn() override { return CapsLock; }
  int KeyForChar(uint8_t ch) override { return Keys[ch]; }

  bool CapsLock = false;
  std::array<int, 256> Keys;
};

}  // namespace zorvex
