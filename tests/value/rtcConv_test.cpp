#include "rtcConv.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

TEST(CodePage1250, PolishLettersRoundTripThroughUtf16) {
  // "Zażółć gęślą jaźń" in code page 1250.
  const std::string ansi = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1";
  const std::u16string wide = u"Zażółć gęślą jaźń";
  EXPECT_EQ(AnsiToWide(ansi), wide);
  EXPECT_EQ(WideToAnsi(wide), ansi);
  EXPECT_EQ(WideToAnsi(u"\u20AC \u0081"), "\x80 \x81");
  EXPECT_EQ(WideToAnsi(u"\u4E2D"), "?");
  EXPECT_EQ(WideToAnsi(std::u16string(1, u'\0')), std::string(1, '\0'));
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    ASSERT_EQ(WideToAnsi(AnsiToWide(one)), one) << b;
  }
}

TEST(Utf8, EncodesEachUtf16UnitOnItsOwn) {
  EXPECT_EQ(WideToUtf8(u"A"), "A");
  EXPECT_EQ(WideToUtf8(u"\u00F3"), "\xC3\xB3");
  EXPECT_EQ(WideToUtf8(u"\u20AC"), "\xE2\x82\xAC");
  // A surrogate pair becomes two three-byte sequences.
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");
}

TEST(Utf8, DecodesAndRejectsTruncatedSequencesWhole) {
  EXPECT_EQ(Utf8ToWide("abc\xC3\xB3\xE2\x82\xAC"), u"abc\u00F3\u20AC");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToWide("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToWide("\xC3\x28"), u"");
  EXPECT_EQ(Utf8ToWide("ok\xE2\x82"), u"");
  EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(Utf8, TextConversionsGoThroughTheCodePage) {
  EXPECT_EQ(TextToUtf8("\xB9"), "\xC4\x85");  // a-ogonek
  EXPECT_EQ(Utf8ToText("\xC4\x85"), "\xB9");
  EXPECT_EQ(Utf8ToText("\xE4\xB8\xAD"), "?");
}

}  // namespace
}  // namespace zorvex
