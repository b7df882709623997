// Object lists and string-list fields.
#include <algorithm>

#include "TypyPolBazowe.h"
#include "TypyPolBazowe_strumienie.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

// Three-way sign of a compared with b: -1 when smaller, 1 when larger, 0 when equal; the wide
// argument type lets sizes and compare() results be passed without narrowing.
int Znak(int64_t a, int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Sentinel start index for Szukaj: forward searches then begin at 0 and backward ones at the last
// item, whatever the list length.
constexpr int kPoczatek = 2147483647;
// Counts read from a stream reserve no more than this up front; the rest grows as the
// items actually arrive.
constexpr int kRezerwaZeStrumienia = 4096;

// Builds the shared prefix of transfer error messages, class name dot method name, ended by a
// carriage return so the specific reason follows on its own line.
RtcString NaglowekPrzeniesienia(const TPole& lista, const char* metoda) {
  return PL("Błąd przenoszenia w ") + lista.NazwaKlasy() + "." + metoda + ":\r";
}

}  // namespace

// ---------------------------------------------------------------- TListaBazowa

const TKlasaObiektu& TListaBazowa::KlasaOpis() {
  static const TKlasaObiektu k("TListaBazowa", &TObiektBazowy::KlasaOpis(), nullptr);
  return k;
}

// Out-of-range indexes, negative ones included, yield nullptr instead of failing, so callers can
// pass the -1 of a failed lookup straight in.
TObiektBazowy* TListaBazowa::Element(int indeks) const noexcept {
  return indeks >= 0 && indeks < Liczba() ? FElementy[static_cast<size_t>(indeks)] : nullptr;
}

// FPojemnosc is the list's logical capacity and is tracked apart from the vector's real capacity;
// asking for less than the current count is an assertion.
void TListaBazowa::UstawPojemnosc(int pojemnosc) {
  if (pojemnosc < Liczba()) WD_ASERCJA(PL("Błąd zmiany pojemności listy"));
  FPojemnosc = pojemnosc;
  // The memory behind the capacity grows by doubling, so long lists do not copy their
  // arrays at every growth step of the capacity rules.
  const size_t p = static_cast<size_t>(pojemnosc);
  // Example: real capacity 10 and a request for 12 reserves max(12, 20) = 20; with real capacity
  // 100, a request for 40 drops below half and asks the vector to shrink.
  if (p > FElementy.capacity())
    FElementy.reserve(std::max(p, FElementy.capacity() * 2));
  else if (p < FElementy.capacity() / 2)
    FElementy.shrink_to_fit();
}

// Scans from the end, so with duplicates the last position of the pointer is returned; -1 when
// absent.
int TListaBazowa::IndeksElementu(const TObiektBazowy* element) const noexcept {
  for (int i = Liczba() - 1; i >= 0; --i)
    if (FElementy[static_cast<size_t>(i)] == element) return i;
  return -1;
}

// Inserts a raw pointer with no ownership or owner bookkeeping; the public insert methods of each
// list kind add those around this call.
void TListaBazowa::WstawWewn(TObiektBazowy* element, int indeks) {
  if (Liczba() >= FPojemnosc) {
    // Growth step: above 128 the capacity grows by an eighth (200 becomes 225), above 8 by 16 (64
    // becomes 80), otherwise by 4 (8 becomes 12).
    const int przyrost = FPojemnosc > 128 ? FPojemnosc / 8 : (FPojemnosc > 8 ? 16 : 4);
    UstawPojemnosc(FPojemnosc + przyrost);
  }
  // Out-of-range targets are clamped rather than rejected: -5 inserts at the front, any index past
  // the end appends.
  indeks = std::clamp(indeks, 0, Liczba());
  FElementy.insert(FElementy.begin() + indeks, element);
}

// Detaches the pointer without freeing it and returns nullptr for an invalid index; callers decide
// whether to free, re-own or move it.
TObiektBazowy* TListaBazowa::WyjmijWewn(int indeks, bool zachowajPojemnosc) {
  if (indeks < 0 || indeks >= Liczba()) return nullptr;
  TObiektBazowy* e = FElementy[static_cast<size_t>(indeks)];
  FElementy.erase(FElementy.begin() + indeks);
  if (!zachowajPojemnosc) ZmniejszPojemnosc();
  return e;
}

void TListaBazowa::ZmniejszPojemnosc() {
  const int n = Liczba();
  // Shrinks only lists with logical capacity above 32 and more than a quarter unused. Example:
  // capacity 100 with 70 items gives 30*4 = 120 > 100, so capacity becomes 70 + 8 = 78; with 80
  // items, 20*4 = 80 is not above 100 and nothing changes.
  if (FPojemnosc > 32 && (FPojemnosc - n) * 4 > FPojemnosc) UstawPojemnosc(n + n / 8);
}

void TListaBazowa::Usun(int indeks, bool zachowajPojemnosc) {
  TObiektBazowy* e = WyjmijWewn(indeks, zachowajPojemnosc);
  // Only owning lists free the removed item; pointer lists just forget it.
  if (e && Wlasna()) ZwolnijElement(e);
}

void TListaBazowa::Upakuj(bool zachowajPojemnosc) {
  // Drops every null slot, keeping the order of the rest; the transfer methods null out moved
  // slots first and compact once here.
  FElementy.erase(std::remove(FElementy.begin(), FElementy.end(), nullptr), FElementy.end());
  if (!zachowajPojemnosc) UstawPojemnosc(Liczba());
}

int TListaBazowa::PorownajDoSortowania(const TObiektBazowy* element, const TObiektBazowy* klucz) const {
  // Null items order before any object and two nulls are equal, so Porownaj is only called on a
  // real object.
  if (!element || !klucz) return element ? 1 : (klucz ? -1 : 0);
  return element->Porownaj(klucz, nullptr);
}

// Returns true when at least one swap took place, so false means the order was left untouched; a
// null comparison function falls back to PorownajDoSortowania.
bool TListaBazowa::Sortuj(TPorownanieElementow porownanie, void* dane) {
  const auto cmp = [&](const TObiektBazowy* a, const TObiektBazowy* b) -> int {
    return porownanie ? porownanie(a, b, dane) : PorownajDoSortowania(a, b);
  };
  bool zamiana = false;
  // Hoare's partitioning with the middle item as pivot; the left part recursively, the
  // right part by iteration.
  std::function<void(int, int)> sortuj = [&](int l, int r) {
    int i;
    do {
      i = l;
      int j = r;
      // The pivot is held as a pointer, so swaps during the pass do not change which object every
      // item is compared against.
      const TObiektBazowy* wzor = FElementy[static_cast<size_t>((l + r) / 2)];
      do {
        while (cmp(FElementy[static_cast<size_t>(i)], wzor) < 0) ++i;
        while (cmp(FElementy[static_cast<size_t>(j)], wzor) > 0) --j;
        if (i <= j) {
          // Swapping a slot with itself is skipped and does not mark the list as changed.
          if (i != j) {
            std::swap(FElementy[static_cast<size_t>(i)], FElementy[static_cast<size_t>(j)]);
            zamiana = true;
          }
          ++i;
          --j;
        }
      } while (i <= j);
      // Recursing only into the left part and looping on the right keeps recursion depth to one
      // call per left partition instead of one per element.
      if (l < j) sortuj(l, j);
      l = i;
    } while (i < r);
  };
  // Lists of zero or one item are already sorted and report no change.
  if (Liczba() > 1) sortuj(0, Liczba() - 1);
  return zamiana;
}

// Direction 1 searches towards the end and direction 0 towards the start; null slots are skipped
// and never passed to the condition; indeks is -1 when nothing matches.
void TListaBazowa::Szukaj(int start, int kierunek, int& indeks,
                          const std::function<bool(const TObiektBazowy*)>& warunek) const {
  indeks = -1;
  if (kierunek != 0 && kierunek != 1) WD_ASERCJA("Assertion failure");
  if (kierunek == 1) {
    // A negative start on a forward search is raised to 0; kPoczatek starts at the first item.
    for (int i = start == kPoczatek ? 0 : std::max(start, 0); i < Liczba(); ++i)
      if (FElementy[static_cast<size_t>(i)] && warunek(FElementy[static_cast<size_t>(i)])) {
        indeks = i;
        return;
      }
  } else {
    // A backward start beyond the end is lowered to the last index, e.g. start 5 on a 3-item list
    // begins at 2; kPoczatek begins at the last item.
    for (int i = start == kPoczatek ? Liczba() - 1 : std::min(start, Liczba() - 1); i >= 0; --i)
      if (FElementy[static_cast<size_t>(i)] && warunek(FElementy[static_cast<size_t>(i)])) {
        indeks = i;
        return;
      }
  }
}

// Matches the first item, in the search direction, whose listed fields satisfy the given values.
bool TListaBazowa::ZnajdzWgWarunkow(const TStale& pola, const TStale& wartosci, bool bezWielkosci, int start,
                                    int kierunek, int& indeks) const {
  Szukaj(start, kierunek, indeks, [&](const TObiektBazowy* e) { return e->SpelniaWarunki(pola, wartosci, bezWielkosci); });
  return indeks >= 0;
}

// Matches items equal to the pattern on the listed fields only, i.e. whose field comparison
// returns 0.
bool TListaBazowa::ZnajdzWgPol(const TObiektBazowy* wzor, const TStale& pola, bool bezWielkosci, int start,
                               int kierunek, int& indeks) const {
  Szukaj(start, kierunek, indeks,
         [&](const TObiektBazowy* e) { return e->WykonajPorownWgPol(wzor, pola, bezWielkosci) == 0; });
  return indeks >= 0;
}

// Matches items whose full comparison against the pattern returns 0 under the given comparison
// context.
bool TListaBazowa::ZnajdzRowny(const TObiektBazowy* wzor, TPorownywaczDanych* kontekst, int start, int kierunek,
                               int& indeks) const {
  Szukaj(start, kierunek, indeks, [&](const TObiektBazowy* e) { return e->Porownaj(wzor, kontekst) == 0; });
  return indeks >= 0;
}

// Trims from the end, freeing removed items in owning lists; only pointer lists are padded, with
// nulls, since an owning list cannot hold empty placeholders here.
void TListaBazowa::UstawLiczbe(int liczba, bool zachowajPojemnosc) {
  liczba = std::max(liczba, 0);
  while (Liczba() > liczba) {
    TObiektBazowy* e = FElementy.back();
    FElementy.pop_back();
    if (Wlasna()) ZwolnijElement(e);
  }
  if (!Wlasna() && Liczba() < liczba) {
    if (liczba > FPojemnosc) UstawPojemnosc(liczba);
    FElementy.resize(static_cast<size_t>(liczba), nullptr);
  }
  // Unless the capacity is to be kept, the logical capacity is cut to exactly the new count.
  if (!zachowajPojemnosc) UstawPojemnosc(Liczba());
}

// Lists that can match another list's length override this; the base list only reports that it
// cannot.
void TListaBazowa::WyrownajDo(const TListaBazowa&) {
  throw WDException(PL("Brak wyrównania do listy w ") + NazwaKlasy());
}

void TListaBazowa::SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int) const {
  // Owning and pointer lists never exchange items: an item would be freed twice or never.
  if (!zrodlo) WD_ASERCJA(NaglowekPrzeniesienia(*this, metoda) + PL("brak danych do przeniesienia"));
  // Both lists must agree on owning their items before any pointer changes hands.
  if (zrodlo->Wlasna() != Wlasna())
    WD_ASERCJA(NaglowekPrzeniesienia(*this, metoda) + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
}

// Moves one item between lists; an invalid source index does nothing after the type check, and the
// source may shrink its capacity.
void TListaBazowa::PrzeniesZListy(TListaBazowa& zrodlo, int indeks, int indeksCelu) {
  SprawdzPrzeniesienie(&zrodlo, "PrzeniesZListy", indeks);
  if (indeks < 0 || indeks >= zrodlo.Liczba()) return;
  TObiektBazowy* e = zrodlo.WyjmijWewn(indeks, false);
  WstawWewn(e, indeksCelu);
  // An owning target becomes the moved item's owner; pointer lists leave the owner as it was.
  if (e && Wlasna()) e->UstawWlasciciela(this);
}

// Appends all of the source's items in order and empties the source; moving a list into itself
// returns after the check, leaving it unchanged.
void TListaBazowa::PrzeniesDane(TListaBazowa& zrodlo, bool zachowajPojemnosc) {
  SprawdzPrzeniesienie(&zrodlo, "PrzeniesDane", -1);
  if (&zrodlo == this) return;
  const int pierwszy = Liczba();
  if (Liczba() + zrodlo.Liczba() > FPojemnosc) UstawPojemnosc(Liczba() + zrodlo.Liczba());
  FElementy.insert(FElementy.end(), zrodlo.FElementy.begin(), zrodlo.FElementy.end());
  zrodlo.FElementy.clear();
  if (!zachowajPojemnosc) zrodlo.UstawPojemnosc(0);
  // Passes the index of the first appended item so the subclass hook can fix ownership of just the
  // newcomers.
  PoPrzejeciu(zrodlo, pierwszy);
}

// Moves the items whose condition result equals chciane, so false moves the non-matching ones;
// order is kept on both sides.
void TListaBazowa::PrzeniesObiektyWgCech(TListaBazowa& zrodlo, const TStale& pola, const TStale& wartosci,
                                         bool chciane, bool bezWielkosci) {
  SprawdzPrzeniesienie(&zrodlo, "PrzeniesObiektyWgCech", -1);
  if (&zrodlo == this) return;
  for (size_t i = 0; i < zrodlo.FElementy.size(); ++i) {
    TObiektBazowy* e = zrodlo.FElementy[i];
    if (!e || e->SpelniaWarunki(pola, wartosci, bezWielkosci) != chciane) continue;
    // The slot is nulled instead of erased so the loop's indexes stay valid; the source is
    // compacted once at the end.
    zrodlo.FElementy[i] = nullptr;
    WstawWewn(e, Liczba());
    if (Wlasna()) e->UstawWlasciciela(this);
  }
  zrodlo.Upakuj(false);
}

// A negative tryb tests full equality, any other value tests equality on the listed fields only.
void TListaBazowa::PrzeniesObiektyGdyBrak(TListaBazowa& zrodlo, const TStale& pola, bool bezWielkosci, int tryb) {
  SprawdzPrzeniesienie(&zrodlo, "PrzeniesObiektyGdyBrak", -1);
  if (&zrodlo == this) return;
  for (size_t i = 0; i < zrodlo.FElementy.size(); ++i) {
    TObiektBazowy* e = zrodlo.FElementy[i];
    if (!e) continue;
    int k = -1;
    // Items moved earlier in this loop are already in the target, so a later source item equal to
    // one of them stays in the source.
    const bool jest = tryb < 0 ? ZnajdzRowny(e, nullptr, kPoczatek, 1, k) : ZnajdzWgPol(e, pola, bezWielkosci, kPoczatek, 1, k);
    if (jest) continue;
    zrodlo.FElementy[i] = nullptr;
    WstawWewn(e, Liczba());
    if (Wlasna()) e->UstawWlasciciela(this);
  }
  zrodlo.Upakuj(false);
}

// Items are freed back to front, each popped before its release; the logical capacity drops to 0.
void TListaBazowa::Wyczysc() {
  for (int i = Liczba() - 1; i >= 0; --i) {
    TObiektBazowy* e = FElementy[static_cast<size_t>(i)];
    FElementy.pop_back();
    if (Wlasna()) ZwolnijElement(e);
  }
  FElementy.clear();
  FElementy.shrink_to_fit();
  FPojemnosc = 0;
}

bool TListaBazowa::MaWartosc(int indeks) const {
  // Index -1 asks about the whole list, which has a value when it holds any item; otherwise the
  // item at that index must exist and have a value itself.
  if (indeks == -1) return Liczba() > 0;
  const TObiektBazowy* e = Element(indeks);
  return e && e->MaWartosc(-1);
}

bool TListaBazowa::MaWartoscDoZapisu(int indeks) const {
  // For the whole list, one item with data to write is enough; null slots are ignored.
  if (indeks == -1) {
    for (const TObiektBazowy* e : FElementy)
      if (e && e->MaWartoscDoZapisu(-1)) return true;
    return false;
  }
  const TObiektBazowy* e = Element(indeks);
  return e && e->MaWartoscDoZapisu(-1);
}

// Only clearing is supported: true is ignored, false with -1 empties the list, and any other index
// removes that item.
void TListaBazowa::UstawMaWartosc(int indeks, bool wartosc) {
  if (wartosc) return;
  if (indeks == -1) return Wyczysc();
  Usun(indeks);
}

RtcString TListaBazowa::Formatuj(const char* format) const {
  // The "*" format gives just the count, e.g. "3"; any other or null format gives Opis, e.g. "3
  // elem.".
  if (format && std::string_view(format) == "*") return std::to_string(Liczba());
  return Opis();
}

RtcString TListaBazowa::Opis() const { return std::to_string(Liczba()) + " elem."; }

// True when any non-null item has the field equal to the value.
bool TListaBazowa::PoleRowneWartosci(int indeks, const TStala& wartosc, bool bezWielkosci) const {
  for (const TObiektBazowy* e : FElementy)
    if (e && e->PoleRowneWartosci(indeks, wartosc, bezWielkosci)) return true;
  return false;
}

void TListaBazowa::WyczyscPola(const TStale& pola) {
  for (TObiektBazowy* e : FElementy)
    if (e) e->WyczyscPola(pola);
}

void TListaBazowa::WyczyscPolaOprocz(const TStale& pola) {
  for (TObiektBazowy* e : FElementy)
    if (e) e->WyczyscPolaOprocz(pola);
}

void TListaBazowa::PrzytnijTeksty(bool przycinaj) {
  for (TObiektBazowy* e : FElementy)
    if (e) e->PrzytnijTeksty(przycinaj);
}

void TListaBazowa::UsunSpacje(bool gleboko) {
  for (TObiektBazowy* e : FElementy)
    if (e) e->UsunSpacje(gleboko);
}

namespace {
// Lists compare by count, then item by item with the given comparison of two items.
template <class F>
int PorownajListy(const TListaBazowa& a, const TObiektBazowy* inne, const char* metoda, F porownaj) {
  // The header is built before the checks so each assertion message names the class and the
  // comparing method.
  const RtcString naglowek = PL("Błąd porównania w ") + a.NazwaKlasy() + "." + metoda + ":\r";
  if (!inne) WD_ASERCJA(naglowek + PL("brak danych do porównania"));
  auto* l = dynamic_cast<const TListaBazowa*>(inne);
  if (!l) WD_ASERCJA(naglowek + PL("porównywane dane są typu ") + inne->NazwaKlasy());
  // Counts decide first: a shorter list orders before a longer one whatever its items hold.
  if (const int c = Znak(a.Liczba(), l->Liczba())) return c;
  for (int i = 0; i < a.Liczba(); ++i) {
    const TObiektBazowy *x = a.Element(i), *y = l->Element(i);
    // Null slots order before objects at the same position and two nulls count as equal.
    if (!x || !y) {
      if (x != y) return x ? 1 : -1;
      continue;
    }
    if (const int c = porownaj(x, y)) return c;
  }
  return 0;
}
}  // namespace

int TListaBazowa::WykonajPorownWgPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci) const {
  return PorownajListy(*this, inne, "WykonajPorownWgPol", [&](const TObiektBazowy* x, const TObiektBazowy* y) {
    return x->WykonajPorownWgPol(y, pola, bezWielkosci);
  });
}

int TListaBazowa::WykonajPorownOproczPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci,
                                         const TPorownywaczDanych* kontekst) const {
  return PorownajListy(*this, inne, "WykonajPorownOproczPol", [&](const TObiektBazowy* x, const TObiektBazowy* y) {
    return x->WykonajPorownOproczPol(y, pola, bezWielkosci, kontekst);
  });
}

// Splits a leading bracketed selector off a path, honouring nested brackets and single-quoted
// text. Example: "[a=[1]].x" gives inside "a=[1]" and rest "x", the dot after the bracket being
// dropped; "[n='a]b']" keeps "n='a]b'" whole. Returns false without a leading bracket or a
// matching close.
bool TListaBazowa::Selektor(std::string_view sciezka, std::string_view& wnetrze, std::string_view& reszta) const {
  if (sciezka.empty() || sciezka[0] != '[') return false;
  int glebokosc = 0;
  bool cytat = false;
  for (size_t i = 0; i < sciezka.size(); ++i) {
    const char c = sciezka[i];
    // The quote toggles before the skip, so the closing quote itself is checked but is neither
    // bracket and changes nothing.
    if (c == '\'') cytat = !cytat;
    if (cytat) continue;
    if (c == '[') ++glebokosc;
    if (c == ']' && --glebokosc == 0) {
      wnetrze = sciezka.substr(1, i - 1);
      reszta = sciezka.substr(i + 1);
      if (!reszta.empty() && reszta[0] == '.') reszta.remove_prefix(1);
      return true;
    }
  }
  return false;
}

// Resolves a selector to an index: "Max" in any ASCII case gives the last index (-1 when empty); a
// number gives itself only when in range, else -1.
int TListaBazowa::ElementWgSelektora(std::string_view wnetrze) const {
  if (SameTextAscii(wnetrze, "Max")) return Liczba() - 1;
  int64_t n = 0;
  if (TextToInt64(wnetrze, n)) return n >= 0 && n < Liczba() ? static_cast<int>(n) : -1;
  // Any other form must be path=value; without '=' nothing matches.
  const size_t rowne = wnetrze.find('=');
  if (rowne == std::string_view::npos) return -1;
  const std::string_view sciezka = wnetrze.substr(0, rowne);
  std::string_view wartosc = wnetrze.substr(rowne + 1);
  // One pair of surrounding single quotes is stripped, so "x='abc'" and "x=abc" look for the same
  // value.
  if (wartosc.size() >= 2 && wartosc.front() == '\'' && wartosc.back() == '\'') wartosc = wartosc.substr(1, wartosc.size() - 2);
  const RtcString w(wartosc);
  // Searching from the end returns the last matching item; the match is case-sensitive.
  for (int i = Liczba() - 1; i >= 0; --i) {
    const TObiektBazowy* e = FElementy[static_cast<size_t>(i)];
    if (e && e->SciezkaRownaWartosci(sciezka, TStala(w), false)) return i;
  }
  return -1;
}

// SciezkaWspolna gets the first chance to resolve the path; otherwise a selector picks an item and
// the rest of the path, if any, is resolved inside it.
TObiektBazowy* TListaBazowa::ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz) {
  TObiektBazowy* wspolny = nullptr;
  if (SciezkaWspolna(sciezka, indeks, utworz, wspolny)) return wspolny;
  indeks = -1;
  std::string_view wnetrze, reszta;
  if (!Selektor(sciezka, wnetrze, reszta)) return nullptr;
  TObiektBazowy* e = Element(ElementWgSelektora(wnetrze));
  if (!e || reszta.empty()) return e;
  return e->ZnajdzWgSciezki(reszta, indeks, utworz);
}

bool TListaBazowa::SciezkaRownaWartosci(std::string_view sciezka, const TStala& wartosc, bool bezWielkosci) const {
  std::string_view wnetrze, reszta;
  // Unlike ZnajdzWgSciezki, a path without a valid selector here throws instead of failing
  // quietly.
  if (!Selektor(sciezka, wnetrze, reszta)) throw WDException(PL("PMC: Błędna ścieżka : ") + RtcString(sciezka));
  // "?" makes the test true when any item matches the rest of the path.
  if (wnetrze == "?") {
    for (const TObiektBazowy* e : FElementy)
      if (e && e->SciezkaRownaWartosci(reszta, wartosc, bezWielkosci)) return true;
    return false;
  }
  const TObiektBazowy* e = Element(ElementWgSelektora(wnetrze));
  return e && e->SciezkaRownaWartosci(reszta, wartosc, bezWielkosci);
}

void TListaBazowa::WyczyscSciezke(std::string_view sciezka) {
  std::string_view wnetrze, reszta;
  if (!Selektor(sciezka, wnetrze, reszta)) throw WDException(PL("PMC: Błędna ścieżka : ") + RtcString(sciezka));
  if (wnetrze == "?") {
    // "[?]" alone empties the whole list; "[?]" followed by a path clears that path in every item.
    if (reszta.empty()) return UstawMaWartosc(-1, false);
    for (TObiektBazowy* e : FElementy)
      if (e) e->WyczyscSciezke(reszta);
    return;
  }
  const int i = ElementWgSelektora(wnetrze);
  TObiektBazowy* e = Element(i);
  if (!e) return;
  // A selector with nothing after it removes the selected item from the list instead of clearing
  // its contents.
  if (reszta.empty()) return UstawMaWartosc(i, false);
  e->WyczyscSciezke(reszta);
}

void TListaBazowa::RejestrujDoZapisu(TZapisywaczDanych& z) const {
  z.Zarejestruj(this);
  // Pointer lists register only themselves; their items are registered, if at all, by their
  // owners.
  if (!Wlasna()) return;
  // An empty entry is written as an empty item, which the reader numbers: keep its place.
  for (const TObiektBazowy* e : FElementy)
    if (e)
      e->RejestrujDoZapisu(z);
    else
      z.Zarejestruj(nullptr);
}

// ---------------------------------------------------------------- owning lists

const TKlasaObiektu& TListaZObiektami::KlasaOpis() {
  static const TKlasaObiektu k("TListaZObiektami", &TListaBazowa::KlasaOpis(), nullptr);
  return k;
}

// Referrers are notified before the items are freed, so they are told while the list's contents
// still exist.
TListaZObiektami::~TListaZObiektami() {
  PowiadomOdwolujace();
  TListaBazowa::Wyczysc();
}

// Owning lists destroy the items they release.
void TListaZObiektami::ZwolnijElement(TObiektBazowy* element) noexcept { delete element; }

// An item with an owner may be inserted only when that owner is a list that no longer holds it;
// any other owner is an assertion.
void TListaZObiektami::SprawdzWstawiany(const TObiektBazowy* element) const {
  const TObiektBazowy* w = element->Wlasciciel();
  if (!w) return;
  auto* lista = dynamic_cast<const TListaBazowa*>(w);
  if (!lista || lista->IndeksElementu(element) >= 0) WD_ASERCJA("Assertion failure");
}

TObiektBazowy* TListaZObiektami::Wstaw(std::unique_ptr<TObiektBazowy> element, int indeks) {
  if (!element) WD_ASERCJA(PL("Błąd wstawienia do ") + NazwaKlasy() + PL(": brak obiektu"));
  try {
    SprawdzWstawiany(element.get());
  } catch (...) {
    // Its owner still holds it: it is not ours to free.
    (void)element.release();
    throw;
  }
  // Ownership passes to the list only after the insert succeeds, so if the insert throws the
  // unique_ptr still frees the item.
  TObiektBazowy* e = element.get();
  WstawWewn(e, indeks);
  e->UstawWlasciciela(this);
  (void)element.release();
  return e;
}

TObiektBazowy* TListaZObiektami::Dodaj(std::unique_ptr<TObiektBazowy> element) {
  return Wstaw(std::move(element), Liczba());
}

// The copy is a new object of the source's own class, copied from it and then inserted.
TObiektBazowy* TListaZObiektami::WstawKopie(const TObiektBazowy* zrodlo, int indeks) {
  if (!zrodlo) WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": dodano pusty obiekt!"));
  std::unique_ptr<TPole> p = zrodlo->Opisowa().Utworz(nullptr);
  auto* o = static_cast<TObiektBazowy*>(p.get());
  o->Kopiuj(zrodlo, nullptr);
  std::unique_ptr<TObiektBazowy> nowy(static_cast<TObiektBazowy*>(p.release()));
  return Wstaw(std::move(nowy), indeks);
}

// Ownership passes back to the caller with no owner set; an invalid index yields an empty pointer.
std::unique_ptr<TObiektBazowy> TListaZObiektami::Wyjmij(int indeks, bool zachowajPojemnosc) {
  std::unique_ptr<TObiektBazowy> e(WyjmijWewn(indeks, zachowajPojemnosc));
  if (e) e->UstawWlasciciela(nullptr);
  return e;
}

void TListaZObiektami::UsunSpelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) {
  // Iterating back to front keeps the indexes of items not yet visited valid as items are removed.
  for (int i = Liczba() - 1; i >= 0; --i)
    if (Element(i) && Element(i)->SpelniaWarunki(pola, wartosci, bezWielkosci)) Usun(i);
}

void TListaZObiektami::UsunNiespelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) {
  // Null slots count as not matching, so they are removed too.
  for (int i = Liczba() - 1; i >= 0; --i)
    if (!Element(i) || !Element(i)->SpelniaWarunki(pola, wartosci, bezWielkosci)) Usun(i);
}

// Makes this list the owner of each non-null item from pierwszy onwards, i.e. the items just taken
// from the source.
void TListaZObiektami::PoPrzejeciu(TListaBazowa&, int pierwszy) {
  for (int i = pierwszy; i < Liczba(); ++i)
    if (FElementy[static_cast<size_t>(i)]) FElementy[static_cast<size_t>(i)]->UstawWlasciciela(this);
}

// ---------------------------------------------------------------- lists of one class

const TKlasaObiektu& TListaObiektow::KlasaOpis() {
  static const TKlasaObiektu k("TListaObiektow", &TListaZObiektami::KlasaOpis(), nullptr);
  return k;
}

// The element class comes from the list's class description; a list class without one cannot
// create or check items.
const TKlasaObiektu& TListaObiektow::KlasaElementu() const {
  const TKlasaObiektu* k = Opisowa().KlasaElementu();
  if (!k) WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": brak klasy elementu"));
  return *k;
}

TObiektBazowy* TListaObiektow::Wstaw(std::unique_ptr<TObiektBazowy> element, int indeks) {
  // A null argument means create a fresh item of the element class.
  if (!element) {
    std::unique_ptr<TPole> p = KlasaElementu().Utworz(this);
    element.reset(static_cast<TObiektBazowy*>(p.release()));
    element->UstawWlasciciela(nullptr);
  } else if (&element->Opisowa() != &KlasaElementu()) {
    try {
      SprawdzWstawiany(element.get());
    } catch (...) {
      (void)element.release();
      throw;
    }
    WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": błędna klasa ") + element->NazwaKlasy());
  }
  return TListaZObiektami::Wstaw(std::move(element), indeks);
}

TObiektBazowy* TListaObiektow::Dodaj(std::unique_ptr<TObiektBazowy> element) { return Wstaw(std::move(element), Liczba()); }

TObiektBazowy* TListaObiektow::WstawKopie(const TObiektBazowy* zrodlo, int indeks) {
  if (!zrodlo) WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": dodano pusty obiekt!"));
  // Creates a blank item of the element class at the index and copies the source into it, so the
  // copy is always of the element class.
  TObiektBazowy* e = Wstaw(nullptr, indeks);
  e->Kopiuj(zrodlo, nullptr);
  return e;
}

void TListaObiektow::WyrownajDo(const TListaBazowa& inna) {
  // A longer list is trimmed and its surplus items freed; a shorter one gets new blank items until
  // the counts match.
  if (Liczba() >= inna.Liczba()) return UstawLiczbe(inna.Liczba(), false);
  UstawPojemnosc(inna.Liczba());
  while (Liczba() < inna.Liczba()) Dodaj();
}

void TListaObiektow::SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int indeks) const {
  const RtcString naglowek = NaglowekPrzeniesienia(*this, metoda);
  if (!zrodlo) WD_ASERCJA(naglowek + PL("brak danych do przeniesienia"));
  // Single-item moves check only the moved item's class, so the source may be any owning list;
  // whole-list moves need a list of the same element class.
  if (std::string_view(metoda) == "PrzeniesZListy") {
    if (!zrodlo->Wlasna()) WD_ASERCJA(naglowek + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
    const TObiektBazowy* e = zrodlo->Element(indeks);
    // A null slot at the index passes, since it carries no class to check.
    if (e && &e->Opisowa() != &KlasaElementu())
      WD_ASERCJA(naglowek + PL("próba przeniesienia obiektu typu ") + e->NazwaKlasy() + " z " + zrodlo->NazwaKlasy());
    return;
  }
  auto* l = dynamic_cast<const TListaObiektow*>(zrodlo);
  if (!l) WD_ASERCJA(naglowek + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  if (&l->KlasaElementu() != &KlasaElementu())
    WD_ASERCJA(naglowek + PL("próba przeniesienia obiektu typu ") + l->KlasaElementu().Nazwa() + " z " +
               zrodlo->NazwaKlasy());
}

int TListaObiektow::WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const {
  SprawdzPorownanie(inne, "WykonajPorownanie");
  // The static cast relies on SprawdzPorownanie having already rejected an object of another
  // class.
  auto* l = static_cast<const TListaObiektow*>(inne);
  if (const int c = Znak(Liczba(), l->Liczba())) return c;
  for (int i = 0; i < Liczba(); ++i) {
    const TObiektBazowy *a = Element(i), *b = l->Element(i);
    if (!a || !b) {
      if (a != b) return a ? 1 : -1;
      continue;
    }
    if (const int c = a->Porownaj(b, &kontekst)) return c;
  }
  return 0;
}

// Counts are matched first, then items are copied pairwise; positions where either side is null
// are skipped.
void TListaObiektow::WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) {
  auto* l = dynamic_cast<const TListaBazowa*>(zrodlo);
  if (!l) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  WyrownajDo(*l);
  for (int i = 0; i < Liczba(); ++i)
    if (l->Element(i) && Element(i)) Element(i)->Kopiuj(l->Element(i), &kontekst);
}

void TListaObiektow::WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const {
  ZapiszLiczbe24(s, static_cast<uint32_t>(Liczba()));
  for (const TObiektBazowy* e : FElementy) {
    // A null slot is written as a blank item of the element class, so every counted entry is
    // followed by item data and the reader can recreate all of them.
    if (e) {
      e->ZapiszDane(s, &z);
      continue;
    }
    std::unique_ptr<TPole> pusty = KlasaElementu().Utworz(nullptr);
    pusty->ZapiszDane(s, &z);
  }
}

void TListaObiektow::WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) {
  Wyczysc();
  // Reserving at most kRezerwaZeStrumienia keeps a large count read from the stream from
  // allocating memory up front.
  const int n = static_cast<int>(CzytajLiczbe24(s));
  UstawPojemnosc(std::min(n, kRezerwaZeStrumienia));
  // Each entry becomes a new blank item of the element class, then reads its own data.
  for (int i = 0; i < n; ++i) Dodaj()->OdczytajDane(s, &o);
}

// ---------------------------------------------------------------- pointer lists

const TKlasaObiektu& TListaWskObiektow::KlasaOpis() {
  // Unlike the owning lists, this description also carries a factory, so pointer lists can be
  // created through their class description.
  static const TKlasaObiektu k("TListaWskObiektow", &TListaBazowa::KlasaOpis(), &UtworzPole<TListaWskObiektow>);
  return k;
}

// The referenced objects are not freed: this list does not own them.
TListaWskObiektow::~TListaWskObiektow() { PowiadomOdwolujace(); }

// Any pointer, null included, is stored as given, with no class check and no owner change.
TObiektBazowy* TListaWskObiektow::Wstaw(TObiektBazowy* element, int indeks) {
  WstawWewn(element, indeks);
  return element;
}

// An out-of-range index is ignored.
void TListaWskObiektow::UstawElement(int indeks, TObiektBazowy* element) {
  if (indeks >= 0 && indeks < Liczba()) FElementy[static_cast<size_t>(indeks)] = element;
}

void TListaWskObiektow::WyrownajDo(const TListaBazowa& inna) {
  // A shorter list is padded with nulls to the other list's count.
  if (Liczba() >= inna.Liczba()) return UstawLiczbe(inna.Liczba(), false);
  UstawPojemnosc(inna.Liczba());
  while (Liczba() < inna.Liczba()) Dodaj(nullptr);
}

void TListaWskObiektow::UsunSpelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) {
  for (int i = Liczba() - 1; i >= 0; --i)
    if (Element(i) && Element(i)->SpelniaWarunki(pola, wartosci, bezWielkosci)) Usun(i);
}

void TListaWskObiektow::UsunNiespelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) {
  for (int i = Liczba() - 1; i >= 0; --i)
    if (!Element(i) || !Element(i)->SpelniaWarunki(pola, wartosci, bezWielkosci)) Usun(i);
}

void TListaWskObiektow::SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int) const {
  const RtcString naglowek = NaglowekPrzeniesienia(*this, metoda);
  if (!zrodlo) WD_ASERCJA(naglowek + PL("brak danych do przeniesienia"));
  // Pointers may move only between pointer lists.
  if (!dynamic_cast<const TListaWskObiektow*>(zrodlo))
    WD_ASERCJA(naglowek + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
}

int TListaWskObiektow::WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const {
  SprawdzPorownanie(inne, "WykonajPorownanie");
  auto* l = static_cast<const TListaWskObiektow*>(inne);
  // When the context reports this pair, the lists count as equal without looking at their items.
  if (kontekst.ParaPorownywana(this, l)) return 0;
  if (const int c = Znak(Liczba(), l->Liczba())) return c;
  for (int i = 0; i < Liczba(); ++i) {
    const TObiektBazowy *a = Element(i), *b = l->Element(i);
    // The same pointer at a position is equal whatever the mode.
    if (a == b) continue;
    // In path mode items compare by their paths from the two roots; a null item gives an empty
    // path.
    if (kontekst.WskaznikiWgSciezki) {
      const RtcString x = a ? a->SciezkaWzgledem(kontekst.Korzen1) : RtcString();
      const RtcString y = b ? b->SciezkaWzgledem(kontekst.Korzen2) : RtcString();
      if (const int c = Znak(x.compare(y), 0)) return c;
      continue;
    }
    // Otherwise a null orders before an object, and two objects compare deeply under the same
    // context.
    if (!a || !b) return a ? 1 : -1;
    if (const int c = a->Porownaj(b, &kontekst)) return c;
  }
  return 0;
}

// Copies the pointers themselves, not the objects, so both lists end up referring to the same
// items.
void TListaWskObiektow::WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych&) {
  auto* l = dynamic_cast<const TListaBazowa*>(zrodlo);
  if (!l) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  UstawLiczbe(0, true);
  if (l->Liczba() > Pojemnosc()) UstawPojemnosc(l->Liczba());
  for (int i = 0; i < l->Liczba(); ++i) Dodaj(l->Element(i));
}

// Collects into podpory the items the writer already has registered; it always returns false.
bool TListaWskObiektow::PelnyWZapisie(const TZapisywaczDanych& z, std::vector<const TObiektBazowy*>& podpory) const {
  for (const TObiektBazowy* e : FElementy)
    if (z.Zarejestrowany(e)) podpory.push_back(e);
  return false;
}

void TListaWskObiektow::WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const {
  uint32_t n = 0;
  // Only items the writer can reference are counted and written, by number. Example: three items
  // with one not referenceable give count 2 and two numbers.
  for (const TObiektBazowy* e : FElementy) n += z.Wskazywalny(e);
  ZapiszLiczbe24(s, n);
  for (const TObiektBazowy* e : FElementy)
    if (z.Wskazywalny(e)) ZapiszLiczbe24(s, static_cast<uint32_t>(z.NumerObiektu(e)));
}

// The list stays empty after reading; the object numbers are kept in Surowe.
void TListaWskObiektow::WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych&) {
  UstawLiczbe(0, false);
  Surowe.clear();
  const uint32_t n = CzytajLiczbe24(s);
  // As with owning lists, the count read from the stream caps the up-front reservation at
  // kRezerwaZeStrumienia.
  Surowe.reserve(std::min<uint32_t>(n, kRezerwaZeStrumienia));
  for (uint32_t i = 0; i < n; ++i) Surowe.push_back(CzytajLiczbe24(s));
}

// ---------------------------------------------------------------- string lists

namespace {
// Lines split at CR LF, CR or LF; a break at the end makes no empty last line.
template <class Tekst, class Znak_>
std::vector<Tekst> Podziel(std::basic_string_view<Znak_> t) {
  // Example: "a\r\nb\n\nc\r" gives "a", "b", "" and "c"; the blank line survives, the final break
  // adds nothing.
  std::vector<Tekst> w;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r' && t[i] != '\n') continue;
    w.emplace_back(t.substr(start, i - start));
    // CR directly followed by LF is one break, not two.
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < t.size()) w.emplace_back(t.substr(start));
  return w;
}
}  // namespace

// The index is ignored: the field has a value when it holds at least one line, even an empty one.
template <class TTekst>
bool TPoleListaTekstow<TTekst>::MaWartosc(int) const {
  return !Linie.empty();
}

template <class TTekst>
void TPoleListaTekstow<TTekst>::UstawMaWartosc(int, bool wartosc) {
  if (!wartosc) Linie.clear();
}

// The lines are copied from a field of the same text type; anything else is an assertion.
template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych&) {
  auto* z = dynamic_cast<const TPoleListaTekstow<TTekst>*>(zrodlo);
  if (!z) WD_ASERCJA(PL("Błąd kopiowania w ") + this->NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  Linie = z->Linie;
}

// Writes the line count followed by each line as bytes; the reader rebuilds lines through
// DodajZBajtow.
template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajZapisDanych(TStrumien& s, TZapisywaczDanych&) const {
  ZapiszLiczbe24(s, static_cast<uint32_t>(Linie.size()));
  for (size_t i = 0; i < Linie.size(); ++i) ZapiszNapisBinarny(s, LiniaNaBajty(i));
}

template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych&) {
  Linie.clear();
  const uint32_t n = CzytajLiczbe24(s);
  Linie.reserve(std::min<uint32_t>(n, kRezerwaZeStrumienia));
  for (uint32_t i = 0; i < n; ++i) DodajZBajtow(CzytajNapisBinarny(s));
}

// Tekst joins lines with CR LF and has no final break, and Podziel drops a break at the end.
// Example: lines "a" and "" join to "a\r\n", which splits back to just "a"; appending CR LF gives
// "a\r\n\r\n", which keeps the empty last line.
template <class TTekst>
RtcString TPoleListaTekstow<TTekst>::TekstDoZapisu() const {
  RtcString t = Tekst();
  if (!Linie.empty() && Linie.back().empty()) t += "\r\n";
  return t;
}

// Gives one-line text: after trimming, LF is dropped, CR becomes a space and runs of spaces
// collapse, so "a\r\n  b" becomes "a b".
template <class TTekst>
RtcString TPoleListaTekstow<TTekst>::Opis() const {
  const RtcString t = Trimmed(this->PobierzTekst());
  RtcString w;
  for (char c : t) {
    if (c == '\n') continue;
    if (c == '\r') c = ' ';
    if (c == ' ' && !w.empty() && w.back() == ' ') continue;
    w += c;
  }
  return w;
}

// Trims every line; the depth flag has no effect on a flat list of lines.
template <class TTekst>
void TPoleListaTekstow<TTekst>::UsunSpacje(bool) {
  for (TTekst& l : Linie) l = Trimmed(l);
}

// Lines are trimmed only when asked for; false leaves them unchanged.
template <class TTekst>
void TPoleListaTekstow<TTekst>::PrzytnijTeksty(bool przycinaj) {
  if (przycinaj) UsunSpacje(false);
}

// Explicit instantiations for the narrow and wide line types, which the two field classes below
// use.
template class TPoleListaTekstow<RtcString>;
template class TPoleListaTekstow<RtcWideString>;

const TKlasaObiektu& TPoleStrList::KlasaOpis() {
  static const TKlasaObiektu k("TPoleStrList", &TObiektBazowy::KlasaOpis(), &UtworzPole<TPoleStrList>);
  return k;
}

const TKlasaObiektu& TPoleWideStrList::KlasaOpis() {
  static const TKlasaObiektu k("TPoleWideStrList", &TObiektBazowy::KlasaOpis(), &UtworzPole<TPoleWideStrList>);
  return k;
}

// Lines are joined with CR LF between them and none after the last.
RtcString TPoleStrList::Tekst() const {
  RtcString w;
  for (size_t i = 0; i < Linie.size(); ++i) {
    if (i) w += "\r\n";
    w += Linie[i];
  }
  return w;
}

// Replaces all lines with the text split at CR LF, CR or LF.
void TPoleStrList::UstawTekstLinii(std::string_view tekst) { Linie = Podziel<RtcString, char>(tekst); }

// Wide lines are converted to UTF-8, so both field kinds produce the same text form.
RtcString TPoleWideStrList::Tekst() const {
  RtcString w;
  for (size_t i = 0; i < Linie.size(); ++i) {
    if (i) w += "\r\n";
    w += WideToUtf8(Linie[i]);
  }
  return w;
}

// The UTF-8 input is converted to wide text before splitting, so breaks are found on whole
// characters.
void TPoleWideStrList::UstawTekstLinii(std::string_view utf8) {
  const RtcWideString t = Utf8ToWide(utf8);
  Linie = Podziel<RtcWideString, char16_t>(t);
}

// The stream holds each wide line as UTF-8 bytes; reading converts them back.
RtcString TPoleWideStrList::LiniaNaBajty(size_t i) const { return WideToUtf8(Linie[i]); }
void TPoleWideStrList::DodajZBajtow(std::string_view utf8) { Linie.push_back(Utf8ToWide(utf8)); }

namespace {
// Fewer lines order first. Case-insensitive mode folds only ASCII a-z to upper case and compares
// the rest by unsigned code, with a shorter prefix ordering first. Example: "abc" against "ABD"
// stops at 'C' (67) against 'D' (68) and gives -1.
template <class Tekst>
int PorownajLinie(const std::vector<Tekst>& a, const std::vector<Tekst>& b, bool wielkosc) {
  if (const int c = Znak(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()))) return c;
  const auto duza = [](auto c) { return c >= 'a' && c <= 'z' ? static_cast<decltype(c)>(c - 32) : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    const Tekst &x = a[i], &y = b[i];
    if (wielkosc) {
      if (const int c = x.compare(y)) return c < 0 ? -1 : 1;
      continue;
    }
    for (size_t k = 0; k < x.size() && k < y.size(); ++k) {
      // Converting to unsigned makes codes above 127 order after ASCII instead of before it.
      const auto p = duza(static_cast<std::make_unsigned_t<typename Tekst::value_type>>(x[k]));
      const auto q = duza(static_cast<std::make_unsigned_t<typename Tekst::value_type>>(y[k]));
      if (p != q) return p < q ? -1 : 1;
    }
    if (const int c = Znak(static_cast<int64_t>(x.size()), static_cast<int64_t>(y.size()))) return c;
  }
  return 0;
}
}  // namespace

int TPoleStrList::WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const {
  SprawdzPorownanie(inne, "WykonajPorownanie");
  // The case flag of the comparison context selects case-sensitive line comparison.
  return PorownajLinie(Linie, static_cast<const TPoleStrList*>(inne)->Linie, kontekst.WielkoscLiter);
}

// Wide lists ignore the context and always compare with ASCII case folding.
int TPoleWideStrList::WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych&) const {
  SprawdzPorownanie(inne, "WykonajPorownanie");
  return PorownajLinie(Linie, static_cast<const TPoleWideStrList*>(inne)->Linie, false);
}

}  // namespace zorvex
