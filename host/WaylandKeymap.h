// WaylandKeymap: what both ways of putting input into a Wayland desktop (wlroots' virtual
// devices, the desktop portal's RemoteDesktop session) need to turn the viewers' keys and
// buttons into the codes the compositor takes: the session's keymap as XKB reads it, the
// key that makes a symbol, evdev's mouse buttons.
#pragma once

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;

namespace zorvex {

// Threads: one at a time.
class TXkbKeymap {
 public:
  // text: the keymap as the compositor gives it (its seat keyboard's); empty or unreadable:
  // the one XKB's defaults name (XKB_DEFAULT_LAYOUT ...). Raises Exception when neither
  // can be made.
  explicit TXkbKeymap(const std::string& text);
  ~TXkbKeymap();
  TXkbKeymap(const TXkbKeymap&) = delete;
  TXkbKeymap& operator=(const TXkbKeymap&) = delete;

  xkb_keymap* Get() const { return FKeymap; }
  // XKB's key code (evdev's + 8) and the shift level that make the key symbol sym; 0 when
  // no key does.
  uint32_t KeyFor(uint32_t sym, uint32_t& level) const;
  // evdev's key code of the key a Windows virtual key stands for (through its X key
  // symbol, as the X11 host maps it); 0 when the keymap has none.
  uint32_t EvdevKeyForVirtualKey(uint16_t virtualKey) const;

 private:
  xkb_context* FContext = nullptr;
  xkb_keymap* FKeymap = nullptr;
};

// The keymap text in the file fd (the compositor's), of size bytes as the compositor says:
// up to the first 0 byte, and never more than the file holds; empty for a size of 0 or of
// 16 MiB or more, or a file that cannot be mapped. fd stays open.
std::string KeymapText(int fd, uint32_t size);

// evdev's code of a mouse button as the desktop messages number them (1 left, 2 right,
// 3 middle); 0 for any other.
uint32_t EvdevButton(int button);

// The keymap text of the seat's keyboard on display (empty: $WAYLAND_DISPLAY); empty when
// the display cannot be reached or its seat has no keyboard.
std::string SeatKeymapText(const std::string& display);

}  // namespace zorvex
