#include "TypyPolBazowe.h"

#include <charconv>
#include <limits>

namespace zorvex {

namespace {

template <class Pole>
std::unique_ptr<TPole> Utworz(TObiektBazowy* wlasciciel) {
  return std::make_unique<Pole>(wlasciciel);
}

// "N"/"T" are the framework's Boolean letters; the integer reader takes them as 0 and 1.
bool CzytajLiczbe(std::string_view t, int64_t& wynik) {
  if (t == "N") return wynik = 0, true;
  if (t == "T") return wynik = 1, true;
  bool minus = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    minus = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (ec != std::errc() || end != t.data() + t.size()) return false;
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (minus ? 1u : 0u)) return false;
  wynik = minus ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

template <class T>
T WZakresie(int64_t wartosc) {
  if (wartosc < std::numeric_limits<T>::min() || wartosc > std::numeric_limits<T>::max())
    throw EConvertError("Value " + std::to_string(wartosc) + " is out of range.");
  return static_cast<T>(wartosc);
}

}  // namespace

bool TKlasaPola::DziedziczyPo(const TKlasaPola& klasa) const noexcept {
  for (const TKlasaPola* k = this; k; k = k->Przodek)
    if (k == &klasa) return true;
  return false;
}

const TKlasaPola TPole::Klasa{"TPole", nullptr, nullptr};
const TKlasaPola TPoleString::Klasa{"TPoleString", &TPole::Klasa, &Utworz<TPoleString>};
const TKlasaPola TPoleBoolean::Klasa{"TPoleBoolean", &TPole::Klasa, &Utworz<TPoleBoolean>};
const TKlasaPola TPoleNumeryczne::Klasa{"TPoleNumeryczne", &TPole::Klasa, nullptr};
const TKlasaPola TPoleCalkowitoliczbowe::Klasa{"TPoleCalkowitoliczbowe", &TPoleNumeryczne::Klasa, nullptr};
const TKlasaPola TPoleSmallint::Klasa{"TPoleSmallint", &TPoleCalkowitoliczbowe::Klasa, &Utworz<TPoleSmallint>};
const TKlasaPola TPoleInteger::Klasa{"TPoleInteger", &TPoleCalkowitoliczbowe::Klasa, &Utworz<TPoleInteger>};
const TKlasaPola TObiektBazowy::Klasa{"TObiektBazowy", &TPole::Klasa, nullptr};
const TKlasaPola TObiekt::Klasa{"TObiekt", &TObiektBazowy::Klasa, &Utworz<TObiekt>};

RtcString TPoleBoolean::PobierzTekst() const { return Wartosc ? "T" : "N"; }

void TPoleBoolean::UstawTekst(std::string_view tekst) { Wartosc = tekst == "T" || tekst == "1"; }

RtcString TPoleCalkowitoliczbowe::PobierzTekst() const { return std::to_string(PobierzLiczbe()); }

void TPoleCalkowitoliczbowe::UstawTekst(std::string_view tekst) {
  int64_t v = 0;
  if (!CzytajLiczbe(tekst, v)) throw EConvertError("'" + RtcString(tekst) + "' is not a valid integer value");
  UstawLiczbe(v);
}

void TPoleSmallint::UstawLiczbe(int64_t wartosc) { Wartosc = WZakresie<int16_t>(wartosc); }
void TPoleInteger::UstawLiczbe(int64_t wartosc) { Wartosc = WZakresie<int32_t>(wartosc); }

// --- class operations

bool TKlasaObiektu::DziedziczyPo(const TKlasaObiektu& klasa) const noexcept {
  for (const TKlasaObiektu* k = this; k; k = k->FPrzodek)
    if (k == &klasa) return true;
  return false;
}

const TKlasaPola* TKlasaObiektu::KlasaPola(int indeks) const {
  return FPrzodek ? FPrzodek->KlasaPola(indeks) : nullptr;
}

RtcString TKlasaObiektu::NazwaPola(int indeks) const {
  if (indeks == -1) {
    std::string_view n = FNazwa;
    if (!n.empty() && n.front() == 'T') n.remove_prefix(1);
    return RtcString(n);
  }
  return FPrzodek && indeks >= 0 ? FPrzodek->NazwaPola(indeks) : RtcString();
}

int TKlasaObiektu::MaksDlugoscPola(int indeks) const {
  if (indeks == -1) return NajwyzszyIndeks();
  return FPrzodek ? FPrzodek->MaksDlugoscPola(indeks) : 0;
}

int TKlasaObiektu::IndeksPola(std::string_view nazwa) const {
  if (nazwa.empty()) return -1;
  const int ostatni = NajwyzszyIndeks();
  for (int i = 0; i <= ostatni; ++i)
    if (SameTextAscii(NazwaPola(i), nazwa)) return i;
  return -1;
}

namespace {
class TKlasaTObiekt final : public TKlasaObiektu {
 public:
  TKlasaTObiekt() : TKlasaObiektu("TObiekt", nullptr) {}
};
}  // namespace

const TKlasaObiektu& TObiekt::KlasaOpis() {
  static const TKlasaTObiekt klasa;
  return klasa;
}

// --- TObiekt

TObiekt::~TObiekt() { Wyczysc(); }

void TObiekt::Wyczysc() {
  Zablokuj();
  while (!FPola.empty()) FPola.pop_back();
  FMaWartosc.clear();
  Odblokuj();
}

void TObiekt::UstawTekst(std::string_view tekst) {
  if (tekst.empty()) return Wyczysc();
  throw Exception(Opisowa().Nazwa() + RtcString(": reading an object from text needs the text format reader."));
}

bool TObiekt::Bit(int indeks) const {
  const size_t bajt = static_cast<size_t>(indeks) / 8;
  return bajt < FMaWartosc.size() && (FMaWartosc[bajt] >> (indeks % 8) & 1) != 0;
}

void TObiekt::UstawBit(int indeks, bool wartosc) {
  const size_t bajt = static_cast<size_t>(indeks) / 8;
  if (bajt >= FMaWartosc.size()) {
    if (!wartosc) return;
    FMaWartosc.resize(bajt + 1, 0);
  }
  const auto maska = static_cast<uint8_t>(1u << (indeks % 8));
  if (wartosc)
    FMaWartosc[bajt] |= maska;
  else
    FMaWartosc[bajt] &= static_cast<uint8_t>(~maska);
}

const TPole* TObiekt::IstniejacePole(int indeks) const {
  return indeks >= 0 && static_cast<size_t>(indeks) < FPola.size() ? FPola[static_cast<size_t>(indeks)].get()
                                                                     : nullptr;
}

bool TObiekt::MaWartosc(int indeks) const {
  if (indeks == -1) {
    for (uint8_t b : FMaWartosc)
      if (b) return true;
    for (const auto& p : FPola)
      if (auto* o = dynamic_cast<const TObiektBazowy*>(p.get()); o && o->MaWartosc(-1)) return true;
    return false;
  }
  const TPole* p = IstniejacePole(indeks);
  if (!p) return false;
  if (auto* o = dynamic_cast<const TObiektBazowy*>(p)) return o->MaWartosc(-1);
  return Bit(indeks);
}

void TObiekt::UstawMaWartosc(int indeks, bool wartosc) {
  if (indeks == -1) {
    if (!wartosc) Wyczysc();
    return;
  }
  if (indeks < 0) return;
  TPole* p = FPola.size() > static_cast<size_t>(indeks) ? FPola[static_cast<size_t>(indeks)].get() : nullptr;
  if (!wartosc) {
    UstawBit(indeks, false);
    if (p) p->Wyczysc();
  } else if (!dynamic_cast<TObiektBazowy*>(p)) {
    UstawBit(indeks, true);
  }
}

bool TObiekt::SprawdzPole(int indeks, const TKlasaPola* oczekiwana, bool utworz) {
  if (const TPole* p = IstniejacePole(indeks)) {
    if (oczekiwana && &p->KlasaObiektu() != oczekiwana) throw EWDAssertion("Assertion failure");
    return true;
  }
  if (!utworz || indeks < 0) return false;
  const TKlasaPola* klasa = oczekiwana ? oczekiwana : Opisowa().KlasaPola(indeks);
  if (!klasa || !klasa->Utworz) return false;
  if (FPola.size() <= static_cast<size_t>(indeks)) FPola.resize(static_cast<size_t>(indeks) + 1);
  FPola[static_cast<size_t>(indeks)] = klasa->Utworz(this);
  PoUtworzeniuPola(indeks);
  return true;
}

TPole* TObiekt::PoleObiektu(int indeks) {
  return SprawdzPole(indeks, nullptr, true) ? FPola[static_cast<size_t>(indeks)].get() : nullptr;
}

RtcString TObiekt::TekstPola(int indeks) const {
  const TPole* p = IstniejacePole(indeks);
  return p && MaWartosc(indeks) ? p->PobierzTekst() : RtcString();
}

void TObiekt::UstawTekstPola(int indeks, std::string_view tekst) {
  if (tekst.empty()) return UstawMaWartosc(indeks, false);
  TPole* p = PoleObiektu(indeks);
  if (!p) throw EWDAssertion(Opisowa().Nazwa() + RtcString(": no field at index ") + std::to_string(indeks));
  p->UstawTekst(tekst);
  UstawMaWartosc(indeks, true);
  PoZmianiePola(indeks);
}

template <class Pole>
const Pole* TObiekt::PoleDoOdczytu(int indeks) const {
  const TPole* p = IstniejacePole(indeks);
  if (!p || !MaWartosc(indeks)) return nullptr;
  auto* w = dynamic_cast<const Pole*>(p);
  if (!w) throw EWDAssertion("Assertion failure");
  return w;
}

template <class Pole>
Pole& TObiekt::PoleDoZapisu(int indeks) {
  if (!SprawdzPole(indeks, &Pole::Klasa, true))
    throw EWDAssertion(Opisowa().Nazwa() + RtcString(": no field at index ") + std::to_string(indeks));
  return static_cast<Pole&>(*FPola[static_cast<size_t>(indeks)]);
}

RtcString TObiekt::PobierzString(int indeks) const {
  Zablokuj();
  const auto* p = PoleDoOdczytu<TPoleString>(indeks);
  RtcString w = p ? p->Wartosc : RtcString();
  Odblokuj();
  return w;
}

void TObiekt::UstawString(int indeks, std::string_view wartosc) {
  Zablokuj();
  PoleDoZapisu<TPoleString>(indeks).Wartosc.assign(wartosc);
  UstawBit(indeks, !wartosc.empty());
  Odblokuj();
  PoZmianiePola(indeks);
}

bool TObiekt::PobierzBoolean(int indeks) const {
  const auto* p = PoleDoOdczytu<TPoleBoolean>(indeks);
  return p && p->Wartosc;
}

void TObiekt::UstawBoolean(int indeks, bool wartosc) {
  Zablokuj();
  PoleDoZapisu<TPoleBoolean>(indeks).Wartosc = wartosc;
  UstawBit(indeks, true);
  Odblokuj();
  PoZmianiePola(indeks);
}

int16_t TObiekt::PobierzSmallint(int indeks) const {
  const auto* p = PoleDoOdczytu<TPoleSmallint>(indeks);
  return p ? p->Wartosc : 0;
}

void TObiekt::UstawSmallint(int indeks, int16_t wartosc) {
  Zablokuj();
  PoleDoZapisu<TPoleSmallint>(indeks).Wartosc = wartosc;
  UstawBit(indeks, true);
  Odblokuj();
  PoZmianiePola(indeks);
}

int32_t TObiekt::PobierzInteger(int indeks) const {
  const auto* p = PoleDoOdczytu<TPoleInteger>(indeks);
  return p ? p->Wartosc : 0;
}

void TObiekt::UstawInteger(int indeks, int32_t wartosc) {
  Zablokuj();
  PoleDoZapisu<TPoleInteger>(indeks).Wartosc = wartosc;
  UstawBit(indeks, true);
  Odblokuj();
  PoZmianiePola(indeks);
}

RtcString TObiekt::Opis() const {
  RtcString w;
  for (size_t i = 0; i < FPola.size(); ++i) {
    const int indeks = static_cast<int>(i);
    const TPole* p = FPola[i].get();
    if (!p || dynamic_cast<const TObiektBazowy*>(p) || !MaWartosc(indeks)) continue;
    if (!w.empty()) w += "; ";
    w += Opisowa().NazwaPola(indeks) + ": " + p->PobierzTekst();
  }
  return w;
}

}  // namespace zorvex
