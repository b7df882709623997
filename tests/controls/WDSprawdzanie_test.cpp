/*
 * Runs the checks for Polish and EU identifiers, customs numbers, barcodes, e-mail lists and
 * folder names against tables of texts with their expected verdicts. Each table goes through
 * ExpectAll, which names the failing text in the trace. The GeneratedNumbers fixture builds valid
 * numbers from seeded random digits using the same weights as the checks, then asserts that every
 * one-digit change is refused. The last test feeds every prefix of passing texts to every check so
 * that AddressSanitizer can catch a read past the end.
 */
#include "WDSprawdzanie.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zorvex {
namespace {

// One input text and the verdict its check must return.
struct Row {
  std::string text;
  bool valid;
};

// Calls check on each row in turn; the trace puts the text in quotes so that an empty text or one
// with a trailing space can be seen in a failure.
void ExpectAll(const std::function<bool(std::string_view)>& check, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    SCOPED_TRACE("\"" + r.text + "\"");
    EXPECT_EQ(check(r.text), r.valid);
  }
}

// The weights 6,5,7,2,3,4,5,6,7 on "123456321" give 6+10+21+8+15+24+15+12+7 = 118, and 118 mod 11
// = 8, which is the tenth digit. Dashes pass in the 3-3-2-2 and 3-2-2-3 groupings only.
TEST(CheckNIP, FormsAndChecksum) {
  ExpectAll(CheckNIP, {
                          {"123-456-32-18", true},
                          {"1234563218", true},
                          {"123-45-63-218", true},
                          {"1234563219", false},
                          {"123-456-32-19", false},
                          {"12-3456-32-18", false},  // dashes elsewhere
                          {"123456321", false},
                          {"12345632180", false},
                          {"123456321A", false},
                          {"", false},
                          // s = 21, s mod 11 = 10: the rule folds it onto check digit 0
                          {"0000000030", true},
                          {"0000000031", false},
                      });
}

// The weights 1,3,7,9,1,3,7,9,1,3 on "4405140135" sum to 101, and (10 - 101 mod 10) mod 10 = 9,
// which is the eleventh digit.
TEST(CheckPESEL, ElevenDigitsAndChecksum) {
  ExpectAll(CheckPESEL, {
                            {"44051401359", true},
                            {"44051401358", false},
                            {"4405140135", false},  // ten digits
                            {"440514013590", false},
                            {"4405140135X", false},
                            {"", false},
                        });
}

// For nine digits the weights 8,9,2,3,4,5,6,7 on "12345678" sum to 192, and 192 mod 11 = 5. For
// fourteen digits the thirteen weights on "1234567851234" sum to 260, and 260 mod 11 = 7. An
// uppercase "P" may lead, and dashes are allowed.
TEST(CheckREGON, NineAndFourteenDigits) {
  ExpectAll(CheckREGON, {
                            {"123456785", true},
                            {"P123456785", true},
                            {"123-456-785", true},
                            {"P-123456785", true},
                            {"123456786", false},
                            {"X123456785", false},  // a leading letter other than "P"
                            {"p123456785", false},
                            {"12345678512347", true},   // passes the fourteen-digit weights
                            {"12345678500000", true},   // valid without them
                            {"12345678512348", false},  // fourteen-digit check digit wrong
                            {"12345678612347", false},  // first nine fail
                            {"1234567850", false},
                            {"12345678A", false},
                            {"", false},
                            {"P", false},
                            {"123456785123470", false},
                        });
}

// An MRN is eighteen characters: two digits, two uppercase letters, then uppercase letters or
// digits; lowercase anywhere fails.
TEST(CheckOtherNumbers, MrnExciseAndEan) {
  ExpectAll(CheckMRN, {
                          {"12PL34567890ABCDEF", true},
                          {"12PL345678901234567", false},  // nineteen
                          {"1XPL34567890ABCDEF", false},
                          {"12P134567890ABCDEF", false},
                          {"12pl34567890ABCDEF", false},
                          {"12PL34567890ABCDEf", false},
                      });
  // An excise number is "PL" followed by exactly eleven uppercase letters or digits.
  ExpectAll(CheckExcise, {
                             {"PL12345678901", true},
                             {"PLABCDEFGHIJK", true},
                             {"P112345678901", false},
                             {"PL1234567890", false},
                             {"PL12345678901Z", false},
                         });
  // EAN-13 weighs the digits 1,3,1,3… from the left: "590123412345" sums to 83, giving check digit
  // 7. EAN-8 weighs them 3,1,3,…: "9638507" sums to 86, giving check digit 4.
  ExpectAll(CheckEAN, {
                          {"5901234123457", true},
                          {"96385074", true},
                          {"5901234123458", false},
                          {"96385075", false},
                          {"590123412345", false},  // twelve
                          {"9638507", false},
                          {"590123412345X", false},
                          {"9638507 ", false},
                      });
}

// The first separator fixes the one allowed for the whole list; empty entries, spaces, doubled
// dots, a second "@" and non-ASCII bytes fail.
TEST(CheckEmailList, SeparatorsAndAddresses) {
  ExpectAll(CheckEmailList, {
                                {"jan@firma.pl", true},
                                {"jan.kowalski@firma.pl;anna_nowak@firma-x.com.pl", true},
                                {"a@b,c@d,e@f", true},
                                {"a@b,c@d;e@f", false},  // "," first, ";" later
                                {"a@b;c@d,e@f", false},
                                {"a@b;", false},  // ends with a separator
                                {";a@b", false},
                                {"a@b;;c@d", false},
                                {"jan..kowalski@firma.pl", false},
                                {"jan@firma..pl", false},
                                {"jan@", false},
                                {"janfirma.pl", false},
                                {"jan@fir@ma.pl", false},
                                {"jan kowalski@firma.pl", false},
                                {"jan@firma.pl; anna@firma.pl", false},
                                {"\xBF" "aba@firma.pl", false},  // a Polish letter
                                {"", false},
                                {"@firma.pl", true},  // the rule asks nothing of the local part
                            });
}

// The empty text passes; each of the characters "*<>?|" and the double quote fails, and so does a
// colon after the drive prefix.
TEST(CheckFolderName, ForbiddenCharactersAndColons) {
  ExpectAll(CheckFolderName, {
                                 {"C:\\Dane\\Pliki", true},
                                 {"/home/jan/dane", true},
                                 {"", true},
                                 {"C:\\a:b", false},
                                 {"C:\\a\"b", false},
                                 {"a*b", false},
                                 {"a<b", false},
                                 {"a>b", false},
                                 {"a?b", false},
                                 {"a|b", false},
                             });
}

// CheckEORI returns one of three codes rather than a bool. kEoriUnverifiable is for texts whose
// country rule can't be checked, such as a German number one character short.
TEST(CheckEORI, CountryRules) {
  struct EoriRow {
    std::string text;
    int result;
  };
  const std::vector<EoriRow> rows = {
      {"NATURAL PERSON", kEoriValid},
      {"natural person", kEoriInvalid},
      {"FI1234567-8", kEoriValid},
      {"FI12345678-8", kEoriInvalid},
      {"FI123456789", kEoriInvalid},
      {"PL12345678901234Z", kEoriValid},
      {"PL1234563218000000", kEoriInvalid},  // eighteen
      {"PL123456321800000", kEoriValid},     // a NIP and five digits
      {"PL123456321900000", kEoriInvalid},   // NIP check digit wrong
      {"PL1234563218A0000", kEoriInvalid},
      {"PL12345678901234X", kEoriInvalid},
      {"ROAB1234567890-1", kEoriValid},
      {"ROab1234567890-1", kEoriInvalid},
      {"RO1234567", kEoriValid},
      {"RO12345678", kEoriValid},
      {"RO1234567890", kEoriValid},
      {"RO12345678901", kEoriInvalid},  // thirteen characters
      {"RO12345A8", kEoriInvalid},
      {"DE123456789012345", kEoriValid},
      {"DEABC123456789012", kEoriValid},
      {"DE12345678901234", kEoriUnverifiable},  // sixteen: position 17 is missing
      {"DE1234567890123-5", kEoriUnverifiable},
      {"De123456789012345", kEoriInvalid},
      {"12345678901234567", kEoriInvalid},
      {"D", kEoriInvalid},
      {"", kEoriInvalid},
  };
  // Compares the codes directly, since ExpectAll only handles bool checks.
  for (const EoriRow& r : rows) {
    SCOPED_TRACE("\"" + r.text + "\"");
    EXPECT_EQ(CheckEORI(r.text), r.result);
  }
}

// The two-letter prefix chooses the country pattern. For PL the NIP rule and its checksum apply,
// dashes included. For some prefixes, such as AT, RO and BG, anything or nothing after the prefix
// passes.
TEST(CheckVatEU, CountryTable) {
  ExpectAll(CheckVatEU,
            {
                {"NATURAL PERSON", true},
                {"PL1234563218", true},
                {"PL1234563219", false},
                {"PL123-456-32-18", true},
                {"", false},
                {"1234563218", false},  // no prefix: "12" is no country
                {"BE123456789", true},
                {"BE1234567890", true},
                {"BE12345678", false},
                {"DK12345678", true},
                {"HU1234567", false},
                {"FR12345678901", true},
                {"FRA1234567890", true},
                {"FRI1234567890", false},  // I and O are not key letters
                {"FR1A123456789", true},
                {"FRAB123456789", true},
                {"FRAO123456789", false},
                {"FR1234567890", false},
                {"DE123456789", true},
                {"EL12345678", false},
                {"ESA12345678", true},
                {"ES12345678A", true},
                {"ESA1234567B", true},
                {"ES123456789", false},
                {"NL123456789B01", true},
                {"NL123456789B00", false},
                {"NL123456789A01", false},
                {"IE1234567A", true},
                {"IE1A12345B", true},
                {"IE1+12345B", true},
                {"IE1*12345B", true},
                {"IE1-12345B", false},
                {"IE12345678", false},
                {"SE123456789012", true},
                {"GB123456789", true},
                {"GB123456789012", true},
                {"GBGD123", true},
                {"GBHA123", true},
                {"GBXX123", false},
                {"GB1234567890", false},
                {"IT12345678901", true},
                {"LV1234567890", false},
                {"CY12345678A", true},
                {"CY123456789", false},
                {"CZ12345678", true},
                {"CZ1234567890", true},
                {"CZ12345678901", false},
                {"LT123456789", true},
                {"LT1234567890", false},
                {"SK1234567890", true},
                {"AT", true},
                {"ROanything at all", true},
                {"BGx", true},
                {"XX123456789", false},
                {"P", false},
            });
}

// Valid numbers made from random digits with each rule's weights, and every change of
// one digit to another value. The generated numbers avoid a weighted sum whose remainder
// mod 11 is 0 or 10 (the two fold onto the same check digit, so a change between them
// would pass), which makes every one-digit change detectable.
class GeneratedNumbers : public ::testing::Test {
 protected:
  // Draws from the fixture's one seeded generator, so every run makes the same numbers and a
  // failure can be reproduced.
  std::string RandomDigits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + FDigit(FRandom)));
    return s;
  }
  // Sums only the first w.size() digits, so d may already hold more characters than there are
  // weights; d must be at least that long.
  static int Sum(const std::string& d, const std::vector<int>& w) {
    int s = 0;
    for (size_t i = 0; i < w.size(); ++i) s += (d[i] - '0') * w[i];
    return s;
  }
  // Every one-digit change of a valid number is refused.
  static void ExpectChangesRefused(const std::string& valid, const std::function<bool(std::string_view)>& check) {
    // ASSERT here leaves only this helper, not the calling test.
    ASSERT_TRUE(check(valid)) << valid;
    for (size_t i = 0; i < valid.size(); ++i) {
      // Positions holding dashes or a country prefix are left alone; only digits are changed.
      if (valid[i] < '0' || valid[i] > '9') continue;
      for (char c = '0'; c <= '9'; ++c) {
        if (c == valid[i]) continue;
        std::string changed = valid;
        changed[i] = c;
        EXPECT_FALSE(check(changed)) << valid << " -> " << changed;
      }
    }
  }

  // A fixed seed keeps the generated numbers the same on every run.
  std::mt19937 FRandom{20240518};
  std::uniform_int_distribution<int> FDigit{0, 9};
};

// Runs until 200 rounds have each produced a NIP, PESEL, REGON and two EANs; a round cut short by
// a skip is not counted.
TEST_F(GeneratedNumbers, NipPeselRegonEan) {
  const std::vector<int> nipW{6, 5, 7, 2, 3, 4, 5, 6, 7}, peselW{1, 3, 7, 9, 1, 3, 7, 9, 1, 3},
      regonW{8, 9, 2, 3, 4, 5, 6, 7}, regon14W{2, 4, 8, 5, 0, 9, 7, 3, 6, 1, 2, 4, 8};
  int made = 0;
  while (made < 200) {
    std::string nip = RandomDigits(9);
    const int r = Sum(nip, nipW) % 11;
    if (r == 0 || r == 10) continue;
    nip.push_back(static_cast<char>('0' + r));
    ExpectChangesRefused(nip, CheckNIP);
    ExpectChangesRefused(nip.substr(0, 3) + "-" + nip.substr(3, 3) + "-" + nip.substr(6, 2) + "-" + nip.substr(8),
                         CheckNIP);
    // The same NIP behind "PL" must fail as an EU VAT number after any one-digit change.
    ExpectChangesRefused("PL" + nip, CheckVatEU);

    std::string pesel = RandomDigits(10);
    // Each PESEL weight is 1, 3, 7 or 9, all coprime with 10, so changing any one digit moves the
    // sum mod 10 and the check digit catches it.
    pesel.push_back(static_cast<char>('0' + (10 - Sum(pesel, peselW) % 10) % 10));
    ExpectChangesRefused(pesel, CheckPESEL);

    std::string regon = RandomDigits(8);
    const int q = Sum(regon, regonW) % 11;
    // This skip drops the whole round, including the NIP and PESEL already checked in it.
    if (q == 0 || q == 10) continue;
    regon.push_back(static_cast<char>('0' + q));
    ExpectChangesRefused(regon, CheckREGON);
    std::string regon14 = regon + RandomDigits(4);
    const int q14 = Sum(regon14, regon14W) % 11;
    if (q14 != 0 && q14 != 10 && regon14.substr(9) != "0000") {
      regon14.push_back(static_cast<char>('0' + q14));
      ASSERT_TRUE(CheckREGON(regon14)) << regon14;
      // A change in the last five digits is caught by the fourteen-digit weights (unless it
      // makes them "00000", which is valid without them), in the first nine by both.
      for (size_t i = 0; i < 14; ++i)
        for (char c = '0'; c <= '9'; ++c) {
          std::string changed = regon14;
          if (c == changed[i]) continue;
          changed[i] = c;
          if (changed.substr(9) == "00000") continue;
          EXPECT_FALSE(CheckREGON(changed)) << regon14 << " -> " << changed;
        }
    }

    // Both lengths go through the same code; length decides which positions get weight 3.
    for (size_t length : {8u, 13u}) {
      std::string ean = RandomDigits(length - 1);
      int s = 0;
      // For length 13 the even indexes weigh 1; for length 8 the even indexes weigh 3, the same as
      // counting the weights from the check digit backwards.
      for (size_t i = 0; i < ean.size(); ++i) s += (ean[i] - '0') * (((i % 2 == 0) == (length == 13)) ? 1 : 3);
      ean.push_back(static_cast<char>('0' + (10 - s % 10) % 10));
      ExpectChangesRefused(ean, CheckEAN);
    }
    ++made;
  }
}

TEST(Checks, NeverReadPastShortTexts) {
  // Every prefix of texts that pass: no check may look past the end (AddressSanitizer
  // watches the heap copies).
  for (const std::string full : {"PL123456321800000", "ROAB1234567890-1", "FI1234567-8", "NL123456789B01",
                                 "IE1+12345B", "CY12345678A", "5901234123457", "12345678512347",
                                 "a@b.pl;c@d.pl", "ESA1234567B"}) {
    // Starting at n = 0 includes the empty text, and ending at full.size() includes the whole
    // text.
    for (size_t n = 0; n <= full.size(); ++n) {
      const std::string text = full.substr(0, n);
      SCOPED_TRACE(text);
      (void)CheckNIP(text), (void)CheckPESEL(text), (void)CheckREGON(text), (void)CheckMRN(text);
      (void)CheckExcise(text), (void)CheckEAN(text), (void)CheckEmailList(text);
      (void)CheckFolderName(text), (void)CheckEORI(text), (void)CheckVatEU(text);
    }
  }
}

}  // namespace
}  // namespace zorvex
