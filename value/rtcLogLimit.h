// A budget for log lines that other peers cause: at most so many lines per period, the
// rest counted and reported by one line when the next period lets lines through again.
// A peer that floods us with bad input then costs a few lines, not one per item.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace zorvex {

class TRtcLogLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TRtcLogLimiter(int linesPerPeriod = 20, Clock::duration period = std::chrono::seconds(10))
      : FLinesPerPeriod(linesPerPeriod), FPeriod(period) {}

  // Calls write(line) when the budget allows, after write("N log lines dropped") for
  // the lines held back since the last one written. Any thread; write runs under the
  // limiter's lock, so lines keep their order.
  void Line(const std::string& line, const std::function<void(const std::string&)>& write);
  // The lines held back so far (for tests and diagnostics).
  uint64_t Dropped();

  // Tests move the clock.
  void SetClock(std::function<Clock::time_point()> now) { FNow = std::move(now); }

 private:
  const int FLinesPerPeriod;
  const Clock::duration FPeriod;
  std::function<Clock::time_point()> FNow = [] { return Clock::now(); };
  std::mutex FLock;
  Clock::time_point FPeriodStart{};
  bool FStarted = false;
  int FWritten = 0;
  uint64_t FHeldBack = 0, FDroppedTotal = 0;
};

}  // namespace zorvex
