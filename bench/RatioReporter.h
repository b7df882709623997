// A console reporter that also keeps each benchmark's processor time per iteration (on a
// shared machine less noisy than the wall clock), so a program can end with ratios
// between pairs of its benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zorvex {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        seconds_[r.benchmark_name()] = r.cpu_accumulated_time / static_cast<double>(r.iterations);
  }
  // Prints the time of ours divided by the time of theirs (below 1: ours is faster).
  void PrintRatio(const char* what, const std::string& ours, const std::string& theirs) const {
    const auto a = seconds_.find(ours), b = seconds_.find(theirs);
    if (a == seconds_.end() || b == seconds_.end() || b->second <= 0) return;
    std::printf("ratio %-48s %.2f\n", what, a->second / b->second);
  }
  // Prints the speed of ours as a share of the speed of theirs for the same work (above
  // 1: ours is faster), and the least share wanted.
  void PrintSpeedRatio(const char* what, const std::string& ours, const std::string& theirs, double wanted) const {
    const auto a = seconds_.find(ours), b = seconds_.find(theirs);
    if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) return;
    const double share = b->second / a->second;
    std::printf("speed %-56s %.2f (wanted at least %.2f: %s)\n", what, share, wanted, share >= wanted ? "met" : "NOT met");
  }

 private:
  std::map<std::string, double> seconds_;
};

// The benchmark program's run: options, every benchmark through reporter. False when an
// option is not known (the program then exits 1).
inline bool RunBenchmarks(int argc, char** argv, RatioReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}

}  // namespace zorvex
