// The keyboard layout through libxkbcommon: which key and modifiers make a character on
// the active layout, and whether Caps Lock is on. Virtual-key codes follow the keys'
// places on a US keyboard, letters follow the letter their key makes (as on Windows).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "KeyboardLayout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_compose_table;
struct xcb_connection_t;

namespace zorvex {

// Threads: one thread at a time.
class TXkbKeyboardLayout final : public TKeyboardLayout {
 public:
  ~TXkbKeyboardLayout() override;
  TXkbKeyboardLayout(const TXkbKeyboardLayout&) = delete;
  TXkbKeyboardLayout& operator=(const TXkbKeyboardLayout&) = delete;

  // The keyboard of the X display (DISPLAY when display is empty): its active layout
  // group and Caps Lock are read at every question. None when there is no display or it
  // has no keyboard extension.
  static std::unique_ptr<TXkbKeyboardLayout> FromDisplay(const std::string& display = {});
  // A layout by its names, as setxkbmap takes them ("pl", "de" with variant "nodeadkeys"
  // ...); empty names take libxkbcommon's defaults (and its XKB_DEFAULT_* variables).
  // None when the names do not make a keymap. Caps Lock is off until SetCapsLock.
  static std::unique_ptr<TXkbKeyboardLayout> FromNames(const std::string& layout, const std::string& variant = {},
                                                       const std::string& model = {}, const std::string& options = {});

  bool CapsLockOn() override;
  int KeyForChar(uint8_t ch) override;
  char32_t WideCharFor(uint16_t key, int modifiers) override;
  char32_t DeadKeyFor(uint16_t key, int modifiers) override;
  // Through the compose table of the user's locale (a UTF-8 one where the locale is not).
  char32_t Compose(char32_t accent, char32_t ch) override;
  void SetCapsLock(bool on) noexcept { FCapsLock = on; }

  // The Windows virtual-key code of an X key code on a US keyboard (0 when none).
  static int VirtualKeyAt(unsigned keycode);

 private:
  TXkbKeyboardLayout() = default;
  // Reads the display's state (group and Caps Lock); nothing without a display.
  void Refresh();
  void Build(unsigned group);

  xkb_context* FContext = nullptr;
  xkb_keymap* FKeymap = nullptr;
  xcb_connection_t* FConnection = nullptr;
  int32_t FDevice = -1;
  bool FCapsLock = false;
  unsigned FGroup = 0;
  bool FBuilt = false;
  std::array<int, 256> FKeys{};
  std::map<int, char32_t> FWide, FDead;  // by virtual key | modifier bits
  xkb_compose_table* FCompose = nullptr;
  bool FComposeTried = false;
};

}  // namespace zorvex
