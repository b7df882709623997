// The viewer's keys as a chain of small filters with one interface (TKeyStage): each does
// one job and hands on what is left to the next; the last, the encoder, makes key events.
//
//   window shortcuts -> held modifiers -> lock keys -> key combinations and the Windows
//   key -> keyboard-layout mapping -> encoder
//
// The desktop window runs the first filter, its link the second (both in the main
// thread); the module runs TViewerKeyChain, the rest, under its lock. What the Windows key
// means to the host (held with Shift, used by a letter) lives in TKeyCombinationFilter;
// the window's own shortcuts look only at whether it is down on this viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "DesktopMessages.h"

namespace zorvex {

// The modifier set of a key or mouse event; the filters look at Shift, Alt and Ctrl.
// ssAltGr: the layout's AltGr key held (where the window system tells it from Ctrl+Alt);
// for the characters it makes it counts as Ctrl and Alt, as on Windows, but it names no
// Ctrl+Alt combination.
enum TShiftFlag : unsigned {
  ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64, ssAltGr = 128
};
using TShiftState = unsigned;

// A key pressed or released on the viewer. Key is a Windows virtual-key code; MapKeys asks
// for characters of the local layout where a key makes one.
struct TKeyStroke {
  bool Down = true;
  uint16_t Key = 0;
  TShiftState Shift = 0;
  bool MapKeys = false;
};

// What the chain sends (typed key events, in order).
using TKeyEventSink = std::function<void(const desktop_protocol::TKeyEvent&)>;

class TKeyStage {
 public:
  virtual ~TKeyStage() = default;
  virtual void Key(const TKeyStroke& stroke) = 0;
};

// The window's own shortcuts: a Windows key with S switches to scaled full screen, with W
// to full screen at 100%, with C between view only and control. The shortcut's letter
// stays here, both ways; every other key, the Windows keys included, goes on.
enum class TWindowShortcut { ScaledFullScreen, FullScreen100, Control };

class TWindowShortcutFilter final : public TKeyStage {
 public:
  using TOnShortcut = std::function<void(TWindowShortcut)>;
  explicit TWindowShortcutFilter(TKeyStage& next) : FNext(next) {}
  void Key(const TKeyStroke& stroke) override;
  // The window lost the focus: the keys down are no longer its.
  void Reset() noexcept { FLeftDown = FRightDown = false; }

  bool LeftWinDown() const noexcept { return FLeftDown; }
  bool RightWinDown() const noexcept { return FRightDown; }
  // Set by the window; none: the shortcut does nothing but is still kept.
  TOnShortcut OnShortcut;

 private:
  TKeyStage& FNext;
  bool FLeftDown = false, FRightDown = false;
};

// Remembers Shift, Ctrl, Alt and AltGr passed on, so that they can be let go of when the
// viewer stops controlling the host. Both Windows keys are let go of too, always: the
// Windows-key filter knows whether the host has one, and drops the release otherwise.
class THeldModifiersFilter final : public TKeyStage {
 public:
  explicit THeldModifiersFilter(TKeyStage& next) : FNext(next) {}
  void Key(const TKeyStroke& stroke) override;
  // Sends the releases: the Windows keys, Shift, Ctrl, AltGr; Alt as release, press,
  // release (Alt alone leaves no menu open on the host).
  void ReleaseAll();
  // Forgets what is held without sending anything.
  void Forget() noexcept { FShift = FCtrl = FAlt = FAltGr = false; }

 private:
  TKeyStage& FNext;
  bool FShift = false, FCtrl = false, FAlt = false, FAltGr = false;
};

// Caps Lock and Num Lock belong to the viewer: never sent.
class TLockKeysFilter final : public TKeyStage {
 public:
  explicit TLockKeysFilter(TKeyStage& next) : FNext(next) {}
  void Key(const TKeyStroke& stroke) override;

 private:
  TKeyStage& FNext;
};

// The combinations the viewer's own desktop would take, sent as named actions instead:
// Ctrl+Alt+Insert/Delete ("CAD"), Ctrl+Alt+C ("COPY"), Alt+Windows (Alt+Tab on the host),
// Ctrl+Windows (the host's desktop hidden or shown); Alt+Tab itself stays local. The
// Windows key: with Shift it is held for the host; a letter typed meanwhile goes with it,
// and released unused it goes as itself.
class TKeyCombinationFilter final : public TKeyStage {
 public:
  TKeyCombinationFilter(TKeyStage& next, const TKeyEventSink& out) : FNext(next), FOut(out) {}
  void Key(const TKeyStroke& stroke) override;

  bool LeftWinHeld() const noexcept { return FLeftHeld; }
  bool RightWinHeld() const noexcept { return FRightHeld; }

 private:
  bool Down(const TKeyStroke& stroke);  // true when handled here
  bool Up(const TKeyStroke& stroke);

  TKeyStage& FNext;
  const TKeyEventSink& FOut;
  bool FLeftHeld = false, FRightHeld = false, FLeftUsed = false, FRightUsed = false;
};

// The local layout's characters. With MapKeys, a key that makes a character goes as that
// character when pressed. Without, keys go as keys (the host's layout makes of them what
// it makes), except where that cannot give what the user typed: a character made with
// AltGr (or Ctrl+Alt, AltGr on Windows) goes as the character. Dead keys are composed
// here, MapKeys or not: the accent waits for the next key, and the two go as the one
// character they make (^ then e: ê), or as the accent and the character where they make
// none; a key that makes no character drops the accent. A key whose press went as a
// character (or as an accent) sends no release.
class TLayoutMappingFilter final : public TKeyStage {
 public:
  // The character (Unicode) Key makes with Shift on the local layout; -1 for none.
  using TCharForKey = std::function<int(uint16_t Key, TShiftState Shift)>;
  // The accent a dead key leaves pending, as its spacing character; 0: not a dead key.
  using TDeadKeyFor = std::function<char32_t(uint16_t Key, TShiftState Shift)>;
  // The character an accent and a character make together; 0 when none.
  using TCompose = std::function<char32_t(char32_t Accent, char32_t Ch)>;
  TLayoutMappingFilter(TKeyStage& next, const TKeyEventSink& out, TCharForKey charForKey, TDeadKeyFor deadKeyFor = {},
                       TCompose compose = {})
      : FNext(next), FOut(out), FCharForKey(std::move(charForKey)), FDeadKeyFor(std::move(deadKeyFor)),
        FCompose(std::move(compose)) {}
  void Key(const TKeyStroke& stroke) override;

 private:
  void Type(char32_t ch, uint16_t key);
  // A pending accent and the character ch typed after it.
  void TypeAfterAccent(char32_t ch, uint16_t key);

  TKeyStage& FNext;
  const TKeyEventSink& FOut;
  TCharForKey FCharForKey;
  TDeadKeyFor FDeadKeyFor;
  TCompose FCompose;
  char32_t FAccent = 0;
  std::set<uint16_t> FTyped;  // keys down whose press went as a character or an accent
};

// The end of the chain: the key as pressed or released.
class TKeyEncoder final : public TKeyStage {
 public:
  explicit TKeyEncoder(const TKeyEventSink& out) : FOut(out) {}
  void Key(const TKeyStroke& stroke) override;

 private:
  const TKeyEventSink& FOut;
};

// The whole chain of the viewer, in order; what it makes goes to Out.
class TViewerKeyChain {
 public:
  explicit TViewerKeyChain(TLayoutMappingFilter::TCharForKey charForKey,
                           TLayoutMappingFilter::TDeadKeyFor deadKeyFor = {}, TLayoutMappingFilter::TCompose compose = {});
  TViewerKeyChain(const TViewerKeyChain&) = delete;
  TViewerKeyChain& operator=(const TViewerKeyChain&) = delete;

  void Key(const TKeyStroke& stroke) { FLocks.Key(stroke); }
  TKeyEventSink Out;
  const TKeyCombinationFilter& Combinations() const noexcept { return FCombinations; }

 private:
  TKeyEncoder FEncoder{Out};
  TLayoutMappingFilter FLayout;
  TKeyCombinationFilter FCombinations{FLayout, Out};
  TLockKeysFilter FLocks{FCombinations};
};

}  // namespace zorvex
