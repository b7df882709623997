// The viewer's key chain on its own: what each stroke sequence sends, the Windows key's
// state kept in one filter, and the layout mapping.
#include <gtest/gtest.h>

#include "VirtualKeys.h"
#include "rtcKeyChain.h"

namespace zorvex {
namespace {

using desktop_protocol::Encode;
using desktop_protocol::TKeyEvent;

// 'a' on the A key without modifiers, nothing else.
int CharForKey(uint16_t key, TShiftState shift) { return key == vk::kA && shift == 0 ? 'a' : -1; }

std::vector<std::string> Strokes(TViewerKeyChain& chain, const std::vector<TKeyStroke>& strokes) {
  std::vector<std::string> sent;
  chain.Out = [&](const TKeyEvent& e) { sent.push_back(Encode(e)->ToCode()); };
  for (const TKeyStroke& s : strokes) chain.Key(s);
  chain.Out = nullptr;
  return sent;
}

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TViewerKeyChain chain(CharForKey);
    EXPECT_EQ(Strokes(chain, c.strokes), c.sent);
    EXPECT_FALSE(chain.Combinations().LeftWinHeld());
  }
}

TEST(ViewerKeyChain, TheWindowsKeyIsHeldAcrossCallsInTheOneFilter) {
  TViewerKeyChain chain(CharForKey);
  EXPECT_TRUE(Strokes(chain, {{true, vk::kLeftWin, ssShift}}).empty());
  EXPECT_TRUE(chain.Combinations().LeftWinHeld());
  EXPECT_FALSE(chain.Combinations().RightWinHeld());
  // A letter's release while the key is held is the chain's own.
  EXPECT_EQ(Strokes(chain, {{true, vk::kZ}, {false, vk::kZ}}), (std::vector<std::string>{"FC=key;RE=1;lw:I=90;"}));
  EXPECT_TRUE(Strokes(chain, {{false, vk::kLeftWin}}).empty());  // used: no "WIN"
  EXPECT_FALSE(chain.Combinations().LeftWinHeld());
}

}  // namespace
}  // namespace zorvex
