// Fields and persistent objects: declaring fields by index, lazy fields, assigned marks,
// text forms.
#include "TypyPolBazowe.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

// A class declaring three fields; a descendant adds one and falls back for the rest.
class TOsoba : public TObiekt {
 public:
  // Nested descriptor for TOsoba that answers field class and field name by index; indices 0 to 2
  // are its own, and every other index is passed to TKlasaObiektu.
  class TKlasa : public TKlasaObiektu {
   public:
    // The defaults give this descriptor the name "TOsoba" and make TObiekt's descriptor its
    // ancestor.
    TKlasa(const char* nazwa = "TOsoba", const TKlasaObiektu* przodek = &TObiekt::KlasaOpis())
        : TKlasaObiektu(nazwa, przodek) {}
    // Each declared index maps to one shared field-class object. The test checks these by address,
    // so a field's class must be that very object and not a copy.
    const TKlasaPola* KlasaPola(int i) const override {
      switch (i) {
        case 0: return &TPoleString::Klasa;
        case 1: return &TPoleSmallint::Klasa;
        case 2: return &TPoleBoolean::Klasa;
      }
      return TKlasaObiektu::KlasaPola(i);
    }
    // These names are what IndeksPola looks up, case-insensitively in the test ("NAZWISKO" finds
    // 0). Opis prints them as "name: text" pairs.
    RtcString NazwaPola(int i) const override {
      switch (i) {
        case 0: return "Nazwisko";
        case 1: return "Wiek";
        case 2: return "Aktywny";
      }
      return TKlasaObiektu::NazwaPola(i);
    }
    // Must equal the last case handled above; TPracownik raises it to 3 when it adds its own
    // field.
    int NajwyzszyIndeks() const override { return 2; }
  };
  // The function-local static builds one descriptor per class on first use. TPracownik stores this
  // address as its ancestor, which DziedziczyPo compares against.
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasa k;
    return k;
  }
  // Instance operations reach the field table through this method, so each class returns its own
  // static descriptor.
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

class TPracownik : public TOsoba {
 public:
  // Derives from TKlasaObiektu rather than TOsoba::TKlasa. The test expects indices 0 to 2 to
  // resolve through the ancestor pointer passed in the constructor.
  class TKlasa : public TKlasaObiektu {
   public:
    TKlasa() : TKlasaObiektu("TPracownik", &TOsoba::KlasaOpis()) {}
    const TKlasaPola* KlasaPola(int i) const override {
      // Only index 3 is declared here; 0 to 2 come from TOsoba, and the test expects index 4 to
      // give nullptr.
      return i == 3 ? &TPoleInteger::Klasa : TKlasaObiektu::KlasaPola(i);
    }
    RtcString NazwaPola(int i) const override { return i == 3 ? "Pensja" : TKlasaObiektu::NazwaPola(i); }
    int NajwyzszyIndeks() const override { return 3; }
  };
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasa k;
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

// Asks the descriptor alone, with no object. Index -1 names the class itself, and indices below -1
// or above the highest give an empty name.
TEST(TObiekt, ClassOperationsAnswerWithoutAnInstanceAndFallBackToTheParent) {
  const TKlasaObiektu& k = TPracownik::KlasaOpis();
  EXPECT_EQ(k.KlasaPola(0), &TPoleString::Klasa);
  EXPECT_EQ(k.KlasaPola(1), &TPoleSmallint::Klasa);
  EXPECT_EQ(k.KlasaPola(3), &TPoleInteger::Klasa);
  EXPECT_EQ(k.KlasaPola(4), nullptr);
  EXPECT_EQ(k.NazwaPola(2), "Aktywny");
  EXPECT_EQ(k.NazwaPola(-1), "Pracownik");
  EXPECT_EQ(k.NazwaPola(-2), "");
  EXPECT_EQ(k.NazwaPola(9), "");
  EXPECT_EQ(k.IndeksPola("pensja"), 3);
  EXPECT_EQ(k.IndeksPola("NAZWISKO"), 0);
  EXPECT_EQ(k.IndeksPola("brak"), -1);
  EXPECT_EQ(k.MaksDlugoscPola(-1), 3);
  EXPECT_TRUE(k.DziedziczyPo(TObiekt::KlasaOpis()));
  // Inheritance runs one way: the parent does not inherit from its descendant.
  EXPECT_FALSE(TOsoba::KlasaOpis().DziedziczyPo(k));
  EXPECT_TRUE(TPoleSmallint::Klasa.DziedziczyPo(TPoleNumeryczne::Klasa));
  EXPECT_FALSE(TPoleString::Klasa.DziedziczyPo(TPoleNumeryczne::Klasa));
}

// Reading a field that was never set gives the type's empty value and creates no field object.
// MaWartosc(-1) asks whether any field is assigned.
TEST(TObiekt, UnassignedFieldsReadEmptyAndAreNotCreated) {
  TPracownik o;
  EXPECT_EQ(o.PobierzString(0), "");
  EXPECT_EQ(o.PobierzSmallint(1), 0);
  EXPECT_FALSE(o.PobierzBoolean(2));
  EXPECT_EQ(o.IstniejacePole(0), nullptr);
  EXPECT_FALSE(o.MaWartosc(-1));
  EXPECT_EQ(o.Opis(), "");
}

TEST(TObiekt, SettersCreateFieldsAndMarkThemAssigned) {
  TPracownik o;
  o.UstawString(0, "Kowalski");
  o.UstawSmallint(1, -12);
  o.UstawBoolean(2, false);  // a Boolean setter marks even the empty value
  o.UstawInteger(3, 100000);
  EXPECT_EQ(o.PobierzString(0), "Kowalski");
  EXPECT_EQ(o.PobierzSmallint(1), -12);
  EXPECT_EQ(o.PobierzInteger(3), 100000);
  EXPECT_TRUE(o.MaWartosc(2));
  // Opis joins the assigned fields in index order with "; ". A false Boolean prints as "N".
  EXPECT_EQ(o.Opis(), "Nazwisko: Kowalski; Wiek: -12; Aktywny: N; Pensja: 100000");

  o.UstawString(0, "");  // an empty text clears the mark
  EXPECT_FALSE(o.MaWartosc(0));
  // Clearing the mark keeps the field object; only Wyczysc below removes it.
  EXPECT_NE(o.IstniejacePole(0), nullptr);
  o.UstawMaWartosc(1, false);  // clearing a mark empties the field
  EXPECT_EQ(o.PobierzSmallint(1), 0);
  EXPECT_EQ(o.TekstPola(1), "");
  // Wyczysc drops the field objects as well as the marks, so IstniejacePole returns nullptr again.
  o.Wyczysc();
  EXPECT_FALSE(o.MaWartosc(-1));
  EXPECT_EQ(o.IstniejacePole(3), nullptr);
}

TEST(TObiekt, FieldTextsFollowTheFieldClass) {
  struct Row {
    int indeks;
    const char* tekst;
    const char* wynik;  // nullptr: a conversion error
  };
  // Smallint accepts "$" hex ("$7FFF" gives 32767) and "T" as 1, but rejects 32768 as out of
  // range. Boolean takes only "T" or "1" as true; "t" and "Tak" read as "N".
  const Row rows[] = {
      {0, "Nowak", "Nowak"}, {1, "42", "42"},    {1, "$7FFF", "32767"}, {1, "-32768", "-32768"},
      {1, "T", "1"},         {1, "32768", nullptr}, {1, "4x", nullptr},   {1, "$", nullptr},
      {2, "T", "T"},         {2, "1", "T"},       {2, "t", "N"},         {2, "Tak", "N"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.tekst));
    // A fresh object for each row, so no row sees a value left by an earlier one.
    TOsoba o;
    if (!r.wynik) {
      EXPECT_THROW(o.UstawTekstPola(r.indeks, r.tekst), EConvertError);
      continue;
    }
    o.UstawTekstPola(r.indeks, r.tekst);
    EXPECT_EQ(o.TekstPola(r.indeks), r.wynik);
  }
}

// Field 1 is declared Smallint, so writing it as String throws EWDAssertion. An undeclared index
// (7) fails SprawdzPole, and index -1 has no field object.
TEST(TObiekt, FieldOfAnotherClassThanDeclaredIsAnAssertionFailure) {
  TOsoba o;
  o.UstawSmallint(1, 5);
  EXPECT_THROW(o.UstawString(1, "x"), EWDAssertion);
  EXPECT_FALSE(o.SprawdzPole(7, nullptr, true));
  EXPECT_EQ(o.PoleObiektu(-1), nullptr);
}

}  // namespace
}  // namespace zorvex
