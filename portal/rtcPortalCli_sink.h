// rtcPortalCli_sink: where the client core's remote calls go. In the program, the two
// client modules (the default); in tests and benchmarks, a recorder that plays the
// gateway (rtcPortalCli_sink_fake.h, beside this interface).
#pragma once

#include <memory>

#include "rtcInfo.h"

namespace zorvex {

class TRtcDataClient;
class TRtcResult;

// Threads: PostCall is called from whichever thread the client core posts in (the main
// thread, or a connection's thread from inside its events).
class TRtcPortalCallSink {
 public:
  enum TChannel { chGet, chPut };  // GetModule's connection, PutModule's

  virtual ~TRtcPortalCallSink() = default;
  // Takes call over; result (not owned, may be none) receives its answer. InsideEvent and
  // Sender as for TRtcClientModule::Call.
  virtual void PostCall(TChannel channel, std::unique_ptr<TRtcFunctionInfo> call, TRtcResult* result,
                        bool InsideEvent, TRtcDataClient* Sender) = 0;
};

}  // namespace zorvex
