/*
 * Describes the hint class and its list class to the object framework. A class descriptor maps
 * each of the eight field indices to a field class, a name and a published property, and marks
 * Ukryj as not stored. Each descriptor is a function-local static built on its first call, and the
 * process-wide hint list is likewise created on first use. ZarejestrujKlasyPodpowiedzi hands six
 * descriptors to the class core so they can be found by name.
 */
#include "TypyPodpowiedzi.h"

namespace zorvex {

namespace {

class TKlasaDanePodpowiedzi final : public TKlasaObiektu {
 public:
  TKlasaDanePodpowiedzi()
      : TKlasaObiektu("TDanePodpowiedzi", &TObiekt::KlasaOpis(), &UtworzPole<TDanePodpowiedzi>, Opublikowane()) {}

  // Any index not listed in the enum falls through to the base descriptor.
  const TKlasaPola* KlasaPola(int indeks) const override {
    switch (indeks) {
      case TDanePodpowiedzi::pPodpowiedz:
      case TDanePodpowiedzi::pKodGUIDPodp: return &TPoleString::Klasa;
      case TDanePodpowiedzi::pMaxSzerOkna:
      case TDanePodpowiedzi::pPozX:
      case TDanePodpowiedzi::pPozY:
      case TDanePodpowiedzi::pMaxCzasWSek:
      case TDanePodpowiedzi::pFlagi: return &TPoleInteger::Klasa;
      case TDanePodpowiedzi::pUkryj: return &TPoleBoolean::Klasa;
    }
    return TKlasaObiektu::KlasaPola(indeks);
  }
  RtcString NazwaPola(int indeks) const override {
    // kNazwy follows the enum order, so index pKodGUIDPodp (2) gives "KodGUIDPodp". Indices
    // outside the array go to the base.
    if (indeks >= 0 && indeks < static_cast<int>(std::size(kNazwy))) return kNazwy[indeks];
    return TKlasaObiektu::NazwaPola(indeks);
  }
  bool PoleZapisywane(int indeks) const override {
    // pUkryj is always reported as not stored, whatever the base says. Every other field keeps the
    // base answer.
    return indeks != TDanePodpowiedzi::pUkryj && TKlasaObiektu::PoleZapisywane(indeks);
  }

 private:
  static constexpr const char* kNazwy[] = {"Podpowiedz", "MaxSzerOkna", "KodGUIDPodp", "PozX",
                                           "PozY",       "MaxCzasWSek", "Flagi",       "Ukryj"};
  static std::vector<TWlasciwoscOpublikowana> Opublikowane() {
    using T = TTypWlasciwosci;
    using A = TAkcesor;
    std::vector<TWlasciwoscOpublikowana> w;
    // The bound 8 matches the eight kNazwy entries and the enum. Ukryj is published as an
    // enumeration with the type name "Boolean", but it is read and written through the Boolean
    // accessor.
    for (int i = 0; i < 8; ++i) {
      if (i == TDanePodpowiedzi::pPodpowiedz || i == TDanePodpowiedzi::pKodGUIDPodp)
        w.push_back(Wlasciwosc(kNazwy[i], i, T::String, A::String));
      else if (i == TDanePodpowiedzi::pUkryj)
        w.push_back(Wlasciwosc(kNazwy[i], i, T::Wyliczenie, A::Boolean, "Boolean"));
      else
        w.push_back(Wlasciwosc(kNazwy[i], i, T::Integer, A::Integer));
    }
    return w;
  }
};

}  // namespace

const TKlasaObiektu& TDanePodpowiedzi::KlasaOpis() {
  static const TKlasaDanePodpowiedzi k;
  return k;
}

const TKlasaObiektu& TListaDanePodpowiedzi::KlasaOpis() {
  // The last argument ties the list's element class to the hint descriptor. It is passed as a
  // function, so it is resolved only when needed.
  static const TKlasaObiektu k("TListaDanePodpowiedzi", &TListaObiektow::KlasaOpis(), &UtworzPole<TListaDanePodpowiedzi>,
                               {}, &TDanePodpowiedzi::KlasaOpis);
  return k;
}

TListaDanePodpowiedzi& ListaPodpowiedzi() {
  static TListaDanePodpowiedzi lista;
  return lista;
}

void ZarejestrujKlasyPodpowiedzi() {
  TJadroKlas& j = DajJadro();
  for (const TKlasaObiektu* k : {&TDanePodpowiedzi::KlasaOpis(), &TListaDanePodpowiedzi::KlasaOpis(),
                                 &TWlasciwosc::KlasaOpis(), &TListaWlasciwosci::KlasaOpis(), &TOpisKlasy::KlasaOpis(),
                                 &TListaOpisowKlas::KlasaOpis()})
    j.ZarejestrujKlase(*k);
}

}  // namespace zorvex
