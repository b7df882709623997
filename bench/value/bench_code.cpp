// Throughput of the code format against nlohmann-json on the same data:
// (a) a tree of many small records and arrays of mixed kinds,
// (b) records carrying a few large strings (the shape of screen updates).
// Prints MB/s per case and, at the end, our throughput over theirs and reading
// (b) relative to memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "rtcInfo.h"

namespace {

using namespace zorvex;
using nlohmann::json;

// Returns n letters a..z drawn from rng, so a fixed seed gives the same strings, and therefore the
// same byte counts, on every run.
std::string Letters(std::mt19937& rng, size_t n) {
  std::string s(n, 'a');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// (a) 2000 items, each a record of mixed kinds with a nested record and array.
struct SmallTree {
  // value and doc are filled side by side in the constructor, one item at a time, so the code
  // format and JSON carry the same ids, names, prices, tags and positions.
  std::unique_ptr<TRtcRecord> value = std::make_unique<TRtcRecord>();
  json doc = json::object();
  SmallTree() {
    // Seed 1 makes the tree repeat exactly from run to run; LargeStrings uses seed 2.
    std::mt19937 rng(1);
    TRtcArray* items = value->CreateArray("items");
    json& jitems = doc["items"] = json::array();
    for (int i = 0; i < 2000; ++i) {
      TRtcRecord* r = items->CreateRecord(i);
      json j;
      // Name lengths run from 4 to 15 letters (4 + 0..11).
      const std::string name = Letters(rng, 4 + rng() % 12);
      // rng() % 100000 is 0..99999, so price runs from 0.00 to 999.99 in steps of 0.01; for
      // example, 12345 gives 123.45.
      const double price = (rng() % 100000) / 100.0;
      r->SetInteger("id", i);
      j["id"] = i;
      r->SetString("name", name);
      j["name"] = name;
      r->SetFloat("price", price);
      j["price"] = price;
      r->SetBoolean("ok", i % 3 == 0);
      j["ok"] = i % 3 == 0;
      TRtcArray* tags = r->CreateArray("tags");
      json jt = json::array();
      for (int t = 0; t < 3; ++t) {
        const std::string tag = Letters(rng, 3 + rng() % 5);
        tags->SetString(t, tag);
        jt.push_back(tag);
      }
      // The fourth tags element is an integer in 0..999, so each tags array holds both strings and
      // a number; the JSON copy reads it back through GetInteger so both sides store the same
      // value.
      tags->SetInteger(3, static_cast<int32_t>(rng() % 1000));
      jt.push_back(static_cast<int>(tags->GetInteger(3)));
      j["tags"] = jt;
      TRtcRecord* pos = r->CreateRecord("pos");
      pos->SetInteger("x", static_cast<int32_t>(rng() % 4000));
      pos->SetInteger("y", static_cast<int32_t>(rng() % 4000));
      // x and y are read back from pos rather than drawn again, since each rng() call would give a
      // new number.
      j["pos"] = {{"x", pos->GetInteger("x")}, {"y", pos->GetInteger("y")}};
      jitems.push_back(std::move(j));
    }
  }
};

// (b) 8 screen-update records, each with one 512 KB and one 16 KB text.
struct LargeStrings {
  std::unique_ptr<TRtcArray> value = std::make_unique<TRtcArray>();
  json doc = json::array();
  LargeStrings() {
    std::mt19937 rng(2);
    for (int i = 0; i < 8; ++i) {
      // Each record holds 512 KiB + 16 KiB = 540672 letters, so the eight records carry 4325376
      // bytes of text before either format adds its framing.
      TRtcRecord* r = value->CreateRecord(i);
      const std::string img = Letters(rng, 512 * 1024), cur = Letters(rng, 16 * 1024);
      r->SetInteger("w", 1920);
      r->SetInteger("h", 1080);
      r->SetString("next", img);
      r->SetString("cur", cur);
      doc.push_back({{"w", 1920}, {"h", 1080}, {"next", img}, {"cur", cur}});
    }
  }
};

// Each accessor builds its data once, on first call, and every benchmark then shares that one
// copy.
const SmallTree& Small() {
  static const SmallTree t;
  return t;
}
const LargeStrings& Large() {
  static const LargeStrings t;
  return t;
}
// The serialised texts are kept so read benchmarks parse the same bytes every iteration and write
// benchmarks know their output size without measuring it inside the loop.
const std::string& SmallCode() {
  static const std::string s = Small().value->ToCode();
  return s;
}
const std::string& SmallJson() {
  static const std::string s = Small().doc.dump();
  return s;
}
const std::string& LargeCode() {
  static const std::string s = Large().value->ToCode();
  return s;
}
const std::string& LargeJson() {
  static const std::string s = Large().doc.dump();
  return s;
}

// Sets bytes processed to iterations × n. Writers count the text they produce and readers the text
// they consume, each in its own format, so a format that uses more bytes for the same data shows a
// higher MB/s for the same time.
void Bytes(benchmark::State& state, size_t n) { state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n)); }

void BM_Small_WriteCode(benchmark::State& state) {
  // DoNotOptimize takes the returned text so the serialisation cannot be dropped as unused; the
  // temporary string dies within the iteration, so its allocation is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(Small().value->ToCode());
  Bytes(state, SmallCode().size());
}
void BM_Small_WriteJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Small().doc.dump());
  Bytes(state, SmallJson().size());
}
void BM_Small_ReadCode(benchmark::State& state) {
  // ValueFromCode parses SmallCode() anew each iteration, and the parsed value is discarded with
  // the statement.
  for (auto _ : state) benchmark::DoNotOptimize(ValueFromCode(SmallCode()));
  Bytes(state, SmallCode().size());
}
void BM_Small_ReadJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(SmallJson()));
  Bytes(state, SmallJson().size());
}
void BM_Large_WriteCode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().value->ToCode());
  Bytes(state, LargeCode().size());
}
void BM_Large_WriteJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().doc.dump());
  Bytes(state, LargeJson().size());
}
void BM_Large_ReadCode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ValueFromCode(LargeCode()));
  Bytes(state, LargeCode().size());
}
void BM_Large_ReadJson(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(LargeJson()));
  Bytes(state, LargeJson().size());
}
// Baseline for reading (b): a plain copy of exactly the code text's bytes into a buffer allocated
// once before the loop.
void BM_Large_Memcpy(benchmark::State& state) {
  const std::string& src = LargeCode();
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    // ClobberMemory makes the compiler treat the copied bytes as observed, so the memcpy cannot be
    // removed.
    benchmark::ClobberMemory();
  }
  Bytes(state, src.size());
}

BENCHMARK(BM_Small_WriteCode);
BENCHMARK(BM_Small_WriteJson);
BENCHMARK(BM_Small_ReadCode);
BENCHMARK(BM_Small_ReadJson);
BENCHMARK(BM_Large_WriteCode);
BENCHMARK(BM_Large_WriteJson);
BENCHMARK(BM_Large_ReadCode);
BENCHMARK(BM_Large_ReadJson);
BENCHMARK(BM_Large_Memcpy);

// Keeps each benchmark's bytes per second for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records each plain run's bytes_per_second under its benchmark name. Aggregate rows such as
  // means from repetitions are not iteration runs and are left out, and a later run with the same
  // name overwrites an earlier one. The runs are then printed as the console reporter would.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration) rate[r.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rate;
};

// Prints ours / theirs from the recorded rates; for example, 300e6 and 150e6 bytes/s print as
// "300.0 MB/s / 150.0 MB/s = 2.00". A pair with a missing side, such as a benchmark filtered out,
// or a zero denominator prints nothing.
void Ratio(const RatioReporter& r, const char* what, const char* ours, const char* theirs) {
  const auto a = r.rate.find(ours), b = r.rate.find(theirs);
  if (a == r.rate.end() || b == r.rate.end() || b->second <= 0) return;
  std::printf("%-44s %7.1f MB/s / %7.1f MB/s = %.2f\n", what, a->second / 1e6, b->second / 1e6, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the benchmark flags from argc/argv before anything else reads them.
  benchmark::Initialize(&argc, argv);
  // These four calls build both data sets and their texts, so building never falls inside a timed
  // loop.
  std::printf("data: (a) code %zu bytes, JSON %zu bytes; (b) code %zu bytes, JSON %zu bytes\n", SmallCode().size(),
              SmallJson().size(), LargeCode().size(), LargeJson().size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nour throughput over nlohmann-json (same data):\n");
  Ratio(reporter, "(a) small records, write", "BM_Small_WriteCode", "BM_Small_WriteJson");
  Ratio(reporter, "(a) small records, read (goal > 1)", "BM_Small_ReadCode", "BM_Small_ReadJson");
  Ratio(reporter, "(b) large strings, write", "BM_Large_WriteCode", "BM_Large_WriteJson");
  Ratio(reporter, "(b) large strings, read", "BM_Large_ReadCode", "BM_Large_ReadJson");
  std::printf("reading (b) relative to memcpy of the same bytes (goal >= 0.25):\n");
  // The denominator is memcpy's rate over the same bytes, so 0.25 means parsing runs at a quarter
  // of copy speed.
  Ratio(reporter, "(b) read / memcpy", "BM_Large_ReadCode", "BM_Large_Memcpy");
  benchmark::Shutdown();
  return 0;
}
