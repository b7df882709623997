// Small blocks for fields, objects and field arrays: the per-thread pools and their store.
#include "TypyPolBazowe_pula.h"

#include "TypyPolBazowe.h"

#if defined(__SANITIZE_ADDRESS__)
#define WD_BLOKI_Z_STERTY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WD_BLOKI_Z_STERTY 1
#endif
#endif

namespace zorvex {

// The store's non-empty mask is a uint64_t with one bit per size step, and 16-byte steps up to 512
// bytes make 32 steps.
static_assert(TPulaBlokow::kKlasy <= 63, "a bit per size step in the store's mask");
// Slabs split into whole steps, so every slab rest is a multiple of 16 and fits exactly one size
// step.
static_assert(TPulaBlokow::kPlaster % TPulaBlokow::kKrok == 0);

// ---------------------------------------------------------------- the per-thread part

void TPulaBlokow::OdlozReszte() noexcept {
  const size_t r = static_cast<size_t>(FKoniec - FPoczatek);
  // A rest larger than the largest block stays as the current rest, and Oddaj then hands it to the
  // store whole.
  if (r > kMaks) return;
  // Because rests are multiples of 16, a 48-byte rest gives Klasa(48) = 2, which is exactly one (2
  // + 1) * 16-byte block; a rest of 0 is simply dropped.
  if (r >= kKrok) {
    auto* w = reinterpret_cast<TWolny*>(FPoczatek);
    w->nastepny = FWolne[Klasa(r)];
    FWolne[Klasa(r)] = w;
  }
  FPoczatek = FKoniec = nullptr;
}

void* TPulaBlokow::Nowy(TMagazynBlokow& m, size_t k) {
  // The store gives its whole chain for the step: the first block is returned and the rest becomes
  // this thread's list, which was empty.
  if (TWolny* w = m.Wydaj(k)) {
    FWolne[k] = w->nastepny;
    return w;
  }
  // Step k is (k + 1) * 16 bytes, so 40 requested bytes give k = 2 and 48 here; a rest too short
  // for that is filed as a free block first.
  const size_t rozmiar = (k + 1) * kKrok;
  if (static_cast<size_t>(FKoniec - FPoczatek) < rozmiar) {
    OdlozReszte();
    // A store's rest is larger than any block; else a new slab.
    if (!m.WydajReszte(FPoczatek, FKoniec)) {
      FPoczatek = m.NowyPlaster();
      FKoniec = FPoczatek + kPlaster;
    }
  }
  void* w = FPoczatek;
  FPoczatek += rozmiar;
  return w;
}

void TPulaBlokow::Oddaj(TMagazynBlokow& m) noexcept {
  OdlozReszte();
  for (size_t k = 0; k < kKlasy; ++k) {
    TWolny* pierwszy = FWolne[k];
    if (!pierwszy) continue;
    // The tail is found without the lock, so the store splices each list in one step.
    TWolny* ostatni = pierwszy;
    while (ostatni->nastepny) ostatni = ostatni->nastepny;
    m.Przyjmij(k, pierwszy, ostatni);
    FWolne[k] = nullptr;
  }
  // Only a rest larger than any block can remain here, since OdlozReszte files smaller ones.
  if (FPoczatek != FKoniec) m.PrzyjmijReszte(FPoczatek, FKoniec);
  FPoczatek = FKoniec = nullptr;
}

// ---------------------------------------------------------------- the store

char* TMagazynBlokow::NowyPlaster() {
  std::unique_ptr<char[]> p(new char[TPulaBlokow::kPlaster]);
  char* w = p.get();
  std::lock_guard<std::mutex> l(FBlokada);
  FPlastry.push_back(std::move(p));
  return w;
}

void TMagazynBlokow::Przyjmij(size_t klasa, TPulaBlokow::TWolny* pierwszy,
                              TPulaBlokow::TWolny* ostatni) noexcept {
  std::lock_guard<std::mutex> l(FBlokada);
  ostatni->nastepny = FWolne[klasa];
  FWolne[klasa] = pierwszy;
  // The bit is written under the lock, and Wydaj reads it without one, where a stale bit costs
  // only a lock or a fresh block.
  FNiepuste.fetch_or(uint64_t{1} << klasa, std::memory_order_relaxed);
}

TPulaBlokow::TWolny* TMagazynBlokow::Wydaj(size_t klasa) noexcept {
  // Most misses find the store empty: no lock for them.
  if (!(FNiepuste.load(std::memory_order_relaxed) >> klasa & 1)) return nullptr;
  std::lock_guard<std::mutex> l(FBlokada);
  TPulaBlokow::TWolny* w = FWolne[klasa];
  FWolne[klasa] = nullptr;
  FNiepuste.fetch_and(~(uint64_t{1} << klasa), std::memory_order_relaxed);
  return w;
}

void TMagazynBlokow::PrzyjmijReszte(char* poczatek, char* koniec) noexcept {
  std::lock_guard<std::mutex> l(FBlokada);
  try {
    FReszty.emplace_back(poczatek, koniec);
  } catch (...) {  // out of memory: the rest stays unused, never handed out twice
  }
}

bool TMagazynBlokow::WydajReszte(char*& poczatek, char*& koniec) noexcept {
  std::lock_guard<std::mutex> l(FBlokada);
  if (FReszty.empty()) return false;
  std::tie(poczatek, koniec) = FReszty.back();
  FReszty.pop_back();
  return true;
}

size_t TMagazynBlokow::Plastry() const {
  std::lock_guard<std::mutex> l(FBlokada);
  return FPlastry.size();
}

// ---------------------------------------------------------------- the process-wide pool

#ifndef WD_BLOKI_Z_STERTY
namespace {

// Never destroyed: objects may still be freed while statics go away at the end.
union TMagazynProcesu {
  // Constexpr construction makes the store constant-initialized, so it is usable before any
  // dynamic initializer runs.
  constexpr TMagazynProcesu() : m() {}
  ~TMagazynProcesu() {}
  TMagazynBlokow m;
};
constinit TMagazynProcesu gMagazyn;

enum : uint8_t { kNowy, kZwykly, kKonczy };
struct TStanWatku {
  TPulaBlokow pula;
  // kNowy until the thread's end is watched; kKonczy once it has come: then nothing
  // stays in the pool any more.
  uint8_t tryb = kNowy;
};
// It needs no destructor, so frees that arrive while the thread ends still find it.
constinit thread_local TStanWatku tStan;

struct TStraznikWatku {
  bool aktywny = false;
  ~TStraznikWatku() {
    tStan.pula.Oddaj(gMagazyn.m);
    tStan.tryb = kKonczy;
  }
};
// Its destructor runs at thread exit only once the guard has been touched, which is what setting
// aktywny does.
thread_local TStraznikWatku tStraznik;

[[gnu::noinline]] void* PrzydzielRzadko(size_t n) {
  // On first use on this thread, touching the guard registers its destructor, and the pool then
  // serves normally.
  if (tStan.tryb == kNowy) {
    tStraznik.aktywny = true;
    tStan.tryb = kZwykly;
    return tStan.pula.Przydziel(gMagazyn.m, n);
  }
  // After the guard has run, the block is served and everything left goes straight to the store,
  // since no later destructor would hand it over.
  void* p = tStan.pula.Przydziel(gMagazyn.m, n);
  tStan.pula.Oddaj(gMagazyn.m);
  return p;
}

[[gnu::noinline]] void ZwolnijRzadko(void* p, size_t n) noexcept {
  if (tStan.tryb == kNowy) {
    tStraznik.aktywny = true;
    tStan.tryb = kZwykly;
  }
  tStan.pula.Zwolnij(p, n);
  if (tStan.tryb == kKonczy) tStan.pula.Oddaj(gMagazyn.m);
}

}  // namespace
#endif

void* PrzydzielBlok(size_t n) {
#ifdef WD_BLOKI_Z_STERTY
  return ::operator new(n);
#else
  TStanWatku& s = tStan;
  // Only kZwykly takes the inline path; new and ending threads go through the out-of-line
  // functions.
  if (s.tryb != kZwykly) [[unlikely]]
    return PrzydzielRzadko(n);
  return s.pula.Przydziel(gMagazyn.m, n);
#endif
}

void ZwolnijBlok(void* p, size_t n) noexcept {
  if (!p) return;
#ifdef WD_BLOKI_Z_STERTY
  ZwolnijZeSterty(p, n);
#else
  TStanWatku& s = tStan;
  if (s.tryb != kZwykly) [[unlikely]]
    return ZwolnijRzadko(p, n);
  s.pula.Zwolnij(p, n);
#endif
}

void* TPole::operator new(size_t n) {
  return PrzydzielBlok(n);
}
void TPole::operator delete(void* p, size_t n) noexcept {
  ZwolnijBlok(p, n);
}

}  // namespace zorvex
