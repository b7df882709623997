/*
 * Tests the layout and input rules of an extended edit box as plain functions on rectangles,
 * points and UTF-16 strings, with no widgets involved. Layout covers the width taken from a
 * maximum length, where the caption and comment labels go, and the bounds that take in the visible
 * companions. Input covers filtering each typed character by data type, cleaning pasted text,
 * checking finished text and choosing its colour, the maximum length per type, and spin steps for
 * numbers and times. Most tests are tables whose rows are named through SCOPED_TRACE, so a failure
 * names its case.
 */
#include "WDExtEditRules.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

// Both nonzero expectations fit 7 pixels per character plus 8 (7*20+8 = 148, 7*1+8 = 15); a zero
// limit leaves the width alone.
TEST(WDExtEditRules, AutoWidthFollowsMaxLength) {
  EXPECT_EQ(AutoWidthForMaxLength(20), 148);
  EXPECT_EQ(AutoWidthForMaxLength(1), 15);
  EXPECT_EQ(AutoWidthForMaxLength(0), 0);  // no limit: width unchanged
}

// The edit box is at (3, 47) and 148 by 21, and the label is 60 by 13. Above: 47 - 13 - 4 = 30.
// Left with k = 4: x = 3 - 60 - 4 = -61 and y = 47 + (21-13)/2 - 4 = 47. With k = 0 the label
// drops 4 lower, to 51.
TEST(WDExtEditRules, CaptionLabelPlacement) {
  const TWDRect edit{3, 47, 148, 21};
  struct Row {
    const char* name;
    TOpisPoz pozycja;
    int odstep, k;
    TWDPoint expected;
  };
  const Row rows[] = {
      // above: left aligned, label height + gap higher
      {"above", TOpisPoz::opGora, 4, 4, {3, 47 - 13 - 4}},
      {"above, no gap", TOpisPoz::opGora, 0, 4, {3, 47 - 13}},
      // left: label width + gap to the left, centred less k
      {"left, border", TOpisPoz::opLewo, 4, 4, {3 - 60 - 4, 47 + (21 - 13) / 2 - 4}},
      {"left, borderless", TOpisPoz::opLewo, 4, 0, {3 - 60 - 4, 47 + 4}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OpisPlacement(edit, 60, 13, r.pozycja, r.odstep, r.k), r.expected);
  }
}

// Below: y = 20 + 21 + 4 = 45. Right: x = 10 + 100 + 4 = 114, and 27 pixels of buttons push it to
// 141. A 13-pixel label sits at y = 19, and a 12-pixel one is centred at 23.
TEST(WDExtEditRules, CommentLabelPlacement) {
  const TWDRect edit{10, 20, 100, 21};
  EXPECT_EQ(KomentarzPlacement(edit, 13, TKomentarzPoz::kpDol, 4, 0), (TWDPoint{10, 45}));
  EXPECT_EQ(KomentarzPlacement(edit, 13, TKomentarzPoz::kpPrawo, 4, 0), (TWDPoint{114, 19}));
  // a 12-pixel label is centred; buttons push it right
  EXPECT_EQ(KomentarzPlacement(edit, 12, TKomentarzPoz::kpPrawo, 4, 27), (TWDPoint{141, 19 + 4}));
}

// Limits count UTF-16 units, so "ŻÓŁW" cut to 3 keeps "ŻÓŁ". KeepAnsiChars keeps the Polish
// letters and the blank but drops the snowman, ÿ and the CJK character.
TEST(WDExtEditRules, TextLimits) {
  EXPECT_EQ(CutToMaxLength(u"12345678901234567890X", 20), u"12345678901234567890");
  EXPECT_EQ(CutToMaxLength(u"ŻÓŁW", 20), u"ŻÓŁW");
  EXPECT_EQ(CutToMaxLength(u"ŻÓŁW", 3), u"ŻÓŁ");
  EXPECT_EQ(CutToMaxLength(u"abc", 0), u"abc");  // 0: no limit
  EXPECT_EQ(KeepAnsiChars(u"Zażółć\u2603 ÿ漢x"), u"Zażółć x");
}


// A default TExtCompanions places the caption left and the comment right, because setting only
// sizes gives those layouts. Each companion adds its size plus a 4-pixel gap. A left caption adds
// 60+4 = 64, an above caption adds 13+4 = 17, and the buttons add 15+4+23+4 = 46. The action
// button starts at 248 (the right edge) + 4 + 15 + 4 = 271.
TEST(WDExtEditRules, BoundsTakeInTheVisibleCompanions) {
  const TWDRect edit{100, 50, 148, 21};
  TExtCompanions c;
  EXPECT_EQ(ExtBounds(edit, c), edit);  // nothing visible
  c.OpisWidth = 60, c.OpisHeight = 13;  // caption left
  EXPECT_EQ(ExtBounds(edit, c), (TWDRect{100 - 64, 50, 148 + 64, 21}));
  c.OpisPozycja = TOpisPoz::opGora;  // caption above
  EXPECT_EQ(ExtBounds(edit, c), (TWDRect{100, 50 - 17, 148, 21 + 17}));
  c.SpinWidth = 15, c.AkcjaWidth = 23;
  EXPECT_EQ(ButtonsExtent(c), 15 + 4 + 23 + 4);
  EXPECT_EQ(AkcjaLeft(edit, c), 248 + 4 + 15 + 4);
  c.KomentarzWidth = 50, c.KomentarzHeight = 12;
  // A comment on the right adds 50+4 = 54 to the width; being 12 high, it leaves the height at 38.
  EXPECT_EQ(ExtBounds(edit, c), (TWDRect{100, 33, 148 + 46 + 54, 38}));
  c.KomentarzPozycja = TKomentarzPoz::kpDol;
  // A comment below adds 12+4 = 16 to the height and takes nothing from the width.
  EXPECT_EQ(ExtBounds(edit, c), (TWDRect{100, 33, 148 + 46, 38 + 16}));
  c.SpinWidth = 0;  // spin button hidden: the action button moves left
  EXPECT_EQ(AkcjaLeft(edit, c), 248 + 4);
}

// Builds a validation with only the data type set, so every other field keeps its default.
TWalidacja Typ(TTypDanych t) {
  TWalidacja w;
  w.TypDanych = t;
  return w;
}

// Runs each typed character through FiltrujZnak with the default regional formats. The check
// covers both whether the character is accepted and what character it becomes.
TEST(WDExtEditTypes, TypedCharacters) {
  using T = TTypDanych;
  TFormatyRegionalne pl;  // decimal ',' date '.' time ':'
  TWalidacja minus = Typ(T::tdInt);
  minus.UjemneTez = true;
  TWalidacja prec0 = Typ(T::tdFloat);
  prec0.Precyzja = 0;
  // Dictionary fields default to upper case and digits allowed, and Polish letters off. The
  // variants below switch those off or on one at a time.
  TWalidacja slownik = Typ(T::tdSlownik);
  slownik.ZnakiDodatkowe = u"/x";
  TWalidacja slownikMaly = slownik;
  slownikMaly.TylkoDuze = false;
  slownikMaly.Cyfry = false;
  TWalidacja slownikPl = slownik;
  slownikPl.PolskieTez = true;
  struct Row {
    const char* name;
    TWalidacja w;
    char16_t c;
    std::u16string text;
    int caret;
    bool taken;
    char16_t as;
  };
  // Some rules are not obvious from the row names. A '.' typed into a float becomes the locale's
  // ','. A minus needs UjemneTez, the caret at 0 and no minus already present. Backspace, Enter
  // and Ctrl+V pass for every type, while Ctrl+X passes for dates but not for times or
  // dictionaries.
  const Row rows[] = {
      {"none takes anything", Typ(T::tdBrak), u'ż', u"", 0, true, u'ż'},
      {"float digit", Typ(T::tdFloat), u'7', u"1", 1, true, u'7'},
      {"float '.' as the locale's ','", Typ(T::tdFloat), u'.', u"1", 1, true, u','},
      {"float second separator", Typ(T::tdFloat), u',', u"1,5", 3, false, 0},
      {"float no separator with precision 0", prec0, u',', u"1", 1, false, 0},
      {"float letter", Typ(T::tdFloat), u'e', u"1", 1, false, 0},
      {"int minus not allowed", Typ(T::tdInt), u'-', u"", 0, false, 0},
      {"int minus at 0", minus, u'-', u"5", 0, true, u'-'},
      {"int minus elsewhere", minus, u'-', u"5", 1, false, 0},
      {"int second minus", minus, u'-', u"-5", 0, false, 0},
      {"MRN raises", Typ(T::tdMRN), u'a', u"", 0, true, u'A'},
      {"MRN refuses Polish letters", Typ(T::tdMRN), u'ż', u"", 0, false, 0},
      {"NIP dash", Typ(T::tdNIP), u'-', u"123", 3, true, u'-'},
      {"NIP letter", Typ(T::tdNIP), u'a', u"", 0, false, 0},
      {"TIN blank", Typ(T::tdTIN), u' ', u"PL", 2, true, u' '},
      {"TIN plus", Typ(T::tdTIN), u'+', u"", 0, true, u'+'},
      {"TIN raises", Typ(T::tdTIN), u'p', u"", 0, true, u'P'},
      {"REGON p raised", Typ(T::tdREGON), u'p', u"", 0, true, u'P'},
      {"REGON other letter", Typ(T::tdREGON), u'q', u"", 0, false, 0},
      {"PESEL drops letters", Typ(T::tdPESEL), u'a', u"", 0, false, 0},
      {"PESEL digit", Typ(T::tdPESEL), u'4', u"", 0, true, u'4'},
      {"excise raises", Typ(T::tdNrAkcyz), u'x', u"", 0, true, u'X'},
      {"country code raises", Typ(T::tdKodKraju), u'p', u"", 0, true, u'P'},
      {"country code digit", Typ(T::tdKodKraju), u'1', u"", 0, false, 0},
      {"e-mail at", Typ(T::tdEmail), u'@', u"jan", 3, true, u'@'},
      {"e-mail blank", Typ(T::tdEmail), u' ', u"", 0, false, 0},
      {"e-mail keeps case", Typ(T::tdEmail), u'J', u"", 0, true, u'J'},
      {"date separator", Typ(T::tdData), u'.', u"18", 2, true, u'.'},
      {"date other separator", Typ(T::tdData), u'-', u"18", 2, false, 0},
      {"date cuts", Typ(T::tdData), kCtrlX, u"18", 2, true, kCtrlX},
      {"time separator", Typ(T::tdGodzina), u':', u"12", 2, true, u':'},
      {"time does not cut", Typ(T::tdGodzina), kCtrlX, u"12", 2, false, 0},
      {"dictionary does not cut", slownik, kCtrlX, u"", 0, false, 0},
      {"dictionary copies", slownik, kCtrlC, u"", 0, true, kCtrlC},
      {"dictionary further char as typed", slownik, u'x', u"", 0, true, u'x'},
      {"dictionary raises", slownik, u'a', u"", 0, true, u'A'},
      {"dictionary without Polish", slownik, u'ż', u"", 0, false, 0},
      {"dictionary with Polish", slownikPl, u'ż', u"", 0, true, u'Ż'},
      {"dictionary lower case kept", slownikMaly, u'a', u"", 0, true, u'a'},
      {"dictionary digits off", slownikMaly, u'1', u"", 0, false, 0},
      {"dictionary dash", slownikMaly, u'-', u"", 0, true, u'-'},
      {"EORI slash", Typ(T::tdEORI), u'/', u"", 0, true, u'/'},
      {"EORI raises", Typ(T::tdEORI), u'f', u"", 0, true, u'F'},
      {"EORI plus", Typ(T::tdEORI), u'+', u"", 0, false, 0},
      {"EAN digit", Typ(T::tdEAN), u'5', u"", 0, true, u'5'},
      {"currency raises", Typ(T::tdWaluta), u'p', u"", 0, true, u'P'},
      {"backspace always", Typ(T::tdPESEL), kBackspace, u"1", 1, true, kBackspace},
      {"enter always", Typ(T::tdEAN), kEnter, u"1", 1, true, kEnter},
      {"paste always", Typ(T::tdGodzina), kCtrlV, u"1", 1, true, kCtrlV},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The edit state passes the text and the caret, and the last two fields are 0. The calls below
    // set the third field to select the ',' and the fourth to 1 for a box one character long.
    const TWynikZnaku z = FiltrujZnak(r.w, r.c, {r.text, r.caret, 0, 0}, pl);
    EXPECT_EQ(z.Przyjety, r.taken);
    if (r.taken) {
      // Znak is checked only for accepted characters, since a refused one carries no meaningful
      // character.
      EXPECT_EQ(z.Znak, r.as);
    }
  }
  // A selected separator may be typed over.
  EXPECT_TRUE(FiltrujZnak(Typ(T::tdFloat), u'.', {u"1,5", 1, 1, 0}, pl).Przyjety);
  // A dictionary box of one character: an accepted letter or digit replaces the text.
  EXPECT_TRUE(FiltrujZnak(slownik, u'b', {u"A", 1, 0, 1}, pl).ZastapWszystko);
  // A dash is accepted, but only a letter or a digit replaces the text.
  EXPECT_FALSE(FiltrujZnak(slownik, u'-', {u"A", 1, 0, 1}, pl).ZastapWszystko);
  // With the fourth field at 2 the box is not one character long, so even a letter only inserts.
  EXPECT_FALSE(FiltrujZnak(slownik, u'b', {u"A", 1, 0, 2}, pl).ZastapWszystko);
}

// CzyscTekst drops the characters a type refuses and raises case where that type raises typed
// letters. Dates come back untouched, trailing junk included.
TEST(WDExtEditTypes, Cleaning) {
  using T = TTypDanych;
  TWalidacja slownik = Typ(T::tdSlownik);
  slownik.ZnakiDodatkowe = u"/";
  slownik.PolskieTez = true;
  TWalidacja slownikBezZnakow = slownik;
  // With Znaki off, the letters go but the digits, the extra '/' and the dash stay.
  slownikBezZnakow.Znaki = false;
  struct Row {
    const char* name;
    TWalidacja w;
    std::u16string in, out;
  };
  // Case handling differs by type. Currency drops lower-case letters ("PLn" gives "PL") instead of
  // raising them, while excise numbers raise them. NIP keeps dashes but loses blanks, and TIN
  // keeps blanks, '*' and '+' but loses ';'.
  const Row rows[] = {
      {"MRN keeps digits and capitals", Typ(T::tdMRN), u"12pl-34AB ż", u"1234AB"},
      {"NIP", Typ(T::tdNIP), u" 123-456 32 18x", u"123-4563218"},
      {"TIN upper-cased", Typ(T::tdTIN), u"pl 123*+;", u"PL 123*+"},
      {"REGON", Typ(T::tdREGON), u"P12-3 p", u"P12-3"},
      {"PESEL", Typ(T::tdPESEL), u"440514-01359", u"44051401359"},
      {"excise", Typ(T::tdNrAkcyz), u"pl-123", u"PL123"},
      {"e-mail", Typ(T::tdEmail), u"Jan@x.pl; a b", u"Jan@x.pl;ab"},
      {"dictionary", slownik, u"ab/ż-1!", u"AB/Ż-1"},
      {"dictionary without letters", slownikBezZnakow, u"ab/ż-1", u"/-1"},
      {"EORI", Typ(T::tdEORI), u"pl 12/3+4", u"PL 12/34"},
      {"EAN", Typ(T::tdEAN), u"590 123", u"590123"},
      {"currency keeps capitals", Typ(T::tdWaluta), u"PLn", u"PL"},
      {"none", Typ(T::tdBrak), u"a\u017c!", u"a\u017c!"},
      {"date untouched", Typ(T::tdData), u"18.05.2024x", u"18.05.2024x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CzyscTekst(r.w, r.in), r.out);
  }
}

// Checks finished text against regional formats that use '.' for decimals and yyyy-MM-dd for
// dates. The test compares validity, any replacement text and the colour class.
TEST(WDExtEditTypes, ChecksAndColours) {
  using T = TTypDanych;
  using W = TOpcjaWymagalnosci;
  TFormatyRegionalne dot;
  dot.SeparatorDziesietny = u'.';
  dot.KrotkaData = u"yyyy-MM-dd";
  TWalidacja prec2 = Typ(T::tdFloat);
  prec2.Precyzja = 2;
  TWalidacja prec0 = Typ(T::tdFloat);
  prec0.Precyzja = 0;
  TWalidacja digits4 = Typ(T::tdFloat);
  digits4.MaxLiczbaCyfr = 4;
  TWalidacja range = Typ(T::tdInt);
  range.MinWartosc = 1, range.MaxWartosc = 10;
  struct Row {
    const char* name;
    TWalidacja w;
    W wym;
    std::u16string text;
    bool valid;
    std::optional<std::u16string> replaced;
    TKolorTekstu colour;
  };
  const auto ok = TKolorTekstu::Poprawny, bad = TKolorTekstu::Bledny;
  // Whitespace-only text counts as blank and is an error only when required. Range limits clamp
  // the value and stay valid, handing back the new text. 2147483648 (2^31) overflows tdInt but not
  // tdInt64. Dates are valid from 1899-12-31, and a time mask holding only separators counts as
  // blank even when required.
  const Row rows[] = {
      {"blank", Typ(T::tdPESEL), W::wBrak, u"  ", true, {}, ok},
      {"blank required", Typ(T::tdPESEL), W::wWymagane, u"", false, {}, bad},
      {"blank required currency", Typ(T::tdWaluta), W::wWymagane, u" ", false, {}, bad},
      {"float 1.23", prec2, W::wBrak, u"1.23", true, {}, ok},
      {"float 1.234", prec2, W::wBrak, u"1.234", false, {}, bad},
      {"float 1,23 in a '.' locale", prec2, W::wBrak, u"1,23", false, {}, bad},
      {"float no separator with precision 0", prec0, W::wBrak, u"1.5", false, {}, bad},
      {"float whole with precision 0", prec0, W::wBrak, u"-15", true, {}, ok},
      {"float digits in all", digits4, W::wBrak, u"12.345", false, {}, bad},
      {"float four digits", digits4, W::wBrak, u"12.34", true, {}, ok},
      {"float exponent", Typ(T::tdFloat), W::wBrak, u"1.5E3", true, {}, ok},
      {"float lone minus", Typ(T::tdFloat), W::wBrak, u"-", false, {}, bad},
      {"int clamped to the top", range, W::wBrak, u"25", true, u"10", ok},
      {"int clamped to the bottom", range, W::wBrak, u"0", true, u"1", ok},
      {"int in range", range, W::wBrak, u"7", true, {}, ok},
      {"int too large for 32 bits", Typ(T::tdInt), W::wBrak, u"2147483648", false, {}, bad},
      {"int64 takes it", Typ(T::tdInt64), W::wBrak, u"2147483648", true, {}, ok},
      {"int lone minus", Typ(T::tdInt), W::wBrak, u"-", false, {}, bad},
      {"NIP", Typ(T::tdNIP), W::wBrak, u"123-456-32-18", true, {}, ok},
      {"NIP wrong", Typ(T::tdNIP), W::wBrak, u"123-456-32-19", false, {}, bad},
      {"PESEL", Typ(T::tdPESEL), W::wBrak, u"44051401359", true, {}, ok},
      {"TIN", Typ(T::tdTIN), W::wBrak, u"DE123456789", true, {}, ok},
      {"REGON", Typ(T::tdREGON), W::wBrak, u"P123456785", true, {}, ok},
      {"MRN", Typ(T::tdMRN), W::wBrak, u"12PL34567890ABCDEF", true, {}, ok},
      {"excise", Typ(T::tdNrAkcyz), W::wBrak, u"PL12345678901", true, {}, ok},
      {"e-mail", Typ(T::tdEmail), W::wBrak, u"a@b;", false, {}, bad},
      {"date", Typ(T::tdData), W::wBrak, u"1899-12-31", true, {}, ok},
      {"date 1899-12-30", Typ(T::tdData), W::wBrak, u"1899-12-30", false, {}, bad},
      {"time", Typ(T::tdGodzina), W::wBrak, u"12:30:00", true, {}, ok},
      {"time empty mask", Typ(T::tdGodzina), W::wWymagane, u"  :  :  ", true, {}, ok},
      {"time half typed", Typ(T::tdGodzina), W::wBrak, u"12:3 :  ", false, {}, bad},
      {"EORI", Typ(T::tdEORI), W::wBrak, u"PL12345678901234Z", true, {}, ok},
      {"EORI unusual", Typ(T::tdEORI), W::wBrak, u"DE1234", true, {}, TKolorTekstu::Nietypowy},
      {"EORI invalid", Typ(T::tdEORI), W::wBrak, u"FI1234", false, {}, bad},
      {"folder", Typ(T::tdKatalog), W::wBrak, u"C:\\a:b", false, {}, bad},
      {"EAN", Typ(T::tdEAN), W::wBrak, u"96385074", true, {}, ok},
      {"dictionary anything", Typ(T::tdSlownik), W::wBrak, u"?", true, {}, ok},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TWynikSprawdzenia s = SprawdzTekst(r.w, r.wym, r.text, dot, 2024);
    EXPECT_EQ(s.Poprawne, r.valid);
    EXPECT_EQ(s.NowyTekst, r.replaced);
    EXPECT_EQ(s.Kolor, r.colour);
  }
  // The colour for each result.
  TWalidacja w = Typ(T::tdNIP);
  w.Kolor = clNavy;
  EXPECT_EQ(KolorWyniku(w, W::wBrak, false, ok), clNavy);
  EXPECT_EQ(KolorWyniku(w, W::wZabronione, false, ok), clGray);
  EXPECT_EQ(KolorWyniku(w, W::wBrak, true, ok), clGreen);
  EXPECT_EQ(KolorWyniku(w, W::wBrak, true, bad), clRed);
  EXPECT_EQ(KolorWyniku(w, W::wBrak, false, TKolorTekstu::Nietypowy), clMaroon);
  EXPECT_EQ(Typ(T::tdBrak).Kolor, clBlue);
}

// Types without a fixed length give nullopt. The fixed lengths match the shapes checked above: NIP
// "123-456-32-18" is 13, a date "18.05.2024" is 10 and a time "12:30:00" is 8.
TEST(WDExtEditTypes, MaxLengthPerType) {
  using T = TTypDanych;
  const std::pair<T, std::optional<int>> rows[] = {
      {T::tdNIP, 13},   {T::tdTIN, 17},     {T::tdPESEL, 11}, {T::tdNrAkcyz, 13}, {T::tdKodKraju, 2},
      {T::tdData, 10},  {T::tdGodzina, 8},  {T::tdEORI, 17},  {T::tdUC, 8},       {T::tdEAN, 13},
      {T::tdWaluta, 3}, {T::tdBrak, {}},    {T::tdFloat, {}}, {T::tdREGON, {}},   {T::tdEmail, {}},
  };
  for (const auto& [typ, length] : rows) {
    SCOPED_TRACE(static_cast<int>(typ));
    EXPECT_EQ(MaxLengthTypu(typ), length);
  }
}

// Number steps move by one. They stop below 0 unless UjemneTez is set, stop at the 32-bit maximum
// for tdInt, and give nullopt for empty or non-numeric text.
TEST(WDExtEditTypes, SpinSteps) {
  using T = TTypDanych;
  const TWalidacja i = Typ(T::tdInt);
  TWalidacja minus = i;
  minus.UjemneTez = true;
  EXPECT_EQ(KrokLiczby(i, u"5", true), u"6");
  EXPECT_EQ(KrokLiczby(i, u"5", false), u"4");
  EXPECT_EQ(KrokLiczby(i, u"0", false), std::nullopt);  // stops at 0
  EXPECT_EQ(KrokLiczby(minus, u"0", false), u"-1");
  EXPECT_EQ(KrokLiczby(i, u"2147483647", true), std::nullopt);
  EXPECT_EQ(KrokLiczby(Typ(T::tdInt64), u"2147483647", true), u"2147483648");
  EXPECT_EQ(KrokLiczby(i, u"abc", true), std::nullopt);
  EXPECT_EQ(KrokLiczby(i, u"", true), std::nullopt);

  // The caret picks the part that changes: 0–2 hours, 3–5 minutes and 6–8 seconds. Parts do not
  // wrap, so 23 up, 00 down and 59 up give nullopt. A blank-padded " 9" steps to a two-digit "10".
  const TFormatyRegionalne f;
  struct Row {
    std::u16string text;
    int caret;
    bool up;
    std::optional<std::u16string> out;
  };
  const Row rows[] = {
      {u"12:30:45", 0, true, u"13:30:45"}, {u"12:30:45", 2, false, u"11:30:45"},
      {u"12:30:45", 3, true, u"12:31:45"}, {u"12:30:45", 5, false, u"12:29:45"},
      {u"12:30:45", 6, true, u"12:30:46"}, {u"12:30:45", 8, false, u"12:30:44"},
      {u"23:30:45", 1, true, {}},          {u"00:30:45", 1, false, {}},
      {u"12:59:45", 4, true, {}},          {u"12:30:59", 7, true, {}},
      {u"12:30:00", 7, false, {}},         {u" 9:05:00", 0, true, u"10:05:00"},
      {u"  :  :  ", 0, true, {}},          {u"abc", 0, true, {}},
  };
  for (const Row& r : rows) {
    // Each char16_t is narrowed to a char, which is enough because every time text in the table is
    // ASCII.
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()) + " @" + std::to_string(r.caret));
    EXPECT_EQ(KrokCzasu(r.text, r.caret, r.up, f), r.out);
  }
}

}  // namespace
}  // namespace zorvex
