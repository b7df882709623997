// The text builder and the ordered name list against their standard-library
// counterparts. After the runs, one line per pair gives the time ratio
// (ours / standard: below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "RatioReporter.h"
#include "rtcFastStrings.h"

namespace zorvex {
namespace {

// The many short pieces the code format writes: type marks, lengths, numbers.
const std::vector<std::string>& SmallPieces() {
  // Twelve pieces, 35 bytes in all, cycled in order by the small-piece benchmarks.
  static const std::vector<std::string> pieces = {"RE=",         "2",  ";",      "NAME", "S=", "12",
                                                  "Hello world", "I=", "-12345", ";",    "T",  "F"};
  return pieces;
}
constexpr int kSmallCount = 1'000'000;

// Runs build once per iteration and adds up the length of each text returned, so bytes per second
// reflects the text actually built; passing text.data() to DoNotOptimize keeps the result from
// being optimised away.
template <class Builder>
void AppendSmall(benchmark::State& state, Builder&& build) {
  const auto& pieces = SmallPieces();
  int64_t bytes = 0;
  for (auto _ : state) {
    std::string text = build(pieces);
    bytes += static_cast<int64_t>(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(bytes);
}

void BM_SmallPieces_HugeString(benchmark::State& state) {
  AppendSmall(state, [](const std::vector<std::string>& pieces) {
    TRtcHugeString b;
    // i % 12 cycles through the pieces. 1000000 appends are 83333 full rounds of 35 bytes plus
    // "RE=", "2", ";", "NAME", giving 2916664 bytes per text.
    for (int i = 0; i < kSmallCount; ++i) b.Append(std::string_view(pieces[i % pieces.size()]));
    // Producing the result text is part of the timed work, as returning s is for the std::string
    // side.
    return b.ResultText();
  });
}
BENCHMARK(BM_SmallPieces_HugeString)->Unit(benchmark::kMillisecond);

void BM_SmallPieces_StdString(benchmark::State& state) {
  AppendSmall(state, [](const std::vector<std::string>& pieces) {
    std::string s;
    // There is no reserve, so the string grows by its own reallocation policy, and that growth is
    // what is compared.
    for (int i = 0; i < kSmallCount; ++i) s += pieces[i % pieces.size()];
    return s;
  });
}
BENCHMARK(BM_SmallPieces_StdString)->Unit(benchmark::kMillisecond);

// A few large pieces: screen updates and byte streams inside a call.
constexpr int kLargeCount = 16;
// 4 << 20 is 4 MiB; sixteen of them make 64 MiB per iteration.
constexpr size_t kLargeSize = 4 << 20;

void AppendLarge(benchmark::State& state, bool huge) {
  // The piece is built once, outside the timed loop, and each iteration starts from an empty text.
  const std::string piece(kLargeSize, 'x');
  for (auto _ : state) {
    std::string text;
    if (huge) {
      TRtcHugeString b;
      for (int i = 0; i < kLargeCount; ++i) b.Append(std::string_view(piece));
      // Handing ResultText() over to text happens inside the timing.
      text = b.ResultText();
    } else {
      for (int i = 0; i < kLargeCount; ++i) text += piece;
    }
    benchmark::DoNotOptimize(text.data());
  }
  // Every iteration appends the same fixed amount, so bytes are counted from the constants rather
  // than from text.size().
  state.SetBytesProcessed(state.iterations() * kLargeCount * static_cast<int64_t>(kLargeSize));
}
void BM_LargePieces_HugeString(benchmark::State& state) {
  AppendLarge(state, true);
}
void BM_LargePieces_StdString(benchmark::State& state) {
  AppendLarge(state, false);
}
BENCHMARK(BM_LargePieces_HugeString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargePieces_StdString)->Unit(benchmark::kMillisecond);

// Finding 10k names in another letter case, as a parser finds record fields.
constexpr int kNames = 10'000;

struct Names {
  std::vector<std::string> stored, asked;
  Names() {
    for (int i = 0; i < kNames; ++i) {
      // For i = 0 the stored name is "Field_0_value" and the asked one is "FeELD_0_VALUE": it is
      // upper-cased, then its second letter is set back to lower case, so it matches only when
      // letter case is ignored.
      stored.push_back("Field_" + std::to_string(i * 7919 % 100'003) + "_value");
      asked.push_back(UpperCaseAscii(stored.back()));
      asked.back()[1] = 'e';  // "FeELD_...": neither spelling as stored
    }
  }
};
const Names& TheNames() {
  static const Names n;
  return n;
}

void BM_FindName_FastStrObjList(benchmark::State& state) {
  const Names& n = TheNames();
  tRtcFastStrObjList<int> list;
  // The list is filled once before the timed loop, so only lookups are measured.
  for (int i = 0; i < kNames; ++i) list.Add(n.stored[i], i);
  for (auto _ : state)
    for (const std::string& name : n.asked) benchmark::DoNotOptimize(list.Find(name));
  // Items are names looked up: kNames per iteration.
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_FindName_FastStrObjList);

void BM_FindName_UnorderedMap(benchmark::State& state) {
  const Names& n = TheNames();
  std::unordered_map<std::string, int> map;
  // Keys are stored upper-cased so that an upper-cased asked name finds them, which makes the map
  // side case-insensitive too.
  for (int i = 0; i < kNames; ++i) map.emplace(UpperCaseAscii(n.stored[i]), i);
  for (auto _ : state)
    for (const std::string& name : n.asked) {
      const auto it = map.find(UpperCaseAscii(name));  // the key is upper-cased per lookup
      benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
    }
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_FindName_UnorderedMap);

}  // namespace
}  // namespace zorvex

int main(int argc, char** argv) {
  zorvex::RatioReporter reporter;
  // A false result from RunBenchmarks ends the program with status 1 before any ratio is printed.
  if (!zorvex::RunBenchmarks(argc, argv, reporter)) return 1;
  std::printf("time ratios, ours / standard (below 1: ours is faster)\n");
  // Each pair names our benchmark first and its standard counterpart second.
  reporter.PrintRatio("TRtcHugeString / std::string, 1M small pieces", "BM_SmallPieces_HugeString",
                      "BM_SmallPieces_StdString");
  reporter.PrintRatio("TRtcHugeString / std::string, 16 x 4 MiB pieces",
                      "BM_LargePieces_HugeString", "BM_LargePieces_StdString");
  reporter.PrintRatio("tRtcFastStrObjList / unordered_map, 10k names", "BM_FindName_FastStrObjList",
                      "BM_FindName_UnorderedMap");
  return 0;
}
