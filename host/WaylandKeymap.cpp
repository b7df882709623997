#include "WaylandKeymap.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "X11Input.h"
#include "rtcTypes.h"

namespace zorvex {

TXkbKeymap::TXkbKeymap(const std::string& text) {
  FContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!FContext) throw Exception("XKB: no context for the keymap");
  if (!text.empty())
    FKeymap = xkb_keymap_new_from_string(FContext, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!FKeymap) FKeymap = xkb_keymap_new_from_names(FContext, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!FKeymap) {
    xkb_context_unref(FContext);
    throw Exception("XKB: cannot make a keymap for the keyboard");
  }
}

TXkbKeymap::~TXkbKeymap() {
  xkb_keymap_unref(FKeymap);
  xkb_context_unref(FContext);
}

uint32_t TXkbKeymap::KeyFor(uint32_t sym, uint32_t& level) const {
  const xkb_keycode_t lo = xkb_keymap_min_keycode(FKeymap), hi = xkb_keymap_max_keycode(FKeymap);
  // The lowest level first: a symbol typed without modifiers where a key has it so.
  for (xkb_level_index_t l = 0; l < 4; ++l)
    for (xkb_keycode_t kc = lo; kc <= hi && kc >= 8; ++kc) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(FKeymap, kc, 0, l, &syms);
      for (int i = 0; i < n; ++i)
        if (syms[i] == sym) {
          level = l;
          return kc;
        }
    }
  return 0;
}

uint32_t TXkbKeymap::EvdevKeyForVirtualKey(uint16_t virtualKey) const {
  // X key symbols and XKB's are the same numbers.
  const auto sym = static_cast<uint32_t>(TX11Input::KeySymForVirtualKey(virtualKey));
  if (!sym) return 0;
  uint32_t level = 0;
  const uint32_t kc = KeyFor(sym, level);
  return kc >= 8 ? kc - 8 : 0;
}

std::string KeymapText(int fd, uint32_t size) {
  // A keymap is text of some kilobytes: a larger size is not mapped. Nor is more than the
  // file holds: the pages past its end cannot be read (SIGBUS), whatever size was said.
  struct stat st {};
  if (size == 0 || size >= (16u << 20) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
  const size_t length = std::min<size_t>(size, static_cast<size_t>(st.st_size));
  void* map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return {};
  std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), length));
  ::munmap(map, length);
  return text;
}

uint32_t EvdevButton(int button) {
  switch (button) {
    case 1: return BTN_LEFT;
    case 2: return BTN_RIGHT;
    case 3: return BTN_MIDDLE;
    default: return 0;
  }
}

namespace {

struct TSeatKeymap {
  wl_seat* seat = nullptr;
  uint32_t caps = 0;
  std::string text;

  static void Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
    auto* self = static_cast<TSeatKeymap*>(data);
    if (std::strcmp(iface, wl_seat_interface.name) != 0 || self->seat) return;
    self->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(version, 5u)));
    static const wl_seat_listener kSeat = {&TSeatKeymap::Caps, &TSeatKeymap::Name};
    wl_seat_add_listener(self->seat, &kSeat, self);
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static void Caps(void* data, wl_seat*, uint32_t caps) { static_cast<TSeatKeymap*>(data)->caps = caps; }
  static void Name(void*, wl_seat*, const char*) {}
  static void Keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* self = static_cast<TSeatKeymap*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) self->text = KeymapText(fd, size);
    ::close(fd);
  }
  static void Enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
  static void Leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
  static void Key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void Modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
  static void Repeat(void*, wl_keyboard*, int32_t, int32_t) {}
};

}  // namespace

std::string SeatKeymapText(const std::string& display) {
  const char* env = std::getenv("WAYLAND_DISPLAY");
  const std::string name = !display.empty() ? display : env && *env ? env : "wayland-0";
  wl_display* d = wl_display_connect(name.c_str());
  if (!d) return {};
  TSeatKeymap seat;
  wl_registry* registry = wl_display_get_registry(d);
  static const wl_registry_listener kRegistry = {&TSeatKeymap::Global, &TSeatKeymap::GlobalRemove};
  wl_registry_add_listener(registry, &kRegistry, &seat);
  wl_display_roundtrip(d);
  wl_display_roundtrip(d);  // the seat's capabilities
  wl_keyboard* keyboard = nullptr;
  if (seat.seat && (seat.caps & WL_SEAT_CAPABILITY_KEYBOARD)) {
    keyboard = wl_seat_get_keyboard(seat.seat);
    static const wl_keyboard_listener kKeyboard = {&TSeatKeymap::Keymap, &TSeatKeymap::Enter, &TSeatKeymap::Leave,
                                                   &TSeatKeymap::Key, &TSeatKeymap::Modifiers, &TSeatKeymap::Repeat};
    wl_keyboard_add_listener(keyboard, &kKeyboard, &seat);
    wl_display_roundtrip(d);
  }
  if (keyboard) wl_keyboard_destroy(keyboard);
  if (seat.seat) wl_seat_destroy(seat.seat);
  wl_registry_destroy(registry);
  wl_display_disconnect(d);
  return seat.text;
}

}  // namespace zorvex
