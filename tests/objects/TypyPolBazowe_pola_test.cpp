// Typed fields: conversions both ways, limits, empty values, formats, comparisons, the
// copy and compare checks, and the binary forms of single fields.
#include <gtest/gtest.h>

#include <cmath>

#include "KlasyTestowe.h"
#include "TypyPolBazowe_strumienie.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using testy::Komunikat;

std::unique_ptr<TPole> Nowe(const TKlasaPola& k) { return k.Utworz(nullptr); }

// Each row puts a text into a fresh field and reads the text back; a null result expects
// EConvertError. For Boolean only "T" and "1" read as true, while "t", "True" and "Tak" all give
// "N". A "$" prefix reads hexadecimal ("$FF" gives 255). Double accepts a comma and writes a dot,
// and switches to the exponent form below 0.0001 ("0.00001" gives "1E-5").
TEST(TypedFields, TextFormsBothWaysWithLimits) {
  struct Row {
    const TKlasaPola& klasa;
    const char* wejscie;
    const char* wynik;  // nullptr: EConvertError, value unchanged
  };
  const Row rows[] = {
      {TPoleBoolean::Klasa, "T", "T"},         {TPoleBoolean::Klasa, "1", "T"},
      {TPoleBoolean::Klasa, "t", "N"},         {TPoleBoolean::Klasa, "True", "N"},
      {TPoleBoolean::Klasa, "Tak", "N"},       {TPoleByte::Klasa, "255", "255"},
      {TPoleByte::Klasa, "$FF", "255"},        {TPoleByte::Klasa, "256", nullptr},
      {TPoleByte::Klasa, "-1", nullptr},       {TPoleSmallint::Klasa, "-32768", "-32768"},
      {TPoleSmallint::Klasa, "32768", nullptr}, {TPoleSmallint::Klasa, "T", nullptr},
      {TPoleSmallint::Klasa, "4x", nullptr},   {TPoleWord::Klasa, "65535", "65535"},
      {TPoleWord::Klasa, "65536", nullptr},    {TPoleInteger::Klasa, "$7FFFFFFF", "2147483647"},
      {TPoleInteger::Klasa, "2147483648", nullptr}, {TPoleCardinal::Klasa, "123", "123"},
      {TPoleCardinal::Klasa, "4000000000", nullptr},  // parsed as a signed 32-bit number
      {TPoleInt64::Klasa, "-9223372036854775808", "-9223372036854775808"},
      {TPoleInt64::Klasa, "9223372036854775808", nullptr},
      {TPoleDouble::Klasa, "3,25", "3.25"},    {TPoleDouble::Klasa, "-1.5e20", "-1.5E20"},
      {TPoleDouble::Klasa, "0.0001", "0.0001"}, {TPoleDouble::Klasa, "0.00001", "1E-5"},
      {TPoleDouble::Klasa, "abc", nullptr},    {TPoleString::Klasa, "a'b", "a'b"},
      {TPoleWideString::Klasa, "zażółć", "zażółć"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.klasa.Nazwa()) + " " + r.wejscie);
    auto p = Nowe(r.klasa);
    // The text of a fresh field is its empty form. It is taken per class, so the checks after a
    // failed set and after Wyczysc compare against that class's own empty text rather than a fixed
    // string.
    const RtcString pusty = p->PobierzTekst();
    if (!r.wynik) {
      EXPECT_THROW(p->UstawTekst(r.wejscie), EConvertError);
      // A rejected conversion must leave the value as it was, so the text still equals the empty
      // form.
      EXPECT_EQ(p->PobierzTekst(), pusty);
      continue;
    }
    p->UstawTekst(r.wejscie);
    EXPECT_EQ(p->PobierzTekst(), r.wynik);
    // Wyczysc must return the field to the same text that a new field shows.
    p->Wyczysc();
    EXPECT_EQ(p->PobierzTekst(), pusty);
  }
  auto d = Nowe(TPoleDouble::Klasa);
  // The conversion error quotes the rejected input between apostrophes.
  EXPECT_EQ(Komunikat<EConvertError>([&] { d->UstawTekst("abc"); }), "'abc' nie jest poprawną liczbą zmiennoprzecinkową");
}

// UstawWariant on the integer classes raises EWDAssertion with the class name and either the
// out-of-range value or the variant's type name. A text variant such as "12" is accepted, while
// Double, Boolean, Empty and Null are rejected even when their value would fit.
TEST(TypedFields, CheckedVariantsOfTheIntegerClasses) {
  struct Row {
    const TKlasaPola& klasa;
    TWariant wariant;
    const char* blad;  // nullptr: accepted
  };
  const Row rows[] = {
      {TPoleByte::Klasa, TWariant::Calkowita(255), nullptr},
      {TPoleByte::Klasa, TWariant::Calkowita(256), "TPoleByte: wartość poza zakresem = 256"},
      {TPoleByte::Klasa, TWariant(), "TPoleByte: Błędny typ Variant = Empty"},
      {TPoleByte::Klasa, TWariant::Null(), "TPoleByte: Błędny typ Variant = Null"},
      {TPoleInteger::Klasa, TWariant::Zmienna(1.0), "TPoleInteger: Błędny typ Variant = Double"},
      {TPoleInteger::Klasa, TWariant::Logiczna(true), "TPoleInteger: Błędny typ Variant = Boolean"},
      {TPoleInteger::Klasa, TWariant::Tekst("12"), nullptr},
      {TPoleSmallint::Klasa, TWariant::Calkowita(-32769), "TPoleSmallint: wartość poza zakresem = -32769"},
      {TPoleWord::Klasa, TWariant::Calkowita(65535, varWord), nullptr},
      {TPoleCardinal::Klasa, TWariant::Calkowita(4000000000, varInt64), nullptr},
      {TPoleCardinal::Klasa, TWariant::Calkowita(-1), "TPoleCardinal: wartość poza zakresem = -1"},
      {TPoleInt64::Klasa, TWariant::Calkowita(INT64_MIN, varInt64), nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.klasa.Nazwa()) + " " + r.wariant.JakoTekst());
    auto p = Nowe(r.klasa);
    if (r.blad) {
      // Komunikat runs the lambda and returns the message of the EWDAssertion it throws, so a row
      // passes only if both the exception and its exact text match.
      EXPECT_EQ(Komunikat<EWDAssertion>([&] { p->UstawWariant(r.wariant); }), r.blad);
      continue;
    }
    p->UstawWariant(r.wariant);
    // Accepted values are compared as Int64, so a varWord, a varInt64 and a plain integer variant
    // all compare alike.
    EXPECT_EQ(p->PobierzWariant().JakoInt64(), r.wariant.JakoInt64());
  }
  // Variant types of the stored values.
  EXPECT_EQ(Nowe(TPoleByte::Klasa)->PobierzWariant().Typ(), varByte);
  // Cardinal accepts 4000000000 above, which is past the signed 32-bit range, and it hands its
  // value out as a varInt64.
  EXPECT_EQ(Nowe(TPoleCardinal::Klasa)->PobierzWariant().Typ(), varInt64);
  EXPECT_EQ(Nowe(TPoleWideString::Klasa)->PobierzWariant().Typ(), varOleStr);
  EXPECT_EQ(Nowe(TPoleDate::Klasa)->PobierzWariant().Typ(), varDate);
  // A time keeps only the time of a date-and-time variant; a date only the date.
  TPoleTime t;
  // 39087.75 is day 39087 at 18:00, since the fraction is the part of a day. The time field keeps
  // only 0.75, and the date field below keeps only 39087.
  t.UstawWariant(TWariant::Data(39087.75));
  EXPECT_DOUBLE_EQ(t.Wartosc, 0.75);
  TPoleDate d;
  d.UstawWariant(TWariant::Data(39087.75));
  EXPECT_DOUBLE_EQ(d.Wartosc, 39087);
}

TEST(TypedFields, FormatsPerClass) {
  const double data = EncodeDate(2007, 1, 5);
  struct Row {
    std::function<std::unique_ptr<TPole>()> pole;
    const char* format;
    const char* wynik;  // UTF-8
  };
  // Each helper returns a factory instead of a field, so the table can be built up front while
  // every row still gets a new field when the loop calls it. calkowita captures the class by
  // reference and the value by copy, and goes through UstawLiczbeWZakresie of the shared integer
  // base.
  const auto calkowita = [](const TKlasaPola& k, int64_t v) {
    return [&k, v] {
      auto p = Nowe(k);
      static_cast<TPoleCalkowitoliczbowe&>(*p).UstawLiczbeWZakresie(v);
      return p;
    };
  };
  const auto zmienna = [](double v) {
    return [v] {
      auto p = std::make_unique<TPoleDouble>();
      p->Wartosc = v;
      return std::unique_ptr<TPole>(std::move(p));
    };
  };
  const auto logiczna = [](bool v) {
    return [v] {
      auto p = std::make_unique<TPoleBoolean>();
      p->Wartosc = v;
      return std::unique_ptr<TPole>(std::move(p));
    };
  };
  const auto dataCzas = [](double v) {
    return [v] {
      auto p = std::make_unique<TPoleDateTime>();
      p->Wartosc = v;
      return std::unique_ptr<TPole>(std::move(p));
    };
  };
  const auto tekst = [](const char* v) {
    return [v] {
      auto p = std::make_unique<TPoleString>();
      p->Wartosc = v;
      return std::unique_ptr<TPole>(std::move(p));
    };
  };
  // A "?" format picks a name from the list by value: 1 gives "one", while 5 and -1 fall outside
  // the list and give "". Cardinal has no choice lists, so "?x" is printed literally. Double
  // formats take positive;negative;zero sections. A Boolean with one section "X" prints it only
  // for true. String formats are printf-style.
  const Row rows[] = {
      {calkowita(TPoleByte::Klasa, 1), "?zero;one;two", "one"},
      {calkowita(TPoleByte::Klasa, 5), "?zero;one;two", ""},
      {calkowita(TPoleInteger::Klasa, -1), "?a;b", ""},
      {calkowita(TPoleCardinal::Klasa, 1), "?x", "?x"},  // no choice lists for Cardinal
      {calkowita(TPoleInteger::Klasa, 1234567), "#,##0", "1 234 567"},
      {calkowita(TPoleInteger::Klasa, 5), "0.00", "5.00"},
      {calkowita(TPoleSmallint::Klasa, 7), nullptr, "7"},
      {zmienna(3.14159), "0.00", "3.14"},
      {zmienna(-2.5), "0.0;(0.0)", "(2.5)"},
      {zmienna(0), "0.0;-0.0;zero", "zero"},
      {zmienna(1234.5), "#.##", "1234.5"},
      {zmienna(12345), "0.0E+00", "1.2E+04"},
      {logiczna(true), "Tak;Nie", "Tak"},
      {logiczna(false), "Tak;Nie", "Nie"},
      {logiczna(true), "X", "X"},
      {logiczna(false), "X", ""},
      {tekst("abc"), "[%5s]", "[  abc]"},
      {tekst("abc"), "%-5s|", "abc  |"},
      {tekst("abcdef"), "%.2s", "ab"},
      {dataCzas(data + 0.5 + 20.0 / 1440 + 30.0 / 86400), "yyyy-mm-dd hh:nn:ss", "2007-01-05 12:20:30"},
      {dataCzas(data + 0.5 + 20.0 / 1440), "hh:mm", "12:20"},  // m after h: minutes
      {dataCzas(data), "d mmmm yyyy, dddd", "5 styczeń 2007, piątek"},
      {dataCzas(data), "dd/mm/yy", "05-01-07"},
  };
  for (const Row& r : rows) {
    auto p = r.pole();
    SCOPED_TRACE(std::string(p->NazwaKlasy()) + " " + (r.format ? r.format : "(none)"));
    // Formatuj returns the framework's text encoding. TextToUtf8 converts it so it can be compared
    // with the UTF-8 literals, which include the Polish month and day names.
    EXPECT_EQ(TextToUtf8(p->Formatuj(r.format)), r.wynik);
  }
  // A numeric printf conversion on a string field is rejected rather than formatted.
  EXPECT_THROW(tekst("a")()->Formatuj("%d"), EConvertError);
}

// Porownaj returns -1, 0 or 1. With no comparer, letter case is ignored, so "abc" equals "ABC". A
// comparer with WielkoscLiter set ranks "abc" above "ABC". The other classes compare by value
// whatever the comparer says.
TEST(TypedFields, ComparisonsAndTheirChecks) {
  struct Row {
    const TKlasaPola& klasa;
    const char* a;
    const char* b;
    int bezWielkosci, zWielkoscia;
  };
  const Row rows[] = {
      {TPoleString::Klasa, "abc", "ABC", 0, 1},  {TPoleString::Klasa, "a", "b", -1, -1},
      {TPoleWideString::Klasa, "ą", "ą", 0, 0},  {TPoleInteger::Klasa, "1", "2", -1, -1},
      {TPoleCardinal::Klasa, "$7FFFFFFF", "1", 1, 1}, {TPoleInt64::Klasa, "-1", "1", -1, -1},
      {TPoleBoolean::Klasa, "N", "T", -1, -1},   {TPoleDouble::Klasa, "2.5", "2.5", 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.klasa.Nazwa()) + " " + r.a + " " + r.b);
    auto a = Nowe(r.klasa), b = Nowe(r.klasa);
    a->UstawTekst(r.a);
    b->UstawTekst(r.b);
    // The comparer is built with null arguments only to switch case sensitivity on.
    TPorownywaczDanych wielkosc(nullptr, nullptr);
    wielkosc.WielkoscLiter = true;
    EXPECT_EQ(a->Porownaj(b.get(), nullptr), r.bezWielkosci);
    EXPECT_EQ(a->Porownaj(b.get(), &wielkosc), r.zWielkoscia);
  }
  TPoleDouble nan, jeden;
  nan.Wartosc = std::nan("");
  jeden.Wartosc = 1;
  // NaN compares as 0 against 1, because the comparison looks only for less and greater.
  EXPECT_EQ(nan.Porownaj(&jeden, nullptr), 0);  // neither less nor greater

  TPoleString s;
  TPoleInteger i;
  // Each check's message names the class and operation, then "\r", then the reason: a null
  // argument or the other operand's class name.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { s.Porownaj(nullptr, nullptr); }),
            "Błąd porównania w TPoleString.Porownaj:\rbrak danych do porównania");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { s.Porownaj(&i, nullptr); }),
            "Błąd porównania w TPoleString.Porownaj:\rporównywane dane są typu TPoleInteger");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { s.Kopiuj(nullptr, nullptr); }),
            "Błąd kopiowania w TPoleString:\rbrak danych do skopiowania");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { s.Kopiuj(&i, nullptr); }),
            "Błąd kopiowania w TPoleString:\rźródło danych jest typu TPoleInteger");
  // A plain string field has no edit function, and Edytuj reports this by class name.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { s.Edytuj(nullptr, false); }), "Brak funkcji edycji typu TPoleString");
  // The message names the unit and a line.
  try {
    s.Kopiuj(nullptr, nullptr);
  } catch (const EWDAssertion& e) {
    // what() carries the unit name and line, while ClassName reports "EAssertionFailed" even
    // though the C++ type caught is EWDAssertion.
    EXPECT_NE(std::string(e.what()).find(" (TypyPolBazowe, line "), std::string::npos);
    EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
  }
  // Related classes copy: a pointer from a reference and back.
  TPoleWskObiektu w;
  TPoleRefObiektu r;
  // The pointer and reference field classes accept each other as copy sources in both directions;
  // here only the absence of an exception is checked.
  r.Kopiuj(&w, nullptr);
  w.Kopiuj(&r, nullptr);
}

// CzytajDate accepts dash or dot ISO dates and dd-MON-yyyy in any letter case, including two-digit
// years. It ignores a trailing time. An unknown month, 31 February, day 0 and a plain word are
// each rejected with the same message shape.
TEST(TypedFields, DateTextsOfTheFrameworkAndOfTheMachine) {
  const double piatek = EncodeDate(2007, 1, 5);
  for (const char* t : {"2007-01-05", "2007.01.05", "05-JAN-2007", "05-jan-07", "05-Jan-2007 10:00"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(CzytajDate(t), piatek);
  }
  for (const char* t : {"05-XYZ-2007", "31-FEB-2007", "00-JAN-2007", "yesterday"}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Komunikat<EConvertError>([&] { CzytajDate(t); }), std::string("'") + t + "' nie jest poprawną datą");
  }
  // The machine's settings: a comma decimal separator and day-first dates.
  const TUstawieniaFormatu zapisane = UstawieniaSystemowe();
  TUstawieniaFormatu u = UstawieniaFormatu();
  u.SeparatorDziesietny = ',';
  u.SeparatorDaty = '.';
  u.KrotkiFormatDaty = "dd.MM.yyyy";
  u.DlugiFormatCzasu = "hh:nn:ss";
  UstawUstawieniaSystemowe(u);
  TPoleDouble d;
  // UstawTekst and PobierzTekst follow the machine's comma separator, while Formatuj below keeps
  // the framework's dot.
  d.UstawTekst("3,25");
  EXPECT_EQ(d.Wartosc, 3.25);
  EXPECT_EQ(d.PobierzTekst(), "3,25");
  EXPECT_EQ(d.Formatuj("0.00"), "3.25");  // formats follow the framework's settings
  TPoleDateTime dt;
  dt.UstawTekst("05.01.2007 10:20:30");
  // A date-and-time text is read and written back in the machine's short date format followed by
  // its long time format.
  EXPECT_EQ(dt.PobierzTekst(), "05.01.2007 10:20:30");
  dt.Wartosc = piatek;
  // A value with no fraction prints the date alone, and one with no whole part prints the time
  // alone (0.25 gives "06:00:00").
  EXPECT_EQ(dt.PobierzTekst(), "05.01.2007");
  dt.Wartosc = 0.25;
  EXPECT_EQ(dt.PobierzTekst(), "06:00:00");
  TPoleDate data;
  data.UstawTekst("05.01.2007 18:00:00");
  // A date field reads a full date-and-time text and drops the 18:00 part.
  EXPECT_EQ(data.Wartosc, piatek);
  TPoleTime czas;
  // Hour 25 is out of range for a time.
  EXPECT_THROW(czas.UstawTekst("25:00:00"), EConvertError);
  UstawUstawieniaSystemowe(zapisane);
}

// Each row writes one field and compares the bytes. It then reads them into a fresh field, which
// must compare equal. Finally, every prefix shorter than five bytes, or than the whole form, must
// fail with EReadError. Integers go low byte first, as "$1234" shows. The WideString "ą" is stored
// as two UTF-8 bytes after its length.
TEST(TypedFields, BinaryFormsOfSingleFields) {
  struct Row {
    std::function<void(TPole&)> ustaw;
    const TKlasaPola& klasa;
    std::string bajty;
  };
  // tekstem makes a setter that goes through the text conversion, so the binary form is tested on
  // values that passed the same path as the first test.
  const auto tekstem = [](const char* t) { return [t](TPole& p) { p.UstawTekst(t); }; };
  const Row rows[] = {
      {tekstem("T"), TPoleBoolean::Klasa, "\x01"},
      {tekstem("200"), TPoleByte::Klasa, "\xC8"},
      {tekstem("-2"), TPoleSmallint::Klasa, "\xFE\xFF"},
      {tekstem("$1234"), TPoleWord::Klasa, "\x34\x12"},
      {tekstem("-1"), TPoleInteger::Klasa, "\xFF\xFF\xFF\xFF"},
      {tekstem("$FFFF"), TPoleCardinal::Klasa, std::string("\xFF\xFF\x00\x00", 4)},
      {tekstem("1"), TPoleInt64::Klasa, std::string("\x01\0\0\0\0\0\0\0", 8)},
      {tekstem("1"), TPoleDouble::Klasa, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
      {tekstem("ab"), TPoleString::Klasa, "\x02" "ab"},
      {tekstem("ą"), TPoleWideString::Klasa, "\x02\xC4\x85"},
      {[](TPole& p) { static_cast<TPoleString&>(p).Wartosc.assign(127, 'x'); }, TPoleString::Klasa,
       "\x7F" + std::string(127, 'x')},
      {[](TPole& p) { static_cast<TPoleString&>(p).Wartosc.assign(128, 'x'); }, TPoleString::Klasa,
       "\x80\x80" + std::string(128, 'x')},
      {[](TPole& p) { static_cast<TPoleString&>(p).Wartosc.assign(16384, 'x'); }, TPoleString::Klasa,
       std::string("\xC0\x00\x00\x40", 4) + std::string(16384, 'x')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.klasa.Nazwa()) + " " + std::to_string(r.bajty.size()));
    auto p = Nowe(r.klasa);
    r.ustaw(*p);
    TStrumienPamieci s;
    p->ZapiszDane(s, nullptr);
    EXPECT_EQ(s.Dane(), r.bajty);
    auto q = Nowe(r.klasa);
    TStrumienPamieci wejscie(s.Dane());
    q->OdczytajDane(wejscie, nullptr);
    EXPECT_EQ(q->Porownaj(p.get(), nullptr), 0);
    // Every shorter input is a read error.
    for (size_t n = 0; n < std::min<size_t>(r.bajty.size(), 5); ++n) {
      TStrumienPamieci krotki(r.bajty.substr(0, n));
      EXPECT_THROW(Nowe(r.klasa)->OdczytajDane(krotki, nullptr), EReadError);
    }
  }
  // A date keeps the whole part of a stored 39087.75, a time the fraction.
  TStrumienPamieci s;
  TPoleDateTime dt;
  dt.Wartosc = 39087.75;
  dt.ZapiszDane(s, nullptr);
  TPoleDate d;
  TPoleTime t;
  // Two separate streams over the same bytes let the date and the time field each read from the
  // start.
  TStrumienPamieci s1(s.Dane()), s2(s.Dane());
  d.OdczytajDane(s1, nullptr);
  t.OdczytajDane(s2, nullptr);
  EXPECT_EQ(d.Wartosc, 39087);
  EXPECT_EQ(t.Wartosc, 0.75);
}

TEST(TypedFields, BinaryNumberFormsAtTheirBoundaries) {
  struct Row {
    uint32_t v;
    std::string l12, l124, c24;  // empty: out of the form's range
  };
  const Row rows[] = {
      {0, std::string(1, '\0'), std::string(1, '\0'), std::string(2, '\0')},
      {0x7F, "\x7F", "\x7F", std::string("\x7F\0", 2)},
      {0x80, "\x80\x80", "\x80\x80", std::string("\x80\0", 2)},
      {0x3FFF, "\xBF\xFF", "\xBF\xFF", "\xFF\x3F"},
      {0x4000, std::string("\xC0\x00", 2), std::string("\xC0\x00\x00\x40", 4), std::string("\x00\x40", 2)},
      {0x7FFF, "\xFF\xFF", std::string("\xC0\x00\xFF\x7F", 4), "\xFF\x7F"},
      {0x8000, "", std::string("\xC0\x00\x00\x80", 4), std::string("\x00\x80\x00\x80", 4)},
      {0x3FFFFFFF, "", "\xFF\xFF\xFF\xFF", "\xFF\xBF\xFF\xFF"},
      {0x7FFFFFFF, "", "", "\xFF\xFF\xFF\xFF"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v);
    // The generic lambda takes the write and read functions as auto parameters, so all three
    // number forms share one round trip. An empty expectation means the write must throw, and no
    // read is tried.
    const auto sprawdz = [](const std::string& oczekiwane, auto zapisz, auto czytaj, uint32_t v) {
      TStrumienPamieci s;
      if (oczekiwane.empty()) {
        EXPECT_ANY_THROW(zapisz(s, v));
        return;
      }
      zapisz(s, v);
      EXPECT_EQ(s.Dane(), oczekiwane);
      TStrumienPamieci w(s.Dane());
      EXPECT_EQ(czytaj(w), v);
    };
    sprawdz(r.l12, ZapiszDlugosc12, CzytajDlugosc12, r.v);
    if (r.v <= 0x3FFFFFFF) sprawdz(r.l124, ZapiszDlugosc124, CzytajDlugosc124, r.v);
    sprawdz(r.c24, ZapiszLiczbe24, CzytajLiczbe24, r.v);
  }
  // A string length the data cannot back fails as a read error, without allocating it.
  TStrumienPamieci s(std::string("\xFF\xFF\xFF\xFF" "abc", 7));
  EXPECT_THROW(CzytajNapisBinarny(s), EReadError);
}

}  // namespace
}  // namespace zorvex
