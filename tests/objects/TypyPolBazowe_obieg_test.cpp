// Saving twice: what a form writes reads back as an object that writes the same bytes
// again, in the text, binary and XML forms. The trees are the hard shapes: pointers to
// pointer lists whose own targets are not written, chains and cycles of such lists, empty
// sub-objects pointed at, string lists ending in empty lines.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

#include "KlasyTestowe.h"
#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"

namespace zorvex {
namespace {

using testy::TOsoba;

enum class TForma { Tekst, Binarna, XML };

const char* Nazwa(TForma f) { return f == TForma::Tekst ? "text" : f == TForma::Binarna ? "binary" : "XML"; }

RtcString Zapisz(const TObiektBazowy& o, TForma f) {
  TStrumienPamieci s;
  if (f == TForma::Tekst) o.ZapiszTekst(s, nullptr);
  if (f == TForma::Binarna) o.ZapiszDane(s, nullptr);
  if (f == TForma::XML) o.ZapiszXML(s, nullptr);
  return s.Dane();
}

std::unique_ptr<TOsoba> Odczytaj(const RtcString& dane, TForma f) {
  auto o = std::make_unique<TOsoba>();
  TStrumienPamieci s(dane);
  if (f == TForma::Tekst) o->OdczytajTekst(s, nullptr);
  if (f == TForma::Binarna) o->OdczytajDane(s, nullptr);
  if (f == TForma::XML) o->OdczytajXML(s, nullptr);
  return o;
}

// Every Ref of an XML document names an ID that an element of it carries.
void RefyMajaElementy(const RtcString& xml) {
  std::set<std::string> id;
  const std::regex rId(" ID=\"([0-9]+)\""), rRef(" Ref=\"([0-9]+)\"");
  for (std::sregex_iterator i(xml.begin(), xml.end(), rId), e; i != e; ++i) id.insert((*i)[1]);
  for (std::sregex_iterator i(xml.begin(), xml.end(), rRef), e; i != e; ++i)
    EXPECT_TRUE(id.count((*i)[1])) << "Ref " << (*i)[1] << " in " << xml;
}

struct TDrzewo {
  TOsoba korzen, obcy;  // obcy: outside the written tree
};

TEST(RoundTrip, SavingTwiceWritesTheSameInEveryForm) {
  struct Row {
    const char* opis;
    std::function<void(TDrzewo&)> zbuduj;
    // Nothing is lost at the first save either (else only empty pointer lists may go).
    bool bezStrat;
  };
  const Row rows[] = {
      // A fuzzer's find: an unknown object, a friends list pointing at the empty children
      // list of a child, and the child's own friends list pointing at that list.
      {"friends of friends of an empty list",
       [](TDrzewo& d) {
         TStrumienPamieci s(RtcString(
             "object Osoba\rObject Z\nend\nobject Dzieci\robject\robject Znajomi(8)end\nobject Dzieci\rend\nend\n"
             "object\rend\nend\rObject Znajomi(6)end\nend"));
         d.korzen.OdczytajTekst(s, nullptr);
       },
       false},
      {"a chain of three lists ending at an empty address",
       [](TDrzewo& d) {
         auto& c = d.korzen.Dzieci();
         for (const char* n : {"a", "b", "c"}) c.Nowa(n);
         c.Osoba(0)->Znajomi().Dodaj(&c.Osoba(1)->Znajomi());
         c.Osoba(1)->Znajomi().Dodaj(&c.Osoba(2)->Znajomi());
         c.Osoba(2)->Znajomi().Dodaj(&c.Osoba(2)->Adres());
         d.korzen.UstawWskaznik(TOsoba::pSzef, &c.Osoba(0)->Znajomi());
         d.korzen.UstawReferencje(TOsoba::pOpiekun, &c.Osoba(1)->Znajomi());
       },
       false},
      {"a list whose target is outside, and one with a kept target beside it",
       [](TDrzewo& d) {
         auto& c = d.korzen.Dzieci();
         c.Nowa("a")->Znajomi().Dodaj(&d.obcy);
         c.Nowa("b");
         d.korzen.Znajomi().Dodaj(&c.Osoba(0)->Znajomi());
         d.korzen.Znajomi().Dodaj(c.Osoba(1));
       },
       false},
      {"two lists pointing at each other",
       [](TDrzewo& d) {
         auto& c = d.korzen.Dzieci();
         c.Nowa("a")->Znajomi().Dodaj(&c.Nowa("b")->Znajomi());
         c.Osoba(1)->Znajomi().Dodaj(&c.Osoba(0)->Znajomi());
         d.korzen.UstawWskaznik(TOsoba::pSzef, &c.Osoba(1)->Znajomi());
       },
       true},
      {"a list pointing at itself and at the root",
       [](TDrzewo& d) {
         d.korzen.Znajomi().Dodaj(&d.korzen.Znajomi());
         d.korzen.Dzieci().Nowa("a")->Znajomi().Dodaj(&d.korzen);
       },
       true},
      {"notes ending in empty lines, pointed at",
       [](TDrzewo& d) {
         d.korzen.PobierzStrList(TOsoba::pNotatki).Linie = {"a", "", ""};
         d.korzen.Dzieci().Nowa("a")->PobierzStrList(TOsoba::pNotatki).Linie = {""};
         d.korzen.UstawWskaznik(TOsoba::pSzef, &d.korzen.Dzieci().Osoba(0)->PobierzStrList(TOsoba::pNotatki));
       },
       true},
  };
  for (const Row& r : rows)
    for (TForma f : {TForma::Tekst, TForma::Binarna, TForma::XML}) {
      SCOPED_TRACE(std::string(r.opis) + ", " + Nazwa(f));
      TDrzewo d;
      r.zbuduj(d);
      const RtcString pierwszy = Zapisz(d.korzen, f);
      const RtcString drugi = Zapisz(*Odczytaj(pierwszy, f), f);
      EXPECT_EQ(Zapisz(*Odczytaj(drugi, f), f), drugi) << drugi;
      if (r.bezStrat && f != TForma::XML) {
        EXPECT_EQ(drugi, pierwszy);
      }
      if (f == TForma::XML) {
        RefyMajaElementy(pierwszy);
        RefyMajaElementy(drugi);
      }
    }
}

// Text read from outside settles after one round: what the first writing gives reads back
// and writes the same again (the fuzz target's check, on the input of a reported finding).
TEST(RoundTrip, TextFromOutsideSettlesAfterOneRound) {
  const RtcString wejscie(
      "object Osoba\rObject Z\nend\nobject Dzieci\robject\robject Znajomi(8)end\nobject Dzieci\rend\nend\nobject\rend\n"
      "end\rObject Znajomi(6)end\nend");
  ZarejestrujKlasyPodpowiedzi();
  DajJadro().ZarejestrujKlase(TOsoba::KlasaOpis());
  auto o = Odczytaj(wejscie, TForma::Tekst);
  for (TForma f : {TForma::Tekst, TForma::Binarna, TForma::XML}) (void)Zapisz(*o, f);
  const RtcString pierwszy = Zapisz(*o, TForma::Tekst);
  const RtcString drugi = Zapisz(*Odczytaj(pierwszy, TForma::Tekst), TForma::Tekst);
  const RtcString trzeci = Zapisz(*Odczytaj(drugi, TForma::Tekst), TForma::Tekst);
  EXPECT_EQ(trzeci, drugi);
  // The first writing leaves out pointers to what it does not write (the skipped object
  // Z): its pointer lists, written empty, are not written again.
  EXPECT_EQ(drugi, "object TOsoba\r\nobject Dzieci\r\nobject\r\nend\r\nobject\r\nend\r\nend\r\nend");
}

TEST(RoundTrip, PointersToListsAndNotesSurviveTheTextAndBinaryForms) {
  for (TForma f : {TForma::Tekst, TForma::Binarna}) {
    SCOPED_TRACE(Nazwa(f));
    TDrzewo d;
    auto& c = d.korzen.Dzieci();
    c.Nowa("a")->Znajomi().Dodaj(&c.Nowa("b")->Znajomi());
    c.Osoba(1)->Znajomi().Dodaj(&c.Osoba(0)->Znajomi());
    c.Osoba(0)->PobierzStrList(TOsoba::pNotatki).Linie = {"", "x", ""};
    d.korzen.Znajomi().Dodaj(&c.Osoba(0)->PobierzStrList(TOsoba::pNotatki));
    d.korzen.Znajomi().Dodaj(&d.obcy);
    const auto o = Odczytaj(Zapisz(d.korzen, f), f);
    auto& k = o->Dzieci();
    ASSERT_EQ(k.Liczba(), 2);
    EXPECT_EQ(k.Osoba(0)->Znajomi().Element(0), &k.Osoba(1)->Znajomi());
    EXPECT_EQ(k.Osoba(1)->Znajomi().Element(0), &k.Osoba(0)->Znajomi());
    EXPECT_EQ(k.Osoba(0)->PobierzStrList(TOsoba::pNotatki).Linie, (std::vector<RtcString>{"", "x", ""}));
    ASSERT_EQ(o->Znajomi().Liczba(), 1);
    EXPECT_EQ(o->Znajomi().Element(0), &k.Osoba(0)->PobierzStrList(TOsoba::pNotatki));
  }
  // What reads back empty is written (numbered like the reader numbers it) but not
  // pointed at: the pointer to the list whose only target lies outside is left out.
  TDrzewo d;
  d.korzen.Dzieci().Nowa("a")->Znajomi().Dodaj(&d.obcy);
  d.korzen.Znajomi().Dodaj(&d.korzen.Dzieci().Osoba(0)->Znajomi());
  EXPECT_EQ(Zapisz(d.korzen, TForma::Tekst),
            "object TOsoba\r\nobject Znajomi\r\n()\r\nend\r\nobject Dzieci\r\nobject\r\nNazwisko='a'\r\n"
            "object Znajomi\r\n()\r\nend\r\nend\r\nend\r\nend");
}

}  // namespace
}  // namespace zorvex
