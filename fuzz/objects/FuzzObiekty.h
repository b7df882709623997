// What the object-framework fuzz targets share: a class chosen by the first byte (a tree
// with every kind of field, the hint list, a class description), and the check that
// whatever reads writes again and reads back equal.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>

#include "KlasyTestowe.h"
#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"

namespace zorvex::fuzz {

inline std::unique_ptr<TObiektBazowy> NowyObiekt(uint8_t wybor) {
  switch (wybor % 3) {
    case 0: return std::make_unique<testy::TOsoba>();
    case 1: return std::make_unique<TListaDanePodpowiedzi>();
    default: return std::make_unique<TOpisKlasy>();
  }
}

using TZapis = std::function<void(const TObiektBazowy&, TStrumien&)>;
using TOdczyt = std::function<void(TObiektBazowy&, TStrumien&)>;

// Reads the input; refused input must be refused with a framework exception. What was
// read writes in every form, reads back from its own form, and after that one round the
// form is a fixed point: what it writes reads back and writes the same bytes again. (The
// first round may drop what cannot be written: pointers to objects that are not written,
// an empty pointer list that only pointed at such objects.)
inline void Sprawdz(const uint8_t* dane, size_t rozmiar, const TZapis& zapisz, const TOdczyt& odczytaj) {
  if (rozmiar == 0) return;
  ZarejestrujKlasyPodpowiedzi();
  DajJadro().ZarejestrujKlase(testy::TOsoba::KlasaOpis());
  auto obiekt = NowyObiekt(dane[0]);
  TStrumienPamieci wejscie(RtcString(reinterpret_cast<const char*>(dane) + 1, rozmiar - 1));
  try {
    odczytaj(*obiekt, wejscie);
  } catch (const Exception&) {
    return;  // refused with a message: fine
  }
  TStrumienPamieci t, b, x;
  obiekt->ZapiszTekst(t, nullptr);
  obiekt->ZapiszDane(b, nullptr);
  obiekt->ZapiszXML(x, nullptr);
  RtcString poprzedni;
  for (int runda = 0; runda < 3; ++runda) {
    TStrumienPamieci zapis;
    zapisz(*obiekt, zapis);
    if (runda == 2 && zapis.Dane() != poprzedni) std::abort();
    poprzedni = zapis.Dane();
    obiekt = NowyObiekt(dane[0]);
    TStrumienPamieci ponownie(poprzedni);
    odczytaj(*obiekt, ponownie);
  }
}

}  // namespace zorvex::fuzz
