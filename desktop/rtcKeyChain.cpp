/*
 * Turns the viewer's key strokes into key events through a chain of filters. Each filter either
 * consumes a stroke, sends its own event through the shared sink, or hands the stroke to the next
 * stage. TViewerKeyChain wires lock keys, key combinations, layout mapping and the encoder, all
 * sending to its Out. The window-shortcut and held-modifier filters sit in front of it. State
 * lives in the filters: which Windows keys are down or held, which modifiers were passed on, a
 * pending accent, and the keys whose presses became characters.
 */
#include "rtcKeyChain.h"

#include <utility>
#include <vector>

#include "VirtualKeys.h"

namespace zorvex {

using desktop_protocol::TKeyEvent;
namespace special = desktop_protocol::special;

void TWindowShortcutFilter::Key(const TKeyStroke& s) {
  if (s.Down && s.Key == vk::kLeftWin) FLeftDown = true;
  if (s.Down && s.Key == vk::kRightWin) FRightDown = true;
  // For example: LeftWin down is passed on; S down calls OnShortcut(ScaledFullScreen) and stops
  // here; S up stops here; LeftWin up clears the flag and is passed on.
  if ((FLeftDown || FRightDown) && (s.Key == vk::kS || s.Key == vk::kW || s.Key == vk::kC)) {
    if (s.Down && OnShortcut)
      OnShortcut(s.Key == vk::kS   ? TWindowShortcut::ScaledFullScreen
                 : s.Key == vk::kW ? TWindowShortcut::FullScreen100
                                   : TWindowShortcut::Control);
    return;
  }
  if (!s.Down && s.Key == vk::kLeftWin) FLeftDown = false;
  if (!s.Down && s.Key == vk::kRightWin) FRightDown = false;
  FNext.Key(s);
}

void THeldModifiersFilter::Key(const TKeyStroke& s) {
  if (s.Key == vk::kShift) FShift = s.Down;
  if (s.Key == vk::kControl) FCtrl = s.Down;
  if (s.Key == vk::kMenu) FAlt = s.Down;
  if (s.Key == vk::kRightMenu) FAltGr = s.Down;
  FNext.Key(s);
}

void THeldModifiersFilter::ReleaseAll() {
  std::vector<TKeyStroke> keys{{false, vk::kLeftWin}, {false, vk::kRightWin}};
  if (FShift) keys.push_back({false, vk::kShift});
  if (FCtrl) keys.push_back({false, vk::kControl});
  if (FAltGr) keys.push_back({false, vk::kRightMenu});
  if (FAlt) keys.insert(keys.end(), {{false, vk::kMenu}, {true, vk::kMenu}, {false, vk::kMenu}});
  // The flags are cleared first; the releases go straight to FNext rather than through Key, so
  // they do not set them again.
  Forget();
  for (const TKeyStroke& k : keys) FNext.Key(k);
}

void TLockKeysFilter::Key(const TKeyStroke& stroke) {
  // Both press and release stop here, so the host never sees either.
  if (stroke.Key == vk::kCapital || stroke.Key == vk::kNumLock) return;
  FNext.Key(stroke);
}

void TKeyCombinationFilter::Key(const TKeyStroke& stroke) {
  if (!(stroke.Down ? Down(stroke) : Up(stroke))) FNext.Key(stroke);
}

bool TKeyCombinationFilter::Down(const TKeyStroke& s) {
  // ssAltGr is not read here, so AltGr alone names no Ctrl+Alt combination.
  const bool shift = s.Shift & ssShift, ctrl = s.Shift & ssCtrl, alt = s.Shift & ssAlt;
  const uint16_t key = s.Key;
  if (alt && key == vk::kTab) return true;
  if (ctrl && alt && (key == vk::kInsert || key == vk::kDelete)) {
    FOut(TKeyEvent::Special(special::kCtrlAltDel));
    return true;
  }
  if (ctrl && alt && key == vk::kC) {
    FOut(TKeyEvent::Special(special::kCopy));
    return true;
  }
  // Ctrl+Alt+Win reaches this branch before the Ctrl one. For example, Shift+Ctrl+Alt+Win sends
  // kShiftCtrlAltTab.
  if (alt && vk::IsWinKey(key)) {
    FOut(TKeyEvent::Special(shift && ctrl ? special::kShiftCtrlAltTab
                            : shift       ? special::kShiftAltTab
                            : ctrl        ? special::kCtrlAltTab
                                          : special::kAltTab));
    return true;
  }
  if (ctrl && vk::IsWinKey(key)) {
    FOut(TKeyEvent::Special(shift ? special::kShowDesktop : special::kHideDesktop));
    return true;
  }
  // A Windows key pressed without Shift is swallowed with nothing sent; with Shift it becomes held
  // and not yet used.
  if (vk::IsWinKey(key)) {
    if (shift) {
      (key == vk::kLeftWin ? FLeftHeld : FRightHeld) = true;
      (key == vk::kLeftWin ? FLeftUsed : FRightUsed) = false;
    }
    return true;
  }
  // With both keys held, the left one takes the letter.
  if (FLeftHeld && vk::IsLetter(key)) {
    FLeftUsed = true;
    FOut(TKeyEvent::WinLetter(false, key));
    return true;
  }
  if (FRightHeld && vk::IsLetter(key)) {
    FRightUsed = true;
    FOut(TKeyEvent::WinLetter(true, key));
    return true;
  }
  return false;
}

bool TKeyCombinationFilter::Up(const TKeyStroke& s) {
  const bool ctrl = s.Shift & ssCtrl, alt = s.Shift & ssAlt;
  const uint16_t key = s.Key;
  // While a Windows key is held, the letters' releases (and its own) stay here.
  if ((FLeftHeld || FRightHeld) && key >= vk::kA && key <= vk::kRightWin) {
    if (FLeftHeld && key == vk::kLeftWin) {
      FLeftHeld = false;
      // A held key released without a letter goes to the host as the Windows key alone.
      if (!FLeftUsed) FOut(TKeyEvent::Special(special::kLeftWin));
    } else if (FRightHeld && key == vk::kRightWin) {
      FRightHeld = false;
      if (!FRightUsed) FOut(TKeyEvent::Special(special::kRightWin));
    }
    return true;
  }
  if (vk::IsWinKey(key)) return true;
  if (ctrl && alt && (key == vk::kInsert || key == vk::kDelete)) return true;
  if (alt && key == vk::kTab) return true;
  return false;
}

void TLayoutMappingFilter::Key(const TKeyStroke& s) {
  if (!s.Down) {
    // The press sent the character; the release has nothing to add.
    if (FTyped.erase(s.Key)) return;
    return FNext.Key(s);
  }
  // Modifiers make no character and leave a pending accent pending (Shift for Ê).
  if (vk::IsModifier(s.Key)) return FNext.Key(s);
  // Without a dead-key callback, no key counts as a dead key.
  if (const char32_t accent = FDeadKeyFor ? FDeadKeyFor(s.Key, s.Shift) : 0) {
    FTyped.insert(s.Key);
    // A second accent goes as itself after the first (^ ^ gives ^ where the layout says so).
    if (FAccent) return TypeAfterAccent(accent, s.Key);
    FAccent = accent;
    return;
  }
  const bool altGr = (s.Shift & ssAltGr) || ((s.Shift & ssCtrl) && (s.Shift & ssAlt));
  // The layout is asked only with MapKeys, AltGr or a pending accent; otherwise ch is -1 and the
  // key goes on as a key.
  const int ch = s.MapKeys || altGr || FAccent ? FCharForKey(s.Key, s.Shift) : -1;
  if (ch <= 0) {
    FAccent = 0;
    FTyped.erase(s.Key);  // a press as a key: its release goes too (an earlier one may have got lost)
    return FNext.Key(s);
  }
  FTyped.insert(s.Key);
  if (FAccent) return TypeAfterAccent(static_cast<char32_t>(ch), s.Key);
  Type(static_cast<char32_t>(ch), s.Key);
}

void TLayoutMappingFilter::TypeAfterAccent(char32_t ch, uint16_t key) {
  // The accent is cleared before anything is typed.
  const char32_t accent = std::exchange(FAccent, 0);
  // For example, ^ then e gives ê where FCompose knows the pair; otherwise ^ and then e go
  // separately.
  if (const char32_t both = FCompose ? FCompose(accent, ch) : 0) return Type(both, key);
  Type(accent, key);
  if (ch != U' ') Type(ch, key);  // the accent and a space: the accent alone
}

void TLayoutMappingFilter::Type(char32_t ch, uint16_t key) {
  // The wire carries one UTF-16 unit: characters beyond it have no way there.
  if (ch >= 0x20 && ch <= 0xFFFF && (ch < 0xD800 || ch >= 0xE000))
    FOut(TKeyEvent::Character(static_cast<char16_t>(ch), key));
}

void TKeyEncoder::Key(const TKeyStroke& stroke) {
  FOut(stroke.Down ? TKeyEvent::Down(stroke.Key) : TKeyEvent::Up(stroke.Key));
}

// The stages keep references to FEncoder and Out, both declared before FLayout. Assigning Out
// later therefore reaches every stage.
TViewerKeyChain::TViewerKeyChain(TLayoutMappingFilter::TCharForKey charForKey, TLayoutMappingFilter::TDeadKeyFor deadKeyFor,
                                 TLayoutMappingFilter::TCompose compose)
    : FLayout(FEncoder, Out, std::move(charForKey), std::move(deadKeyFor), std::move(compose)) {}

}  // namespace zorvex
