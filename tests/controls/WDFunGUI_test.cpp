#include "WDFunGUI.h"

#include <gtest/gtest.h>

#include "rtcConv.h"

namespace zorvex {
namespace {

TEST(UpperPL, RaisesAsciiAndTheNinePolishLettersOfCodePage1250Only) {
  struct Row {
    unsigned char in, out;
  };
  const Row rows[] = {
      {'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'0', '0'},   {0xB9, 0xA5},
      {0xE6, 0xC6}, {0xEA, 0xCA}, {0xB3, 0xA3}, {0xF1, 0xD1}, {0xF3, 0xD3},
      {0x9C, 0x8C}, {0x9F, 0x8F}, {0xBF, 0xAF},  // ż
      {0xE4, 0xE4},                              // ä stays
      {0xA5, 0xA5},                              // Ą stays
      {0x9A, 0x9A},                              // š is not Polish: stays
      {0x00, 0x00}, {0xFF, 0xFF},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.in));
    EXPECT_EQ(static_cast<unsigned char>(UpperPL(static_cast<char>(r.in))), r.out);
  }
}

TEST(UpperPL, WideFormAgreesWithTheCodePageFormOnEveryByte) {
  // Each of the 256 bytes, widened, raised as wide text, must equal the raised byte widened.
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(UpperPLText(AnsiToWide(one)), AnsiToWide(UpperPLText(one)));
  }
}

TEST(UpperPL, TextForms) {
  EXPECT_EQ(UpperPLText(std::u16string_view(u"zażółć gęślą jaźń ä")), u"ZAŻÓŁĆ GĘŚLĄ JAŹŃ ä");
  EXPECT_EQ(UpperPLText(std::string_view("ala\xBF")), "ALA\xAF");
  EXPECT_EQ(UpperPLText(std::string_view()), "");
}

TEST(TextHelpers, BlankAndControlCharacters) {
  EXPECT_TRUE(IsBlank(std::string_view()));
  EXPECT_TRUE(IsBlank(std::string_view(" \t\r\n ")));
  EXPECT_FALSE(IsBlank(std::string_view("  x")));
  EXPECT_FALSE(IsBlank(std::string_view("\xA0")));  // no-break space is above 32
  EXPECT_TRUE(IsBlank(std::u16string_view(u"  ")));
  EXPECT_FALSE(IsBlank(std::u16string_view(u" ż")));
  EXPECT_EQ(RemoveControlChars(std::string_view("a\tb\r\nc\x1F \x7F")), "abc \x7F");
  EXPECT_EQ(RemoveControlChars(std::u16string_view(u"\u0001Ż\u001Fó")), u"Żó");
}

TEST(TextHelpers, AnsiCharactersAreThoseCodePage1250Holds) {
  for (char16_t c : std::u16string_view(u"aZ0 ?ąĄżŻšŠäÄß€„")) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_TRUE(IsAnsiChar(c));
  }
  for (char16_t c : std::u16string_view(u"ÿæЖ漢\u2603")) {
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_FALSE(IsAnsiChar(c));
  }
  EXPECT_FALSE(IsAnsiChar(u'\xD83D'));  // half of a surrogate pair
}

TEST(TextHelpers, VersionText) {
  EXPECT_EQ(VersionText(101), "1.01");
  EXPECT_EQ(VersionText(5), "0.05");
  EXPECT_EQ(VersionText(0), "0.00");
  EXPECT_EQ(VersionText(1234), "12.34");
}

}  // namespace
}  // namespace zorvex
