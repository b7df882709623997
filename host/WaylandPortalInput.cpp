#include "WaylandPortalInput.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

#include "VirtualKeys.h"
#include "X11Input.h"

namespace zorvex {

namespace {
constexpr uint32_t kVerticalAxis = 0;
constexpr int kMaxStreamSide = 16384;
}  // namespace

TPortalInput::TPortalInput(std::shared_ptr<TPortalInputLink> link, std::unique_ptr<TXkbKeymap> keymap)
    : FLink(std::move(link)), FKeymap(std::move(keymap)) {}

void TPortalInput::MouseMove(int x, int y) {
  // Within the largest picture a stream may have (the compositor places it on the stream).
  FLink->PointerMotionAbsolute(std::clamp(x, 0, kMaxStreamSide - 1), std::clamp(y, 0, kMaxStreamSide - 1));
}

void TPortalInput::MouseButton(int button, bool down) {
  if (const uint32_t code = EvdevButton(button)) FLink->PointerButton(static_cast<int32_t>(code), down);
}

void TPortalInput::MouseWheel(int notches) {
  if (notches == 0) return;
  // Away from the user scrolls up: negative steps on the vertical axis.
  FLink->PointerAxisDiscrete(kVerticalAxis, -std::clamp(notches, -50, 50));
}

bool TPortalInput::Key(uint16_t virtualKey, bool down) {
  if (const uint32_t key = FKeymap->EvdevKeyForVirtualKey(virtualKey)) {
    if (vk::IsModifier(virtualKey)) {
      if (down) FModifiersDown.insert(static_cast<int32_t>(key));
      else FModifiersDown.erase(static_cast<int32_t>(key));
    }
    FLink->KeyboardKeycode(static_cast<int32_t>(key), down);
    return true;
  }
  // A key the session's keymap lacks: its symbol, which the compositor may still place.
  const auto sym = static_cast<int32_t>(TX11Input::KeySymForVirtualKey(virtualKey));
  if (!sym) return false;
  FLink->KeyboardKeysym(sym, down);
  return true;
}

bool TPortalInput::TypeChar(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch > 0x10FFFF) return false;
  const xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<uint32_t>(ch));
  if (sym == XKB_KEY_NoSymbol) return false;
  // A character its key types alone goes as that key; any other (a shifted one, or one no
  // key has) as its symbol, for which the compositor chooses the key and modifiers.
  uint32_t level = 0;
  const uint32_t kc = FKeymap->KeyFor(sym, level);
  // Without the modifiers the viewer holds here (AltGr sent as Ctrl and Alt, Shift for a
  // capital): the character says it all.
  for (int32_t m : FModifiersDown) FLink->KeyboardKeycode(m, false);
  if (kc >= 8 && level == 0) {
    FLink->KeyboardKeycode(static_cast<int32_t>(kc - 8), true);
    FLink->KeyboardKeycode(static_cast<int32_t>(kc - 8), false);
  } else {
    FLink->KeyboardKeysym(static_cast<int32_t>(sym), true);
    FLink->KeyboardKeysym(static_cast<int32_t>(sym), false);
  }
  for (int32_t m : FModifiersDown) FLink->KeyboardKeycode(m, true);
  return true;
}

}  // namespace zorvex
