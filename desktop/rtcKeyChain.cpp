#include "rtcKeyChain.h"

#include <vector>

#include "VirtualKeys.h"

namespace zorvex {

using desktop_protocol::TKeyEvent;
namespace special = desktop_protocol::special;

void TWindowShortcutFilter::Key(const TKeyStroke& s) {
  if (s.Down && s.Key == vk::kLeftWin) FLeftDown = true;
  if (s.Down && s.Key == vk::kRightWin) FRightDown = true;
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
  FNext.Key(s);
}

void THeldModifiersFilter::ReleaseAll() {
  std::vector<TKeyStroke> keys{{false, vk::kLeftWin}, {false, vk::kRightWin}};
  if (FShift) keys.push_back({false, vk::kShift});
  if (FCtrl) keys.push_back({false, vk::kControl});
  if (FAlt) keys.insert(keys.end(), {{false, vk::kMenu}, {true, vk::kMenu}, {false, vk::kMenu}});
  Forget();
  for (const TKeyStroke& k : keys) FNext.Key(k);
}

void TLockKeysFilter::Key(const TKeyStroke& stroke) {
  if (stroke.Key == vk::kCapital || stroke.Key == vk::kNumLock) return;
  FNext.Key(stroke);
}

void TKeyCombinationFilter::Key(const TKeyStroke& stroke) {
  if (!(stroke.Down ? Down(stroke) : Up(stroke))) FNext.Key(stroke);
}

bool TKeyCombinationFilter::Down(const TKeyStroke& s) {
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
  if (vk::IsWinKey(key)) {
    if (shift) {
      (key == vk::kLeftWin ? FLeftHeld : FRightHeld) = true;
      (key == vk::kLeftWin ? FLeftUsed : FRightUsed) = false;
    }
    return true;
  }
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

void TLayoutMappingFilter::Key(const TKeyStroke& stroke) {
  const int ch = stroke.MapKeys ? FCharForKey(stroke.Key, stroke.Shift) : -1;
  if (ch < 0) return FNext.Key(stroke);
  // The press sent the character; the release has nothing to add.
  if (stroke.Down) FOut(TKeyEvent::Character(static_cast<char>(ch), stroke.Key));
}

void TKeyEncoder::Key(const TKeyStroke& stroke) {
  FOut(stroke.Down ? TKeyEvent::Down(stroke.Key) : TKeyEvent::Up(stroke.Key));
}

TViewerKeyChain::TViewerKeyChain(TLayoutMappingFilter::TCharForKey charForKey)
    : FLayout(FEncoder, Out, std::move(charForKey)) {}

}  // namespace zorvex
