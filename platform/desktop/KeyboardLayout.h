// KeyboardLayout: what the desktop module asks of the active keyboard layout to send key
// presses as characters.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>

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

  // What code page 1250 cannot say. key and modifiers as above, AltGr as kKeyCtrl |
  // kKeyAlt, Caps Lock already applied to Shift.
  // The character (Unicode) the key makes when the code page lacks it (the French è, ù);
  // 0 when none.
  virtual char32_t WideCharFor(uint16_t /*key*/, int /*modifiers*/) { return 0; }
  // The accent a dead key leaves pending, as its spacing character ('^' for the
  // circumflex, U+00B4 for the acute); 0 when the key is not a dead key.
  virtual char32_t DeadKeyFor(uint16_t /*key*/, int /*modifiers*/) { return 0; }
  // The character an accent of DeadKeyFor and a character make together (^ and e: ê); 0
  // when they make none.
  virtual char32_t Compose(char32_t /*accent*/, char32_t /*ch*/) { return 0; }
};

// A layout given as a table: the stand-in for tests, and the layout of programs that send
// no keys (every answer -1 until set).
class TFixedKeyboardLayout final : public TKeyboardLayout {
 public:
  TFixedKeyboardLayout() { Keys.fill(-1); }
  bool CapsLockOn() override { return CapsLock; }
  int KeyForChar(uint8_t ch) override { return Keys[ch]; }
  char32_t WideCharFor(uint16_t key, int modifiers) override { return Find(WideChars, key | modifiers); }
  char32_t DeadKeyFor(uint16_t key, int modifiers) override { return Find(DeadKeys, key | modifiers); }
  char32_t Compose(char32_t accent, char32_t ch) override { return Find(Composed, {accent, ch}); }

  bool CapsLock = false;
  std::array<int, 256> Keys;
  std::map<int, char32_t> WideChars, DeadKeys;  // by key | modifiers
  std::map<std::pair<char32_t, char32_t>, char32_t> Composed;

 private:
  template <class M>
  static char32_t Find(const M& m, const typename M::key_type& k) {
    const auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  }
};

}  // namespace zorvex
