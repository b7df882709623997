/*
 * Implements exact reads and writes over byte streams, a stream over an in-memory string,
 * variable-length number forms, and the object numbering of the data writer and reader. The number
 * forms put a value in 1, 2 or 4 bytes, and the top bits of the first byte or word tell how many
 * bytes follow. The writer registers objects, and ZbudujIndeks then sorts their positions by
 * address and marks the written objects that would read back empty. The reader collects objects
 * and holders of raw 1-based numbers; RozwiazOdwolania turns the numbers into pointers, and
 * WyczyscPosiadaczy drops them after a failure.
 */
#include "TypyPolBazowe_strumienie.h"

#include "TypyPolBazowe.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zorvex {

void TStrumien::CzytajDokladnie(void* bufor, size_t n) {
  auto* p = static_cast<char*>(bufor);
  while (n > 0) {
    const size_t k = Czytaj(p, n);
    // Czytaj may return fewer bytes than asked, so this loops, and a return of 0 means the data
    // ended short.
    if (k == 0) throw EReadError();
    p += k, n -= k;
  }
}

void TStrumien::ZapiszDokladnie(const void* dane, size_t n) {
  if (n && Zapisz(dane, n) != n) throw EWriteError();
}

size_t TStrumienPamieci::Czytaj(void* bufor, size_t n) {
  // FPozycja never exceeds the size, because UstawPozycje and Przesun clamp it, so this
  // subtraction cannot wrap; at the end it yields 0.
  n = std::min(n, FDane.size() - FPozycja);
  if (n) std::memcpy(bufor, FDane.data() + FPozycja, n);
  FPozycja += n;
  return n;
}

size_t TStrumienPamieci::Zapisz(const void* dane, size_t n) {
  // At the end the bytes are appended, while inside they overwrite and extend: size 10, position 8
  // and 4 bytes grow it to 12.
  if (FPozycja == FDane.size())
    FDane.append(static_cast<const char*>(dane), n);
  else {
    if (FPozycja + n > FDane.size()) FDane.resize(FPozycja + n);
    std::memcpy(FDane.data() + FPozycja, dane, n);
  }
  FPozycja += n;
  return n;
}

int64_t TStrumienPamieci::Przesun(int64_t oIle) {
  const int64_t p = static_cast<int64_t>(FPozycja) + oIle;
  // The position is clamped to 0..size, so moving by -10 from position 5 gives 0.
  FPozycja = static_cast<size_t>(std::clamp<int64_t>(p, 0, static_cast<int64_t>(FDane.size())));
  return static_cast<int64_t>(FPozycja);
}

// ---------------------------------------------------------------- number forms

namespace {
uint8_t Bajt(TStrumien& s) {
  uint8_t b;
  s.CzytajDokladnie(&b, 1);
  return b;
}
uint16_t Slowo(TStrumien& s) {
  uint8_t b[2];
  s.CzytajDokladnie(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
void ZapiszSlowo(TStrumien& s, uint32_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  s.ZapiszDokladnie(b, 2);
}
}  // namespace

void ZapiszDlugosc12(TStrumien& s, uint32_t v) {
  if (v > 0x7FFF) throw WDException(PL("przekroczono pojemność formatu: ") + std::to_string(v));
  if (v < 0x80) {
    const uint8_t b = static_cast<uint8_t>(v);
    s.ZapiszDokladnie(&b, 1);
    return;
  }
  // For example, 0x1234 becomes 0x92, 0x34, and CzytajDlugosc12 masks off the top bit to get it
  // back.
  const uint8_t b[2] = {static_cast<uint8_t>(v >> 8 | 0x80), static_cast<uint8_t>(v)};
  s.ZapiszDokladnie(b, 2);
}

uint32_t CzytajDlugosc12(TStrumien& s) {
  const uint8_t b = Bajt(s);
  if (b < 0x80) return b;
  return static_cast<uint32_t>(b & 0x7F) << 8 | Bajt(s);
}

void ZapiszDlugosc124(TStrumien& s, uint32_t v) {
  // Below 0x4000 the 2-byte form's first byte stays below 0xC0, which is how the reader tells it
  // from the 4-byte form.
  if (v < 0x4000) return ZapiszDlugosc12(s, v);
  // For example, 0x12345 becomes 0xC0, 0x01, 0x45, 0x23: the top byte ORed with 0xC0, then bits 16
  // to 23, then the low word little-endian.
  const uint8_t b[4] = {static_cast<uint8_t>(v >> 24 | 0xC0), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v),
                        static_cast<uint8_t>(v >> 8)};
  s.ZapiszDokladnie(b, 4);
}

uint32_t CzytajDlugosc124(TStrumien& s) {
  const uint8_t b = Bajt(s);
  if (b < 0x80) return b;
  if (b < 0xC0) return static_cast<uint32_t>(b & 0x3F) << 8 | Bajt(s);
  const uint8_t b2 = Bajt(s);
  return static_cast<uint32_t>(b & 0x3F) << 24 | static_cast<uint32_t>(b2) << 16 | Slowo(s);
}

void ZapiszLiczbe24(TStrumien& s, uint32_t v) {
  if (v > 0x7FFFFFFF) throw WDException(PL("przekroczono pojemność formatu: ") + std::to_string(v));
  if (v < 0x8000) return ZapiszSlowo(s, v);
  ZapiszSlowo(s, v >> 16 | 0x8000);
  ZapiszSlowo(s, v & 0xFFFF);
}

uint32_t CzytajLiczbe24(TStrumien& s) {
  const uint16_t w = Slowo(s);
  if (w < 0x8000) return w;
  return static_cast<uint32_t>(w & 0x7FFF) << 16 | Slowo(s);
}

void ZapiszNapisBinarny(TStrumien& s, std::string_view t) {
  if (t.size() > 0x3FFFFFFF)
    throw WDException(PL("przekroczono pojemność formatu: string (") + std::to_string(t.size()) + ")");
  ZapiszDlugosc124(s, static_cast<uint32_t>(t.size()));
  s.ZapiszDokladnie(t.data(), t.size());
}

RtcString CzytajNapisBinarny(TStrumien& s) {
  size_t n = CzytajDlugosc124(s);
  RtcString w;
  // The string grows 1 MiB at a time as bytes arrive, so an overstated length fails on the short
  // read rather than on one huge allocation.
  constexpr size_t kKawalek = 1 << 20;
  while (n > 0) {
    const size_t k = std::min(n, kKawalek);
    const size_t stary = w.size();
    w.resize(stary + k);
    s.CzytajDokladnie(w.data() + stary, k);
    n -= k;
  }
  return w;
}

// ---------------------------------------------------------------- data writer

void TZapisywaczDanych::ZbudujIndeks() {
  FIndeks.resize(FRejestracja.size());
  for (size_t i = 0; i < FIndeks.size(); ++i) FIndeks[i] = static_cast<int>(i);
  const std::less<const TObiektBazowy*> mniej;
  // std::less gives pointers a total order, and stable_sort keeps registration order among equal
  // pointers, so lower_bound finds an object's first position.
  std::stable_sort(FIndeks.begin(), FIndeks.end(),
                   [&](int a, int b) { return mniej(FRejestracja[static_cast<size_t>(a)], FRejestracja[static_cast<size_t>(b)]); });
  FOstatni = nullptr;
  FOstatniWynik = -1;
  // UstalPuste must run after the index exists, since it looks up targets with ZnajdzNumer.
  UstalPuste();
}

bool TZapisywaczDanych::Wskazywalny(const TObiektBazowy* obiekt) const {
  const int k = ZnajdzNumer(obiekt);
  return k >= 0 && !(k < static_cast<int>(FPuste.size()) && FPuste[static_cast<size_t>(k)]);
}

// The largest set of registered objects that read back holding something, given that
// pointers are written only into it: every object starts in; one without a support of its
// own and without supports left drops out, which takes one support from each object that
// rested on it (each support is counted once per edge, so the work stays linear). The root
// and the items of owning lists always read back, as the objects the reader makes.
void TZapisywaczDanych::UstalPuste() {
  const size_t n = FRejestracja.size();
  FPuste.assign(n, false);
  std::vector<int> podpory(n, -1);  // -1: holds something of its own
  std::vector<std::pair<int, int>> krawedzie;  // (support, object resting on it)
  std::vector<const TObiektBazowy*> cele;
  // Position 0 is skipped and keeps -1, so it never drops out; null entries keep -1 too.
  for (size_t k = 1; k < n; ++k) {
    const TObiektBazowy* o = FRejestracja[k];
    if (!o) continue;
    cele.clear();
    if (o->PelnyWZapisie(*this, cele)) continue;
    if (auto* l = dynamic_cast<const TListaBazowa*>(o->Wlasciciel()); l && l->Wlasna()) continue;
    // Supports are counted per edge: a target named twice gives two edges and two supports, and
    // dropping it takes both back.
    podpory[k] = 0;
    for (const TObiektBazowy* c : cele)
      if (const int j = ZnajdzNumer(c); j >= 0) {
        krawedzie.emplace_back(j, static_cast<int>(k));
        ++podpory[k];
      }
  }
  if (krawedzie.empty() && std::find(podpory.begin(), podpory.end(), 0) == podpory.end()) return;
  // Sorting by support puts each object's edges in one run, found by lower_bound on (k, -1).
  std::sort(krawedzie.begin(), krawedzie.end());
  std::vector<int> doUsuniecia;
  for (size_t k = 0; k < n; ++k)
    if (podpory[k] == 0) doUsuniecia.push_back(static_cast<int>(k));
  // If C points only to D, and D holds nothing of its own and no pointers, D drops at 0, then C
  // falls from 1 to 0 and drops too. Objects resting only on each other in a cycle never reach 0
  // and stay.
  while (!doUsuniecia.empty()) {
    const int k = doUsuniecia.back();
    doUsuniecia.pop_back();
    FPuste[static_cast<size_t>(k)] = true;
    for (auto it = std::lower_bound(krawedzie.begin(), krawedzie.end(), std::make_pair(k, -1));
         it != krawedzie.end() && it->first == k; ++it)
      if (--podpory[static_cast<size_t>(it->second)] == 0) doUsuniecia.push_back(it->second);
  }
}

int TZapisywaczDanych::ZnajdzNumer(const TObiektBazowy* obiekt) const {
  if (!obiekt) return -1;
  if (obiekt == FOstatni) return FOstatniWynik;
  const std::less<const TObiektBazowy*> mniej;
  int wynik = -1;
  // Equal sizes mean the index covers every registration, so registering after ZbudujIndeks falls
  // back to the linear search.
  if (FIndeks.size() == FRejestracja.size()) {
    const auto it = std::lower_bound(FIndeks.begin(), FIndeks.end(), obiekt,
                                     [&](int i, const TObiektBazowy* o) { return mniej(FRejestracja[static_cast<size_t>(i)], o); });
    if (it != FIndeks.end() && FRejestracja[static_cast<size_t>(*it)] == obiekt) wynik = *it;
  } else {  // no index yet: a linear search
    const auto it = std::find(FRejestracja.begin(), FRejestracja.end(), obiekt);
    if (it != FRejestracja.end()) wynik = static_cast<int>(it - FRejestracja.begin());
  }
  FOstatni = obiekt;
  FOstatniWynik = wynik;
  return wynik;
}

// ---------------------------------------------------------------- data reader

void TOdczytywaczDanych::ZarejestrujPole(TPole& pole) {
  // A holder read twice (a field named twice) waits once, with its last value.
  if ((pole.JakoWskaznik() || pole.JakoListaWsk()) &&
      FZnaniPosiadacze.insert(&pole).second)
    FPosiadacze.push_back(&pole);
  // Objects are numbered in this order, so a stored number n names FObiekty[n - 1].
  if (auto* o = pole.JakoObiekt()) FObiekty.push_back(o);
}

void TOdczytywaczDanych::RozwiazOdwolania() {
  const auto obiekt = [&](int64_t n) -> TObiektBazowy* {
    // Numbers are 1-based, so 0 or anything past the count throws, while a placeholder entry
    // yields null.
    if (n < 1 || n > static_cast<int64_t>(FObiekty.size()))
      throw WDException("List index out of bounds (" + std::to_string(n - 1) + ")");
    return FObiekty[static_cast<size_t>(n - 1)];
  };
  for (TPole* p : FPosiadacze) {
    if (auto* w = (p)->JakoWskaznik()) {
      const int64_t n = w->Surowy();
      // The raw number is cleared before obiekt(n) can throw, so a failed fix-up leaves no number
      // in the pointer.
      w->UstawSurowy(0);
      w->UstawCel(obiekt(n));
    } else if (auto* l = (p)->JakoListaWsk()) {
      // The numbers are moved out and the list is emptied before refilling, and -1 entries and
      // placeholders add nothing.
      std::vector<int64_t> surowe = std::move(l->Surowe);
      l->Surowe.clear();
      l->UstawLiczbe(0, false);
      l->UstawPojemnosc(static_cast<int>(surowe.size()));
      for (int64_t n : surowe) {
        TObiektBazowy* cel = n == -1 ? nullptr : obiekt(n);
        if (cel) l->Dodaj(cel);
      }
    }
  }
  FPosiadacze.clear();
  FZnaniPosiadacze.clear();
}

void TOdczytywaczDanych::BladGlebokosci() { throw WDException(PL("Zbyt głębokie zagnieżdżenie obiektów")); }

void TOdczytywaczDanych::WyczyscPosiadaczy() noexcept {
  // Raw numbers are dropped so that no holder keeps a number that never became a pointer.
  for (TPole* p : FPosiadacze) {
    if (auto* w = (p)->JakoWskaznik()) {
      w->UstawSurowy(0);
    } else if (auto* l = (p)->JakoListaWsk()) {
      l->Surowe.clear();
      l->UstawLiczbe(0, false);
    }
  }
  FPosiadacze.clear();
  FZnaniPosiadacze.clear();
}

}  // namespace zorvex
