#include "InputLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "FakeInputLanguages.h"
#include "TestProcess.h"

namespace zorvex {
namespace {

TEST(InputLanguage, LayoutsOfXkbSymbolNames) {
  struct Row {
    const char* symbols;
    std::vector<std::string> layouts;
  };
  const Row rows[] = {
      {"pc+us+gr:2+inet(evdev)", {"us", "gr"}},
      {"pc+pl+inet(evdev)+group(alt_shift_toggle)", {"pl"}},
      {"pc+us+bg(phonetic):2+ru:3+inet(evdev)", {"us", "bg(phonetic)", "ru"}},
      {"us+gr:2", {"us", "gr"}},
      {"pc+us+ru:3", {"us", "", "ru"}},
      {"pc", {}},
      {"", {}},
      {"pc+us+de:9", {"us"}},  // no fifth group
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.symbols);
    EXPECT_EQ(XkbLayoutsFromSymbols(r.symbols), r.layouts);
  }
  EXPECT_EQ(LanguageOfXkbLayout("gr"), kLangGreek);
  EXPECT_EQ(LanguageOfXkbLayout("bg(phonetic)"), kLangBulgarian);
  EXPECT_EQ(LanguageOfXkbLayout("us"), kLangEnglishUS);
  EXPECT_EQ(LanguageOfXkbLayout("pl"), kLangPolish);
  EXPECT_EQ(LanguageOfXkbLayout("inet"), 0);
}

TEST(InputLanguage, WithoutX11NothingIsKnownOrSwitched) {
  const auto languages = CreateInputLanguages(false);
  EXPECT_EQ(languages->ActiveLanguage(), 0);
  EXPECT_FALSE(languages->ActivateLanguage(kLangEnglishUS));
  // A display that cannot be opened gives the same.
  const auto none = CreateInputLanguages(true, ":4093");
  EXPECT_EQ(none->ActiveLanguage(), 0);
}

// A real X server: Xvfb with the layouts "us" and "gr", as a user with a Greek keyboard
// beside the US one would have them. (-noreset: the server would otherwise start over,
// keymap and all, whenever its last client leaves.)
TEST(InputLanguage, SwitchesTheLayoutGroupOfARealDisplay) {
  testing::TestProcess xvfb(
      {"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "64x64x24"});
  ASSERT_TRUE(xvfb.started());
  const std::string number = xvfb.ReadLine();
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;
  ASSERT_EQ(std::system(("setxkbmap -display " + display + " -layout us,gr").c_str()), 0);

  const auto languages = CreateInputLanguages(true, display.c_str());
  EXPECT_EQ(languages->ActiveLanguage(), kLangEnglishUS);
  EXPECT_TRUE(languages->ActivateLanguage(kLangGreek));
  EXPECT_EQ(languages->ActiveLanguage(), kLangGreek);
  // The group belongs to the display's keyboard: another client sees the switch.
  EXPECT_EQ(CreateInputLanguages(true, display.c_str())->ActiveLanguage(), kLangGreek);
  // A language the user has no layout for cannot be switched to.
  EXPECT_FALSE(languages->ActivateLanguage(kLangBulgarian));
  EXPECT_EQ(languages->ActiveLanguage(), kLangGreek);
  EXPECT_TRUE(languages->ActivateLanguage(kLangEnglishUS));
  EXPECT_EQ(languages->ActiveLanguage(), kLangEnglishUS);
}

TEST(InputLanguage, FakeKeepsItsList) {
  TFakeInputLanguages fake({kLangGreek, kLangEnglishUS});
  EXPECT_EQ(fake.ActiveLanguage(), kLangGreek);
  EXPECT_TRUE(fake.ActivateLanguage(kLangEnglishUS));
  EXPECT_EQ(fake.ActiveLanguage(), kLangEnglishUS);
  EXPECT_FALSE(fake.ActivateLanguage(kLangPolish));
  EXPECT_EQ(fake.Switches, 1);
}

}  // namespace
}  // namespace zorvex
