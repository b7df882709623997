/*
 * Each Line call first opens a fresh period when the last has run out, then writes the line or
 * only counts it.
 */
#include "rtcLogLimit.h"

namespace zorvex {

void TRtcLogLimiter::Line(const std::string& line, const std::function<void(const std::string&)>& write) {
  std::lock_guard lk(FLock);
  const Clock::time_point now = FNow();
  if (!FStarted || now - FPeriodStart >= FPeriod) {
    FStarted = true;
    FPeriodStart = now;
    FWritten = 0;
  }
  if (FWritten >= FLinesPerPeriod) {
    ++FHeldBack;
    ++FDroppedTotal;
    return;
  }
  ++FWritten;
  if (FHeldBack > 0) {
    // FDroppedTotal keeps counting; only FHeldBack resets once reported.
    write(std::to_string(FHeldBack) + (FHeldBack == 1 ? " log line" : " log lines") + " dropped");
    FHeldBack = 0;
  }
  write(line);
}

uint64_t TRtcLogLimiter::Dropped() {
  std::lock_guard lk(FLock);
  return FDroppedTotal;
}

}  // namespace zorvex
