// zorvex-tool check KIND against the contract: one word and a line feed, exit 0; an
// unknown KIND gets a message on standard error and exit 1.
#include <gtest/gtest.h>

#include <string>

#include "ToolRunner.h"

namespace zorvex {
namespace {

using testing::ToolResult;
using testing::ToolRunner;

TEST(CheckCommand, EachKindAnswersOneWord) {
  struct Row {
    const char* kind;
    std::string input, word;
  };
  const Row rows[] = {
      {"nip", "123-456-32-18", "valid"},
      {"nip", "1234563219", "invalid"},
      {"pesel", "44051401359", "valid"},
      {"pesel", "4405140135", "invalid"},
      {"regon", "P123456785", "valid"},
      {"regon", "12345678512348", "invalid"},
      {"mrn", "12PL34567890ABCDEF", "valid"},
      {"mrn", "12PL34567890ABCDE", "invalid"},
      {"excise", "PL12345678901", "valid"},
      {"excise", "PL1234567890", "invalid"},
      {"ean", "5901234123457", "valid"},
      {"ean", "96385075", "invalid"},
      {"email", "jan@firma.pl;anna@firma.pl", "valid"},
      {"email", "jan@firma.pl,anna@firma.pl;x@y", "invalid"},
      {"folder", "C:\\Dane\\Pliki", "valid"},
      {"folder", "C:\\a:b", "invalid"},
      {"eori", "PL12345678901234Z", "valid"},
      {"eori", "FI123456789", "invalid"},
      {"eori", "DE1234", "unverifiable"},
      {"vat", "NL123456789B01", "valid"},
      {"vat", "NL123456789B00", "invalid"},
  };
  const ToolRunner tool;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " " + r.input);
    const ToolResult result = tool.Run(std::string("check ") + r.kind, r.input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, r.word + "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(CheckCommand, OneTrailingLineEndIsNotPartOfTheText) {
  struct Row {
    std::string input, word;
  };
  const Row rows[] = {
      {"1234563218\n", "valid"},
      {"1234563218\r\n", "valid"},
      {"1234563218\n\n", "invalid"},  // only one line feed goes
      {"1234563218\r", "invalid"},    // a carriage return alone stays
      {"1234563218 ", "invalid"},
      {"\n", "invalid"},
      {"", "invalid"},
  };
  const ToolRunner tool;
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.input));
    const ToolResult result = tool.Run("check nip", r.input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, r.word + "\n");
  }
}

TEST(CheckCommand, InputIsCodePage1250) {
  const ToolRunner tool;
  // "C:\Dane\Żółw" in code page 1250 is a folder name; an address with "ż" is no address.
  EXPECT_EQ(tool.Run("check folder", "C:\\Dane\\\xAF\xF3\xB3w\n").out, "valid\n");
  EXPECT_EQ(tool.Run("check email", "\xBF" "aba@firma.pl").out, "invalid\n");
  // Bytes that are no text at all are only characters that fail the rules.
  EXPECT_EQ(tool.Run("check vat", std::string("AT\0\xFF", 4)).out, "valid\n");
  EXPECT_EQ(tool.Run("check eori", std::string("PL\0", 3)).out, "invalid\n");
}

TEST(CheckCommand, UnknownOrMissingKind) {
  const ToolRunner tool;
  for (const char* args : {"check iban", "check", "check nip pesel", "check NIP"}) {
    SCOPED_TRACE(args);
    const ToolResult r = tool.Run(args, "1234563218");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("nip pesel regon mrn excise ean email folder eori vat"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n"));
  }
  EXPECT_EQ(tool.Run("check iban", "").err,
            "check: unknown KIND \"iban\"; one of: nip pesel regon mrn excise ean email folder eori vat\n");
}

}  // namespace
}  // namespace zorvex
