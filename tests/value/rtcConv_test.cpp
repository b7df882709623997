/*
 * Tests the text conversions: code page 1250 to and from UTF-16, UTF-16 to and from UTF-8, the
 * text-to-UTF-8 helpers that go through the code page, and Base64 with line breaks. Each
 * conversion is checked both ways on known pairs. Base64 is also checked for each length from 0 to
 * 400, against its size formula and line layout.
 */
#include "rtcConv.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvex {
namespace {

TEST(CodePage1250, PolishLettersRoundTripThroughUtf16) {
  // "Zażółć gęślą jaźń" in code page 1250.
  const std::string ansi = "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1";
  const std::u16string wide = u"Zażółć gęślą jaźń";
  EXPECT_EQ(AnsiToWide(ansi), wide);
  EXPECT_EQ(WideToAnsi(wide), ansi);
  EXPECT_EQ(WideToAnsi(u"\u20AC \u0081"), "\x80 \x81");
  // A character outside the code page becomes '?', and a NUL unit becomes a NUL byte rather than
  // ending the text.
  EXPECT_EQ(WideToAnsi(u"\u4E2D"), "?");
  EXPECT_EQ(WideToAnsi(std::u16string(1, u'\0')), std::string(1, '\0'));
  // Each of the 256 bytes must come back unchanged, so each byte value has its own UTF-16 partner.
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
  // The decoder accepts both the four-byte form and the two three-byte surrogate sequences for the
  // same character.
  EXPECT_EQ(Utf8ToWide("abc\xC3\xB3\xE2\x82\xAC"), u"abc\u00F3\u20AC");
  EXPECT_EQ(Utf8ToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToWide("\xED\xA0\xBD\xED\xB8\x80"), u"\U0001F600");
  // A bad or cut-off sequence anywhere gives an empty result, not the valid prefix, as "ok" shows
  // below.
  EXPECT_EQ(Utf8ToWide("\xC3\x28"), u"");
  EXPECT_EQ(Utf8ToWide("ok\xE2\x82"), u"");
  EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(Utf8, TextConversionsGoThroughTheCodePage) {
  EXPECT_EQ(TextToUtf8("\xB9"), "\xC4\x85");  // a-ogonek
  EXPECT_EQ(Utf8ToText("\xC4\x85"), "\xB9");
  // A character missing from the code page becomes '?' here too.
  EXPECT_EQ(Utf8ToText("\xE4\xB8\xAD"), "?");
}

TEST(Base64, KnownVectorsBothWays) {
  using namespace std::string_literals;
  const struct {
    std::string bytes;
    std::string text;
  } rows[] = {{"", ""},
              {"f", "Zg=="},
              {"fo", "Zm8="},
              {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="},
              {"fooba", "Zm9vYmE="},
              {"foobar", "Zm9vYmFy"},
              {"\xFF\xFE\x00"s, "//4A"},
              {"\xFB\xEF"s, "++8="}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Base64Encode(row.bytes), row.text);
    EXPECT_EQ(Base64Decode(row.text), row.bytes);
  }
}

TEST(Base64, BreaksAfterEachFullLineButTheLast) {
  const std::string line57 = Base64Encode(std::string(57, 'a'));
  // 57 bytes make 19 groups of 4, exactly 76 characters: one full line without a break.
  EXPECT_EQ(line57.size(), 76u);
  EXPECT_EQ(line57.find('\r'), std::string::npos);

  const std::string text58 = Base64Encode(std::string(58, 'a'));
  ASSERT_EQ(text58.size(), 76u + 2 + 4);
  EXPECT_EQ(text58.substr(0, 76), line57);
  EXPECT_EQ(text58.substr(76, 2), "\r\n");
  EXPECT_EQ(text58.substr(78), "YQ==");

  const std::string text114 = Base64Encode(std::string(114, 'a'));  // exactly two lines
  EXPECT_EQ(text114, line57 + "\r\n" + line57);
}

TEST(Base64, LengthFollowsTheFormulaAndEveryLengthRoundTrips) {
  std::string bytes;
  for (size_t n = 0; n <= 400; ++n) {
    SCOPED_TRACE("n = " + std::to_string(n));
    const std::string text = Base64Encode(bytes);
    // For n = 58 the formula gives 4 * 20 = 80 characters plus 2 * (57 / 57) = 2 for one CRLF, 82
    // in all. For n = 57 it gives 76 and no break.
    const size_t expected = n == 0 ? 0 : 4 * ((n + 2) / 3) + 2 * ((n - 1) / 57);
    ASSERT_EQ(text.size(), expected);
    // Every line but the last is exactly 76 characters; no break at the end.
    size_t start = 0;
    for (size_t brk; (brk = text.find("\r\n", start)) != std::string::npos; start = brk + 2)
      ASSERT_EQ(brk - start, 76u);
    ASSERT_LE(text.size() - start, 76u);
    ASSERT_EQ(Base64Decode(text), bytes);
    // Since 37 is odd, n * 37 + 11 taken modulo 256 reaches each byte value within 256 steps.
    bytes.push_back(static_cast<char>(n * 37 + 11));  // every byte value turns up
  }
}

TEST(Base64, DecodingSkipsForeignCharactersAndPartialGroups) {
  const struct {
    const char* text;
    const char* bytes;
  } rows[] = {
      {"QUJD\r\nRA==", "ABCD"},  // a line break and fill characters are skipped
      {" Q U\tJ D ", "ABC"},     // so are blanks anywhere
      {"QUJDRA", "ABCD"},        // fill characters are not needed
      {"QUJDR", "ABC"},          // one character left over gives nothing
      {"QUI", "AB"},             // three characters give two bytes
      {"QQ", "A"},               // two give one
      {"Q===", ""},
      {"=Q=U=J=D=", "ABC"},  // fill characters inside are skipped too
      {"!*-_.~", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Base64Decode(row.text), row.bytes);
  }
}

}  // namespace
}  // namespace zorvex
