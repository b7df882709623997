#include "WaylandInput.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "WaylandDisplay.h"
#include "WaylandKeymap.h"
#include "rtcTypes.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace zorvex {

struct TWaylandInput::TImpl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
  zwlr_virtual_pointer_v1* pointer = nullptr;
  zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
  int outputWidth = 0, outputHeight = 0;

  std::unique_ptr<TXkbKeymap> keymap;
  xkb_state* state = nullptr;

  ~TImpl() {
    if (state) xkb_state_unref(state);
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (virtualKeyboard) zwp_virtual_keyboard_v1_destroy(virtualKeyboard);
    if (pointerManager) zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
    if (keyboardManager) zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
    if (output) wl_output_destroy(output);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    if (display) {
      wl_display_flush(display);
      wl_display_disconnect(display);
    }
  }

  static uint32_t Now() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }

  static void Global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
    auto* self = static_cast<TImpl*>(data);
    const std::string i = iface;
    if (i == wl_seat_interface.name && !self->seat) {
      self->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min(version, 5u)));
    } else if (i == wl_output_interface.name && !self->output) {
      self->output = static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, std::min(version, 2u)));
      static const wl_output_listener kOutput = {&TImpl::OutputGeometry, &TImpl::OutputMode, &TImpl::OutputDone,
                                                 &TImpl::OutputScale, nullptr, nullptr};
      wl_output_add_listener(self->output, &kOutput, self);
    } else if (i == zwlr_virtual_pointer_manager_v1_interface.name) {
      self->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, std::min(version, 2u)));
    } else if (i == zwp_virtual_keyboard_manager_v1_interface.name) {
      self->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
  }
  static void GlobalRemove(void*, wl_registry*, uint32_t) {}
  static void OutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                             int32_t) {}
  static void OutputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    static_cast<TImpl*>(data)->outputWidth = w;
    static_cast<TImpl*>(data)->outputHeight = h;
  }
  static void OutputDone(void*, wl_output*) {}
  static void OutputScale(void*, wl_output*, int32_t) {}
  // Sends what is queued and reads what the compositor said, without waiting: a client
  // that never reads would fill the compositor's buffer and be dropped.
  void Pump() {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd p{wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) wl_display_read_events(display);
    else wl_display_cancel_read(display);
    wl_display_dispatch_pending(display);
  }

  void SendModifiers() {
    zwp_virtual_keyboard_v1_modifiers(
        virtualKeyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED), xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
  }

  void SendKey(xkb_keycode_t kc, bool down) {
    zwp_virtual_keyboard_v1_key(virtualKeyboard, Now(), kc - 8,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state, kc, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    SendModifiers();
  }
};

TWaylandInput::TWaylandInput(const std::string& displayName) : F(std::make_unique<TImpl>()) {
  std::string name;
  F->display = ConnectWaylandDisplay(displayName, "for input", name);
  F->registry = wl_display_get_registry(F->display);
  static const wl_registry_listener kRegistry = {&TImpl::Global, &TImpl::GlobalRemove};
  wl_registry_add_listener(F->registry, &kRegistry, F.get());
  wl_display_roundtrip(F->display);
  wl_display_roundtrip(F->display);  // the seat's and output's first events
  if (!F->seat || !F->pointerManager || !F->keyboardManager)
    throw Exception("The Wayland compositor of \"" + name +
                    "\" offers no virtual pointer and keyboard (wlroots' protocols): no remote control.");
  // The session's keymap: the seat's keyboard's when it has one.
  F->keymap = std::make_unique<TXkbKeymap>(SeatKeymapText(name));
  F->state = xkb_state_new(F->keymap->Get());
  char* text = xkb_keymap_get_as_string(F->keymap->Get(), XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text || !F->state) throw Exception("XKB: cannot make a keymap for the virtual keyboard");
  const size_t size = std::strlen(text) + 1;
  const int fd = ::memfd_create("zorvex-keymap", MFD_CLOEXEC);
  const bool written = fd >= 0 && ::write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (!written) {
    if (fd >= 0) ::close(fd);
    throw Exception("cannot hand the keymap to the compositor");
  }
  F->virtualKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(F->keyboardManager, F->seat);
  zwp_virtual_keyboard_v1_keymap(F->virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
  ::close(fd);
  // Absolute positions on the first output (the one a single-monitor cast shows), where the
  // compositor can tie the pointer to one; else on the whole layout.
  F->pointer = F->output && zwlr_virtual_pointer_manager_v1_get_version(F->pointerManager) >= 2
                   ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(F->pointerManager, F->seat,
                                                                                        F->output)
                   : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(F->pointerManager, F->seat);
  if (wl_display_roundtrip(F->display) < 0)
    throw Exception("The Wayland compositor of \"" + name + "\" refused the virtual pointer or keyboard.");
}

TWaylandInput::~TWaylandInput() = default;

std::unique_ptr<TInputInjector> MakeWaylandInput(const std::string& display) {
  return std::make_unique<TWaylandInput>(display);
}

void TWaylandInput::MouseMove(int x, int y) {
  // Absolute positions are fractions of the extents: the output's size.
  const int w = std::max(1, F->outputWidth), h = std::max(1, F->outputHeight);
  zwlr_virtual_pointer_v1_motion_absolute(F->pointer, TImpl::Now(), static_cast<uint32_t>(std::clamp(x, 0, w - 1)),
                                          static_cast<uint32_t>(std::clamp(y, 0, h - 1)), static_cast<uint32_t>(w),
                                          static_cast<uint32_t>(h));
  zwlr_virtual_pointer_v1_frame(F->pointer);
  F->Pump();
}

void TWaylandInput::MouseButton(int button, bool down) {
  const uint32_t code = EvdevButton(button);
  if (!code) return;
  zwlr_virtual_pointer_v1_button(F->pointer, TImpl::Now(), code,
                                 down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(F->pointer);
  F->Pump();
}

void TWaylandInput::MouseWheel(int notches) {
  if (notches == 0) return;
  const int n = std::clamp(notches, -50, 50);
  // Away from the user scrolls up: negative on Wayland's vertical axis (15 per notch).
  zwlr_virtual_pointer_v1_axis_source(F->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
  zwlr_virtual_pointer_v1_axis_discrete(F->pointer, TImpl::Now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                        wl_fixed_from_int(-15 * n), -n);
  zwlr_virtual_pointer_v1_frame(F->pointer);
  F->Pump();
}

bool TWaylandInput::Key(uint16_t virtualKey, bool down) {
  const uint32_t key = F->keymap->EvdevKeyForVirtualKey(virtualKey);
  if (!key) return false;
  F->SendKey(key + 8, down);
  F->Pump();
  return true;
}

bool TWaylandInput::TypeChar(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0x10FFFF) return false;
  const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<uint32_t>(ch));
  if (sym == XKB_KEY_NoSymbol) return false;
  uint32_t level = 0;
  const uint32_t kc = F->keymap->KeyFor(sym, level);
  if (!kc) return false;
  // The modifiers of that level and no other, held for the one press, then the real ones
  // again: a character comes as the viewer's layout made it, whatever the viewer holds
  // here meanwhile (AltGr sent as Ctrl and Alt, Shift for a capital).
  xkb_mod_mask_t mask = 0;
  if (level > 0 && xkb_keymap_key_get_mods_for_level(F->keymap->Get(), kc, 0, level, &mask, 1) < 1) return false;
  zwp_virtual_keyboard_v1_modifiers(F->virtualKeyboard, mask, 0, 0, 0);
  zwp_virtual_keyboard_v1_key(F->virtualKeyboard, TImpl::Now(), kc - 8, WL_KEYBOARD_KEY_STATE_PRESSED);
  zwp_virtual_keyboard_v1_key(F->virtualKeyboard, TImpl::Now(), kc - 8, WL_KEYBOARD_KEY_STATE_RELEASED);
  F->SendModifiers();
  F->Pump();
  return true;
}

}  // namespace zorvex
