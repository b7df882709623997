// The object framework in memory: creating, copying and comparing a tree of 100,000
// small objects, and sorting and searching an identity index of 1,000,000 pointers.
// Figures per object (the "per_object" counter is seconds per object).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "TypyPolBazowe.h"
#include "TypyPolBazowe_strumienie.h"

namespace {

using namespace zorvex;

constexpr int kObiekty = 100000;

class TMaly : public TObiekt {
 public:
  enum { pNazwa = 0, pIlosc = 1, pCena = 2 };
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TMaly", &TObiekt::KlasaOpis(), &UtworzPole<TMaly>,
                                 {Wlasciwosc("Nazwa", pNazwa, TTypWlasciwosci::String, TAkcesor::String),
                                  Wlasciwosc("Ilosc", pIlosc, TTypWlasciwosci::Integer, TAkcesor::Integer),
                                  Wlasciwosc("Cena", pCena, TTypWlasciwosci::Float, TAkcesor::Double, "Double")});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

class TListaMalych : public TListaObiektow {
 public:
  using TListaObiektow::TListaObiektow;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TListaMalych", &TListaObiektow::KlasaOpis(), &UtworzPole<TListaMalych>, {},
                                 &TMaly::KlasaOpis);
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

std::unique_ptr<TListaMalych> Drzewo() {
  auto l = std::make_unique<TListaMalych>();
  l->UstawPojemnosc(kObiekty);
  for (int i = 0; i < kObiekty; ++i) {
    auto* o = static_cast<TMaly*>(l->Dodaj());
    o->UstawString(TMaly::pNazwa, "pozycja " + std::to_string(i));
    o->UstawInteger(TMaly::pIlosc, i);
    o->UstawDouble(TMaly::pCena, i * 0.25);
  }
  return l;
}

void NaObiekt(benchmark::State& state, int64_t n) {
  state.counters["per_object"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UtworzDrzewo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Drzewo());
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_UtworzDrzewo)->Unit(benchmark::kMillisecond);

void BM_KopiujDrzewo(benchmark::State& state) {
  const auto zrodlo = Drzewo();
  for (auto _ : state) {
    TListaMalych kopia;
    kopia.Kopiuj(zrodlo.get(), nullptr);
    benchmark::DoNotOptimize(kopia.Liczba());
  }
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_KopiujDrzewo)->Unit(benchmark::kMillisecond);

void BM_PorownajDrzewa(benchmark::State& state) {
  const auto a = Drzewo();
  const auto b = Drzewo();
  for (auto _ : state) benchmark::DoNotOptimize(a->Porownaj(b.get(), nullptr));
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_PorownajDrzewa)->Unit(benchmark::kMillisecond);

// A million distinct object addresses in shuffled order. The index only compares them.
std::vector<const TObiektBazowy*> Adresy(std::vector<char>& pamiec) {
  constexpr int n = 1000000;
  pamiec.assign(n, 0);
  std::vector<const TObiektBazowy*> w(n);
  for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = reinterpret_cast<const TObiektBazowy*>(&pamiec[static_cast<size_t>(i)]);
  std::shuffle(w.begin(), w.end(), std::mt19937(7));
  return w;
}

void BM_IndeksTozsamosci_Buduj(benchmark::State& state) {
  std::vector<char> pamiec;
  const auto adresy = Adresy(pamiec);
  for (auto _ : state) {
    TZapisywaczDanych z;
    for (const TObiektBazowy* a : adresy) z.Zarejestruj(a);
    z.ZbudujIndeks();
    benchmark::DoNotOptimize(z.ZnajdzNumer(adresy[0]));
  }
  NaObiekt(state, static_cast<int64_t>(adresy.size()));
}
BENCHMARK(BM_IndeksTozsamosci_Buduj)->Unit(benchmark::kMillisecond);

void BM_IndeksTozsamosci_Szukaj(benchmark::State& state) {
  std::vector<char> pamiec;
  const auto adresy = Adresy(pamiec);
  TZapisywaczDanych z;
  for (const TObiektBazowy* a : adresy) z.Zarejestruj(a);
  z.ZbudujIndeks();
  for (auto _ : state) {
    int64_t suma = 0;
    for (const TObiektBazowy* a : adresy) suma += z.ZnajdzNumer(a);
    benchmark::DoNotOptimize(suma);
  }
  NaObiekt(state, static_cast<int64_t>(adresy.size()));
}
BENCHMARK(BM_IndeksTozsamosci_Szukaj)->Unit(benchmark::kMillisecond);

void BM_ListaWskaznikow_Sortuj(benchmark::State& state) {
  std::vector<char> pamiec;
  const auto adresy = Adresy(pamiec);
  for (auto _ : state) {
    state.PauseTiming();
    TListaWskObiektow l;
    l.UstawPojemnosc(static_cast<int>(adresy.size()));
    for (const TObiektBazowy* a : adresy) l.Dodaj(const_cast<TObiektBazowy*>(a));
    state.ResumeTiming();
    l.Sortuj([](const TObiektBazowy* a, const TObiektBazowy* b, void*) -> int16_t {
      return std::less<const TObiektBazowy*>()(a, b) ? -1 : (a == b ? 0 : 1);
    });
    benchmark::DoNotOptimize(l.Element(0));
  }
  NaObiekt(state, static_cast<int64_t>(adresy.size()));
}
BENCHMARK(BM_ListaWskaznikow_Sortuj)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
