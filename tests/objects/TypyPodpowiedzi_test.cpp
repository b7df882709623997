// Hint data: the declared fields, the field left out of every stream, comparisons with
// and without the stored-only option, display names, the process-wide list.
#include <gtest/gtest.h>

#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"

namespace zorvex {
namespace {

// Ukryj is set on the source object so the test can show that no stream format carries it, while a
// plain comparison still sees it.
TEST(HintData, UkryjIsNeverWrittenButStillCompared) {
  TDanePodpowiedzi a;
  a.SetPodpowiedz("Kliknij");
  a.SetKodGUIDPodp("{6B29FC40-CA47-1067-B31D-00DC01CA6D47}");
  a.SetFlagi(3);
  a.SetUkryj(true);
  // czytaj writes z, then reads it into a fresh object whose Ukryj is preset to true; the test
  // expects reading to leave Ukryj without a value even though the stream never names it.
  const auto czytaj = [](auto zapisz, auto odczytaj, const TDanePodpowiedzi& z) {
    TStrumienPamieci s;
    zapisz(z, s);
    TDanePodpowiedzi b;
    b.SetUkryj(true);
    // Reading goes through a new stream built from the written bytes, so its read position does
    // not depend on where the writer stopped.
    TStrumienPamieci w(s.Dane());
    odczytaj(b, w);
    EXPECT_EQ(s.Dane().find("Ukryj"), RtcString::npos);
    EXPECT_FALSE(b.MaWartosc(TDanePodpowiedzi::pUkryj));
    EXPECT_EQ(b.KodGUIDPodp(), z.KodGUIDPodp());
    // Flagi was set to 3 on a, so this shows the stored fields around the dropped one still arrive
    // intact.
    EXPECT_EQ(b.Flagi(), 3);
  };
  // The same check runs three times, once for each pair of text, binary and XML writer and reader.
  czytaj([](const TDanePodpowiedzi& o, TStrumien& s) { o.ZapiszTekst(s, nullptr); },
         [](TDanePodpowiedzi& o, TStrumien& s) { o.OdczytajTekst(s, nullptr); }, a);
  czytaj([](const TDanePodpowiedzi& o, TStrumien& s) { o.ZapiszDane(s, nullptr); },
         [](TDanePodpowiedzi& o, TStrumien& s) { o.OdczytajDane(s, nullptr); }, a);
  czytaj([](const TDanePodpowiedzi& o, TStrumien& s) { o.ZapiszXML(s, nullptr); },
         [](TDanePodpowiedzi& o, TStrumien& s) { o.OdczytajXML(s, nullptr); }, a);

  // The copy differs from a only in Ukryj. A comparison without a comparer counts that difference,
  // but one with TylkoZapisywane skips fields that are not stored and reports the objects equal.
  TDanePodpowiedzi b;
  b.Kopiuj(&a, nullptr);
  b.SetUkryj(false);
  EXPECT_NE(a.Porownaj(&b, nullptr), 0);
  TPorownywaczDanych zapisywane(&a, &b);
  zapisywane.TylkoZapisywane = true;
  EXPECT_EQ(a.Porownaj(&b, &zapisywane), 0);
}

TEST(HintData, DeclaredFieldsAndDisplayNames) {
  const TKlasaObiektu& k = TDanePodpowiedzi::KlasaOpis();
  // Each tuple gives index, field name and expected field class, covering indices 0 to 7 without
  // gaps.
  const std::tuple<int, const char*, const TKlasaPola*> pola[] = {
      {0, "Podpowiedz", &TPoleString::Klasa},   {1, "MaxSzerOkna", &TPoleInteger::Klasa},
      {2, "KodGUIDPodp", &TPoleString::Klasa},  {3, "PozX", &TPoleInteger::Klasa},
      {4, "PozY", &TPoleInteger::Klasa},        {5, "MaxCzasWSek", &TPoleInteger::Klasa},
      {6, "Flagi", &TPoleInteger::Klasa},       {7, "Ukryj", &TPoleBoolean::Klasa},
  };
  const TOpisKlasy& opis = DajJadro().ZnajdzOpisKlasy(k);  // the published table agrees
  for (const auto& [i, nazwa, klasa] : pola) {
    SCOPED_TRACE(nazwa);
    EXPECT_EQ(k.NazwaPola(i), nazwa);
    EXPECT_EQ(k.KlasaPola(i), klasa);
    EXPECT_EQ(k.IndeksPola(nazwa), i);
    // Only index 7, Ukryj, is not stored, which is why the streams in the previous test never
    // contain it.
    EXPECT_EQ(k.PoleZapisywane(i), i != 7);
    const TWlasciwosc* w = opis.ListaWlasciwosciJesliJest()->Wlasciwosc(i);
    EXPECT_EQ(w->Nazwa(), nazwa);
    // The property's type reference, resolved through the core, must give the same field class as
    // the description.
    EXPECT_EQ(DajJadro().KlasaZUchwytu(w->ReferencjaTypu()), klasa);
  }
  // Display names split at case changes and lowercase the later words, but a run of capitals stays
  // joined to what follows: "KodGUIDPodp" gives "Kod GUIDPodp".
  EXPECT_EQ(k.NazwaWyswietlana(1), "Max szer okna");
  EXPECT_EQ(k.NazwaWyswietlana(2), "Kod GUIDPodp");
  EXPECT_EQ(k.NajwyzszyIndeks(), 7);
  // The process-wide hint list starts empty, and its element class is the TDanePodpowiedzi
  // description itself.
  EXPECT_EQ(ListaPodpowiedzi().Liczba(), 0);
  EXPECT_EQ(&ListaPodpowiedzi().KlasaElementu(), &k);
  // Registration makes the hint classes and the description classes findable by name in the core.
  ZarejestrujKlasyPodpowiedzi();
  for (const char* n : {"TDanePodpowiedzi", "TListaDanePodpowiedzi", "TWlasciwosc", "TListaWlasciwosci", "TOpisKlasy",
                        "TListaOpisowKlas"})
    EXPECT_NE(DajJadro().ZnajdzKlase(n), nullptr) << n;
}

TEST(HintData, DescriptionsThemselvesRoundTrip) {
  // A class description is a persistent object too, gaps in its property list included.
  ZarejestrujKlasyPodpowiedzi();
  TOpisKlasy kopia;
  // The published description is copied into a standalone TOpisKlasy, so the round trip cannot
  // change the core's own copy.
  kopia.Kopiuj(&DajJadro().ZnajdzOpisKlasy(TDanePodpowiedzi::KlasaOpis()), nullptr);
  TStrumienPamieci t, b, x;
  kopia.ZapiszTekst(t, nullptr);
  kopia.ZapiszDane(b, nullptr);
  kopia.ZapiszXML(x, nullptr);
  // Each buffer is read back with the reader that matches its writer, chosen by comparing stream
  // addresses.
  for (TStrumienPamieci* s : {&t, &b, &x}) {
    TOpisKlasy o;
    TStrumienPamieci w(s->Dane());
    if (s == &t) o.OdczytajTekst(w, nullptr);
    if (s == &b) o.OdczytajDane(w, nullptr);
    if (s == &x) o.OdczytajXML(w, nullptr);
    EXPECT_EQ(o.Porownaj(&kopia, nullptr), 0);
    // Eight properties come back, one for each of the field indices 0 to 7.
    EXPECT_EQ(o.ListaWlasciwosci().Liczba(), 8);
  }
}

}  // namespace
}  // namespace zorvex
