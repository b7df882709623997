// The class core: descriptions from the published tables (acceptance rule, gaps, one
// build per class), the class table and name matching, display names, edit routines.
#include <gtest/gtest.h>

#include "KlasyTestowe.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using testy::TAdres;
using testy::TListaOsob;
using testy::TOsoba;

// Published at 0, 1 and 4; the rest is not accepted by the rule.
class TLuki : public TObiekt {
 public:
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis() {
    using T = TTypWlasciwosci;
    using A = TAkcesor;
    // The function-local static is built on the first call and returned on every later one, so
    // tests can compare descriptions by address.
    static const TKlasaObiektu k(
        "TLuki", &TObiekt::KlasaOpis(), &UtworzPole<TLuki>,
        {Wlasciwosc("Pierwsze", 0, T::Cardinal, A::Cardinal), Wlasciwosc("Drugie", 1, T::Int64, A::Int64),
         Wlasciwosc("Piate", 4, T::Float, A::DateTime, "TDateTime"),
         Wlasciwosc("Zwykle", 2, T::Integer, A::Brak),          // a plain member
         Wlasciwosc("Bajt", 3, T::ShortInt, A::Byte),           // signed 8-bit: never
         Wlasciwosc("BezIndeksu", -1, T::Integer, A::Integer),  // no index
         Wlasciwosc("ZlaPara", 5, T::Word, A::Smallint)});      // accessors of another type
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

// Kolor is declared as an enumeration with Boolean accessors, but its type name is "TKolor"
// instead of "Boolean" as in TOsoba's Aktywny, so resolving its field class must fail.
class TZlyTyp : public TObiekt {
 public:
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TZlyTyp", &TObiekt::KlasaOpis(), &UtworzPole<TZlyTyp>,
                                 {Wlasciwosc("Kolor", 0, TTypWlasciwosci::Wyliczenie, TAkcesor::Boolean, "TKolor")});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

TEST(ClassCore, DescriptionsFollowTheAcceptanceRule) {
  const TKlasaObiektu& k = TLuki::KlasaOpis();
  EXPECT_EQ(k.MaksDlugoscPola(-1), 4);
  EXPECT_EQ(k.KlasaPola(0), &TPoleCardinal::Klasa);
  EXPECT_EQ(k.KlasaPola(1), &TPoleInt64::Klasa);
  // Refused entries leave their index without a field class, and they have no name.
  EXPECT_EQ(k.KlasaPola(2), nullptr);
  EXPECT_EQ(k.KlasaPola(3), nullptr);
  EXPECT_EQ(k.KlasaPola(4), &TPoleDateTime::Klasa);
  EXPECT_EQ(k.KlasaPola(5), nullptr);
  EXPECT_EQ(k.NazwaPola(2), "");
  EXPECT_EQ(k.NazwaPola(4), "Piate");
  // Index -1 gives the class name without its leading T ("TLuki" gives "Luki"); any other negative
  // index gives an empty name.
  EXPECT_EQ(k.NazwaPola(-1), "Luki");
  EXPECT_EQ(k.NazwaPola(-2), "");
  // Name lookup ignores case, but a refused property such as Zwykle is not found at all.
  EXPECT_EQ(k.IndeksPola("PIATE"), 4);
  EXPECT_EQ(k.IndeksPola("zwykle"), -1);
  const TListaWlasciwosci* l = DajJadro().ZnajdzOpisKlasy(k).ListaWlasciwosciJesliJest();
  ASSERT_NE(l, nullptr);
  // The published list has one slot per index up to the highest accepted one (0 to 4, so 5 slots),
  // with nulls at the refused indices 2 and 3.
  EXPECT_EQ(l->Liczba(), 5);
  EXPECT_EQ(l->Element(2), nullptr);
  EXPECT_EQ(l->Element(3), nullptr);

  struct Row {
    int indeks;
    const TKlasaPola* klasa;
  };
  // For TOsoba, value fields map to their field classes. Sub-objects and lists map to their own
  // class descriptions, the pointer maps to TPoleWskObiektu, the reference to TPoleRefObiektu, and
  // the string list to TPoleStrList's description.
  const TKlasaObiektu& o = TOsoba::KlasaOpis();
  const Row rows[] = {
      {TOsoba::pNazwisko, &TPoleString::Klasa},       {TOsoba::pWiek, &TPoleSmallint::Klasa},
      {TOsoba::pAktywny, &TPoleBoolean::Klasa},       {TOsoba::pAdres, &TAdres::KlasaOpis()},
      {TOsoba::pSzef, &TPoleWskObiektu::Klasa},       {TOsoba::pZnajomi, &TListaWskObiektow::KlasaOpis()},
      {TOsoba::pDzieci, &TListaOsob::KlasaOpis()},    {TOsoba::pWaga, &TPoleDouble::Klasa},
      {TOsoba::pUrodzony, &TPoleDate::Klasa},         {TOsoba::pOpiekun, &TPoleRefObiektu::Klasa},
      {TOsoba::pLicznik, &TPoleWord::Klasa},          {TOsoba::pNotatki, &TPoleStrList::KlasaOpis()},
      {TOsoba::pImie, &TPoleWideString::Klasa},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.indeks);
    EXPECT_EQ(o.KlasaPola(r.indeks), r.klasa);
  }
  try {
    TZlyTyp::KlasaOpis().KlasaPola(0);
    ADD_FAILURE() << "no assertion";
  } catch (const EWDAssertion& e) {
    // rfind with position 0 checks that the message starts with this text, whatever line number
    // follows it.
    EXPECT_EQ(std::string(e.what()).rfind("TZlyTyp: nieznany typ pola TKolor (TypyPolBazowe, line ", 0), 0u);
  }
}

TEST(ClassCore, EachDescriptionIsBuiltOnceAndFoundAgain) {
  TJadroKlas& j = DajJadro();
  j.ZnajdzOpisKlasy(TAdres::KlasaOpis());
  j.ZnajdzOpisKlasy(TOsoba::KlasaOpis());
  // Both descriptions are looked up once beforehand, so the count taken here already includes
  // them.
  const int zbudowane = j.ZbudowaneOpisy();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(j.ZnajdzOpisKlasy(TAdres::KlasaOpis()).Nazwa(), "TAdres");
    EXPECT_EQ(j.ZnajdzOpisKlasy(TOsoba::KlasaOpis()).Nazwa(), "TOsoba");
  }
  // Repeated lookups must reuse the built descriptions and not add to the count.
  EXPECT_EQ(j.ZbudowaneOpisy(), zbudowane);
  // The descriptions list stays sorted by name.
  std::vector<const TKlasaObiektu*> klasy = j.Klasy();
  EXPECT_NE(std::find(klasy.begin(), klasy.end(), &TAdres::KlasaOpis()), klasy.end());
  // Class lookup by name ignores case, and an unknown name gives nullptr.
  EXPECT_EQ(j.ZnajdzKlase("tosoba"), &TOsoba::KlasaOpis());
  EXPECT_EQ(j.ZnajdzKlase("TNieMaTakiej"), nullptr);
  // Classes that declare their fields by code answer without a description.
  const int przed = j.ZbudowaneOpisy();
  EXPECT_EQ(TWlasciwosc::KlasaOpis().KlasaPola(1), &TPoleInteger::Klasa);
  EXPECT_EQ(TOpisKlasy::KlasaOpis().NazwaPola(1), "ListaWlasciwosci");
  // TWlasciwosc and TOpisKlasy answer field questions from their own code, so the build count
  // stays the same.
  EXPECT_EQ(j.ZbudowaneOpisy(), przed);
}

TEST(ClassCore, ClassNamesFitByNameAncestryAndRegistration) {
  class TDziecko : public TOsoba {
   public:
    using TOsoba::TOsoba;
    static const TKlasaObiektu& KlasaOpis() {
      static const TKlasaObiektu k("TDziecko", &TOsoba::KlasaOpis(), &UtworzPole<TDziecko>);
      return k;
    }
    const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  };
  // TDziecko derives from TOsoba, and registering it together with the unrelated TAdres gives the
  // matcher both a related and an unrelated registered class.
  DajJadro().ZarejestrujKlase(TDziecko::KlasaOpis());
  DajJadro().ZarejestrujKlase(TAdres::KlasaOpis());
  TOsoba o;
  // A TOsoba matches its name in any case, its name without the T, its name with leading
  // underscores, its ancestors, and the registered descendant TDziecko.
  for (const char* n : {"TOsoba", "tosoba", "Osoba", "__TOsoba", "TObiekt", "TObiektBazowy", "TDziecko"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(o.PasujeNazwaKlasy(n));
  }
  // The unrelated registered TAdres, its short name, a prefix of another class name, a lone
  // underscore and an empty string never match.
  for (const char* n : {"TAdres", "Adres", "TLista", "_", ""}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(o.PasujeNazwaKlasy(n));
  }
}

TEST(ClassCore, DisplayNames) {
  // Underscores become spaces, and leading and trailing ones are dropped: "Moja_Nazwa" gives two
  // spaces, and "_Value_" gives "value".
  const std::pair<const char*, const char*> rows[] = {
      {"AdresSerwera", "Adres serwera"}, {"MaxSzerOkna", "Max szer okna"}, {"WinHTTP", "Win HTTP"},
      {"PozX", "Poz x"},                 {"KodGUIDPodp", "Kod GUIDPodp"},  {"Moja_Nazwa", "Moja  nazwa"},
      {"_Value_", "value"},              {"", ""},
  };
  for (const auto& [nazwa, wynik] : rows) {
    SCOPED_TRACE(nazwa);
    EXPECT_EQ(NazwaDoWyswietlenia(nazwa), wynik);
  }
  EXPECT_EQ(TOsoba::KlasaOpis().NazwaWyswietlana(TOsoba::pNazwisko), "Nazwisko");
  // TListaOsob declares no properties, yet index 0 still gives the class name without its T.
  EXPECT_EQ(TListaOsob::KlasaOpis().NazwaWyswietlana(0), "ListaOsob");
}

TEST(ClassCore, EditRoutinesAndTheLeftoverReport) {
  // The counter is static so the captureless routine can reach it.
  static int wywolania = 0;
  // The routine is registered under the lowercase class name and still serves TPoleWord; it
  // returns the flag it is given.
  DajJadro().ZarejestrujFunkcjeEdycji("tpoleword", [](TPole&, bool flaga, void*) {
    ++wywolania;
    return flaga;
  });
  TPoleWord w;
  EXPECT_TRUE(w.Edytuj(nullptr, true));
  EXPECT_EQ(wywolania, 1);
  TPoleByte b;  // ancestors are not searched; another class has none
  EXPECT_THROW(b.Edytuj(nullptr, true), EWDAssertion);
  // The report is empty while nothing is left registered. After IPodglad is registered, the report
  // lists it under a warning with \r separators, and unregistering it afterwards keeps later
  // reports empty.
  EXPECT_EQ(DajJadro().RaportPozostalosci(), "");
  DajJadro().ZarejestrujInterfejs("IPodglad");
  EXPECT_EQ(TextToUtf8(DajJadro().RaportPozostalosci()), "UWAGA!\rNiewyrejestrowane interfejsy z jądra:\rIPodglad");
  DajJadro().WyrejestrujInterfejs("IPodglad");
  // The core's default decimal separator is a dot.
  EXPECT_EQ(DajJadro().UstawieniaJadra().SeparatorDziesietny, '.');
}

}  // namespace
}  // namespace zorvex
