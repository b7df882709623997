// The class core: class descriptions from the published properties, the class table, the
// edit routines and the default class operations that go through it.
#include <algorithm>
#include <cstdio>

#include "TypyPolBazowe.h"

namespace zorvex {

namespace {

// A hash of a field name from its length and three of its bytes, blind to the case of
// ASCII letters (bit 5 folded away): cheap, and the comparison that follows decides.
uint32_t SkrotNazwy(std::string_view n) noexcept {
  // Setting bit 5 folds ASCII upper case onto lower case, so "Nazwa" and "NAZWA" hash alike. It
  // also merges some non-letter pairs, which the name comparison in Indeks then tells apart.
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(n[i]) | 0x20u); };
  uint32_t h = static_cast<uint32_t>(n.size());
  // Mixes the length with the first, middle and last bytes. For "Nazwa" (length 5) these are bytes
  // 0, 2 and 4: 'n', 'z' and 'a' after folding. An empty name hashes on its length alone.
  if (!n.empty()) h = ((h * 31 + b(0)) * 31 + b(n.size() / 2)) * 31 + b(n.size() - 1);
  // The multiplication spreads the mixed bits and the shift keeps the upper 20. Callers mask the
  // result down to their table size.
  return (h * 0x9E3779B1u) >> 12;
}

}  // namespace

// A frozen view of one class's description. Klasy and Nazwy run in parallel by field index, and
// Tablica finds an index by name. TJadroKlas::Migawka builds it once, publishes it and never
// changes it afterwards.
struct TMigawkaOpisu {
  std::vector<const TKlasaPola*> Klasy;  // by field index; none for an empty entry
  // An empty name marks a hole in the property list; ZbudujTablice never puts such an entry in the
  // table.
  std::vector<RtcString> Nazwy;
  // Field indexes by name (open addressing, a power of two, -1 free): readers look up
  // every name they meet.
  std::vector<int> Tablica;

  // The table has at least 8 slots and at least twice as many slots as names, always a power of
  // two. Examples: 3 names stay at 8 slots, and 5 names grow it to 16. Because the table is at
  // most half full, the probe loops always reach a free slot and end.
  void ZbudujTablice() {
    size_t n = 8;
    while (n < Nazwy.size() * 2) n *= 2;
    // Every slot must read -1 before insertion, because the duplicate check below probes the table
    // while it is still being filled.
    Tablica.assign(n, -1);
    for (size_t i = 0; i < Nazwy.size(); ++i) {
      // The first of equal names wins, as in a search from index 0.
      if (Nazwy[i].empty() || Indeks(Nazwy[i]) >= 0) continue;
      // Linear probing: on a collision it steps to the next slot, wrapping at the end through the
      // mask.
      size_t k = SkrotNazwy(Nazwy[i]) & (n - 1);
      while (Tablica[k] >= 0) k = (k + 1) & (n - 1);
      Tablica[k] = static_cast<int>(i);
    }
  }
  // Probes from the name's hash slot. It stops at a free slot and returns -1 (not found), or at an
  // entry whose name matches exactly or ignoring ASCII case. It needs ZbudujTablice to have run
  // first.
  int Indeks(std::string_view nazwa) const noexcept {
    // Only works as a mask because the table size is a power of two.
    const size_t maska = Tablica.size() - 1;
    for (size_t k = SkrotNazwy(nazwa) & maska;; k = (k + 1) & maska) {
      const int i = Tablica[k];
      // Names nearly always come as the class spells them: the exact comparison first.
      if (i < 0 || Nazwy[static_cast<size_t>(i)] == nazwa || SameTextAscii(Nazwy[static_cast<size_t>(i)], nazwa)) return i;
    }
  }
};

// ---------------------------------------------------------------- default class operations

// Published once: after the first call no more than a load.
inline const TMigawkaOpisu& TKlasaObiektu::Migawka() const {
  // The acquire load pairs with the release store in TJadroKlas::Migawka, so a non-null pointer is
  // only seen once the snapshot it points to is fully built.
  if (const TMigawkaOpisu* m = FMigawka.load(std::memory_order_acquire)) [[likely]]
    return *m;
  // First use goes to the core, which builds the snapshot under its lock.
  return DajJadro().Migawka(*this);
}

// An index out of range, or a hole in the list, gives nullptr.
const TKlasaPola* TKlasaObiektu::KlasaPola(int indeks) const {
  const TMigawkaOpisu& m = Migawka();
  return indeks >= 0 && static_cast<size_t>(indeks) < m.Klasy.size() ? m.Klasy[static_cast<size_t>(indeks)] : nullptr;
}

// Only -1 gets an answer: the highest field index, which is the count minus one and so -1 when
// there are no fields. Every other index gives 0.
int TKlasaObiektu::MaksDlugoscPola(int indeks) const {
  return indeks == -1 ? static_cast<int>(Migawka().Klasy.size()) - 1 : 0;
}

RtcString TKlasaObiektu::NazwaPola(int indeks) const {
  // -1 gives the class name without a leading 'T', e.g. "TWlasciwosc" becomes "Wlasciwosc". A name
  // without a leading 'T' comes back unchanged.
  if (indeks == -1) {
    std::string_view n = Nazwa();
    if (!n.empty() && n.front() == 'T') n.remove_prefix(1);
    return RtcString(n);
  }
  const TMigawkaOpisu& m = Migawka();
  return indeks >= 0 && static_cast<size_t>(indeks) < m.Nazwy.size() ? m.Nazwy[static_cast<size_t>(indeks)] : RtcString();
}

int TKlasaObiektu::IndeksPola(std::string_view nazwa) const {
  // An empty name is never looked up; it always gives -1.
  if (nazwa.empty()) return -1;
  return Migawka().Indeks(nazwa);
}

RtcString TKlasaObiektu::NazwaWyswietlana(int indeks) const {
  // Classes outside the TObiekt line ignore indeks and give their class name minus its first
  // character.
  if (!DziedziczyPo(TObiekt::KlasaOpis())) return RtcString(Nazwa()).substr(1);
  return NazwaDoWyswietlenia(NazwaPola(indeks));
}

// Puts a space before each capital that follows a non-capital. That capital is lowercased unless
// the next character is also a capital or it ends the name. Underscores become spaces, and the
// result is trimmed. Examples: "ReferencjaTypu" becomes "Referencja typu", and "KodVAT" becomes
// "Kod VAT", because 'V' is followed by 'A'.
RtcString NazwaDoWyswietlenia(std::string_view nazwa) {
  const auto duza = [](char c) { return c >= 'A' && c <= 'Z'; };
  RtcString w;
  for (size_t i = 0; i < nazwa.size(); ++i) {
    char c = nazwa[i];
    if (i > 0 && duza(c) && !duza(nazwa[i - 1])) {
      w += ' ';
      if (i + 1 == nazwa.size() || !duza(nazwa[i + 1])) c = static_cast<char>(c + ('a' - 'A'));
    }
    w += c == '_' ? ' ' : c;
  }
  return Trimmed(w);
}

// ---------------------------------------------------------------- description classes

namespace {

// A descriptor whose fields are declared by code: a table of (index, name, class).
struct TPoleDeklarowane {
  int indeks;
  const char* nazwa;
  // A function rather than a pointer, so the field class is fetched each time a lookup runs
  // instead of when the table is built.
  const TKlasaPola* (*klasa)();
};

// Answers the field questions from its declared table instead of the snapshot. KlasaPola and
// NazwaPola fall back to the base class for indexes not in the table. IndeksPola and
// MaksDlugoscPola do not fall back.
class TKlasaDeklarowana : public TKlasaObiektu {
 public:
  TKlasaDeklarowana(const char* nazwa, const TKlasaPola* przodek, TUtworzPole utworz,
                    std::vector<TWlasciwoscOpublikowana> opublikowane, std::vector<TPoleDeklarowane> pola,
                    const TKlasaObiektu& (*klasaElementu)() = nullptr)
      : TKlasaObiektu(nazwa, przodek, utworz, std::move(opublikowane), klasaElementu), FPola(std::move(pola)) {}

  const TKlasaPola* KlasaPola(int indeks) const override {
    for (const auto& p : FPola)
      if (p.indeks == indeks) return p.klasa();
    return TKlasaObiektu::KlasaPola(indeks);
  }
  RtcString NazwaPola(int indeks) const override {
    for (const auto& p : FPola)
      if (p.indeks == indeks) return p.nazwa;
    return TKlasaObiektu::NazwaPola(indeks);
  }
  int MaksDlugoscPola(int indeks) const override {
    // -1 gives the largest declared index, or -1 for an empty table. Any other index gives 0.
    if (indeks != -1) return 0;
    int m = -1;
    for (const auto& p : FPola) m = std::max(m, p.indeks);
    return m;
  }
  int IndeksPola(std::string_view nazwa) const override {
    // A linear search that ignores ASCII case and stops at the first matching entry.
    for (const auto& p : FPola)
      if (SameTextAscii(p.nazwa, nazwa)) return p.indeks;
    return -1;
  }

 private:
  std::vector<TPoleDeklarowane> FPola;
};

const TKlasaPola* KlasaString() { return &TPoleString::Klasa; }
const TKlasaPola* KlasaInteger() { return &TPoleInteger::Klasa; }

}  // namespace

// Built on first call as a function-local static. The handle in ReferencjaTypu is the one that
// TJadroKlas::UchwytKlasy hands out.
const TKlasaObiektu& TWlasciwosc::KlasaOpis() {
  static const TKlasaDeklarowana k(
      "TWlasciwosc", &TObiekt::KlasaOpis(), &UtworzPole<TWlasciwosc>,
      {Wlasciwosc("Nazwa", pNazwa, TTypWlasciwosci::String, TAkcesor::String),
       Wlasciwosc("ReferencjaTypu", pReferencjaTypu, TTypWlasciwosci::Integer, TAkcesor::Integer)},
      {{pNazwa, "Nazwa", &KlasaString}, {pReferencjaTypu, "ReferencjaTypu", &KlasaInteger}});
  return k;
}

const TKlasaObiektu& TListaWlasciwosci::KlasaOpis() {
  // Declares no properties of its own; its elements are described by TWlasciwosc.
  static const TKlasaObiektu k("TListaWlasciwosci", &TListaObiektow::KlasaOpis(), &UtworzPole<TListaWlasciwosci>, {},
                               &TWlasciwosc::KlasaOpis);
  return k;
}

void TListaWlasciwosci::Wyczysc() {
  Upakuj(false);
  TListaObiektow::Wyczysc();
}

// Pads the list with null entries until pozycja exists. For example, an empty list with pozycja 3
// gets four slots, with slots 0–2 left empty. Those holes become empty snapshot entries.
void TListaWlasciwosci::Umiesc(std::unique_ptr<TWlasciwosc> w, int pozycja) {
  while (Liczba() <= pozycja) WstawWewn(nullptr, Liczba());
  TObiektBazowy*& miejsce = FElementy[static_cast<size_t>(pozycja)];
  // Takes ownership of whatever occupied the slot, so it is deleted once the new entry is in
  // place. A child's property with a parent's index therefore replaces the parent's.
  std::unique_ptr<TObiektBazowy> stary(miejsce);
  miejsce = w.release();
  miejsce->UstawWlasciciela(this);
}

const TKlasaObiektu& TOpisKlasy::KlasaOpis() {
  static const TKlasaDeklarowana k(
      "TOpisKlasy", &TObiekt::KlasaOpis(), &UtworzPole<TOpisKlasy>,
      {Wlasciwosc("Nazwa", pNazwa, TTypWlasciwosci::String, TAkcesor::String),
       WlasciwoscKlasy("ListaWlasciwosci", pListaWlasciwosci, TListaWlasciwosci::KlasaOpis())},
      {{pNazwa, "Nazwa", &KlasaString},
       {pListaWlasciwosci, "ListaWlasciwosci", [] { return static_cast<const TKlasaPola*>(&TListaWlasciwosci::KlasaOpis()); }}});
  return k;
}

// Kept sorted by name ignoring case, because Szukaj's binary search depends on that order.
const TKlasaObiektu& TListaOpisowKlas::KlasaOpis() {
  static const TKlasaObiektu k("TListaOpisowKlas", &TListaObiektow::KlasaOpis(), &UtworzPole<TListaOpisowKlas>, {},
                               &TOpisKlasy::KlasaOpis);
  return k;
}

// Returns the matching position, or the position where the name would be inserted, with znaleziony
// telling which. The last position is tried first. Example: in the list A, C, E, searching "D"
// visits C (so l=2), then E (so r=1). The loop ends with 2 and the flag false.
int TListaOpisowKlas::Szukaj(std::string_view nazwa, bool& znaleziony) {
  if (FOstatni >= 0 && FOstatni < Liczba() && OpisKlasy(FOstatni) && SameTextAscii(OpisKlasy(FOstatni)->Nazwa(), nazwa)) {
    znaleziony = true;
    return FOstatni;
  }
  int l = 0, r = Liczba() - 1;
  znaleziony = false;
  while (l <= r) {
    const int m = (l + r) / 2;
    const int c = CompareNoCase(OpisKlasy(m)->Nazwa(), nazwa);
    if (c == 0) {
      znaleziony = true;
      l = m;
      break;
    }
    if (c < 0)
      l = m + 1;
    else
      r = m - 1;
  }
  // Remembered even on a miss. After Wstaw puts the new entry at that position, the next lookup of
  // the same name hits at once. The name check above stops a stale position from giving a false
  // hit.
  FOstatni = l;
  return l;
}

// ---------------------------------------------------------------- the core

const TKlasaObiektu& TJadroKlas::KlasaOpis() {
  // The core's description has a single subobject, Opisy, at index 0. There is no create function,
  // so the class cannot create instances itself.
  static const TKlasaDeklarowana k(
      "TJadroKlas", &TObiekt::KlasaOpis(), nullptr, {WlasciwoscKlasy("Opisy", 0, TListaOpisowKlas::KlasaOpis())},
      {{0, "Opisy", [] { return static_cast<const TKlasaPola*>(&TListaOpisowKlas::KlasaOpis()); }}});
  return k;
}

// Starts from the framework's fixed settings, not the machine's.
TJadroKlas::TJadroKlas() : FUstawienia(UstawieniaFormatu()) {}

TJadroKlas::~TJadroKlas() {
  // Prints the report only when some interfaces are still registered.
  const RtcString raport = RaportPozostalosci();
  if (!raport.empty()) std::fprintf(stderr, "%s\n", raport.c_str());
}

TJadroKlas& DajJadro() {
  // Created on first use and destroyed at program exit, when its destructor prints the leftover
  // report.
  static TJadroKlas jadro;
  return jadro;
}

TListaOpisowKlas& TJadroKlas::Opisy() { return Podobiekt<TListaOpisowKlas>(0); }

// Finds the description, or builds it and inserts it at the sorted position Szukaj gave. The mutex
// is recursive because ZbudujOpis, UchwytKlasy and Migawka lock again while this lock is held. The
// returned entry is owned by the list.
const TOpisKlasy& TJadroKlas::ZnajdzOpisKlasy(const TKlasaObiektu& klasa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  TListaOpisowKlas& opisy = Opisy();
  bool znaleziony = false;
  const int pozycja = opisy.Szukaj(klasa.Nazwa(), znaleziony);
  if (znaleziony) return *opisy.OpisKlasy(pozycja);
  std::unique_ptr<TOpisKlasy> opis = ZbudujOpis(klasa);
  return *static_cast<TOpisKlasy*>(opisy.Wstaw(std::move(opis), pozycja));
}

std::unique_ptr<TOpisKlasy> TJadroKlas::ZbudujOpis(const TKlasaObiektu& klasa) {
  // Every class that gets a description is also entered in the class table, so ZnajdzKlase can
  // find it by name.
  ZarejestrujKlase(klasa);
  ++FZbudowane;
  auto opis = std::make_unique<TOpisKlasy>();
  opis->SetNazwa(klasa.Nazwa());
  // Published properties in declaration order, the parents' first.
  std::vector<const TKlasaObiektu*> linia;
  // The chain runs from the class up to its root and is walked in reverse, so parents' properties
  // go in first. A child's property with the same index then replaces the parent's.
  for (const TKlasaObiektu* k = &klasa; k; k = k->PrzodekObiektu()) linia.push_back(k);
  for (auto it = linia.rbegin(); it != linia.rend(); ++it) {
    for (const TWlasciwoscOpublikowana& w : (*it)->Opublikowane()) {
      if (w.Indeks < 0) continue;
      using T = TTypWlasciwosci;
      using A = TAkcesor;
      // The getter and the setter must both use accessor a.
      const auto para = [&](A a) { return w.Pobierz == a && w.Ustaw == a; };
      const TKlasaPola* pole = nullptr;
      bool przyjeta = true;
      switch (w.Typ) {
        case T::Byte: przyjeta = para(A::Byte), pole = &TPoleByte::Klasa; break;
        case T::Smallint: przyjeta = para(A::Smallint), pole = &TPoleSmallint::Klasa; break;
        case T::Word: przyjeta = para(A::Word), pole = &TPoleWord::Klasa; break;
        case T::Integer: przyjeta = para(A::Integer), pole = &TPoleInteger::Klasa; break;
        case T::Cardinal: przyjeta = para(A::Cardinal), pole = &TPoleCardinal::Klasa; break;
        case T::Int64: przyjeta = para(A::Int64), pole = &TPoleInt64::Klasa; break;
        // Text properties accept either of the two text accessor pairs.
        case T::String: przyjeta = para(A::String) || para(A::String2), pole = &TPoleString::Klasa; break;
        case T::WideString: przyjeta = para(A::WideString), pole = &TPoleWideString::Klasa; break;
        case T::Wyliczenie:
          // Only the Boolean accessor pair is accepted. A type name other than "Boolean" leaves
          // pole null, and this is the only case that reaches the null check below.
          przyjeta = para(A::Boolean);
          if (przyjeta && SameTextAscii(w.NazwaTypu, "Boolean")) pole = &TPoleBoolean::Klasa;
          break;
        case T::Float: {
          const std::string_view n = w.NazwaTypu;
          // The type name decides the accessor and the field class, compared case-sensitively.
          // Example: "TDate" requires the Date pair and gives TPoleDate. Any other name is treated
          // as Double.
          const A a = n == "TDateTime" ? A::DateTime : n == "TDate" ? A::Date : n == "TTime" ? A::Time : A::Double;
          przyjeta = para(a);
          pole = a == A::DateTime ? &TPoleDateTime::Klasa
                 : a == A::Date   ? &TPoleDate::Klasa
                 : a == A::Time   ? &TPoleTime::Klasa
                                  : &TPoleDouble::Klasa;
          break;
        }
        case T::Klasa:
          // String lists are recognised by the getter alone. References and pointers need both
          // accessors. Otherwise a class descended from TPole with both accessors present is used
          // as the field class itself.
          if (w.Pobierz == A::StrList) pole = &TPoleStrList::KlasaOpis();
          else if (w.Pobierz == A::WideStrList) pole = &TPoleWideStrList::KlasaOpis();
          else if (para(A::Referencja)) pole = &TPoleRefObiektu::Klasa;
          else if (para(A::Wskaznik)) pole = &TPoleWskObiektu::Klasa;
          else if (w.Klasa && w.Klasa->DziedziczyPo(TPole::Klasa) && w.Pobierz != A::Brak && w.Ustaw != A::Brak)
            pole = w.Klasa;
          else
            przyjeta = false;
          break;
        default:
          przyjeta = false;
      }
      // Properties that fit no case are skipped without a trace.
      if (!przyjeta) continue;
      if (!pole) WD_ASERCJA(RtcString(klasa.Nazwa()) + ": nieznany typ pola " + w.NazwaTypu);
      if (w.Indeks < 0) throw WDException(PL("Błąd dodania właściwości"));
      auto opisPola = std::make_unique<TWlasciwosc>();
      opisPola->SetNazwa(w.Nazwa);
      // Stores the handle of the field class; Migawka turns it back into the class with
      // KlasaZUchwytu.
      opisPola->SetReferencjaTypu(UchwytKlasy(*pole));
      opis->ListaWlasciwosci().Umiesc(std::move(opisPola), w.Indeks);
    }
  }
  return opis;
}

// A second check under the lock means only one snapshot is ever published per class. FMigawki owns
// each snapshot for the core's lifetime, so references handed out stay valid. The release store
// publishes the snapshot only after it is complete.
const TMigawkaOpisu& TJadroKlas::Migawka(const TKlasaObiektu& klasa) {
  if (const TMigawkaOpisu* m = klasa.FMigawka.load(std::memory_order_acquire)) return *m;
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  if (const TMigawkaOpisu* m = klasa.FMigawka.load(std::memory_order_acquire)) return *m;
  auto m = std::make_unique<TMigawkaOpisu>();
  // A class with no property list gets an empty snapshot: 8 free slots, so every name lookup gives
  // -1.
  if (const TListaWlasciwosci* lista = ZnajdzOpisKlasy(klasa).ListaWlasciwosciJesliJest())
    for (int i = 0; i < lista->Liczba(); ++i) {
      const TWlasciwosc* w = lista->Wlasciwosc(i);
      // A hole left by Umiesc gives a null class and an empty name at that index.
      m->Klasy.push_back(w ? KlasaZUchwytu(w->ReferencjaTypu()) : nullptr);
      m->Nazwy.push_back(w ? w->Nazwa() : RtcString());
    }
  m->ZbudujTablice();
  const TMigawkaOpisu* wynik = m.get();
  FMigawki.push_back(std::move(m));
  klasa.FMigawka.store(wynik, std::memory_order_release);
  return *wynik;
}

namespace {
const TWlasciwosc* Wpis(const TOpisKlasy& opis, int indeks) {
  const TListaWlasciwosci* l = opis.ListaWlasciwosciJesliJest();
  return l ? l->Wlasciwosc(indeks) : nullptr;
}
}  // namespace

const TKlasaPola* TJadroKlas::KlasaPolaOpisu(const TKlasaObiektu& klasa, int indeks) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // Unlike the snapshot path, these go through the description under the lock on every call.
  const TWlasciwosc* w = Wpis(ZnajdzOpisKlasy(klasa), indeks);
  return w ? KlasaZUchwytu(w->ReferencjaTypu()) : nullptr;
}

RtcString TJadroKlas::NazwaPolaOpisu(const TKlasaObiektu& klasa, int indeks) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const TWlasciwosc* w = Wpis(ZnajdzOpisKlasy(klasa), indeks);
  return w ? w->Nazwa() : RtcString();
}

int TJadroKlas::MaksIndeksOpisu(const TKlasaObiektu& klasa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const TListaWlasciwosci* lista = ZnajdzOpisKlasy(klasa).ListaWlasciwosciJesliJest();
  // -1 when there is no list, otherwise the count minus one. This matches what the snapshot's
  // MaksDlugoscPola gives.
  return lista ? lista->Liczba() - 1 : -1;
}

int TJadroKlas::IndeksPolaOpisu(const TKlasaObiektu& klasa, std::string_view nazwa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const TListaWlasciwosci* lista = ZnajdzOpisKlasy(klasa).ListaWlasciwosciJesliJest();
  if (!lista || nazwa.empty()) return -1;
  // The first entry that matches ignoring ASCII case wins, as in the snapshot table.
  for (int i = 0; i < lista->Liczba(); ++i)
    if (const TWlasciwosc* w = lista->Wlasciwosc(i); w && SameTextAscii(w->Nazwa(), nazwa)) return i;
  return -1;
}

void TJadroKlas::ZarejestrujKlase(const TKlasaObiektu& klasa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // Keys are upper-cased names held in a sorted vector. Lookups ignore ASCII case, and the first
  // class registered under a name keeps it.
  RtcString klucz = UpperCaseAscii(klasa.Nazwa());
  const auto it = std::lower_bound(FKlasy.begin(), FKlasy.end(), klucz,
                                   [](const auto& p, const RtcString& k) { return p.first < k; });
  if (it == FKlasy.end() || it->first != klucz) FKlasy.emplace(it, std::move(klucz), &klasa);
}

const TKlasaObiektu* TJadroKlas::ZnajdzKlase(std::string_view nazwa) const {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const RtcString klucz = UpperCaseAscii(nazwa);
  const auto it = std::lower_bound(FKlasy.begin(), FKlasy.end(), klucz,
                                   [](const auto& p, const RtcString& k) { return p.first < k; });
  return it != FKlasy.end() && it->first == klucz ? it->second : nullptr;
}

std::vector<const TKlasaObiektu*> TJadroKlas::Klasy() const {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  std::vector<const TKlasaObiektu*> w;
  for (const auto& p : FKlasy) w.push_back(p.second);
  return w;
}

void TJadroKlas::ZarejestrujFunkcjeEdycji(std::string_view nazwaKlasy, TFunkcjaEdycji funkcja) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  RtcString klucz = UpperCaseAscii(nazwaKlasy);
  const auto it = std::lower_bound(FFunkcjeEdycji.begin(), FFunkcjeEdycji.end(), klucz,
                                   [](const auto& p, const RtcString& k) { return p.first < k; });
  // As with classes: sorted by the upper-cased name, and a later registration under the same name
  // is ignored.
  if (it == FFunkcjeEdycji.end() || it->first != klucz) FFunkcjeEdycji.emplace(it, std::move(klucz), funkcja);
}

TFunkcjaEdycji TJadroKlas::ZnajdzFunkcjeEdycji(const TKlasaPola& klasa) const {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // Looked up by the field class's own name.
  const RtcString klucz = UpperCaseAscii(klasa.Nazwa());
  const auto it = std::lower_bound(FFunkcjeEdycji.begin(), FFunkcjeEdycji.end(), klucz,
                                   [](const auto& p, const RtcString& k) { return p.first < k; });
  return it != FFunkcjeEdycji.end() && it->first == klucz ? it->second : nullptr;
}

void TJadroKlas::ZarejestrujInterfejs(std::string_view nazwa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // Duplicates are kept. WyrejestrujInterfejs removes a single occurrence, so each registration
  // needs its own removal.
  FInterfejsy.emplace_back(nazwa);
}

void TJadroKlas::WyrejestrujInterfejs(std::string_view nazwa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const auto it = std::find(FInterfejsy.begin(), FInterfejsy.end(), nazwa);
  if (it != FInterfejsy.end()) FInterfejsy.erase(it);
}

RtcString TJadroKlas::RaportPozostalosci() const {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // An empty result tells the destructor there is nothing to print.
  if (FInterfejsy.empty()) return RtcString();
  RtcString w = PL("UWAGA!\rNiewyrejestrowane interfejsy z jądra:\r");
  // Names after the first are joined with "\r\n"; the header lines end in "\r".
  for (size_t i = 0; i < FInterfejsy.size(); ++i) w += (i ? "\r\n" : "") + FInterfejsy[i];
  return w;
}

// A handle is the class's 1-based position in FUchwytyKlas, found by a linear search. The same
// class always gets the same handle: the first class gets 1, a second gets 2, and the first again
// gets 1. 0 is never handed out.
int32_t TJadroKlas::UchwytKlasy(const TKlasaPola& klasa) {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  const auto it = std::find(FUchwytyKlas.begin(), FUchwytyKlas.end(), &klasa);
  if (it != FUchwytyKlas.end()) return static_cast<int32_t>(it - FUchwytyKlas.begin()) + 1;
  FUchwytyKlas.push_back(&klasa);
  return static_cast<int32_t>(FUchwytyKlas.size());
}

const TKlasaPola* TJadroKlas::KlasaZUchwytu(int32_t uchwyt) const {
  std::lock_guard<std::recursive_mutex> l(FBlokada);
  // Anything outside 1..count, 0 included, gives nullptr.
  return uchwyt >= 1 && static_cast<size_t>(uchwyt) <= FUchwytyKlas.size() ? FUchwytyKlas[static_cast<size_t>(uchwyt) - 1]
                                                                            : nullptr;
}

}  // namespace zorvex
