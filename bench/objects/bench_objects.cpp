// The object framework: creating, copying and comparing a tree of 100,000 small objects,
// sorting and searching an identity index of 1,000,000 pointers (figures per object: the
// "per_object" counter is seconds per object); writing and reading that tree in the text,
// binary and XML forms (MB/s), and libxml2's SAX parser reading the same XML document. It
// ends with each reader's speed as a share of libxml2's SAX parser (processor time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "TypyPolBazowe.h"
#include "TypyPolBazowe_tekst.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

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

// The same objects under one root, so that the XML document has one root element.
class TKontener : public TObiekt {
 public:
  using TObiekt::TObiekt;
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TKontener", &TObiekt::KlasaOpis(), &UtworzPole<TKontener>,
                                 {WlasciwoscKlasy("Pozycja", 0, TListaMalych::KlasaOpis())});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

std::unique_ptr<TKontener> Kontener() {
  auto k = std::make_unique<TKontener>();
  k->Podobiekt<TListaMalych>(0).Kopiuj(Drzewo().get(), nullptr);
  return k;
}

enum Forma { fTekst, fDane, fXML };

RtcString Zapisz(const TObiektBazowy& o, Forma f) {
  TStrumienPamieci s;
  if (f == fTekst) o.ZapiszTekst(s, nullptr);
  if (f == fDane) o.ZapiszDane(s, nullptr);
  if (f == fXML) o.ZapiszXML(s, nullptr);
  return s.WezDane();
}

// Reads bytes in place, as libxml2 reads its memory: the document is not copied per run.
class TStrumienWidoku : public TStrumien {
 public:
  explicit TStrumienWidoku(std::string_view d) : FDane(d) {}
  size_t Czytaj(void* b, size_t n) override {
    n = std::min(n, FDane.size() - FPoz);
    std::memcpy(b, FDane.data() + FPoz, n);
    FPoz += n;
    return n;
  }
  size_t Zapisz(const void*, size_t) override { return 0; }
  int64_t Przesun(int64_t o) override { return static_cast<int64_t>(FPoz = static_cast<size_t>(static_cast<int64_t>(FPoz) + o)); }

 private:
  std::string_view FDane;
  size_t FPoz = 0;
};

void Odczytaj(TObiektBazowy& o, const RtcString& d, Forma f) {
  TStrumienWidoku s(d);
  if (f == fTekst) o.OdczytajTekst(s, nullptr);
  if (f == fDane) o.OdczytajDane(s, nullptr);
  if (f == fXML) o.OdczytajXML(s, nullptr);
}

void BM_Zapis(benchmark::State& state) {
  const auto k = Kontener();
  const Forma f = static_cast<Forma>(state.range(0));
  size_t bajty = 0;
  for (auto _ : state) bajty = Zapisz(*k, f).size();
  state.SetBytesProcessed(static_cast<int64_t>(bajty) * state.iterations());
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_Zapis)->Arg(fTekst)->Arg(fDane)->Arg(fXML)->ArgName("text0_binary1_xml2")->Unit(benchmark::kMillisecond);

void BM_Odczyt(benchmark::State& state) {
  const Forma f = static_cast<Forma>(state.range(0));
  const RtcString d = Zapisz(*Kontener(), f);
  for (auto _ : state) {
    TKontener k;
    Odczytaj(k, d, f);
    benchmark::DoNotOptimize(k.MaWartosc(0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(d.size()) * state.iterations());
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_Odczyt)->Arg(fTekst)->Arg(fDane)->Arg(fXML)->ArgName("text0_binary1_xml2")->Unit(benchmark::kMillisecond);

// libxml2's SAX parser with the callbacks a reader needs: elements with their attributes.
size_t SaxOdczyt(const RtcString& d) {
  xmlSAXHandler h{};
  h.initialized = XML_SAX2_MAGIC;
  static size_t atrybuty;
  atrybuty = 0;
  h.startElementNs = [](void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int n,
                        int, const xmlChar**) { atrybuty += static_cast<size_t>(n); };
  h.characters = [](void*, const xmlChar*, int) {};
  if (xmlSAXUserParseMemory(&h, nullptr, d.data(), static_cast<int>(d.size())) != 0) std::abort();
  return atrybuty;
}

void BM_Odczyt_LibxmlSAX(benchmark::State& state) {
  const RtcString d = Zapisz(*Kontener(), fXML);
  for (auto _ : state) benchmark::DoNotOptimize(SaxOdczyt(d));
  state.SetBytesProcessed(static_cast<int64_t>(d.size()) * state.iterations());
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_Odczyt_LibxmlSAX)->Unit(benchmark::kMillisecond);

// libxml2 building its own tree of the document (what our reader does, in its own terms).
void BM_Odczyt_LibxmlDrzewo(benchmark::State& state) {
  const RtcString d = Zapisz(*Kontener(), fXML);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) std::abort();
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(d.size()) * state.iterations());
  NaObiekt(state, kObiekty);
}
BENCHMARK(BM_Odczyt_LibxmlDrzewo)->Unit(benchmark::kMillisecond);

// Processor time of this thread, in seconds: on a shared machine steadier than the wall
// clock.
double CzasProcesora() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The fastest of several runs of each, ours and libxml2's taken in turn so that a change
// of load on the machine falls on both; seconds.
template <class F, class G>
std::pair<double, double> Najlepsze(F&& nasz, G&& ich) {
  double a = 1e9, b = 1e9;
  for (int i = 0; i < 9; ++i) {
    double t = CzasProcesora();
    nasz();
    a = std::min(a, CzasProcesora() - t);
    t = CzasProcesora();
    ich();
    b = std::min(b, CzasProcesora() - t);
  }
  return {a, b};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Our readers' speed (MB/s) as a share of libxml2's SAX parser on the XML document; the
  // floor wanted is one half.
  const RtcString xml = Zapisz(*Kontener(), fXML);
  const auto sax = [&] { SaxOdczyt(xml); };
  const struct {
    const char* nazwa;
    Forma forma;
  } czytniki[] = {{"XML", fXML}, {"text", fTekst}, {"binary", fDane}};
  for (const auto& c : czytniki) {
    const RtcString d = Zapisz(*Kontener(), c.forma);
    const auto [nasz, ich] = Najlepsze(
        [&] {
          TKontener k;
          Odczytaj(k, d, c.forma);
        },
        sax);
    const double udzial = (static_cast<double>(d.size()) / nasz) / (static_cast<double>(xml.size()) / ich);
    std::printf("speed %-6s reader (%zu bytes) / libxml2 SAX (%zu bytes): %.2f in MB/s, %.2f in objects/s (wanted at least 0.50: %s)\n",
                c.nazwa, d.size(), xml.size(), udzial, ich / nasz, udzial >= 0.5 ? "met" : "NOT met");
  }
  return 0;
}
