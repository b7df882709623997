// TypyPodpowiedzi: the persistent data of a hint (a short help text shown in a small
// window) and a list of hints, declared on the object framework.
#pragma once

#include "TypyPolBazowe.h"

namespace zorvex {

// One hint. Declares its eight fields by code (and publishes them); Ukryj is not stored.
// Threads: one thread at a time, like every framework object.
class TDanePodpowiedzi : public TObiekt {
 public:
  enum { pPodpowiedz = 0, pMaxSzerOkna, pKodGUIDPodp, pPozX, pPozY, pMaxCzasWSek, pFlagi, pUkryj };
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis();
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  RtcString Podpowiedz() const { return PobierzString(pPodpowiedz); }
  void SetPodpowiedz(std::string_view v) { UstawString(pPodpowiedz, v); }
  int32_t MaxSzerOkna() const { return PobierzInteger(pMaxSzerOkna); }
  void SetMaxSzerOkna(int32_t v) { UstawInteger(pMaxSzerOkna, v); }
  RtcString KodGUIDPodp() const { return PobierzString(pKodGUIDPodp); }
  void SetKodGUIDPodp(std::string_view v) { UstawString(pKodGUIDPodp, v); }
  int32_t PozX() const { return PobierzInteger(pPozX); }
  void SetPozX(int32_t v) { UstawInteger(pPozX, v); }
  int32_t PozY() const { return PobierzInteger(pPozY); }
  void SetPozY(int32_t v) { UstawInteger(pPozY, v); }
  int32_t MaxCzasWSek() const { return PobierzInteger(pMaxCzasWSek); }
  void SetMaxCzasWSek(int32_t v) { UstawInteger(pMaxCzasWSek, v); }
  int32_t Flagi() const { return PobierzInteger(pFlagi); }
  void SetFlagi(int32_t v) { UstawInteger(pFlagi, v); }
  bool Ukryj() const { return PobierzBoolean(pUkryj); }
  void SetUkryj(bool v) { UstawBoolean(pUkryj, v); }
};

// A list of hints.
class TListaDanePodpowiedzi : public TListaObiektow {
 public:
  using TListaObiektow::TListaObiektow;
  static const TKlasaObiektu& KlasaOpis();
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  TDanePodpowiedzi* Podpowiedz(int i) const { return static_cast<TDanePodpowiedzi*>(Element(i)); }
};

// The process-wide hint list: made empty on first use, freed at the program's end. Main
// thread.
TListaDanePodpowiedzi& ListaPodpowiedzi();

// Registers every class the system declares on the framework with the class core (the
// hint classes, the description classes), so that readers find them by name.
void ZarejestrujKlasyPodpowiedzi();

}  // namespace zorvex
