// The viewer's keys as a chain of small filters with one interface (TKeyStage): each does
// one job and hands on what is left to the next; the last, the encoder, makes key events.
//
//   lock keys -> key combinations and the Windows key -> keyboard-layout mapping -> encoder
//
// The window's shortcuts and the modifiers it holds for the host come before this chain,
// in the desktop link of the window. Whether a Windows key is down lives in one place:
// TKeyCombinationFilter. Threads: a chain is used by one thread at a time (the module runs
// it under its lock).
#pragma once

#include <cstdint>
#include <functional>

#include "DesktopMessages.h"

namespace zorvex {

// The modifier set of a key or mouse event; the filters look at Shift, Alt and Ctrl.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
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

// With MapKeys, a key that makes a character on the local layout goes as that character
// when pressed; its release is then not sent. CharForKey answers -1 for no character.
class TLayoutMappingFilter final : public TKeyStage {
 public:
  using TCharForKey = std::function<int(uint16_t Key, TShiftState Shift)>;
  TLayoutMappingFilter(TKeyStage& next, const TKeyEventSink& out, TCharForKey charForKey)
      : FNext(next), FOut(out), FCharForKey(std::move(charForKey)) {}
  void Key(const TKeyStroke& stroke) override;

 private:
  TKeyStage& FNext;
  const TKeyEventSink& FOut;
  TCharForKey FCharForKey;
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
  explicit TViewerKeyChain(TLayoutMappingFilter::TCharForKey charForKey);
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
