/*
 * Tests the text and program-information helpers: raising ASCII and Polish letters in code page
 * 1250 bytes and in wide text, blank and control-character checks, character-set filters, pattern
 * matching, prefix and replace helpers, conversions between code pages, reading version data, and
 * looking up command-line switches. Each test calls the helpers directly, with no widgets. Most
 * use tables of input and expected output, with SCOPED_TRACE naming the failing row.
 */
#include "WDFunGUI.h"

#include <gtest/gtest.h>

#include "rtcConv.h"

#include <optional>
#include <vector>

namespace zorvex {
namespace {

TEST(UpperPL, RaisesAsciiAndTheNinePolishLettersOfCodePage1250Only) {
  struct Row {
    unsigned char in, out;
  };
  // Each row pairs an input byte with UpperPL's expected result; bytes outside the raised set,
  // including the lowest and highest, come back unchanged.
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
    // Each byte is tried as a one-byte string: raising it and then widening must give the same
    // result as widening it and then raising.
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(UpperPLText(AnsiToWide(one)), AnsiToWide(UpperPLText(one)));
  }
}

TEST(UpperPL, TextForms) {
  EXPECT_EQ(UpperPLText(std::u16string_view(u"zażółć gęślą jaźń ä")), u"ZAŻÓŁĆ GĘŚLĄ JAŹŃ ä");
  EXPECT_EQ(UpperPLText(std::string_view("ala\xBF")), "ALA\xAF");
  // Empty text gives empty text.
  EXPECT_EQ(UpperPLText(std::string_view()), "");
}

TEST(TextHelpers, BlankAndControlCharacters) {
  // Whitespace and control characters up to 32 count as blank, and so does empty text; any
  // character above 32 makes the text non-blank.
  EXPECT_TRUE(IsBlank(std::string_view()));
  EXPECT_TRUE(IsBlank(std::string_view(" \t\r\n ")));
  EXPECT_FALSE(IsBlank(std::string_view("  x")));
  EXPECT_FALSE(IsBlank(std::string_view("\xA0")));  // no-break space is above 32
  EXPECT_TRUE(IsBlank(std::u16string_view(u"  ")));
  EXPECT_FALSE(IsBlank(std::u16string_view(u" ż")));
  // Characters below 32 are removed; space and 0x7F are kept.
  EXPECT_EQ(RemoveControlChars(std::string_view("a\tb\r\nc\x1F \x7F")), "abc \x7F");
  EXPECT_EQ(RemoveControlChars(std::u16string_view(u"\u0001Ż\u001Fó")), u"Żó");
}

TEST(TextHelpers, AnsiCharactersAreThoseCodePage1250Holds) {
  // IsAnsiChar accepts characters that have a byte in code page 1250, '?' among them, and refuses
  // others, including half of a surrogate pair.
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
  // The number is split into hundreds and a two-digit remainder: 5 gives "0.05" and 1234 gives
  // "12.34".
  EXPECT_EQ(VersionText(101), "1.01");
  EXPECT_EQ(VersionText(5), "0.05");
  EXPECT_EQ(VersionText(0), "0.00");
  EXPECT_EQ(VersionText(1234), "12.34");
}

TEST(TextHelpers, KeepAndRemoveChars) {
  const TCharSet digitsAndDash = kDigits | TCharSet("-");
  // KeepChars keeps only the characters in the set and RemoveChars only those outside it; both
  // keep the original order.
  EXPECT_EQ(KeepChars(std::string_view("12a-3\xB9" "4 "), digitsAndDash), "12-34");
  EXPECT_EQ(RemoveChars(std::string_view("12a-3\xB9" "4 "), digitsAndDash), "a\xB9 ");
  EXPECT_EQ(KeepChars(std::string_view("Za\xBF\xF3\xB3" "\xE4"), kPolishLetters), "\xBF\xF3\xB3");
  // Wide texts: a character belongs through its byte in code page 1250.
  EXPECT_EQ(KeepChars(std::u16string_view(u"Żółw ä 漢 1"), kPolishLetters | kDigits), u"Żół1");
  EXPECT_EQ(RemoveChars(std::u16string_view(u"Żółw?漢"), kPolishLetters), u"w?漢");
  // '?' in the set does not let in characters the code page lacks.
  EXPECT_EQ(KeepChars(std::u16string_view(u"?漢"), TCharSet("?")), u"?");
  EXPECT_EQ(KeepChars(std::string_view(), kDigits), "");
  EXPECT_TRUE(kLetters.Contains('q'));
  EXPECT_FALSE(kCapitals.Contains('q'));
  EXPECT_TRUE(kPolishLetters.Contains(u'Ź'));
  EXPECT_FALSE(kPolishLetters.Contains(u'ä'));
}

TEST(TextHelpers, MatchPattern) {
  struct Row {
    const char *text, *pattern;
    bool match;
  };
  // '0' stands for a digit, 'X' for an ASCII capital, '*' for either, and any other character must
  // match exactly; the lengths must be equal.
  const Row rows[] = {
      {"123-456-32-18", "000-000-00-00", true}, {"123-456-32-1", "000-000-00-00", false},
      {"AB12", "XX00", true},                   {"Ab12", "XX00", false},
      {"A1B2", "****", true},                   {"A1b2", "****", false},
      {"\xA5" "1", "*0", false},                // "Ą" is no capital here
      {"a-b", "a-b", true},                     {"a-c", "a-b", false},
      {"", "", true},                           {"1", "", false},
      {"", "0", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " ~ " + r.pattern);
    EXPECT_EQ(MatchPattern(r.text, r.pattern), r.match);
  }
}

TEST(TextHelpers, StartsWithAndReplaceAll) {
  EXPECT_TRUE(StartsWith("NATURAL PERSON", "NAT"));
  EXPECT_FALSE(StartsWith("natural", "NAT"));
  // The third argument raises the text before comparing, and the fourth skips leading whitespace;
  // a prefix longer than the text never matches.
  EXPECT_TRUE(StartsWith("\xBF" "aba", "\xAF" "A", true));  // ż raised to Ż
  EXPECT_FALSE(StartsWith("  abc", "abc"));
  EXPECT_TRUE(StartsWith(" \t abc", "abc", false, true));
  EXPECT_TRUE(StartsWith("   ", "", false, true));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_TRUE(StartsWith("", ""));

  // Matches are replaced left to right without overlap: "aaaa" holds two "aa", so it becomes "aa".
  // An empty search text leaves the text unchanged.
  EXPECT_EQ(ReplaceAll("a.b.c", ".", ".."), "a..b..c");  // no rescanning of the new text
  EXPECT_EQ(ReplaceAll("aaaa", "aa", "a"), "aa");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(ReplaceAll("%LANGID%\\%LANGID%", "%LANGID%", "041504E2"), "041504E2\\041504E2");
  EXPECT_EQ(ReplaceAll("", "a", "b"), "");
}

TEST(TextHelpers, CodePages) {
  const std::string ansi = "Za\xBF\xF3\xB3\xE6";  // Zażółć
  EXPECT_EQ(CodePageToWide(ansi, kCodePage1250), u"Zażółć");
  EXPECT_EQ(CodePageToWide(ansi, kCodePageAnsi), u"Zażółć");
  EXPECT_EQ(CodePageToUtf8(ansi, kCodePage1250), "Zażółć");
  // A character missing from the target code page becomes '?'; the UTF-8 code page passes text
  // through unchanged.
  EXPECT_EQ(Utf8ToCodePage("Zażółć ☃", kCodePage1250), ansi + " ?");
  EXPECT_EQ(CodePageToWide("żółw", kCodePageUtf8), u"żółw");
  EXPECT_EQ(CodePageToUtf8("żółw", kCodePageUtf8), "żółw");
  EXPECT_EQ(Utf8ToCodePage("żółw", kCodePageUtf8), "żółw");
  // Code pages 1252 and 866 throw EConvertError.
  EXPECT_THROW(CodePageToWide("x", 1252), EConvertError);
  EXPECT_THROW(Utf8ToCodePage("x", 866), EConvertError);
}

TEST(ProgramInformation, VersionDataOfTheProgram) {
  EXPECT_EQ(ProductName(), "Zorvex");
  // The running program reports 101, shown as "1.01"; a file without version data gives an empty
  // name and 0.
  EXPECT_EQ(VersionNumber(), 101);
  EXPECT_EQ(ProgramVersionText(), "1.01");
  EXPECT_EQ(ProductName(ProgramFileName()), "Zorvex");
  // Other files carry no version data here.
  EXPECT_EQ(ProductName("/bin/sh"), "");
  EXPECT_EQ(VersionNumber("/bin/sh"), 0);
}

TEST(ProgramInformation, VersionResourceLookups) {
  TZasobWersji z;
  EXPECT_EQ(NumerWersji(z), 0);
  // %LANGID% becomes the first translation written as language and code page in four hex digits
  // each: 0x0409 and 1252 (0x4E4) give "040904E4".
  z.Tlumaczenia = {{0x0409, 1252}, {0x0415, 1250}};
  z.Wartosci = {{"\\StringFileInfo\\040904E4\\ProductName", "Tool"},
                {"\\StringFileInfo\\040904E4\\FileVersion", "3.7.0.12"}};
  // The first translation stands for %LANGID%; paths compare without regard to case.
  EXPECT_EQ(WartoscZasobu(z, "\\StringFileInfo\\%LANGID%\\ProductName"), "Tool");
  EXPECT_EQ(WartoscZasobu(z, "\\stringfileinfo\\%LANGID%\\PRODUCTNAME"), "Tool");
  EXPECT_EQ(WartoscZasobu(z, "\\StringFileInfo\\041504E2\\ProductName"), std::nullopt);
  EXPECT_EQ(NumerWersji(z), 307);  // from "FileVersion"
  z.StalaWersja = std::pair<uint16_t, uint16_t>{2, 15};
  EXPECT_EQ(NumerWersji(z), 215);  // the fixed version comes first
  z.StalaWersja.reset();
  z.Wartosci[1].second = "garbage";
  EXPECT_EQ(NumerWersji(z), 0);
}

TEST(ProgramInformation, Switches) {
  const std::vector<RtcString> params{"-v", "/X", "plik.txt", "/tmp", "-"};
  struct Row {
    char letter;
    bool caseSensitive, found;
  };
  // A switch is a parameter starting with '-' or '/' whose next letter matches; "plik.txt" and a
  // bare "-" give no letter, and without case sensitivity 'v' and 'V' both match.
  const Row rows[] = {
      {'v', false, true}, {'V', false, true}, {'V', true, false}, {'x', false, true},
      {'x', true, false}, {'p', false, false},
      {'t', false, false},  // "/tmp" is a folder, not a switch
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(1, r.letter) + (r.caseSensitive ? " case-sensitive" : ""));
    EXPECT_EQ(HasSwitchIn(params, r.letter, r.caseSensitive), r.found);
  }
  // A slash word that names no existing path counts as a switch by its first letter.
  EXPECT_TRUE(HasSwitchIn({"/nonexistent-switch-zorvex"}, 'n', false));
  // The test program runs without switches of its own that start with a "q".
  EXPECT_FALSE(HasSwitch('q'));
}

}  // namespace
}  // namespace zorvex
