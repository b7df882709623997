// Object lists: insertion, capacity rules, ownership on every path (ASan checks that
// nothing leaks or is freed twice), moves, searches and sorting, string lists.
#include <gtest/gtest.h>

#include "KlasyTestowe.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using testy::Komunikat;

using testy::TAdres;
using testy::TListaOsob;
using testy::TOsoba;

// Joins every item's surname in list order so one string checks the whole order. Each item must be
// a person, because items are read through Osoba.
std::string Nazwiska(const TListaOsob& l) {
  std::string w;
  for (int i = 0; i < l.Liczba(); ++i) w += l.Osoba(i)->Nazwisko();
  return w;
}

TEST(ObjectLists, InsertPositionsAndCapacityRules) {
  TListaOsob l;
  for (const char* n : {"a", "b", "c"}) l.Nowa(n);
  // Inserting nullptr puts a new person into the list. The test expects index -5 to land at the
  // front, and 1000 later to land at the end, giving "xabcy" once both are renamed.
  l.Wstaw(nullptr, -5);
  static_cast<TOsoba*>(l.Element(0))->SetNazwisko("x");
  l.Wstaw(nullptr, 1000);
  l.Osoba(4)->SetNazwisko("y");
  EXPECT_EQ(Nazwiska(l), "xabcy");
  // Indexes outside 0..Liczba()-1 give nullptr rather than an error.
  EXPECT_EQ(l.Element(5), nullptr);
  EXPECT_EQ(l.Element(-1), nullptr);
  EXPECT_EQ(l.Formatuj("*"), "5");
  EXPECT_EQ(l.Opis(), "5 elem.");
  // A capacity below the current count of five is refused with an assertion.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { l.UstawPojemnosc(4); }), "Błąd zmiany pojemności listy");

  TListaWskObiektow w;
  w.UstawPojemnosc(8);
  std::vector<int> pojemnosci;
  for (int i = 0; i < 200; ++i) {
    w.Dodaj(nullptr);
    // A capacity is recorded only when it changes, so the vector holds each growth step once.
    if (pojemnosci.empty() || pojemnosci.back() != w.Pojemnosc()) pojemnosci.push_back(w.Pojemnosc());
  }
  // The steps start at 8 and grow by 4 to 12, then by 16 up to 140, then by an eighth rounded
  // down: 140 + 17 = 157, 198 + 24 = 222.
  const std::vector<int> oczekiwane = {8, 12, 28, 44, 60, 76, 92, 108, 124, 140, 157, 176, 198, 222};
  EXPECT_EQ(pojemnosci, oczekiwane);

  TListaWskObiektow u;
  u.UstawPojemnosc(100);
  for (int i = 0; i < 100; ++i) u.Dodaj(nullptr);
  while (u.Liczba() > 10) u.Usun(u.Liczba() - 1);
  EXPECT_EQ(u.Pojemnosc(), 32);
  u.UstawLiczbe(3, true);
  EXPECT_EQ(u.Pojemnosc(), 32);
  u.UstawLiczbe(2, false);
  EXPECT_EQ(u.Pojemnosc(), 2);
}

TEST(ObjectLists, OwnershipOnEveryPath) {
  TListaOsob a, b;
  TOsoba* o = a.Nowa("a");
  a.Nowa("b");
  // Still in another list: refused, both lists intact.
  std::unique_ptr<TObiektBazowy> obcy(o);
  // Dodaj refuses a person that list a still owns, so neither list changes.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.Dodaj(std::move(obcy)); }), "Assertion failure");
  EXPECT_EQ(a.Liczba(), 2);
  EXPECT_EQ(b.Liczba(), 0);
  // Taken out without freeing, it can go elsewhere.
  std::unique_ptr<TObiektBazowy> wyjety = a.Wyjmij(0);
  // Wyjmij clears the owner without freeing the item, which is why b may take it next and become
  // its owner.
  EXPECT_EQ(wyjety->Wlasciciel(), nullptr);
  b.Dodaj(std::move(wyjety));
  EXPECT_EQ(o->Wlasciciel(), &b);
  // An item of another class is refused and freed.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.Dodaj(std::make_unique<TAdres>()); }), "TListaOsob: błędna klasa TAdres");
  // An object held by a non-list owner is refused and left to it.
  TOsoba wlasciciel;
  // The address sub-object belongs to a person, not a list. Adding it through the base-class
  // reference must still be refused.
  auto* podobiekt = static_cast<TObiektBazowy*>(wlasciciel.PoleObiektu(TOsoba::pAdres));
  TListaZObiektami& ogolna = b;
  EXPECT_THROW(ogolna.Dodaj(std::unique_ptr<TObiektBazowy>(podobiekt)), EWDAssertion);
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.WstawKopie(nullptr, 0); }), "TListaOsob: dodano pusty obiekt!");
  // WstawKopie inserts a new object copied from o at index 0, and returns that copy.
  TOsoba* kopia = static_cast<TOsoba*>(b.WstawKopie(o, 0));
  EXPECT_EQ(kopia->Nazwisko(), "a");
  EXPECT_NE(kopia, o);
  // Pointer lists never free.
  TListaWskObiektow w;
  w.Dodaj(o);
  w.Dodaj(o);
  // Holding o twice and clearing the list must not free it; the later surname read shows o is
  // still alive.
  w.Wyczysc();
  EXPECT_EQ(o->Nazwisko(), "a");
  // b now holds the copy at 0 and o at 1. Both go, so b frees what it owns and ASan sees no leak.
  b.Usun(0);
  b.UstawLiczbe(0, false);
  EXPECT_EQ(b.Liczba(), 0);
}

TEST(ObjectLists, MovesBetweenListsAndTheirChecks) {
  TListaOsob a, b;
  for (const char* n : {"a", "b", "c", "d"}) a.Nowa(n);
  // Moves a's item 1 to index 0 of b, which then owns it.
  b.PrzeniesZListy(a, 1, 0);
  EXPECT_EQ(Nazwiska(a), "acd");
  EXPECT_EQ(Nazwiska(b), "b");
  EXPECT_EQ(b.Osoba(0)->Wlasciciel(), &b);
  // Items whose surname matches "c" leave a and are appended to b.
  b.PrzeniesObiektyWgCech(a, {TOsoba::pNazwisko}, {"c"}, true, false);
  EXPECT_EQ(Nazwiska(a), "ad");
  EXPECT_EQ(Nazwiska(b), "bc");
  a.Nowa("b");
  // a holds "a", "d" and "b". b already has a "b", so only "a" and "d" move, appended to give
  // "bcad".
  b.PrzeniesObiektyGdyBrak(a, {TOsoba::pNazwisko}, false, 0);  // moves what b lacks
  EXPECT_EQ(Nazwiska(a), "b");
  EXPECT_EQ(Nazwiska(b), "bcad");
  // An empty field set moves nothing.
  b.PrzeniesObiektyGdyBrak(a, {}, false, -1);
  EXPECT_EQ(Nazwiska(a), "b");
  // Moving all data empties a and also drops its capacity to 0.
  b.PrzeniesDane(a, false);
  EXPECT_EQ(Nazwiska(b), "bcadb");
  EXPECT_EQ(a.Liczba(), 0);
  EXPECT_EQ(a.Pojemnosc(), 0);
  for (int i = 0; i < b.Liczba(); ++i) EXPECT_EQ(b.Element(i)->Wlasciciel(), &b);
  b.UsunSpelniajace({TOsoba::pNazwisko}, {"b"}, false);
  EXPECT_EQ(Nazwiska(b), "cad");
  b.UsunNiespelniajace({TOsoba::pNazwisko}, {"a"}, false);
  EXPECT_EQ(Nazwiska(b), "a");

  TListaWskObiektow w;
  w.Dodaj(b.Osoba(0));
  // A person list takes moves only from lists of persons; a pointer list is refused both as source
  // and as target.
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.PrzeniesZListy(w, 0, 0); }),
            "Błąd przenoszenia w TListaOsob.PrzeniesZListy:\rźródło danych jest typu TListaWskObiektow");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { w.PrzeniesDane(b, false); }),
            "Błąd przenoszenia w TListaWskObiektow.PrzeniesDane:\rźródło danych jest typu TListaOsob");
  TListaWlasciwosci obca;
  obca.Dodaj();
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.PrzeniesZListy(obca, 0, 0); }),
            "Błąd przenoszenia w TListaOsob.PrzeniesZListy:\rpróba przeniesienia obiektu typu TWlasciwosc z "
            "TListaWlasciwosci");
  EXPECT_EQ(Komunikat<EWDAssertion>([&] { b.PrzeniesDane(obca, false); }),
            "Błąd przenoszenia w TListaOsob.PrzeniesDane:\rpróba przeniesienia obiektu typu TWlasciwosc z "
            "TListaWlasciwosci");
  EXPECT_EQ(obca.Liczba(), 1);  // a failed move changes nothing
  EXPECT_EQ(w.Liczba(), 1);
  TListaWskObiektow v;
  // Moving between pointer lists moves the pointer only; the person stays owned by b.
  v.PrzeniesDane(w, true);
  EXPECT_EQ(v.Element(0), b.Osoba(0));
  EXPECT_EQ(b.Osoba(0)->Wlasciciel(), &b);
}

TEST(ObjectLists, SearchesAndSorting) {
  TListaOsob l;
  for (const char* n : {"d", "b", "a", "c", "b"}) l.Nowa(n);
  int i = -1;
  // Items are "d","b","a","c","b". Starting at 1 finds "b" at 1. With the flag set, "B" matches
  // the last "b", at 4, whatever its case.
  EXPECT_TRUE(l.ZnajdzWgWarunkow({TOsoba::pNazwisko}, {"b"}, false, 2147483647, 1, i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(l.ZnajdzWgWarunkow({TOsoba::pNazwisko}, {"B"}, true, 2147483647, 0, i));
  EXPECT_EQ(i, 4);
  EXPECT_TRUE(l.ZnajdzWgWarunkow({TOsoba::pNazwisko}, {"b"}, false, 3, 0, i));
  EXPECT_EQ(i, 1);
  // A failed search sets the index to -1.
  EXPECT_FALSE(l.ZnajdzWgWarunkow({TOsoba::pNazwisko}, {"z"}, false, 0, 1, i));
  EXPECT_EQ(i, -1);
  TOsoba wzor;
  wzor.SetNazwisko("c");
  EXPECT_TRUE(l.ZnajdzWgPol(&wzor, {TOsoba::pNazwisko}, false, 2147483647, 1, i));
  EXPECT_EQ(i, 3);
  EXPECT_TRUE(l.ZnajdzRowny(&wzor, nullptr, 2147483647, 1, i));
  EXPECT_EQ(i, 3);
  // These bounds, 0 and 2, are refused with an assertion.
  EXPECT_THROW(l.ZnajdzRowny(&wzor, nullptr, 0, 2, i), EWDAssertion);

  // Sortuj returns true only when it reordered something.
  EXPECT_TRUE(l.Sortuj());
  EXPECT_EQ(Nazwiska(l), "abbcd");
  l.Usun(1);
  EXPECT_FALSE(l.Sortuj());  // distinct items already in order: no swap
  l.Nowa("b");
  // Negating the default comparison sorts in descending order.
  const auto odwrotnie = [](const TObiektBazowy* a, const TObiektBazowy* b, void*) -> int16_t {
    return static_cast<int16_t>(-a->Porownaj(b, nullptr));
  };
  EXPECT_TRUE(l.Sortuj(odwrotnie));
  EXPECT_EQ(Nazwiska(l), "dcbba");
  // Sorting keeps every item owned by the same list.
  for (int k = 0; k < l.Liczba(); ++k) EXPECT_EQ(l.Element(k)->Wlasciciel(), &l);
}

TEST(ObjectLists, ComparisonCopyAndPointerListCycles) {
  TOsoba a, b;
  a.Dzieci().Nowa("x");
  b.Dzieci().Nowa("x");
  EXPECT_EQ(a.Porownaj(&b, nullptr), 0);
  b.Dzieci().Nowa("y");
  EXPECT_EQ(a.Porownaj(&b, nullptr), -1);  // more items is greater
  // Pointer lists that point at each other's owners end.
  a.Znajomi().Dodaj(&b);
  b.Znajomi().Dodaj(&a);
  b.Dzieci().Usun(1);
  EXPECT_EQ(a.Znajomi().Porownaj(&b.Znajomi(), nullptr), 0);
  TListaOsob kopia;
  kopia.Kopiuj(&a.Dzieci(), nullptr);
  EXPECT_EQ(kopia.Porownaj(&a.Dzieci(), nullptr), 0);
  TListaWskObiektow w;
  w.Kopiuj(&a.Dzieci(), nullptr);  // any list copies into a pointer list, as pointers
  EXPECT_EQ(w.Element(0), a.Dzieci().Element(0));
  TListaWlasciwosci inna;
  // A person list refuses to copy from a list of another item class.
  EXPECT_THROW(kopia.Kopiuj(&inna, nullptr), EWDAssertion);
  // A pointer list refuses a field-wise comparison.
  EXPECT_THROW(w.WykonajPorownWgPol(&a, {0}, false), EWDAssertion);
}

TEST(ObjectLists, StringListFields) {
  TOsoba o;
  TPoleStrList& s = o.PobierzStrList(TOsoba::pNotatki);
  EXPECT_FALSE(o.MaWartosc(TOsoba::pNotatki));
  // CRLF, LF and CR each end a line, and the trailing CR adds no empty line. Reading back joins
  // the lines with CRLF and adds nothing at the end.
  s.UstawTekst("a\r\nb\nc\r");
  EXPECT_EQ(s.Linie.size(), 3u);
  EXPECT_EQ(s.PobierzTekst(), "a\r\nb\r\nc");
  EXPECT_TRUE(o.MaWartosc(TOsoba::pNotatki));
  TOsoba p;
  p.Kopiuj(&o, nullptr);
  EXPECT_EQ(p.PobierzStrList(TOsoba::pNotatki).Linie, s.Linie);
  p.PobierzStrList(TOsoba::pNotatki).Linie[1] = "B";
  // The default comparison ignores case, so "b" and "B" are equal. With case on, "b" sorts after
  // "B" and o is greater.
  EXPECT_EQ(o.Porownaj(&p, nullptr), 0);
  TPorownywaczDanych wielkosc(&o, &p);
  wielkosc.WielkoscLiter = true;
  EXPECT_EQ(o.Porownaj(&p, &wielkosc), 1);
  // Unassigning the field also empties its lines.
  o.UstawMaWartosc(TOsoba::pNotatki, false);
  EXPECT_TRUE(s.Linie.empty());
  TPoleWideStrList w;
  // The wide-string list keeps non-ASCII letters through splitting and joining.
  w.UstawTekst("zażółć\r\ngęślą");
  EXPECT_EQ(w.Linie.size(), 2u);
  EXPECT_EQ(w.PobierzTekst(), "zażółć\r\ngęślą");
}

}  // namespace
}  // namespace zorvex
