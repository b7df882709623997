// Throughput of the XML-RPC writer and reader next to the code format on the
// same trees: (a) many small records and arrays of mixed kinds, (b) records
// carrying large byte streams (Base64 in XML-RPC). MB/s of the text produced
// or consumed.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "rtcInfo.h"

namespace {

using namespace zorvex;

// Returns n random letters a..z; the fixed seeds below make every tree the same on each run.
std::string Letters(std::mt19937& rng, size_t n) {
  std::string s(n, 'a');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// Same shape as the code-format benchmark's small tree, except each name ends in "<&>", characters
// that XML text must escape.
std::unique_ptr<TRtcRecord> SmallTree() {
  std::mt19937 rng(1);
  auto value = std::make_unique<TRtcRecord>();
  TRtcArray* items = value->CreateArray("items");
  for (int i = 0; i < 2000; ++i) {
    TRtcRecord* r = items->CreateRecord(i);
    r->SetInteger("id", i);
    r->SetString("name", Letters(rng, 4 + rng() % 12) + "<&>");
    r->SetFloat("price", (rng() % 100000) / 100.0);
    r->SetBoolean("ok", i % 3 == 0);
    TRtcArray* tags = r->CreateArray("tags");
    for (int t = 0; t < 3; ++t) tags->SetString(t, Letters(rng, 3 + rng() % 5));
    TRtcRecord* pos = r->CreateRecord("pos");
    pos->SetInteger("x", static_cast<int32_t>(rng() % 4000));
    pos->SetInteger("y", static_cast<int32_t>(rng() % 4000));
  }
  return value;
}

// Sixteen records of 256 KiB of random bytes, 4 MiB in all, in which every byte value can occur.
std::unique_ptr<TRtcRecord> LargeStreams() {
  std::mt19937 rng(2);
  auto value = std::make_unique<TRtcRecord>();
  TRtcArray* items = value->CreateArray("updates");
  for (int i = 0; i < 16; ++i) {
    std::string bytes(256 * 1024, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    TMemoryStream s(std::move(bytes));
    TRtcRecord* r = items->CreateRecord(i);
    r->SetInteger("n", i);
    r->SetByteStream("zip", &s);
  }
  return value;
}

// The tree builder is a template argument, so one writer serves both data sets. The tree is built
// once before timing, and bytes sum the length of each text produced.
template <std::unique_ptr<TRtcRecord> (*Make)()>
void WriteXmlRpc(benchmark::State& state) {
  const auto tree = Make();
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string text = tree->ToXMLRPC();
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(bytes);
}

template <std::unique_ptr<TRtcRecord> (*Make)()>
void ReadXmlRpc(benchmark::State& state) {
  // The XML-RPC text is produced once, outside timing, and each iteration parses all of it, so
  // bytes processed are iterations × its size.
  const std::string text = Make()->ToXMLRPC();
  for (auto _ : state) benchmark::DoNotOptimize(ValueFromXMLRPC(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Same measurement as WriteXmlRpc but with ToCode, so the pair compares both writers on one tree.
template <std::unique_ptr<TRtcRecord> (*Make)()>
void WriteCode(benchmark::State& state) {
  const auto tree = Make();
  int64_t bytes = 0;
  for (auto _ : state) {
    const std::string text = tree->ToCode();
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(bytes);
}

template <std::unique_ptr<TRtcRecord> (*Make)()>
void ReadCode(benchmark::State& state) {
  const std::string text = Make()->ToCode();
  for (auto _ : state) benchmark::DoNotOptimize(ValueFromCode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Name replaces the template's generated name with "data set/operation", and times are reported in
// milliseconds.
BENCHMARK_TEMPLATE(WriteXmlRpc, SmallTree)
    ->Name("SmallTree/WriteXmlRpc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ReadXmlRpc, SmallTree)
    ->Name("SmallTree/ReadXmlRpc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WriteCode, SmallTree)
    ->Name("SmallTree/WriteCode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ReadCode, SmallTree)->Name("SmallTree/ReadCode")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WriteXmlRpc, LargeStreams)
    ->Name("LargeStreams/WriteXmlRpc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ReadXmlRpc, LargeStreams)
    ->Name("LargeStreams/ReadXmlRpc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WriteCode, LargeStreams)
    ->Name("LargeStreams/WriteCode")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(ReadCode, LargeStreams)
    ->Name("LargeStreams/ReadCode")
    ->Unit(benchmark::kMillisecond);

}  // namespace

// BENCHMARK_MAIN supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
