// rtcFunction: the receivers of remote call results and the process-wide registry that
// tells a living receiver from a freed one.
#pragma once

#include <functional>

#include "rtcInfo.h"
#include "rtcTypes.h"

namespace zorvex {

class TRtcDataClient;

// Sender: the connection whose thread delivers the result; none for results delivered
// later from the interactive queue. Data: the call value. Result: the result value, none
// for RequestAborted.
using TRtcResultEvent =
    std::function<void(TRtcDataClient* Sender, TRtcValue& Data, TRtcValue* Result)>;

// Raised by an OnReturn handler that wants its result handed over later, outside the
// connection's thread (the client module's interactive queue).
class EPostInteractive : public Exception {
 public:
  EPostInteractive() : Exception("EPostInteractive") {}
  const char* ClassName() const noexcept override { return "EPostInteractive"; }
};

// Receives the results of the calls it was passed with. Belongs to its creator; calls
// only refer to it, through the registry: a result freed while its request is under way
// is skipped. Set the events before posting calls with it; the connection's thread (or the
// main thread, with synced events) calls them.
//
// Destruction waits while another thread is running one of its handlers, so a handler
// never runs on a freed object; a handler may free its own result.
class TRtcResult {
 public:
  TRtcResult();
  ~TRtcResult();
  TRtcResult(const TRtcResult&) = delete;
  TRtcResult& operator=(const TRtcResult&) = delete;

  TRtcResultEvent OnReturn;
  TRtcResultEvent RequestAborted;

  // True when result is a living TRtcResult (registered and not yet destroyed).
  static bool IsLiving(const TRtcResult* result);
  // Runs result's OnReturn (or RequestAborted) when result still lives; false when it
  // was skipped. Exceptions of the handler pass on.
  static bool DeliverReturn(TRtcResult* result, TRtcDataClient* Sender, TRtcValue& Data,
                            TRtcValue* Result);
  static bool DeliverAborted(TRtcResult* result, TRtcDataClient* Sender, TRtcValue& Data);
  // Number of living results (for tests and diagnostics).
  static int LivingCount();
};

}  // namespace zorvex
