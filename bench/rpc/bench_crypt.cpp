// Throughput of the stream cipher. Each byte's work is a serial chain through the running
// total, so the figure to watch is cycles per byte: "cycles/byte" below is wall time
// converted with the clock rate measured (by a chain of dependent one-cycle additions) in
// the same run; ChainCalibration shows that rate.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "rtcCrypt.h"

namespace {

using zorvex::TRtcCrypt;

// Core clock cycles per nanosecond, from a chain of dependent additions (one cycle each).
double CyclesPerNs() {
  static const double rate = [] {
    constexpr uint64_t kSteps = 200'000'000;
    uint64_t x = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < kSteps; ++i) {
      x += i;
      asm volatile("" : "+r"(x));  // keeps the chain: no folding, no vectorising
    }
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(x);
    return kSteps / ns;
  }();
  return rate;
}

std::string Data(size_t n) {
  std::string s(n, '\0');
  uint32_t seed = 1;
  for (auto& c : s) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  return s;
}

template <bool Decipher>
void BM_Crypt(benchmark::State& state) {
  std::string data = Data(static_cast<size_t>(state.range(0)));
  TRtcCrypt c;
  c.SetKey("a 16-byte key!!!");
  const double cyclesPerNs = CyclesPerNs();  // measured before the clock starts
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Decipher ? c.Decrypt(data) : c.Encrypt(data);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  const double bytes = static_cast<double>(state.iterations()) * data.size();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["cycles/byte"] = ns * cyclesPerNs / bytes;
}
BENCHMARK_TEMPLATE(BM_Crypt, false)->Name("Encrypt")->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Crypt, true)->Name("Decrypt")->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_ChainCalibration(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CyclesPerNs());
  state.counters["GHz"] = CyclesPerNs();
}
BENCHMARK(BM_ChainCalibration)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
