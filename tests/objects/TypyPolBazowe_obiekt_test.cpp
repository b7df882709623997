// Persistent objects: assigned marks, accessors, paths, queries, clearing and trimming,
// copying with pointers inside and outside the copied tree, comparison (cycles
// included), referrers and the binary form of whole trees.
#include <gtest/gtest.h>

#include <cmath>

#include "KlasyTestowe.h"
#include "TypyPolBazowe_strumienie.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using testy::Komunikat;

using testy::TAdres;
using testy::TListaOsob;
using testy::TOsoba;

using testy::TDrzewo;

TEST(PersistentObjects, AccessorsAndAssignedMarks) {
  TOsoba o;
  // With -1 the question covers the whole object: nothing is assigned yet.
  EXPECT_FALSE(o.MaWartosc(-1));
  EXPECT_EQ(o.IstniejacePole(TOsoba::pNazwisko), nullptr);  // reading creates nothing
  EXPECT_EQ(o.PobierzString(TOsoba::pNazwisko), "");
  o.SetNazwisko("Nowak");
  o.UstawBoolean(TOsoba::pAktywny, false);  // assigned with the empty value
  // The fraction is dropped on reading: 39087.75 comes back as the whole day 39087.
  o.UstawDate(TOsoba::pUrodzony, 39087.75);
  o.UstawWord(TOsoba::pLicznik, 0);
  EXPECT_TRUE(o.MaWartosc(TOsoba::pAktywny));
  EXPECT_EQ(o.PobierzDate(TOsoba::pUrodzony), 39087);
  o.SetNazwisko("");  // an empty text unassigns
  EXPECT_FALSE(o.MaWartosc(TOsoba::pNazwisko));
  // Unassigning leaves the field object in place; only its mark changes.
  EXPECT_NE(o.IstniejacePole(TOsoba::pNazwisko), nullptr);
  o.UstawMaWartosc(TOsoba::pLicznik, false);
  EXPECT_FALSE(o.MaWartosc(TOsoba::pLicznik));
  o.Adres().UstawInteger(TAdres::pNumer, 7);  // a sub-object counts through its own fields
  EXPECT_TRUE(o.MaWartosc(TOsoba::pAdres));
  // A boolean byte of 2 and a NaN double are refused with assertions, not stored.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { o.UstawBooleanBajt(TOsoba::pAktywny, 2); }), "błędna wartość boolean = 2");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { o.UstawDouble(TOsoba::pWaga, std::nan("")); }), "błędna wartość Double (NAN)");
  o.UstawSmallint(TOsoba::pWiek, 1);  // the field exists: another accessor type is refused
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { o.UstawInteger(TOsoba::pWiek, 1); }), "Assertion failure");
  o.Wyczysc();
  EXPECT_FALSE(o.MaWartosc(-1));
  // After Wyczysc no field object remains, so the highest index is -1.
  EXPECT_EQ(o.NajwyzszyIndeks(), -1);
}

TEST(PersistentObjects, DescriptionUsesDisplayNames) {
  TOsoba o;
  o.SetNazwisko("Kowalski");
  o.UstawSmallint(TOsoba::pWiek, 30);
  o.UstawBoolean(TOsoba::pAktywny, true);
  o.Adres().UstawString(TAdres::pUlica, "Polna");  // sub-objects are left out
  o.PobierzStrList(TOsoba::pNotatki).UstawTekst("  jeden\r\n  dwa   trzy \r\n");
  // Only assigned simple fields appear, each under its display name. Booleans show as T, and the
  // notes' runs of spaces and line breaks collapse to single spaces.
  EXPECT_EQ(o.Opis(), "Nazwisko: Kowalski; Wiek: 30; Aktywny: T; Notatki: jeden dwa trzy");
  // Formatuj gives the same text in the other encoding, hence the conversion.
  EXPECT_EQ(TextToUtf8(o.Formatuj(nullptr)), o.Opis());
  EXPECT_EQ(o.Adres().Opis(), "Ulica: Polna");
}

TEST(PersistentObjects, PathsResolveFieldsObjectsListsAndPointers) {
  TDrzewo t;
  TListaOsob& d = t.korzen.Dzieci();
  struct Row {
    const char* sciezka;
    const TObiektBazowy* obiekt;
    int indeks;
  };
  const Row rows[] = {
      {"Self", &t.korzen, -1},
      {"SELF", &t.korzen, -1},
      {"^", nullptr, -1},
      {"Nazwisko", &t.korzen, TOsoba::pNazwisko},
      {"Adres.Ulica", &t.korzen.Adres(), TAdres::pUlica},
      {"adres", &t.korzen.Adres(), -1},
      {"Dzieci[1].Nazwisko", d.Osoba(1), TOsoba::pNazwisko},
      {"Dzieci[1]Adres.Ulica", &d.Osoba(1)->Adres(), TAdres::pUlica},
      {"Dzieci[Max]", d.Osoba(2), -1},
      {"Dzieci[Nazwisko='a']", d.Osoba(2), -1},
      {"Dzieci[Nazwisko=b].^", &d, -1},
      {"Dzieci[7]", nullptr, -1},
      {"Dzieci[Nazwisko='z']", nullptr, -1},
      {"Szef.Adres.Ulica", &d.Osoba(1)->Adres(), TAdres::pUlica},
      {"Waga", nullptr, -1},  // not assigned
      {"Brak.Pola", nullptr, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sciezka);
    // 99 marks the index as untouched; it is checked only when an object is found.
    int indeks = 99;
    EXPECT_EQ(t.korzen.ZnajdzWgSciezki(r.sciezka, indeks, false), r.obiekt);
    if (r.obiekt) {
      EXPECT_EQ(indeks, r.indeks);
    }
  }
  EXPECT_EQ(TextToUtf8(t.korzen.WartoscWgSciezki("Dzieci[1].Adres.Ulica").JakoTekst()), "Leśna");
  // A sub-object's value is its description text.
  EXPECT_EQ(t.korzen.WartoscWgSciezki("Adres").JakoTekst(), "Ulica: Polna");
  EXPECT_TRUE(t.korzen.WartoscWgSciezki("Waga").Pusty());
  EXPECT_EQ(d.Osoba(1)->Adres().SciezkaWzgledem(&t.korzen), "Dzieci[1].Adres");
  EXPECT_EQ(t.korzen.SciezkaWzgledem(&t.korzen), "Self");
  // An object outside the tree has no relative path, so the result is empty.
  EXPECT_EQ(t.obcy.SciezkaWzgledem(&t.korzen), "");
  // With the create flag a path makes the missing fields.
  TOsoba o;
  EXPECT_EQ(o.ZnajdzWgSciezki("Waga", *std::make_unique<int>(), false), nullptr);
  // With the create flag, the path creates Adres and its Numer, as the next check confirms.
  EXPECT_NE(o.PoleWgSciezki("Adres.Numer", true), nullptr);
  EXPECT_NE(o.IstniejacePole(TOsoba::pAdres), nullptr);
  // Empty lists find nothing, even with Max.
  int i = 0;
  EXPECT_EQ(o.Dzieci().ZnajdzWgSciezki("[Max]", i, false), nullptr);
}

TEST(PersistentObjects, ConditionsAndOrderingAgainstValues) {
  TDrzewo t;
  TOsoba& o = t.korzen;
  // With the final flag true, case is ignored, so "KOWALSKI" and "polna" match. With false they do
  // not.
  EXPECT_TRUE(o.SpelniaWarunki({TOsoba::pNazwisko, "Adres.Ulica"}, {"KOWALSKI", "polna"}, true));
  EXPECT_FALSE(o.SpelniaWarunki({TOsoba::pNazwisko}, {"KOWALSKI"}, false));
  // The unassigned weight and flag match 0.0 and false, as their empty values.
  EXPECT_TRUE(o.SpelniaWarunki({TOsoba::pWiek, TOsoba::pWaga, TOsoba::pAktywny}, {40, 0.0, false}, false));
  EXPECT_FALSE(o.SpelniaWarunki({TOsoba::pWaga}, {1}, false));
  // "[?]" matches when any child satisfies the condition.
  EXPECT_TRUE(o.SpelniaWarunki({"Dzieci[?].Nazwisko"}, {"b"}, false));
  EXPECT_TRUE(o.SpelniaWarunki({TOsoba::pWaga}, {TWariant()}, false));
  // The sign is that of value minus field: 50 − 40 gives 1, and −1.5 − 0 gives −1.
  EXPECT_EQ(o.PorownajZWartosciami({TOsoba::pWiek}, {50}, false), 1);
  EXPECT_EQ(o.PorownajZWartosciami({TOsoba::pWiek, TOsoba::pNazwisko}, {40, "kowalski"}, true), 0);
  EXPECT_EQ(o.PorownajZWartosciami({TOsoba::pWaga}, {-1.5}, false), -1);
  // An index that is neither a field number nor a path is refused. Each message carries its own
  // prefix per method.
  EXPECT_EQ(Komunikat<WDException>([&] { o.SpelniaWarunki({1.5}, {1}, false); }), "OMC: Błędny typ indeksu");
  EXPECT_EQ(Komunikat<WDException>([&] { o.PorownajZWartosciami({true}, {1}, false); }), "POC: Błędny typ indeksu");
  EXPECT_EQ(Komunikat<WDException>([&] { o.PoleRowneWartosci(TOsoba::pWiek, TStala(&o), false); }),
            "błędny typ parametru: 7");
  EXPECT_EQ(Komunikat<WDException>([&] { o.SciezkaRownaWartosci("Nazwisko.X", "a", false); }),
            "PMC: Błędny typ pola Nazwisko.X");
  // A bare list in the middle of a path is refused at the segment after it.
  EXPECT_EQ(Komunikat<WDException>([&] { o.SciezkaRownaWartosci("Dzieci.Nazwisko", "a", false); }),
            "PMC: Błędna ścieżka : Nazwisko");

  TOsoba inna;
  inna.Kopiuj(&o, nullptr);
  inna.UstawSmallint(TOsoba::pWiek, 41);
  EXPECT_EQ(o.WykonajPorownWgPol(&inna, {TOsoba::pNazwisko}, false), 0);
  // The copy differs only in Wiek, 41 against 40, so the root compares lower.
  EXPECT_EQ(o.WykonajPorownWgPol(&inna, {TOsoba::pNazwisko, TOsoba::pWiek}, false), -1);
  EXPECT_EQ(o.WykonajPorownWgPol(&inna, {"Adres.Ulica"}, false), 0);
  EXPECT_EQ(o.WykonajPorownOproczPol(&inna, {"Wiek", TOsoba::pSzef, TOsoba::pOpiekun}, false), 0);
  EXPECT_EQ(o.WykonajPorownOproczPol(&inna, {TOsoba::pSzef, TOsoba::pOpiekun}, false), -1);
  // The list of excluded fields takes whole fields only; a sub-path is refused.
  EXPECT_EQ(Komunikat<WDException>([&] { o.WykonajPorownOproczPol(&inna, {"Adres.Ulica"}, false); }),
            "POP: Błędne podpole = \"Adres.Ulica\"");
  EXPECT_EQ(Komunikat<WDException>([&] { o.WykonajPorownWgPol(&inna, {2.0}, false); }), "PWP: Błędny typ indeksu");
  TAdres a;
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { o.WykonajPorownWgPol(nullptr, {0}, false); }),
            "Błąd porównania w TOsoba.WykonajPorownWgPol:\rbrak danych do porównania");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { o.WykonajPorownWgPol(&a, {0}, false); }),
            "Błąd porównania w TOsoba.WykonajPorownWgPol:\rporównywane dane są typu TAdres");
}

// A class whose first field holds at most five characters.
class TKrotki : public TObiekt {
 public:
  class TKlasa : public TKlasaObiektu {
   public:
    // Describes the class to its parent TObiekt with a factory and two string properties, at
    // indexes 0 and 1.
    TKlasa()
        : TKlasaObiektu("TKrotki", &TObiekt::KlasaOpis(), &UtworzPole<TKrotki>,
                        {Wlasciwosc("Kod", 0, TTypWlasciwosci::String, TAkcesor::String),
                         Wlasciwosc("Opis", 1, TTypWlasciwosci::String, TAkcesor::String)}) {}
    // Field 0 is capped at five characters. The others keep the inherited limit.
    int MaksDlugoscPola(int i) const override { return i == 0 ? 5 : TKlasaObiektu::MaksDlugoscPola(i); }
  };
  using TObiekt::TObiekt;
  // A single description object is built on first use and shared by every TKrotki.
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasa k;
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

TEST(PersistentObjects, ClearingAndTrimming) {
  TDrzewo t;
  TOsoba& o = t.korzen;
  // Clearing Adres.Ulica leaves Adres with nothing assigned, so Adres itself counts as unassigned.
  o.WyczyscPola({TOsoba::pWiek, "Adres.Ulica"});
  EXPECT_FALSE(o.MaWartosc(TOsoba::pWiek));
  EXPECT_FALSE(o.MaWartosc(TOsoba::pAdres));
  o.WyczyscPola({"Dzieci[?].Nazwisko"});
  EXPECT_EQ(o.Dzieci().Osoba(0)->Nazwisko(), "");
  EXPECT_EQ(Komunikat<WDException>([&] { o.WyczyscPola({1.0}); }), "ZDP: Błędny typ indeksu");
  EXPECT_EQ(Komunikat<WDException>([&] { o.WyczyscSciezke("Nazwisko.X"); }), "ZP: Błędny typ pola Nazwisko.X");
  // Field names match regardless of case here. Everything except Nazwisko and Dzieci is cleared,
  // and the three children stay.
  o.WyczyscPolaOprocz({"nazwisko", TOsoba::pDzieci});
  EXPECT_TRUE(o.MaWartosc(TOsoba::pNazwisko));
  EXPECT_FALSE(o.MaWartosc(TOsoba::pSzef));
  EXPECT_EQ(o.Dzieci().Liczba(), 3);
  EXPECT_EQ(Komunikat<WDException>([&] { o.WyczyscPolaOprocz({"Adres.Ulica"}); }), "ZDO: Błędne podpole = \"Adres.Ulica\"");

  TKrotki k;
  k.UstawString(0, "  abcdefgh ");
  k.UstawString(1, "  wolny  ");
  // With false, the text is only cut to five characters, so "  abcdefgh " becomes "  abc" with its
  // leading spaces kept. Field 1 has no limit and is untouched.
  k.PrzytnijTeksty(false);
  EXPECT_EQ(k.PobierzString(0), "  abc");
  EXPECT_EQ(k.PobierzString(1), "  wolny  ");
  k.UstawString(0, "  abcdefgh ");
  // With true, spaces are trimmed first and the cut follows: "abcdefgh" becomes "abcde".
  k.PrzytnijTeksty(true);
  EXPECT_EQ(k.PobierzString(0), "abcde");
  EXPECT_EQ(k.PobierzString(1), "wolny");
  TOsoba p;
  p.SetNazwisko(" x ");
  p.Dzieci().Nowa(" y ");
  p.UsunSpacje(false);
  EXPECT_EQ(p.Nazwisko(), "x");
  EXPECT_EQ(p.Dzieci().Osoba(0)->Nazwisko(), " y ");
  p.UsunSpacje(true);
  EXPECT_EQ(p.Dzieci().Osoba(0)->Nazwisko(), "y");
}

TEST(PersistentObjects, CopyRedirectsPointersInsideTheTreeAndKeepsOthers) {
  auto t = std::make_unique<TDrzewo>();
  TOsoba kopia;
  kopia.Kopiuj(&t->korzen, nullptr);
  TListaOsob& d = kopia.Dzieci();
  ASSERT_EQ(d.Liczba(), 3);
  EXPECT_NE(d.Osoba(1), t->korzen.Dzieci().Osoba(1));
  EXPECT_EQ(d.Osoba(1)->Wlasciciel(), &d);
  EXPECT_EQ(kopia.PobierzWskaznik(TOsoba::pSzef), d.Osoba(1));           // inside: to the copy
  EXPECT_EQ(kopia.Znajomi().Element(0), d.Osoba(2));                      // inside: to the copy
  EXPECT_EQ(kopia.Znajomi().Element(1), &t->obcy);                        // outside: kept
  EXPECT_EQ(kopia.PobierzReferencje(TOsoba::pOpiekun), &t->obcy);         // outside: kept
  // Both the original and the copy refer to obcy.
  EXPECT_EQ(t->obcy.Odwolujace().size(), 2u);
  EXPECT_EQ(kopia.Porownaj(&t->korzen, nullptr), 0);
  TPorownywaczDanych wgSciezki(&kopia, &t->korzen);
  // With this flag, pointers compare by their path in each tree rather than by address.
  wgSciezki.WskaznikiWgSciezki = true;
  EXPECT_EQ(kopia.Porownaj(&t->korzen, &wgSciezki), 0);
  // Copying again over a filled object replaces everything.
  TOsoba mala;
  mala.SetNazwisko("Mały");
  // The copied-over reference is released, so obcy loses one referrer.
  kopia.Kopiuj(&mala, nullptr);
  EXPECT_EQ(kopia.Dzieci().Liczba(), 0);
  EXPECT_EQ(kopia.PobierzReferencje(TOsoba::pOpiekun), nullptr);
  EXPECT_EQ(t->obcy.Odwolujace().size(), 1u);
  // The referred object goes away first: the reference lets go.
  TOsoba druga;
  druga.Kopiuj(&t->korzen, nullptr);
  // Destroying the tree, obcy included, clears the copy's reference rather than leaving it
  // dangling.
  t.reset();
  EXPECT_EQ(druga.PobierzReferencje(TOsoba::pOpiekun), nullptr);
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { druga.Kopiuj(nullptr, nullptr); }),
            "Błąd kopiowania w TOsoba:\rbrak danych do skopiowania");
  TAdres a;
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { druga.Kopiuj(&a, nullptr); }),
            "Błąd kopiowania w TOsoba:\rźródło danych jest typu TAdres");
}

class TPracownik : public TOsoba {
 public:
  using TOsoba::TOsoba;
  static const TKlasaObiektu& KlasaOpis() {
    // Adds field 13, Pensja, after those TOsoba declares.
    static const TKlasaObiektu k("TPracownik", &TOsoba::KlasaOpis(), &UtworzPole<TPracownik>,
                                 {Wlasciwosc("Pensja", 13, TTypWlasciwosci::Integer, TAkcesor::Integer)});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

TEST(PersistentObjects, AncestorModeCopiesTheCommonAncestorsFields) {
  TPracownik p;
  p.SetNazwisko("Kowalski");
  p.UstawInteger(13, 5000);
  TPracownik q;
  q.UstawInteger(13, 1);
  TOsoba o;
  o.UstawSmallint(TOsoba::pWiek, 3);
  q.KopiujWgPrzodka(&o, nullptr);  // fields 0..12 from the person, 13 cleared as above
  EXPECT_EQ(q.PobierzInteger(13), 0);
  EXPECT_EQ(q.PobierzSmallint(TOsoba::pWiek), 3);
  // Copying from a descendant is accepted. Field 13 is not copied because TOsoba does not declare
  // it.
  o.Kopiuj(&p, nullptr);  // related: the descendant's extra field has no class here
  EXPECT_EQ(o.Nazwisko(), "Kowalski");
  EXPECT_FALSE(o.MaWartosc(13));
  TAdres a;
  a.UstawString(TAdres::pUlica, "x");
  // TAdres and TPracownik share only TObiekt, so no field is copied and the street is cleared.
  a.KopiujWgPrzodka(&p, nullptr);  // common ancestor TObiekt declares nothing
  EXPECT_FALSE(a.MaWartosc(-1));
}

TEST(PersistentObjects, ComparisonRulesAndCycles) {
  TOsoba x, y;
  x.UstawSmallint(TOsoba::pWiek, 0);  // assigned empty value counts as unassigned
  EXPECT_EQ(x.Porownaj(&y, nullptr), 0);
  x.UstawWord(TOsoba::pLicznik, 0);  // a Word 0 does not
  // An assigned Word 0 makes x the greater, and reversing the order gives -1.
  EXPECT_EQ(x.Porownaj(&y, nullptr), 1);
  EXPECT_EQ(y.Porownaj(&x, nullptr), -1);
  x.UstawMaWartosc(TOsoba::pLicznik, false);
  x.SetNazwisko("abc");
  y.SetNazwisko("ABC");
  // Case is ignored by default. With case on, "abc" sorts after "ABC".
  EXPECT_EQ(x.Porownaj(&y, nullptr), 0);
  TPorownywaczDanych wielkosc(&x, &y);
  wielkosc.WielkoscLiter = true;
  EXPECT_EQ(x.Porownaj(&y, &wielkosc), 1);

  // Two pairs of people pointing at each other: the comparison ends.
  TOsoba p1, p2, q1, q2;
  for (auto* o : {&p1, &q1}) o->SetNazwisko("jeden");
  for (auto* o : {&p2, &q2}) o->SetNazwisko("dwa");
  p1.UstawWskaznik(TOsoba::pSzef, &p2);
  p2.UstawWskaznik(TOsoba::pSzef, &p1);
  q1.UstawWskaznik(TOsoba::pSzef, &q2);
  q2.UstawWskaznik(TOsoba::pSzef, &q1);
  p1.Znajomi().Dodaj(&p2);
  p2.Znajomi().Dodaj(&p1);
  q1.Znajomi().Dodaj(&q2);
  q2.Znajomi().Dodaj(&q1);
  // Both pairs hold equal names and mirrored pointers, so they compare equal. Renaming q2 makes
  // them differ.
  EXPECT_EQ(p1.Porownaj(&q1, nullptr), 0);
  q2.SetNazwisko("trzy");
  EXPECT_NE(p1.Porownaj(&q1, nullptr), 0);
  TPoleString s;
  // Comparing with an object of another class is refused.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { p1.Porownaj(&s, nullptr); }), "TOsoba.Porownaj: błędna klasa TPoleString");
}

TEST(PersistentObjects, ReferrersFollowTheirTargets) {
  auto cel = std::make_unique<TOsoba>();
  TOsoba a, b;
  a.UstawReferencje(TOsoba::pOpiekun, cel.get());
  b.UstawReferencje(TOsoba::pOpiekun, cel.get());
  a.UstawReferencje(TOsoba::pOpiekun, cel.get());  // no duplicate
  EXPECT_EQ(cel->Odwolujace().size(), 2u);
  // Unassigning the reference removes b from the target's referrers.
  b.UstawMaWartosc(TOsoba::pOpiekun, false);
  EXPECT_EQ(cel->Odwolujace().size(), 1u);
  {
    TOsoba c;
    c.UstawReferencje(TOsoba::pOpiekun, cel.get());
    EXPECT_EQ(cel->Odwolujace().size(), 2u);
  }
  // When c is destroyed, its entry leaves the list.
  EXPECT_EQ(cel->Odwolujace().size(), 1u);
  cel.reset();
  // Destroying the target clears every reference still held to it.
  EXPECT_EQ(a.PobierzReferencje(TOsoba::pOpiekun), nullptr);
  // The handle forms of a pointer.
  TOsoba d;
  TPoleWskObiektu w;
  w.UstawCel(&d);
  TPoleWskObiektu v;
  // A pointer's value form sets another pointer to the same target.
  v.UstawWariant(w.PobierzWariant());
  EXPECT_EQ(v.Cel(), &d);
  // Text "0" clears the target. The large number is refused with a conversion error, not turned
  // into a pointer.
  v.UstawTekst("0");
  EXPECT_EQ(v.Cel(), nullptr);
  EXPECT_THROW(v.UstawTekst("2147483000"), EConvertError);
}

TEST(PersistentObjects, BinaryFormOfTreesWithPointersReferencesAndLists) {
  TAdres a;
  a.UstawString(TAdres::pUlica, "ab");
  a.UstawInteger(TAdres::pNumer, 5);
  TStrumienPamieci s;
  a.ZapiszDane(s, nullptr);
  // The expected bytes are fixed, so any change in the binary layout of a flat object fails here.
  EXPECT_EQ(s.Dane(), std::string("\x01\x03\x02" "ab\x05\0\0\0", 9));

  TDrzewo t;
  TStrumienPamieci zapis;
  t.korzen.ZapiszDane(zapis, nullptr);
  TOsoba o;
  o.SetNazwisko("stary");
  TStrumienPamieci odczyt(zapis.Dane());
  // Reading replaces the earlier surname, and the reader must consume exactly what was written.
  o.OdczytajDane(odczyt, nullptr);
  EXPECT_EQ(odczyt.Pozycja(), zapis.Dane().size());
  EXPECT_EQ(o.Dzieci().Liczba(), 3);
  EXPECT_EQ(o.PobierzWskaznik(TOsoba::pSzef), o.Dzieci().Osoba(1));
  EXPECT_EQ(o.Znajomi().Liczba(), 1);  // the outside friend is not written
  EXPECT_EQ(o.Znajomi().Element(0), o.Dzieci().Osoba(2));
  EXPECT_FALSE(o.MaWartosc(TOsoba::pOpiekun));  // its target lies outside
  TPorownywaczDanych wgSciezki(&o, &t.korzen);
  wgSciezki.WskaznikiWgSciezki = true;
  wgSciezki.TylkoZapisywane = true;
  // The unwritten reference and outside friend are dropped from the original, so that only what
  // was written is compared.
  t.korzen.UstawMaWartosc(TOsoba::pOpiekun, false);
  t.korzen.Znajomi().Usun(1);
  EXPECT_EQ(o.Porownaj(&t.korzen, &wgSciezki), 0);

  // Every truncation fails cleanly and leaves no pointer to a raw number.
  for (size_t n = 0; n < zapis.Dane().size(); n += 3) {
    // Every third length is cut, and each read must fail with EReadError and leave Szef unset.
    TStrumienPamieci krotki(zapis.Dane().substr(0, n));
    TOsoba p;
    EXPECT_THROW(p.OdczytajDane(krotki, nullptr), EReadError);
    EXPECT_EQ(p.PobierzWskaznik(TOsoba::pSzef), nullptr);
  }
  // A field the class does not declare, and a pointer number 0.
  TStrumienPamieci obce(std::string("\x01\x04", 2));
  EXPECT_THROW(a.OdczytajDane(obce, nullptr), WDException);
  TStrumienPamieci zero(std::string("\x01\x10\0\0", 4));
  EXPECT_THROW(o.OdczytajDane(zero, nullptr), WDException);
  // The failed read also leaves o without the Szef pointer it held before.
  EXPECT_EQ(o.PobierzWskaznik(TOsoba::pSzef), nullptr);
}

}  // namespace
}  // namespace zorvex
