// Persistent objects: TObiektBazowy and TObiekt.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "TypyPolBazowe.h"
#include "TypyPolBazowe_strumienie.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

// Zablokuj ... Odblokuj around a scope, also when it ends with an exception.
class TBlokada {
 public:
  // Locks the first object, then the second unless it is null or the same object, so one object
  // passed twice is locked only once. The first pointer is dereferenced unchecked, so it must
  // never be null.
  explicit TBlokada(const TObiektBazowy* a, const TObiektBazowy* b = nullptr) : FA(a), FB(b) {
    FA->Zablokuj();
    if (FB && FB != FA) FB->Zablokuj();
  }
  // Unlocks in reverse order of locking and repeats the constructor's same-object check, so every
  // Zablokuj is paired with exactly one Odblokuj.
  ~TBlokada() {
    if (FB && FB != FA) FB->Odblokuj();
    FA->Odblokuj();
  }
  // Copying is deleted so that two guards can never both unlock the same lock.
  TBlokada(const TBlokada&) = delete;
  TBlokada& operator=(const TBlokada&) = delete;

 private:
  const TObiektBazowy* FA;
  const TObiektBazowy* FB;
};

// The identity handles of living objects that were asked for one.
struct TUchwyty {
  // Guards both the handle map and the counter; every read or write of them in this file takes it.
  std::mutex blokada;
  // Maps each handed-out handle to its object. The entry is erased in ~TObiektBazowy, so lookups
  // never find a destroyed object.
  std::unordered_map<uint32_t, TObiektBazowy*> obiekty;
  // The last handle issued. Zero is never issued, so a zero FUchwyt means the object has no handle
  // yet.
  uint32_t nastepny = 0;
};
// A function-local static, so the registry is built on first use and its initialisation is
// thread-safe under C++11.
TUchwyty& Uchwyty() {
  static TUchwyty u;
  return u;
}

// Reduces any comparison result to -1, 0 or 1, so CompareNoCase results match the scale of the
// other comparisons.
int Znak(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// The first name of a path (up to "." or "[") and the rest ("." dropped, "[" kept).
void PodzielSciezke(std::string_view sciezka, std::string_view& nazwa, std::string_view& reszta) {
  // Example: "a.b[2]" gives nazwa "a" and reszta "b[2]"; "x[3].y" gives nazwa "x" and reszta
  // "[3].y"; "z" gives nazwa "z" and an empty reszta.
  const size_t k = sciezka.find_first_of(".[");
  if (k == std::string_view::npos) {
    nazwa = sciezka;
    reszta = {};
  } else {
    nazwa = sciezka.substr(0, k);
    reszta = sciezka[k] == '.' ? sciezka.substr(k + 1) : sciezka.substr(k);
  }
}

// Builds the message for a designator that is neither an index nor a text. The caller's short code
// prefixes it so the failing operation can be told apart.
RtcString BladTypuIndeksu(const char* kod) { return RtcString(kod) + PL(": Błędny typ indeksu"); }

// Two variants as the designator comparisons order them.
int PorownajWartosci(const TWariant& a, const TWariant& b, bool bezWielkosci) {
  // Empty or null sorts before any value, and two empties are equal. For example, (null, 5) gives
  // -1, (5, null) gives 1 and (null, empty) gives 0.
  const bool pa = a.PustyLubNull(), pb = b.PustyLubNull();
  if (pa || pb) return pa == pb ? 0 : (pa ? -1 : 1);
  // Case is ignored only when asked and when at least one side is text; otherwise PorownajWarianty
  // decides, with case always significant.
  if (bezWielkosci && (a.JestTekstem() || b.JestTekstem())) return Znak(CompareNoCase(a.JakoTekst(), b.JakoTekst()));
  return PorownajWarianty(a, b, false);
}

// The empty value of an open argument's kind, as a variant.
TWariant PustaWartoscRodzaju(const TStala& s) {
  // The default branch covers the character and text kinds, which all get an empty string.
  switch (s.Rodzaj()) {
    case TStala::vtInteger: return TWariant::Calkowita(0);
    case TStala::vtInt64: return TWariant::Calkowita(0, varInt64);
    case TStala::vtBoolean: return TWariant::Logiczna(false);
    case TStala::vtExtended: return TWariant::Zmienna(0);
    case TStala::vtWideString: return TWariant::Szeroki(u"");
    case TStala::vtVariant: return TWariant();
    default: return TWariant::Tekst("");
  }
}

}  // namespace

// ---------------------------------------------------------------- TObiektBazowy

const TKlasaObiektu& TObiektBazowy::KlasaOpis() {
  // Built once on first call, with TPole::Klasa as parent and nullptr where TObiekt passes
  // &UtworzPole<TObiekt>.
  static const TKlasaObiektu k("TObiektBazowy", &TPole::Klasa, nullptr);
  return k;
}

// Referrers are notified first, then the handle is unregistered under the registry lock, so
// ZUchwytu stops returning this object before its memory goes.
TObiektBazowy::~TObiektBazowy() {
  PowiadomOdwolujace();
  if (FUchwyt) {
    TUchwyty& u = Uchwyty();
    std::lock_guard<std::mutex> l(u.blokada);
    u.obiekty.erase(FUchwyt);
  }
}

// The list is swapped out before the callbacks run, so a ZwolnionoObiekt that calls UsunOdwolujacy
// edits the now-empty FOdwolujace, not the vector being walked. A second call, such as the one
// from a derived destructor, finds nothing to notify.
void TObiektBazowy::PowiadomOdwolujace() noexcept {
  std::vector<TPoleRefObiektu*> odwolujace;
  odwolujace.swap(FOdwolujace);
  for (auto it = odwolujace.rbegin(); it != odwolujace.rend(); ++it) (*it)->ZwolnionoObiekt(this);
}

// FOdwolujace stays sorted by pointer value (std::less gives pointers a total order), so lookups
// are binary searches. A pointer already present is not added twice.
void TObiektBazowy::DodajOdwolujacy(TPoleRefObiektu* pole) {
  const auto it = std::lower_bound(FOdwolujace.begin(), FOdwolujace.end(), pole, std::less<TPoleRefObiektu*>());
  if (it == FOdwolujace.end() || *it != pole) FOdwolujace.insert(it, pole);
}

// Removing a pointer that is not registered does nothing.
void TObiektBazowy::UsunOdwolujacy(TPoleRefObiektu* pole) {
  const auto it = std::lower_bound(FOdwolujace.begin(), FOdwolujace.end(), pole, std::less<TPoleRefObiektu*>());
  if (it != FOdwolujace.end() && *it == pole) FOdwolujace.erase(it);
}

// The handle is assigned lazily on first request. The loop skips 0, anything above 0x7FFFFFFF and
// any number still held by a living object, so handles stay in 1..0x7FFFFFFF and are unique among
// registered objects.
uint32_t TObiektBazowy::Uchwyt() const {
  if (!FUchwyt) {
    TUchwyty& u = Uchwyty();
    std::lock_guard<std::mutex> l(u.blokada);
    do {
      ++u.nastepny;
    } while (u.nastepny == 0 || u.nastepny > 0x7FFFFFFF || u.obiekty.count(u.nastepny));
    FUchwyt = u.nastepny;
    u.obiekty[FUchwyt] = const_cast<TObiektBazowy*>(this);
  }
  return FUchwyt;
}

// Returns nullptr for a handle never issued or whose object has been destroyed. The lock covers
// only the lookup, not later use of the returned pointer.
TObiektBazowy* TObiektBazowy::ZUchwytu(uint32_t uchwyt) {
  TUchwyty& u = Uchwyty();
  std::lock_guard<std::mutex> l(u.blokada);
  const auto it = u.obiekty.find(uchwyt);
  return it == u.obiekty.end() ? nullptr : it->second;
}

// Copying onto itself is a no-op. With a context, this is one step of a larger copy, so no locks
// are taken and pointer correction is left to the outer caller. Without one, a fresh TKopierDanych
// covers the whole tree, both objects are locked, and pointers are corrected once everything has
// been copied.
void TObiektBazowy::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  if (zrodlo == this) return;
  if (kontekst) {
    SprawdzKopiowanie(zrodlo, kontekst);
    auto* z = (zrodlo)->JakoObiekt();
    if (!z) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
    WykonajKopiowanie(z, *kontekst);
    return;
  }
  SprawdzKopiowanie(zrodlo, nullptr);
  auto* z = (zrodlo)->JakoObiekt();
  if (!z) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  TKopierDanych k;
  // The root pair too, so pointers to the source root move to the copy.
  k.Zapamietaj(z, this);
  // Locks the destination and the source. The guard lives until return, so PoprawWskazniki also
  // runs under both locks.
  TBlokada b(this, z);
  WykonajKopiowanie(z, k);
  // Runs after the whole copy, because a pointer may target an object that the walk only copies
  // later; only then is its copy known.
  k.PoprawWskazniki();
}

// Copies only the fields of the nearest shared TObiekt ancestor, by switching the context to
// trPrzodek for the call and restoring the caller's mode afterwards. A passed-in context keeps
// ownership of pointer correction.
void TObiektBazowy::KopiujWgPrzodka(const TPole* zrodlo, TKopierDanych* kontekst) {
  if (zrodlo == this) return;
  TKopierDanych wlasny;
  TKopierDanych& k = kontekst ? *kontekst : wlasny;
  const int tryb = k.Tryb;
  k.Tryb = TKopierDanych::trPrzodek;
  SprawdzKopiowanie(zrodlo, &k);
  auto* z = (zrodlo)->JakoObiekt();
  if (!z) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  {
    // The locks are released at the end of this block, before pointer correction, unlike in
    // Kopiuj.
    TBlokada b(this, z);
    WykonajKopiowanie(z, k);
  }
  // Only a context created here is corrected here; an outer copy corrects its own context once it
  // has finished.
  if (!kontekst) k.PoprawWskazniki();
  k.Tryb = tryb;
}

// Comparing with itself is 0. Inside a larger comparison, SprawdzPorownanie handles an argument
// that is not an object and no locks are taken. A top-level call builds a comparer from both roots
// and locks both objects.
int TObiektBazowy::Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const {
  if (inne == this) return 0;
  auto* o = dynamic_cast<const TObiektBazowy*>(inne);
  if (kontekst) {
    if (!o) SprawdzPorownanie(inne);
    return WykonajPorownanie(o, *kontekst);
  }
  if (!inne) SprawdzPorownanie(inne);
  if (!o) WD_ASERCJA(RtcString(NazwaKlasy()) + ".Porownaj" + PL(": błędna klasa ") + inne->NazwaKlasy());
  TPorownywaczDanych k(this, o);
  TBlokada b(this, o);
  return WykonajPorownanie(o, k);
}

void TObiektBazowy::ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const {
  // A nested call writes straight through the outer writer, which has already registered and
  // indexed the whole tree.
  if (z) return WykonajZapisDanych(s, *z);
  TBlokada b(this);
  TZapisywaczDanych w;
  // Every object that will be written is registered and indexed before any data is written, so a
  // pointer field can name an object that is written later.
  RejestrujDoZapisu(w);
  w.ZbudujIndeks();
  WykonajZapisDanych(s, w);
}

void TObiektBazowy::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  if (o) {
    // Inside a larger read, a TPoziom guard on the reader brackets this object, and the object is
    // registered before its fields are read.
    const TOdczytywaczDanych::TPoziom poziom(*o);
    o->ZarejestrujPole(*this);
    return WykonajOdczytDanych(s, *o);
  }
  TBlokada b(this);
  // Old contents are dropped first, so the stream fully replaces the object.
  Wyczysc();
  TOdczytywaczDanych r;
  r.ZarejestrujPole(*this);
  try {
    WykonajOdczytDanych(s, r);
    // References are resolved only after the whole stream has been read, since a reference may
    // name an object read later.
    r.RozwiazOdwolania();
  } catch (...) {
    // On any failure the reader drops what it holds, and the exception passes on unchanged.
    r.WyczyscPosiadaczy();
    throw;
  }
}

// The base has no fields, so the defaults from here to WyczyscPolaOprocz match nothing, clear
// nothing and compare as equal. TObiekt overrides the ones it needs.
bool TObiektBazowy::PoleRowneWartosci(int, const TStala&, bool) const { return false; }
bool TObiektBazowy::SciezkaRownaWartosci(std::string_view, const TStala&, bool) const { return false; }
void TObiektBazowy::WyczyscSciezke(std::string_view) {}
int TObiektBazowy::WykonajPorownWgPol(const TObiektBazowy*, const TStale&, bool) const { return 0; }
int TObiektBazowy::WykonajPorownOproczPol(const TObiektBazowy*, const TStale&, bool, const TPorownywaczDanych*) const {
  return 0;
}
void TObiektBazowy::WyczyscPola(const TStale&) {}
void TObiektBazowy::WyczyscPolaOprocz(const TStale&) {}
int TObiektBazowy::PorownajZWartosciami(const TStale&, const TStale&, bool) const { return 0; }

// Handles the paths every object understands. "Self" (ASCII case-insensitive) is this object. "^"
// is the owner, and "^.x" or "^x" continues in the owner. For example, "^.Nazwa" looks up "Nazwa"
// in FWlasciciel. Any other path returns false so the caller resolves it. A lone "^" may yield
// null.
bool TObiektBazowy::SciezkaWspolna(std::string_view sciezka, int& indeks, bool utworz, TObiektBazowy*& wynik) {
  indeks = -1;
  if (SameTextAscii(sciezka, "Self")) {
    wynik = this;
    return true;
  }
  if (sciezka.empty() || sciezka[0] != '^') return false;
  std::string_view reszta = sciezka.substr(1);
  if (!reszta.empty() && reszta[0] == '.') reszta.remove_prefix(1);
  wynik = FWlasciciel;
  if (FWlasciciel && !reszta.empty()) wynik = FWlasciciel->ZnajdzWgSciezki(reszta, indeks, utworz);
  return true;
}

TObiektBazowy* TObiektBazowy::ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz) {
  TObiektBazowy* w = nullptr;
  // The base object has no named fields, so only "Self" and "^" paths can resolve.
  if (SciezkaWspolna(sciezka, indeks, utworz, w)) return w;
  indeks = -1;
  return nullptr;
}

TPole* TObiektBazowy::PoleWgSciezki(std::string_view sciezka, bool utworz) {
  int indeks = -1;
  TObiektBazowy* o = ZnajdzWgSciezki(sciezka, indeks, utworz);
  // A non-negative index means the path ended on a plain field of o, not on an object; only a
  // TObiekt has such fields.
  if (!o || indeks < 0) return o;
  auto* t = dynamic_cast<TObiekt*>(o);
  if (!t) return nullptr;
  return utworz ? t->PoleObiektu(indeks) : t->IstniejacePole(indeks);
}

// Each designator is paired with the value at the same position. Surplus entries in the longer
// list are ignored, and empty lists match. A designator is either a field index or a path; any
// other kind throws with code "OMC".
bool TObiektBazowy::SpelniaWarunki(const TStale& pola, const TStale& wartosci, bool bezWielkosci) const {
  for (size_t i = 0; i < pola.size() && i < wartosci.size(); ++i) {
    if (pola[i].JestIndeksem()) {
      if (!PoleRowneWartosci(static_cast<int>(pola[i].Calkowita()), wartosci[i], bezWielkosci)) return false;
    } else if (pola[i].JestTekstem()) {
      if (!SciezkaRownaWartosci(pola[i].Tekst(), wartosci[i], bezWielkosci)) return false;
    } else {
      throw WDException(BladTypuIndeksu("OMC"));
    }
  }
  return true;
}

// Accepts the class's own name, then a TObiekt's NazwaPola(-1), then the name with leading
// underscores stripped (e.g. "__Ab" becomes "Ab"; at least two characters stay). Next it accepts
// any registered class related to this one by inheritance in either direction, and finally any
// ancestor's name.
bool TObiektBazowy::PasujeNazwaKlasy(std::string_view nazwa) const {
  const TKlasaObiektu& moja = Opisowa();
  if (SameTextAscii(nazwa, moja.Nazwa())) return true;
  if (dynamic_cast<const TObiekt*>(this) && SameTextAscii(nazwa, moja.NazwaPola(-1))) return true;
  while (nazwa.size() > 2 && nazwa[0] == '_') nazwa.remove_prefix(1);
  if (SameTextAscii(nazwa, moja.Nazwa())) return true;
  if (const TKlasaObiektu* k = DajJadro().ZnajdzKlase(nazwa); k && (k->DziedziczyPo(moja) || moja.DziedziczyPo(*k)))
    return true;
  for (const TKlasaPola* k = moja.Przodek(); k; k = k->Przodek())
    if (SameTextAscii(nazwa, k->Nazwa())) return true;
  return false;
}

// A base object writes no child objects, so it only registers itself.
void TObiektBazowy::RejestrujDoZapisu(TZapisywaczDanych& z) const { z.Zarejestruj(this); }

bool TObiektBazowy::PelnyWZapisie(const TZapisywaczDanych&, std::vector<const TObiektBazowy*>&) const { return true; }

// The wide description is the narrow one converted with AnsiToWide.
RtcWideString TObiektBazowy::OpisUnicode() const { return AnsiToWide(Opis()); }

bool TObiektBazowy::LezyW(const TObiektBazowy* korzen) const noexcept {
  // Walks the owner chain starting at this object. A null korzen is never matched, so the result
  // is then false.
  for (const TObiektBazowy* o = this; o; o = o->FWlasciciel)
    if (o == korzen) return true;
  return false;
}

// Names this object as its owner sees it: the field name when a TObiekt owner holds it at some
// index, "[k]" for position k in a list owner, or empty when there is no owner or this object is
// not found in it.
RtcString TObiektBazowy::NazwaWWlascicielu() const {
  if (auto* t = dynamic_cast<const TObiekt*>(FWlasciciel)) {
    for (int i = 0; i <= t->NajwyzszyIndeks(); ++i)
      if (t->IstniejacePole(i) == this) return t->NazwaPola(i);
  } else if (auto* l = dynamic_cast<const TListaBazowa*>(FWlasciciel)) {
    const int k = l->IndeksElementu(this);
    if (k >= 0) return "[" + std::to_string(k) + "]";
  }
  return RtcString();
}

// Builds a path that ZnajdzWgSciezki can read back. For example, an object held in field "Adres"
// of element 2 of list field "Pozycje" of korzen gives the names "Adres", "[2]", "Pozycje" going
// up. Reversed and joined, they make "Pozycje[2].Adres", with no dot before a "[" part. An unnamed
// link, or a korzen that is not an owner up the chain, gives an empty string.
RtcString TObiektBazowy::SciezkaWzgledem(const TObiektBazowy* korzen) const {
  if (this == korzen) return "Self";
  std::vector<RtcString> nazwy;
  const TObiektBazowy* o = this;
  for (; o && o != korzen; o = o->FWlasciciel) {
    RtcString n = o->NazwaWWlascicielu();
    if (n.empty()) return RtcString();
    nazwy.push_back(std::move(n));
  }
  if (!o) return RtcString();
  RtcString w;
  for (auto it = nazwy.rbegin(); it != nazwy.rend(); ++it) {
    if (!w.empty() && (*it)[0] != '[') w += '.';
    w += *it;
  }
  return w;
}


// ---------------------------------------------------------------- TObiekt

const TKlasaObiektu& TObiekt::KlasaOpis() {
  // Derives from TObiektBazowy and registers UtworzPole<TObiekt> so the class can be created from
  // its descriptor.
  static const TKlasaObiektu k("TObiekt", &TObiektBazowy::KlasaOpis(), &UtworzPole<TObiekt>);
  return k;
}

TObiekt::~TObiekt() {
  // Referrers are told before the fields are destroyed; the base destructor's later call then
  // finds an empty list.
  PowiadomOdwolujace();
  Wyczysc();
}

// Fields are destroyed from the highest index down, each moved out of FPola first, so a field's
// destructor never sees itself still in the vector. Then all value bits are cleared.
void TObiekt::Wyczysc() {
  TBlokada b(this);
  while (!FPola.empty()) {
    std::unique_ptr<TPole> p = std::move(FPola.back());
    FPola.pop_back();
    p.reset();
  }
  FMaWartoscMale = 0;
  FMaWartoscDalsze.clear();
}

// Indexes 0..63 live in FMaWartoscMale; from 64 on, byte (indeks/8 - 8) of FMaWartoscDalsze. For
// example, 70 is bit 6 of byte 0. A byte not yet stored reads as unset.
bool TObiekt::Bit(int indeks) const {
  if (indeks < 64) return (FMaWartoscMale >> indeks & 1) != 0;
  const size_t bajt = static_cast<size_t>(indeks) / 8 - 8;
  return bajt < FMaWartoscDalsze.size() && (FMaWartoscDalsze[bajt] >> (indeks % 8) & 1) != 0;
}

// Example: setting 100 uses byte 100/8 - 8 = 4, bit 4, so FMaWartoscDalsze grows to 5 bytes.
// Clearing a bit beyond the stored bytes returns without growing anything.
void TObiekt::UstawBit(int indeks, bool wartosc) {
  if (indeks < 64) {
    const uint64_t maska = uint64_t{1} << indeks;
    FMaWartoscMale = wartosc ? FMaWartoscMale | maska : FMaWartoscMale & ~maska;
    return;
  }
  const size_t bajt = static_cast<size_t>(indeks) / 8 - 8;
  if (bajt >= FMaWartoscDalsze.size()) {
    if (!wartosc) return;
    FMaWartoscDalsze.resize(bajt + 1, 0);
  }
  const auto maska = static_cast<uint8_t>(1u << (indeks % 8));
  if (wartosc)
    FMaWartoscDalsze[bajt] |= maska;
  else
    FMaWartoscDalsze[bajt] &= static_cast<uint8_t>(~maska);
}

const TPole* TObiekt::IstniejacePole(int indeks) const {
  // Out of range, negative, or a slot never created gives nullptr.
  return indeks >= 0 && static_cast<size_t>(indeks) < FPola.size() ? FPola[static_cast<size_t>(indeks)].get() : nullptr;
}

TPole* TObiekt::IstniejacePole(int indeks) {
  return indeks >= 0 && static_cast<size_t>(indeks) < FPola.size() ? FPola[static_cast<size_t>(indeks)].get() : nullptr;
}

// With -1, the object has a value if any bit is set or any child object has one. For a single
// index, an object field is judged by its contents, and only plain fields use their bit.
bool TObiekt::MaWartosc(int indeks) const {
  if (indeks == -1) {
    if (FMaWartoscMale) return true;
    for (uint8_t b : FMaWartoscDalsze)
      if (b) return true;
    for (const auto& p : FPola)
      if (const TObiektBazowy* o = p ? p->JakoObiekt() : nullptr; o && o->MaWartosc(-1)) return true;
    return false;
  }
  const TPole* p = IstniejacePole(indeks);
  if (!p) return false;
  if (auto* o = (p)->JakoObiekt()) return o->MaWartosc(-1);
  return Bit(indeks);
}

// Like MaWartosc, but a field also counts only if the class marks it as saved; -1 asks whether any
// field qualifies.
bool TObiekt::MaWartoscDoZapisu(int indeks) const {
  if (indeks == -1) {
    for (int i = 0; i <= NajwyzszyIndeks(); ++i)
      if (MaWartoscDoZapisu(i)) return true;
    return false;
  }
  const TPole* p = IstniejacePole(indeks);
  if (!p || !Opisowa().PoleZapisywane(indeks)) return false;
  if (auto* o = (p)->JakoObiekt()) return o->MaWartoscDoZapisu(-1);
  return Bit(indeks);
}

// With -1, false clears the whole object and true does nothing. Clearing a field drops its bit and
// empties the field itself. Marking an object field sets no bit, since MaWartosc judges objects by
// their contents. Other negative indexes are ignored.
void TObiekt::UstawMaWartosc(int indeks, bool wartosc) {
  if (indeks == -1) {
    if (!wartosc) Wyczysc();
    return;
  }
  if (indeks < 0) return;
  TPole* p = IstniejacePole(indeks);
  if (!wartosc) {
    UstawBit(indeks, false);
    if (p) p->Wyczysc();
  } else if (!p || !p->JakoObiekt()) {
    UstawBit(indeks, true);
  }
}

// An existing field must be exactly the expected class. A missing one is created only when utworz
// is set and the class declares it, using the declared class when none is given. It is created
// with this object as owner, FPola is grown to hold it, and PoUtworzeniuPola runs once the field
// is in place.
bool TObiekt::SprawdzPole(int indeks, const TKlasaPola* oczekiwana, bool utworz) {
  if (const TPole* p = IstniejacePole(indeks)) {
    if (oczekiwana && &p->KlasaObiektu() != oczekiwana) WD_ASERCJA("Assertion failure");
    return true;
  }
  if (!utworz || indeks < 0) return false;
  const TKlasaPola* klasa = oczekiwana ? oczekiwana : KlasaPola(indeks);
  if (!klasa) return false;
  std::unique_ptr<TPole> nowe = klasa->Utworz(this);
  if (FPola.size() <= static_cast<size_t>(indeks)) {
    // Room for every declared field at once: one allocation instead of one per growth.
    if (FPola.capacity() <= static_cast<size_t>(indeks))
      FPola.reserve(std::max(static_cast<size_t>(indeks) + 1, static_cast<size_t>(Opisowa().NajwyzszyIndeks() + 1)));
    FPola.resize(static_cast<size_t>(indeks) + 1);
  }
  FPola[static_cast<size_t>(indeks)] = std::move(nowe);
  PoUtworzeniuPola(indeks);
  return true;
}

// Gets a field, creating it with its declared class if missing; nullptr when the class does not
// declare it.
TPole* TObiekt::PoleObiektu(int indeks) { return SprawdzPole(indeks, nullptr, true) ? IstniejacePole(indeks) : nullptr; }

void TObiekt::BladPodobiektu(int indeks) const {
  WD_ASERCJA(RtcString(NazwaKlasy()) + ": pole " + std::to_string(indeks) + PL(" nie jest podobiektem tej klasy"));
}

RtcString TObiekt::TekstPola(int indeks) const {
  const TPole* p = IstniejacePole(indeks);
  // A field that exists but is unassigned (cleared fields keep their storage) reads as empty text.
  return p && MaWartosc(indeks) ? p->PobierzTekst() : RtcString();
}

void TObiekt::UstawTekstPola(int indeks, std::string_view tekst) {
  TBlokada b(this);
  // Empty text clears the field instead of storing an empty string.
  if (tekst.empty()) return UstawMaWartosc(indeks, false);
  if (!SprawdzPole(indeks, KlasaPola(indeks), true)) WD_ASERCJA("Assertion failure");
  IstniejacePole(indeks)->UstawTekst(tekst);
  UstawMaWartosc(indeks, true);
  // Unlike UstawWartosc, PoZmianiePola runs here while the lock is still held.
  PoZmianiePola(indeks);
}

TWariant TObiekt::WariantPola(int indeks) const {
  const TPole* p = IstniejacePole(indeks);
  // An unassigned field reads as an empty variant, as in TekstPola.
  return p && MaWartosc(indeks) ? p->PobierzWariant() : TWariant();
}

TWariant TObiekt::WartoscWgSciezki(std::string_view sciezka) const {
  const TPole* p = const_cast<TObiekt*>(this)->PoleWgSciezki(sciezka, false);
  if (!p) return TWariant();
  // A path ending on an object reads as that object's description text.
  if (auto* o = (p)->JakoObiekt()) return TWariant::Tekst(o->Opis());
  // A field reached through a path reads as its object's accessors do: unassigned is empty.
  int indeks = -1;
  // The path is resolved again to reach the field's owner, so an unassigned field reads as empty
  // through WariantPola. The raw variant is used only when the owner is not a TObiekt.
  TObiektBazowy* w = const_cast<TObiekt*>(this)->ZnajdzWgSciezki(sciezka, indeks, false);
  if (auto* t = dynamic_cast<TObiekt*>(w)) return t->WariantPola(indeks);
  return p->PobierzWariant();
}

// Gives nullptr for a missing or unassigned field, so each getter falls back to its default. A
// field of another class is reported through WD_ASERCJA.
template <class Pole>
const Pole* TObiekt::PoleDoOdczytu(int indeks) const {
  const TPole* p = IstniejacePole(indeks);
  if (!p || !MaWartosc(indeks)) return nullptr;
  auto* w = dynamic_cast<const Pole*>(p);
  if (!w) WD_ASERCJA("Assertion failure");
  return w;
}

// Creates the field if needed and requires exactly the given class, which makes the static_cast
// below match what SprawdzPole checked.
template <class Pole>
Pole& TObiekt::PoleDoZapisu(int indeks) {
  if (!SprawdzPole(indeks, &Pole::Klasa, true)) WD_ASERCJA("Assertion failure");
  return static_cast<Pole&>(*FPola[static_cast<size_t>(indeks)]);
}

// Stores the value, then sets the bit to zaznacz. With zaznacz false, UstawMaWartosc also empties
// the field, so an empty string reads back as unassigned. The lock ends before PoZmianiePola, so
// that hook runs unlocked.
template <class Pole, class T>
void TObiekt::UstawWartosc(int indeks, T wartosc, bool zaznacz) {
  {
    TBlokada b(this);
    PoleDoZapisu<Pole>(indeks).Wartosc = wartosc;
    UstawMaWartosc(indeks, zaznacz);
  }
  PoZmianiePola(indeks);
}

// Each getter holds the lock only while it reads, and returns the given default for a missing or
// unassigned field.
#define WD_POBIERZ(Pole, domyslna)          \
  TBlokada b(this);                         \
  const auto* p = PoleDoOdczytu<Pole>(indeks); \
  return p ? p->Wartosc : domyslna

RtcString TObiekt::PobierzString(int indeks) const { WD_POBIERZ(TPoleString, RtcString()); }
void TObiekt::UstawString(int indeks, std::string_view wartosc) {
  // An empty string is stored unmarked, which clears the field.
  UstawWartosc<TPoleString>(indeks, RtcString(wartosc), !wartosc.empty());
}
RtcWideString TObiekt::PobierzWideString(int indeks) const { WD_POBIERZ(TPoleWideString, RtcWideString()); }
void TObiekt::UstawWideString(int indeks, std::u16string_view wartosc) {
  UstawWartosc<TPoleWideString>(indeks, RtcWideString(wartosc), !wartosc.empty());
}
bool TObiekt::PobierzBoolean(int indeks) const { WD_POBIERZ(TPoleBoolean, false); }
void TObiekt::UstawBoolean(int indeks, bool wartosc) { UstawWartosc<TPoleBoolean>(indeks, wartosc, true); }
void TObiekt::UstawBooleanBajt(int indeks, uint8_t wartosc) {
  // Only 0 and 1 are accepted as boolean bytes.
  if (wartosc > 1) WD_ASERCJA(PL("błędna wartość boolean = ") + std::to_string(wartosc));
  UstawBoolean(indeks, wartosc == 1);
}
uint8_t TObiekt::PobierzByte(int indeks) const { WD_POBIERZ(TPoleByte, 0); }
void TObiekt::UstawByte(int indeks, uint8_t wartosc) { UstawWartosc<TPoleByte>(indeks, wartosc, true); }
int16_t TObiekt::PobierzSmallint(int indeks) const { WD_POBIERZ(TPoleSmallint, 0); }
void TObiekt::UstawSmallint(int indeks, int16_t wartosc) { UstawWartosc<TPoleSmallint>(indeks, wartosc, true); }
uint16_t TObiekt::PobierzWord(int indeks) const { WD_POBIERZ(TPoleWord, 0); }
void TObiekt::UstawWord(int indeks, uint16_t wartosc) { UstawWartosc<TPoleWord>(indeks, wartosc, true); }
int32_t TObiekt::PobierzInteger(int indeks) const { WD_POBIERZ(TPoleInteger, 0); }
void TObiekt::UstawInteger(int indeks, int32_t wartosc) { UstawWartosc<TPoleInteger>(indeks, wartosc, true); }
uint32_t TObiekt::PobierzCardinal(int indeks) const { WD_POBIERZ(TPoleCardinal, 0); }
void TObiekt::UstawCardinal(int indeks, uint32_t wartosc) { UstawWartosc<TPoleCardinal>(indeks, wartosc, true); }
int64_t TObiekt::PobierzInt64(int indeks) const { WD_POBIERZ(TPoleInt64, 0); }
void TObiekt::UstawInt64(int indeks, int64_t wartosc) { UstawWartosc<TPoleInt64>(indeks, wartosc, true); }
double TObiekt::PobierzDouble(int indeks) const { WD_POBIERZ(TPoleDouble, 0.0); }
void TObiekt::UstawDouble(int indeks, double wartosc) {
  // NaN is rejected, since it would never compare equal, even to itself.
  if (std::isnan(wartosc)) WD_ASERCJA(PL("błędna wartość Double (NAN)"));
  UstawWartosc<TPoleDouble>(indeks, wartosc, true);
}
double TObiekt::PobierzDate(int indeks) const { WD_POBIERZ(TPoleDate, 0.0); }
// Keeps whole days only: 45000.75 becomes 45000, and -1.5 becomes -1.
void TObiekt::UstawDate(int indeks, double wartosc) { UstawWartosc<TPoleDate>(indeks, std::trunc(wartosc), true); }
double TObiekt::PobierzTime(int indeks) const { WD_POBIERZ(TPoleTime, 0.0); }
void TObiekt::UstawTime(int indeks, double wartosc) {
  // Keeps the size of the day fraction only: 45000.75 becomes 0.75, and -1.25 becomes 0.25.
  UstawWartosc<TPoleTime>(indeks, std::fabs(wartosc - std::trunc(wartosc)), true);
}
double TObiekt::PobierzDateTime(int indeks) const { WD_POBIERZ(TPoleDateTime, 0.0); }
void TObiekt::UstawDateTime(int indeks, double wartosc) { UstawWartosc<TPoleDateTime>(indeks, wartosc, true); }

#undef WD_POBIERZ

TObiektBazowy* TObiekt::PobierzWskaznik(int indeks) const {
  TBlokada b(this);
  const auto* p = PoleDoOdczytu<TPoleWskObiektu>(indeks);
  return p ? p->Cel() : nullptr;
}

void TObiekt::UstawWskaznik(int indeks, TObiektBazowy* cel) {
  {
    TBlokada b(this);
    PoleDoZapisu<TPoleWskObiektu>(indeks).UstawCel(cel);
    // A null target clears the field, so an unset pointer reads as unassigned.
    UstawMaWartosc(indeks, cel != nullptr);
  }
  PoZmianiePola(indeks);
}

TObiektBazowy* TObiekt::PobierzReferencje(int indeks) const {
  TBlokada b(this);
  const auto* p = PoleDoOdczytu<TPoleRefObiektu>(indeks);
  return p ? p->Cel() : nullptr;
}

void TObiekt::UstawReferencje(int indeks, TObiektBazowy* cel) {
  {
    TBlokada b(this);
    PoleDoZapisu<TPoleRefObiektu>(indeks).UstawCel(cel);
    // As with pointers, a null reference clears the field.
    UstawMaWartosc(indeks, cel != nullptr);
  }
  PoZmianiePola(indeks);
}

// Creates the list field if missing. The lock ends on return, so the returned reference is used
// unlocked.
TPoleStrList& TObiekt::PobierzStrList(int indeks) {
  TBlokada b(this);
  if (!SprawdzPole(indeks, &TPoleStrList::KlasaOpis(), true)) WD_ASERCJA("Assertion failure");
  return static_cast<TPoleStrList&>(*IstniejacePole(indeks));
}

TPoleWideStrList& TObiekt::PobierzWideStrList(int indeks) {
  TBlokada b(this);
  if (!SprawdzPole(indeks, &TPoleWideStrList::KlasaOpis(), true)) WD_ASERCJA("Assertion failure");
  return static_cast<TPoleWideStrList&>(*IstniejacePole(indeks));
}

// Builds "name: value; name: value" from assigned fields in index order. Object fields are skipped
// except string lists. The class's display name is used when it has one, otherwise the field name.
RtcString TObiekt::Opis() const {
  TBlokada b(this);
  RtcString w;
  for (int i = 0; i <= NajwyzszyIndeks(); ++i) {
    const TPole* p = IstniejacePole(i);
    if (!p || !MaWartosc(i)) continue;
    RtcString wartosc;
    if (auto* o = (p)->JakoObiekt()) {
      if (!dynamic_cast<const TPoleStrList*>(p) && !dynamic_cast<const TPoleWideStrList*>(p)) continue;
      wartosc = o->Opis();
    } else {
      wartosc = p->PobierzTekst();
    }
    RtcString nazwa = Opisowa().NazwaWyswietlana(i);
    if (nazwa.empty()) nazwa = NazwaPola(i);
    if (!w.empty()) w += "; ";
    w += nazwa + ": " + wartosc;
  }
  return w;
}

// The index is set whenever the name is declared, even when the field does not exist and is not
// created, in which case the result is false.
bool TObiekt::ZnajdzPole(std::string_view nazwa, int& indeks, bool utworz) {
  indeks = IndeksPola(nazwa);
  return indeks >= 0 && SprawdzPole(indeks, nullptr, utworz);
}

// Tries the class's substitute name, then the plain name, then the name with everything up to the
// first ':' removed and '-' turned into '_'. For example, "ns:data-od" is looked up as "data_od".
bool TObiekt::ZnajdzPoleXML(std::string_view nazwa, int& indeks, bool utworz) {
  const TKlasaObiektu& k = Opisowa();
  indeks = k.IndeksPolaZastepczy(nazwa);
  if (indeks < 0) indeks = k.IndeksPola(nazwa);
  if (indeks < 0) {
    std::string n(nazwa);
    if (const size_t d = n.find(':'); d != std::string::npos) n.erase(0, d + 1);
    std::replace(n.begin(), n.end(), '-', '_');
    indeks = k.IndeksPola(n);
  }
  return indeks >= 0 && SprawdzPole(indeks, nullptr, utworz);
}

// Returns an object with indeks -1 when the path names an object, or this object with the field's
// index when it ends on a plain field. Pointer fields are followed to their target. Without
// utworz, an unassigned field ends the search with nullptr.
TObiektBazowy* TObiekt::ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz) {
  TObiektBazowy* wspolny = nullptr;
  if (SciezkaWspolna(sciezka, indeks, utworz, wspolny)) return wspolny;
  std::string_view nazwa, reszta;
  PodzielSciezke(sciezka, nazwa, reszta);
  int i = -1;
  ZnajdzPole(nazwa, i, utworz);
  indeks = -1;
  if (i < 0 || !(utworz || MaWartosc(i))) return nullptr;
  TPole* p = IstniejacePole(i);
  if (!p) return nullptr;
  // The rest of the path continues inside the child object, which reports the index itself.
  if (auto* o = (p)->JakoObiekt()) return reszta.empty() ? o : o->ZnajdzWgSciezki(reszta, indeks, utworz);
  if (auto* w = (p)->JakoWskaznik()) {
    TObiektBazowy* cel = w->Cel();
    if (!cel || reszta.empty()) return cel;
    return cel->ZnajdzWgSciezki(reszta, indeks, utworz);
  }
  // A plain field ends the path; any rest after it is not examined.
  indeks = i;
  return this;
}

// Clears the last field of a path. Intermediate fields must be objects (pointers are not followed
// here, and any other kind throws "ZP"). A field that does not exist leaves nothing to clear.
void TObiekt::WyczyscSciezke(std::string_view sciezka) {
  std::string_view nazwa, reszta;
  PodzielSciezke(sciezka, nazwa, reszta);
  const int i = IndeksPola(nazwa);
  TPole* p = IstniejacePole(i);
  if (!p) return;
  if (reszta.empty()) return UstawMaWartosc(i, false);
  auto* o = (p)->JakoObiekt();
  if (!o) throw WDException(PL("ZP: Błędny typ pola ") + RtcString(sciezka));
  o->WyczyscSciezke(reszta);
}

// An unassigned field equals the empty value of the compared kind: 0, false, a single NUL
// character, a null pointer, an empty variant or empty text. An assigned field is compared as text
// for text kinds, or converted for numbers. A failed conversion means not equal, and an
// unsupported kind throws.
bool TObiekt::PoleRowneWartosci(int indeks, const TStala& wartosc, bool bezWielkosci) const {
  using R = TStala::TRodzaj;
  const R r = wartosc.Rodzaj();
  const bool tekst = r == R::vtChar || r == R::vtString || r == R::vtPChar || r == R::vtAnsiString || r == R::vtWideString;
  // Index -2 from SciezkaRownaWartosci never exists, so it always takes this empty-value branch.
  if (!MaWartosc(indeks)) {
    switch (r) {
      case R::vtInteger: case R::vtInt64: return wartosc.Calkowita() == 0;
      case R::vtBoolean: return wartosc.Calkowita() == 0;
      case R::vtExtended: return wartosc.Zmienna() == 0;
      case R::vtChar: return wartosc.Tekst() == RtcString(1, '\0');
      case R::vtPointer: case R::vtObject: return wartosc.Wskaznik() == nullptr;
      case R::vtVariant: return wartosc.Wariant().PustyLubNull();
      default: return tekst && wartosc.Tekst().empty();
    }
  }
  const TWariant w = WariantPola(indeks);
  try {
    if (tekst) {
      const RtcString a = w.JakoTekst(), b = wartosc.Tekst();
      return bezWielkosci ? SameTextAscii(a, b) : a == b;
    }
    switch (r) {
      // A value that is empty or null never equals a number, even 0.
      case R::vtInteger: case R::vtInt64: return !w.PustyLubNull() && w.JakoInt64() == wartosc.Calkowita();
      case R::vtBoolean: return !w.PustyLubNull() && w.JakoBoolean() == (wartosc.Calkowita() != 0);
      case R::vtExtended: return !w.PustyLubNull() && w.JakoDouble() == wartosc.Zmienna();
      case R::vtVariant:
        if (wartosc.Wariant().PustyLubNull() || w.PustyLubNull())
          return wartosc.Wariant().PustyLubNull() && w.PustyLubNull();
        return PorownajWarianty(w, wartosc.Wariant(), bezWielkosci) == 0;
      default: break;
    }
  } catch (const EConvertError&) {
    return false;
  }
  throw WDException(PL("błędny typ parametru: ") + std::to_string(static_cast<int>(r)));
}

// Walks the path through object fields and pointer targets. A missing intermediate field counts as
// empty, but only if its declared class is an object or a pointer; otherwise, and for a plain
// field with more path after it, the result is a "PMC" exception.
bool TObiekt::SciezkaRownaWartosci(std::string_view sciezka, const TStala& wartosc, bool bezWielkosci) const {
  std::string_view nazwa, reszta;
  PodzielSciezke(sciezka, nazwa, reszta);
  const int i = IndeksPola(nazwa);
  if (i < 0) return false;
  if (reszta.empty()) return PoleRowneWartosci(i, wartosc, bezWielkosci);
  const TPole* p = IstniejacePole(i);
  if (!p) {
    const TKlasaPola* k = KlasaPola(i);
    if (!k || (!k->JakoKlasaObiektu() && !k->DziedziczyPo(TPoleWskObiektu::Klasa)))
      throw WDException(PL("PMC: Błędny typ pola ") + RtcString(sciezka));
    return PoleRowneWartosci(-2, wartosc, bezWielkosci);  // nothing there: the empty value matches
  }
  if (auto* o = (p)->JakoObiekt()) return o->SciezkaRownaWartosci(reszta, wartosc, bezWielkosci);
  if (auto* w = (p)->JakoWskaznik())
    return w->Cel() ? w->Cel()->SciezkaRownaWartosci(reszta, wartosc, bezWielkosci)
                    : PoleRowneWartosci(-2, wartosc, bezWielkosci);
  throw WDException(PL("PMC: Błędny typ pola ") + RtcString(sciezka));
}

// Compares the named fields in list order, and the first difference decides. Index designators
// compare variants directly; path designators go through WartoscWgSciezki, so unassigned fields
// are empty on both sides.
int TObiekt::WykonajPorownWgPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci) const {
  SprawdzPorownanie(inne, "WykonajPorownWgPol");
  auto* o = static_cast<const TObiekt*>(inne);
  for (const TStala& p : pola) {
    TWariant a, b;
    if (p.JestIndeksem()) {
      a = WariantPola(static_cast<int>(p.Calkowita()));
      b = o->WariantPola(static_cast<int>(p.Calkowita()));
    } else if (p.JestTekstem()) {
      a = WartoscWgSciezki(p.Tekst());
      b = o->WartoscWgSciezki(p.Tekst());
    } else {
      throw WDException(BladTypuIndeksu("PWP"));
    }
    if (const int c = PorownajWartosci(a, b, bezWielkosci)) return c;
  }
  return 0;
}

namespace {
// Which indexes a list of designators names (by index, or by field name); a name with a
// sub-path or a designator of another kind is a WDException with the caller's code.
std::vector<bool> WymienionePola(const TObiekt& o, const TStale& pola, int ostatni, const char* kod) {
  // The size is clamped so that a highest index of -1 gives an empty vector. Indexes outside
  // 0..ostatni are ignored, and a name marks every field whose name matches it, ignoring ASCII
  // case.
  std::vector<bool> w(static_cast<size_t>(std::max(ostatni + 1, 0)), false);
  for (const TStala& p : pola) {
    if (p.JestIndeksem()) {
      if (p.Calkowita() >= 0 && p.Calkowita() <= ostatni) w[static_cast<size_t>(p.Calkowita())] = true;
    } else if (p.JestTekstem()) {
      const RtcString n = p.Tekst();
      if (n.find_first_of(".[^") != RtcString::npos)
        throw WDException(RtcString(kod) + PL(": Błędne podpole = \"") + n + "\"");
      for (int i = 0; i <= ostatni; ++i)
        if (SameTextAscii(o.NazwaPola(i), n)) w[static_cast<size_t>(i)] = true;
    } else {
      throw WDException(BladTypuIndeksu(kod));
    }
  }
  return w;
}
}  // namespace

// Covers every index up to the higher of the two highest indexes, skipping the listed fields and,
// when the comparer asks for it, fields the class does not save. The first difference decides.
int TObiekt::WykonajPorownOproczPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci,
                                    const TPorownywaczDanych* kontekst) const {
  SprawdzPorownanie(inne, "WykonajPorownOproczPol");
  auto* o = static_cast<const TObiekt*>(inne);
  const int ostatni = std::max(NajwyzszyIndeks(), o->NajwyzszyIndeks());
  const std::vector<bool> pominiete = WymienionePola(*this, pola, ostatni, "POP");
  for (int i = 0; i <= ostatni; ++i) {
    if (pominiete[static_cast<size_t>(i)]) continue;
    if (kontekst && kontekst->TylkoZapisywane && !Opisowa().PoleZapisywane(i)) continue;
    if (const int c = PorownajWartosci(WariantPola(i), o->WariantPola(i), bezWielkosci)) return c;
  }
  return 0;
}

// Index designators clear one field, and path designators go through WyczyscSciezke; any other
// kind throws "ZDP". Designators before a bad one have already been cleared.
void TObiekt::WyczyscPola(const TStale& pola) {
  TBlokada b(this);
  for (const TStala& p : pola) {
    if (p.JestIndeksem())
      UstawMaWartosc(static_cast<int>(p.Calkowita()), false);
    else if (p.JestTekstem())
      WyczyscSciezke(p.Tekst());
    else
      throw WDException(BladTypuIndeksu("ZDP"));
  }
}

// Clears every field except those named. Names must be plain field names, since sub-paths throw
// "ZDO".
void TObiekt::WyczyscPolaOprocz(const TStale& pola) {
  TBlokada b(this);
  const std::vector<bool> zostaja = WymienionePola(*this, pola, NajwyzszyIndeks(), "ZDO");
  for (int i = 0; i <= NajwyzszyIndeks(); ++i)
    if (!zostaja[static_cast<size_t>(i)]) UstawMaWartosc(i, false);
}

// Only assigned string fields change. They are trimmed if asked, then cut to the class's maximum
// length when it is positive: with a maximum of 5, "abcdefg" becomes "abcde". Child objects are
// processed recursively.
void TObiekt::PrzytnijTeksty(bool przycinaj) {
  TBlokada b(this);
  for (int i = 0; i <= NajwyzszyIndeks(); ++i) {
    TPole* p = IstniejacePole(i);
    if (!p || !MaWartosc(i)) continue;
    const int m = Opisowa().MaksDlugoscPola(i);
    if (auto* s = dynamic_cast<TPoleString*>(p)) {
      if (przycinaj) s->Wartosc = Trimmed(s->Wartosc);
      if (m > 0 && s->Wartosc.size() > static_cast<size_t>(m)) s->Wartosc.resize(static_cast<size_t>(m));
    } else if (auto* w = dynamic_cast<TPoleWideString*>(p)) {
      if (przycinaj) w->Wartosc = Trimmed(w->Wartosc);
      if (m > 0 && w->Wartosc.size() > static_cast<size_t>(m)) w->Wartosc.resize(static_cast<size_t>(m));
    } else if (auto* o = (p)->JakoObiekt()) {
      o->PrzytnijTeksty(przycinaj);
    }
  }
}

// Trims assigned strings; child objects are handled only when gleboko is set.
void TObiekt::UsunSpacje(bool gleboko) {
  TBlokada b(this);
  for (int i = 0; i <= NajwyzszyIndeks(); ++i) {
    TPole* p = IstniejacePole(i);
    if (!p || !MaWartosc(i)) continue;
    if (auto* s = dynamic_cast<TPoleString*>(p))
      s->Wartosc = Trimmed(s->Wartosc);
    else if (auto* w = dynamic_cast<TPoleWideString*>(p))
      w->Wartosc = Trimmed(w->Wartosc);
    else if (auto* o = (p)->JakoObiekt(); o && gleboko)
      o->UsunSpacje(true);
  }
}

// Note the order: the given value is the left operand, so a positive result means the value sorts
// after the field. An unassigned indexed field counts as the empty value of the given value's
// kind, so an integer 0 equals an unassigned field (result 0).
int TObiekt::PorownajZWartosciami(const TStale& pola, const TStale& wartosci, bool bezWielkosci) const {
  for (size_t k = 0; k < pola.size() && k < wartosci.size(); ++k) {
    TWariant moja;
    if (pola[k].JestIndeksem()) {
      const int i = static_cast<int>(pola[k].Calkowita());
      moja = MaWartosc(i) ? WariantPola(i) : PustaWartoscRodzaju(wartosci[k]);
    } else if (pola[k].JestTekstem()) {
      moja = WartoscWgSciezki(pola[k].Tekst());
    } else {
      throw WDException(BladTypuIndeksu("POC"));
    }
    if (const int c = PorownajWartosci(wartosci[k].JakoWariant(), moja, bezWielkosci)) return c;
  }
  return 0;
}

// Compares field by field up to the higher of both highest indexes. When both sides have a value,
// the fields compare themselves. When only one does, that side is greater only if its field does
// not hold an empty value. For example, an assigned 0 against an unassigned field may compare
// equal.
int TObiekt::WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const {
  SprawdzPorownanie(inne, "WykonajPorownanie");
  auto* o = dynamic_cast<const TObiekt*>(inne);
  if (!o) WD_ASERCJA(PL("Błąd porównania w ") + NazwaKlasy() + ".WykonajPorownanie:\r" + PL("porównywane dane są typu ") +
                     inne->NazwaKlasy());
  const int ostatni = std::max(NajwyzszyIndeks(), o->NajwyzszyIndeks());
  for (int i = 0; i <= ostatni; ++i) {
    if (kontekst.TylkoZapisywane && !Opisowa().PoleZapisywane(i)) continue;
    const bool a = MaWartosc(i), b = o->MaWartosc(i);
    if (a && b) {
      if (const int c = IstniejacePole(i)->Porownaj(o->IstniejacePole(i), &kontekst)) return c;
    } else if (a) {
      if (!IstniejacePole(i)->PustaWartosc()) return 1;
    } else if (b) {
      if (!o->IstniejacePole(i)->PustaWartosc()) return -1;
    }
  }
  return 0;
}

// Copies each source field that is assigned and that this class also declares, creating it if
// needed; every other field here is cleared. Fields above the copied range are also cleared, so
// nothing from before the copy survives.
void TObiekt::WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) {
  auto* z = dynamic_cast<const TObiekt*>(zrodlo);
  if (!z) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  int ostatni = z->NajwyzszyIndeks();
  if (kontekst.Tryb == TKopierDanych::trPrzodek) {
    // The highest declared index of the nearest common ancestor below TObiekt.
    ostatni = -1;
    // Walks this class's ancestors up to the first one that the source class also inherits from
    // and that is itself a TObiekt class. With no such class, ostatni stays -1 and every field is
    // cleared.
    for (const TKlasaObiektu* k = &Opisowa(); k; k = k->PrzodekObiektu())
      if (z->Opisowa().DziedziczyPo(*k) && k->DziedziczyPo(TObiekt::KlasaOpis())) {
        ostatni = k->NajwyzszyIndeks();
        break;
      }
  }
  for (int i = 0; i <= ostatni; ++i) {
    const TPole* zp = z->IstniejacePole(i);
    if (zp && z->MaWartosc(i) && KlasaPola(i)) {
      SprawdzPole(i, nullptr, true);
      IstniejacePole(i)->Kopiuj(zp, &kontekst);
      UstawMaWartosc(i, true);
    } else {
      UstawMaWartosc(i, false);
    }
  }
  for (int i = ostatni + 1; i <= NajwyzszyIndeks(); ++i) UstawMaWartosc(i, false);
}

// Written only if assigned and accepted by the writer's filter, or, without a filter, if the class
// saves it or the writer ignores that flag. A pointer field is written only if the writer can
// point to its target.
bool TObiekt::PoleWZapisie(const TZapisywaczDanych& z, int indeks) const {
  if (!MaWartosc(indeks)) return false;
  if (z.Filtr ? !z.Filtr(*this, indeks) : !(z.IgnorujZapisywane || Opisowa().PoleZapisywane(indeks))) return false;
  if (auto* w = (IstniejacePole(indeks))->JakoWskaznik()) return z.Wskazywalny(w->Cel());
  return true;
}

// Returns true at the first written plain field. Written object and pointer fields add their
// objects to podpory for the caller to check, and false means nothing written here is a plain
// value.
bool TObiekt::PelnyWZapisie(const TZapisywaczDanych& z, std::vector<const TObiektBazowy*>& podpory) const {
  for (int i = 0; i <= NajwyzszyIndeks(); ++i) {
    if (!PoleWZapisie(z, i)) continue;
    const TPole* p = IstniejacePole(i);
    if (auto* w = p->JakoWskaznik())
      podpory.push_back(w->Cel());
    else if (auto* o = p->JakoObiekt())
      podpory.push_back(o);
    else
      return true;  // a value reads back assigned
  }
  return false;
}

// Registers this object and, recursively, every child object whose field will be written;
// ZapiszDane runs this before ZbudujIndeks.
void TObiekt::RejestrujDoZapisu(TZapisywaczDanych& z) const {
  z.Zarejestruj(this);
  for (int i = 0; i <= NajwyzszyIndeks(); ++i)
    if (const TPole* p = IstniejacePole(i); p && p->JakoObiekt() && PoleWZapisie(z, i)) p->JakoObiekt()->RejestrujDoZapisu(z);
}

// Writes a byte count n, then n bytes of field bits (bit i%8 of byte i/8), then each flagged
// field's data in index order. For example, fields 0 and 9 give najwyzszy 9, n = (9+8)/8 = 2, and
// bytes 0x01, 0x02. No fields gives n = 0 and only the count.
void TObiekt::WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const {
  std::vector<uint8_t> bity;
  int najwyzszy = -1;
  for (int i = 0; i <= NajwyzszyIndeks(); ++i)
    if (PoleWZapisie(z, i)) {
      if (bity.size() <= static_cast<size_t>(i / 8)) bity.resize(static_cast<size_t>(i / 8) + 1, 0);
      bity[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1u << (i % 8));
      najwyzszy = i;
    }
  const uint32_t n = static_cast<uint32_t>((najwyzszy + 8) / 8);
  ZapiszDlugosc12(s, n);
  if (!n) return;
  s.ZapiszDokladnie(bity.data(), n);
  for (int i = 0; i <= najwyzszy; ++i)
    if (bity[static_cast<size_t>(i / 8)] >> (i % 8) & 1) IstniejacePole(i)->ZapiszDane(s, &z);
}

void TObiekt::WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) {
  // Clears first, so fields absent from the stream end up unassigned.
  Wyczysc();
  const uint32_t n = CzytajDlugosc12(s);
  // The bit set of up to 128 fields stays on the stack (no allocation per object).
  uint8_t krotkie[16];
  std::vector<uint8_t> dlugie;
  uint8_t* bity = krotkie;
  if (n > sizeof krotkie) {
    dlugie.resize(n);
    bity = dlugie.data();
  }
  if (n) s.CzytajDokladnie(bity, n);
  // Reads the fields in index order, matching the writer. A set bit for an index the class does
  // not declare stops the read with an exception, after earlier fields were already filled.
  for (uint32_t i = 0; i < n * 8; ++i) {
    if (!(bity[i / 8] >> (i % 8) & 1)) continue;
    const int indeks = static_cast<int>(i);
    const TKlasaPola* klasa = KlasaPola(indeks);
    if (!klasa)
      throw WDException(RtcString(NazwaKlasy()) + ": the data name field " + std::to_string(indeks) +
                        ", which the class does not declare");
    // Creates the field with its declared class before its data is read, then marks it assigned.
    SprawdzPole(indeks, klasa, true);
    IstniejacePole(indeks)->OdczytajDane(s, &o);
    UstawMaWartosc(indeks, true);
  }
}

}  // namespace zorvex
