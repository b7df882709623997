// The viewer's key chain on its own: what each stroke sequence sends, the Windows key's
// state kept in one filter, the layout mapping, and the window's filters at its head.
#include <gtest/gtest.h>

#include "VirtualKeys.h"
#include "rtcKeyChain.h"

namespace zorvex {
namespace {

using desktop_protocol::Encode;
using desktop_protocol::TKeyEvent;

// 'a' on the A key without modifiers, nothing else.
int CharForKey(uint16_t key, TShiftState shift) { return key == vk::kA && shift == 0 ? 'a' : -1; }

// Feeds the strokes to chain.Key in order and returns the code text of each event the chain
// emitted in between, in emission order.
std::vector<std::string> Strokes(TViewerKeyChain& chain, const std::vector<TKeyStroke>& strokes) {
  std::vector<std::string> sent;
  chain.Out = [&](const TKeyEvent& e) { sent.push_back(Encode(e)->ToCode()); };
  for (const TKeyStroke& s : strokes) chain.Key(s);
  // Out captures the local vector by reference, so it is cleared before returning; a later call on
  // the same chain, as in the next test, installs its own.
  chain.Out = nullptr;
  return sent;
}

// The chain's Out callback receives every event the chain emits, so an empty expected list means
// the strokes were consumed; the "mapped letter" case passes MapKeys as the stroke's fourth field
// and, since CharForKey answers 'a' for unmodified A, gets one RE=2 message instead of a down and
// an up.
TEST(ViewerKeyChain, StrokesBecomeTheirMessages) {
  const TShiftState ctrlAlt = ssCtrl | ssAlt;
  const struct {
    const char* what;
    std::vector<TKeyStroke> strokes;
    std::vector<std::string> sent;
  } cases[] = {
      {"plain key", {{true, vk::kReturn}, {false, vk::kReturn}}, {"FC=key;RE=1;d:I=13;", "FC=key;RE=1;u:I=13;"}},
      {"lock keys stay", {{true, vk::kCapital}, {false, vk::kNumLock}}, {}},
      {"Ctrl+Alt+Delete", {{true, vk::kDelete, ctrlAlt}, {false, vk::kDelete, ctrlAlt}}, {"FC=key;RE=1;s:S=3\"CAD\";"}},
      {"Alt+Tab stays", {{true, vk::kTab, ssAlt}, {false, vk::kTab, ssAlt}}, {}},
      {"Shift+Ctrl+Alt+Windows", {{true, vk::kLeftWin, ssShift | ctrlAlt}}, {"FC=key;RE=1;s:S=4\"SCAT\";"}},
      {"Ctrl+Windows", {{true, vk::kRightWin, ssCtrl}}, {"FC=key;RE=1;s:S=5\"HDESK\";"}},
      {"Shift+Windows, E, release",
       {{true, vk::kLeftWin, ssShift}, {true, 69}, {false, 69}, {false, vk::kLeftWin}},
       {"FC=key;RE=1;lw:I=69;"}},
      {"Shift+Windows alone", {{true, vk::kRightWin, ssShift}, {false, vk::kRightWin}}, {"FC=key;RE=1;s:S=4\"RWIN\";"}},
      {"Windows without Shift", {{true, vk::kLeftWin}, {false, vk::kLeftWin}}, {}},
      {"mapped letter", {{true, vk::kA, 0, true}, {false, vk::kA, 0, true}}, {"FC=key;RE=2;p:S=1\"a\";k:I=65;"}},
      {"unmapped with MapKeys", {{true, vk::kA, ssShift, true}, {false, vk::kA, ssShift, true}},
       {"FC=key;RE=1;d:I=65;", "FC=key;RE=1;u:I=65;"}},
  };
  // A new chain per case, so a Windows key or modifier left over from one case cannot change the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TViewerKeyChain chain(CharForKey);
    EXPECT_EQ(Strokes(chain, c.strokes), c.sent);
    // Holds even for the "Shift+Ctrl+Alt+Windows" case, which ends on the press: the combination
    // takes the key whole, so it is not left held.
    EXPECT_FALSE(chain.Combinations().LeftWinHeld());
  }
}

// Calls Strokes three times on one chain, so the only link between the calls is the state inside
// the chain's combination filter.
TEST(ViewerKeyChain, TheWindowsKeyIsHeldAcrossCallsInTheOneFilter) {
  TViewerKeyChain chain(CharForKey);
  // Shift plus the left Windows key sends nothing yet; whether it becomes a combination or a plain
  // "LWIN"-style key waits on the next stroke.
  EXPECT_TRUE(Strokes(chain, {{true, vk::kLeftWin, ssShift}}).empty());
  EXPECT_TRUE(chain.Combinations().LeftWinHeld());
  EXPECT_FALSE(chain.Combinations().RightWinHeld());
  // A letter's release while the key is held is the chain's own.
  EXPECT_EQ(Strokes(chain, {{true, vk::kZ}, {false, vk::kZ}}), (std::vector<std::string>{"FC=key;RE=1;lw:I=90;"}));
  // Contrast with "Shift+Windows alone" above: there the key was never used, so its release sent
  // itself as a special key.
  EXPECT_TRUE(Strokes(chain, {{false, vk::kLeftWin}}).empty());  // used: no "WIN"
  EXPECT_FALSE(chain.Combinations().LeftWinHeld());
}

// The window's shortcuts and the held modifiers in front of the module's chain, as the
// window and its link put them.
struct TViewerHead {
  // Adapts the chain to the TKeyStage interface so the filters can forward strokes into it; it
  // keeps a reference, so the chain must outlive it.
  struct TToChain final : TKeyStage {
    explicit TToChain(TViewerKeyChain& chain) : Chain(chain) {}
    void Key(const TKeyStroke& stroke) override { Chain.Key(stroke); }
    TViewerKeyChain& Chain;
  };
  // Members are built in declaration order and each filter takes a reference to the stage declared
  // before it, so this order must stay: a stroke given to shortcuts flows to held, then toChain,
  // then chain.
  TViewerKeyChain chain{CharForKey};
  TToChain toChain{chain};
  THeldModifiersFilter held{toChain};
  TWindowShortcutFilter shortcuts{held};
};

// Each case records the shortcuts the window filter fires as letters and the events that reach the
// host, with an optional ReleaseAll afterwards as when control is given up.
TEST(ViewerKeyChain, TheWindowsShortcutsAndHeldModifiersComeFirst) {
  const TKeyStroke winDown{true, vk::kLeftWin}, winUp{false, vk::kLeftWin};
  const TKeyStroke sDown{true, vk::kS}, sUp{false, vk::kS}, wDown{true, vk::kW}, wUp{false, vk::kW};
  const struct {
    const char* what;
    std::vector<TKeyStroke> strokes;
    bool releaseAll;  // the viewer stops controlling the host afterwards
    // Letters OnShortcut appended, in order: S for ScaledFullScreen, W for FullScreen100, C for
    // any other shortcut.
    std::string shortcuts;
    std::vector<std::string> sent;
  } cases[] = {
      {"Win+S", {winDown, sDown, sUp, winUp}, false, "S", {}},
      {"Win+W twice, Win held", {{true, vk::kRightWin}, wDown, wUp, wDown, wUp}, false, "WW", {}},
      {"Win+C switches control", {winDown, {true, vk::kC}, {false, vk::kC}, winUp}, false, "C", {}},
      {"S and W alone are keys", {sDown, sUp, wDown}, false, "",
       {"FC=key;RE=1;d:I=83;", "FC=key;RE=1;u:I=83;", "FC=key;RE=1;d:I=87;"}},
      {"Shift+Win, S: the Windows key unused goes as itself",
       {{true, vk::kLeftWin, ssShift}, sDown, sUp, winUp}, false, "S", {"FC=key;RE=1;s:S=3\"WIN\";"}},
      {"after Win's release S is a key again", {winDown, winUp, sDown}, false, "", {"FC=key;RE=1;d:I=83;"}},
      {"held Shift and Alt let go of",
       {{true, vk::kShift, ssShift}, {true, vk::kMenu, ssShift | ssAlt}}, true, "",
       {"FC=key;RE=1;d:I=16;", "FC=key;RE=1;d:I=18;", "FC=key;RE=1;u:I=16;", "FC=key;RE=1;u:I=18;",
        "FC=key;RE=1;d:I=18;", "FC=key;RE=1;u:I=18;"}},
      {"released modifiers are not let go of again",
       {{true, vk::kControl, ssCtrl}, {false, vk::kControl}}, true, "",
       {"FC=key;RE=1;d:I=17;", "FC=key;RE=1;u:I=17;"}},
      {"a Windows key held for the host is let go of",
       {{true, vk::kRightWin, ssShift}}, true, "", {"FC=key;RE=1;s:S=4\"RWIN\";"}},
      {"a Windows key the host never had sends nothing", {winDown}, true, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TViewerHead head;
    std::string shortcuts;
    // Any shortcut other than the two full-screen ones is written "C", which the "Win+C switches
    // control" case expects.
    head.shortcuts.OnShortcut = [&](TWindowShortcut s) {
      shortcuts += s == TWindowShortcut::ScaledFullScreen ? "S" : s == TWindowShortcut::FullScreen100 ? "W" : "C";
    };
    std::vector<std::string> sent;
    head.chain.Out = [&](const TKeyEvent& e) { sent.push_back(Encode(e)->ToCode()); };
    // Strokes enter at the head, the shortcut filter, never at the chain directly.
    for (const TKeyStroke& s : c.strokes) head.shortcuts.Key(s);
    // Only the held-modifiers filter knows what the host has pressed, so the let-go events in the
    // expected lists come from here, after all strokes.
    if (c.releaseAll) head.held.ReleaseAll();
    EXPECT_EQ(shortcuts, c.shortcuts);
    EXPECT_EQ(sent, c.sent);
    // Whether the shortcut filter swallowed the Windows key or ReleaseAll let it go, the chain
    // ends with neither Windows key held.
    EXPECT_FALSE(head.chain.Combinations().LeftWinHeld() || head.chain.Combinations().RightWinHeld());
  }
}

// Resetting the shortcut filter stands for the window losing focus: the Windows key is forgotten
// without any event to the host.
TEST(ViewerKeyChain, TheWindowForgetsItsWindowsKeyWhenItLosesTheFocus) {
  TViewerHead head;
  int shortcuts = 0;
  head.shortcuts.OnShortcut = [&](TWindowShortcut) { ++shortcuts; };
  std::vector<std::string> sent;
  head.chain.Out = [&](const TKeyEvent& e) { sent.push_back(Encode(e)->ToCode()); };
  // The left Windows key alone stops in the shortcut filter: nothing is sent and it is recorded as
  // down.
  head.shortcuts.Key({true, vk::kLeftWin});
  EXPECT_TRUE(head.shortcuts.LeftWinDown());
  EXPECT_FALSE(head.shortcuts.RightWinDown());
  // Clears the recorded Windows key; the sent list shows Reset emits nothing.
  head.shortcuts.Reset();
  EXPECT_FALSE(head.shortcuts.LeftWinDown());
  head.shortcuts.Key({true, vk::kS});  // a key again, for the host
  // With the Windows key forgotten, S is no shortcut, so the counter stays at zero.
  EXPECT_EQ(shortcuts, 0);
  EXPECT_EQ(sent, (std::vector<std::string>{"FC=key;RE=1;d:I=83;"}));
}

// A Polish and French keyboard in one, as the module's layout answers: ą, ż, ć with AltGr
// (or Ctrl+Alt, AltGr on Windows) on A, Z, C; è alone on 7; dead keys ^ (¨ with Shift) on
// the key right of P and ´ on the key left of Backspace.
int LayoutChar(uint16_t key, TShiftState shift) {
  // AltGr counts when either the ssAltGr flag is set or Ctrl and Alt are both down, so the two
  // ways keyboards report it give the same characters.
  const bool altGr = (shift & ssAltGr) || ((shift & ssCtrl) && (shift & ssAlt));
  const bool upper = shift & ssShift;
  // Under AltGr only A, Z and C make characters, returned as code points; every other key answers
  // -1.
  if (altGr) return key == vk::kA ? 0x105 : key == vk::kZ ? 0x17C : key == vk::kC ? 0x107 : -1;
  // Ctrl or Alt without the other makes nothing, so Ctrl+A stays a key.
  if (shift & (ssCtrl | ssAlt)) return -1;
  // Letter key codes are the upper-case ASCII codes, so key - 'A' + 'a' lowers them: key 65 gives
  // 97, 'a'; with Shift the key code itself is returned.
  if (vk::IsLetter(key)) return upper ? key : key - 'A' + 'a';
  if (key == '7' && !upper) return 0xE8;  // è
  return -1;
}
// The key codes this test layout treats as its two dead keys.
constexpr uint16_t kCircumflexKey = 0xDB, kAcuteKey = 0xBB;
// Returns the accent a key starts, or 0 when the key is not dead; the acute key is dead only
// without Shift.
char32_t DeadKey(uint16_t key, TShiftState shift) {
  if (key == kCircumflexKey) return shift & ssShift ? U'\u00A8' : U'^';
  if (key == kAcuteKey && !(shift & ssShift)) return U'\u00B4';
  return 0;
}
// Returns the character an accent and a following character make, or 0 when there is none, as for
// ¨ and a; ^ followed by ^ gives ^ itself.
char32_t Compose(char32_t accent, char32_t ch) {
  if (accent == U'^' && ch == U'e') return U'\u00EA';
  if (accent == U'^' && ch == U'E') return U'\u00CA';
  if (accent == U'^' && ch == U'^') return U'^';
  if (accent == U'\u00B4' && ch == U'a') return U'\u00E1';
  return 0;
}

// Helpers build the expected texts through the same Encode path as the chain's output, so cases
// need not spell wire text.
std::string Code(const TKeyEvent& e) { return Encode(e)->ToCode(); }
std::string Down(uint16_t key) { return Code(TKeyEvent::Down(key)); }
std::string Up(uint16_t key) { return Code(TKeyEvent::Up(key)); }
// A character event carries both the character typed and the key that typed it.
std::string Typed(char16_t ch, uint16_t key) { return Code(TKeyEvent::Character(ch, key)); }

TEST(ViewerKeyChain, AltGrAndDeadKeysTypeTheirCharacters) {
  const TShiftState altGr = ssAltGr, ctrlAlt = ssCtrl | ssAlt;
  // kAltGr is the right menu key; kLeft is one of the keys the cases use as making nothing in
  // LayoutChar.
  const uint16_t kAltGr = vk::kRightMenu, kLeft = 37;
  const struct {
    const char* what;
    // Applied to every stroke of the case by the loop below, replacing whatever each stroke set.
    bool mapKeys;
    std::vector<TKeyStroke> strokes;
    std::vector<std::string> sent;
  } cases[] = {
      // X11 and Wayland: AltGr is a key of its own (ISO_Level3_Shift, Qt's Key_AltGr).
      {"AltGr+A as its own key: the host's AltGr, then ą",
       false,
       {{true, kAltGr, altGr}, {true, vk::kA, altGr}, {false, vk::kA, altGr}, {false, kAltGr}},
       {Down(kAltGr), Typed(u'ą', vk::kA), Up(kAltGr)}},
      // Windows and some X setups: AltGr comes as Ctrl and Alt.
      {"AltGr+Z as Ctrl+Alt: ż, not Alt+z",
       false,
       {{true, vk::kControl, ssCtrl}, {true, vk::kMenu, ctrlAlt}, {true, vk::kZ, ctrlAlt}, {false, vk::kZ, ctrlAlt},
        {false, vk::kMenu, ssCtrl}, {false, vk::kControl}},
       {Down(vk::kControl), Down(vk::kMenu), Typed(u'ż', vk::kZ), Up(vk::kMenu), Up(vk::kControl)}},
      {"AltGr+C is ć, not the copy combination",
       false,
       {{true, kAltGr, altGr}, {true, vk::kC, altGr}, {false, vk::kC, altGr}},
       {Down(kAltGr), Typed(u'ć', vk::kC)}},
      {"AltGr+A with MapKeys", true, {{true, vk::kA, altGr}, {false, vk::kA, altGr}}, {Typed(u'ą', vk::kA)}},
      {"AltGr let go of before the letter: the letter's release stays here",
       false,
       {{true, kAltGr, altGr}, {true, vk::kA, altGr}, {false, kAltGr}, {false, vk::kA}},
       {Down(kAltGr), Typed(u'ą', vk::kA), Up(kAltGr)}},
      {"AltGr with a key that makes nothing: the key, under the host's AltGr",
       false,
       {{true, kAltGr, altGr}, {true, 112, altGr}, {false, 112, altGr}},
       {Down(kAltGr), Down(112), Up(112)}},
      {"a letter without AltGr and without MapKeys is a key", false, {{true, vk::kA}, {false, vk::kA}},
       {Down(vk::kA), Up(vk::kA)}},
      {"Ctrl+A let go of after Ctrl: the letter's release goes too",
       true,
       {{true, vk::kControl, ssCtrl}, {true, vk::kA, ssCtrl}, {false, vk::kControl}, {false, vk::kA}},
       {Down(vk::kControl), Down(vk::kA), Up(vk::kControl), Up(vk::kA)}},
      {"a character the code page lacks (è)", true, {{true, '7'}, {false, '7'}}, {Typed(u'è', '7')}},
      // Dead keys, MapKeys or not.
      {"^ then e: ê",
       false,
       {{true, kCircumflexKey}, {false, kCircumflexKey}, {true, 'E'}, {false, 'E'}},
       {Typed(u'ê', 'E')}},
      {"^ then Shift+E: Ê, Shift going as it goes",
       true,
       {{true, kCircumflexKey}, {false, kCircumflexKey}, {true, vk::kShift, ssShift}, {true, 'E', ssShift},
        {false, 'E', ssShift}, {false, vk::kShift}},
       {Down(vk::kShift), Typed(u'Ê', 'E'), Up(vk::kShift)}},
      {"´ then a: á", false, {{true, kAcuteKey}, {false, kAcuteKey}, {true, vk::kA}, {false, vk::kA}},
       {Typed(u'á', vk::kA)}},
      {"Shift+^ then a: no such letter, ¨ and a",
       false,
       {{true, kCircumflexKey, ssShift}, {false, kCircumflexKey, ssShift}, {true, vk::kA}, {false, vk::kA}},
       {Typed(u'¨', vk::kA), Typed(u'a', vk::kA)}},
      {"^ twice: ^", false, {{true, kCircumflexKey}, {false, kCircumflexKey}, {true, kCircumflexKey}},
       {Typed(u'^', kCircumflexKey)}},
      {"^ then a key that makes nothing: the accent is dropped",
       false,
       {{true, kCircumflexKey}, {false, kCircumflexKey}, {true, kLeft}, {false, kLeft}, {true, 'E'}},
       {Down(kLeft), Up(kLeft), Down('E')}},
  };
  // A new chain per case with the layout, dead-key and compose functions, so a pending accent
  // cannot carry into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TViewerKeyChain chain(LayoutChar, DeadKey, Compose);
    // The cases are const, so the strokes are copied before MapKeys is overwritten.
    std::vector<TKeyStroke> strokes = c.strokes;
    for (TKeyStroke& s : strokes) s.MapKeys = c.mapKeys;
    EXPECT_EQ(Strokes(chain, strokes), c.sent);
  }
}

// A held AltGr is tracked by the held-modifiers filter like Shift or Ctrl: ReleaseAll sends the
// right menu key's release after its press.
TEST(ViewerKeyChain, AltGrHeldIsLetGoOfWithTheOtherModifiers) {
  TViewerHead head;
  std::vector<std::string> sent;
  head.chain.Out = [&](const TKeyEvent& e) { sent.push_back(Encode(e)->ToCode()); };
  head.shortcuts.Key({true, vk::kRightMenu, ssAltGr});
  head.held.ReleaseAll();
  EXPECT_EQ(sent, (std::vector<std::string>{Down(vk::kRightMenu), Up(vk::kRightMenu)}));
}

}  // namespace
}  // namespace zorvex
