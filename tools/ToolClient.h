// What the tool's portal-client commands (watch, view) share: the client set up from the
// settings file and the common options, one printed line per event, and a thread that
// waits for the end of standard input.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MainThreadSync.h"
#include "ToolCommand.h"
#include "rtcPortalHttpCli.h"
#include "rtcPortalSettings.h"

namespace zorvex::tool {

// Writes line and a newline to standard output at once, flushed; any thread.
void PrintLine(const std::string& line);

// Sets client up as the tool's commands use it: the gateway from --gateway (else the
// settings file), --ssl, the settings' certificates and secure key (forced encryption
// when a key is set), events synchronised into the calling (main) thread, retries.
void SetUpClient(TRtcHttpPortalClient& client, const TRtcPortalSettings& settings, const Args& args);

// Reads standard input in a thread until it ends, then wakes sync. Main thread: Ended().
// A reader still waiting when this object goes (the command stopped for another reason)
// is let go with the process and touches nothing of it any more.
class TInputEnd {
 public:
  explicit TInputEnd(TMainThreadSync& sync);
  ~TInputEnd();
  TInputEnd(const TInputEnd&) = delete;
  TInputEnd& operator=(const TInputEnd&) = delete;
  bool Ended() const noexcept { return FState->ended; }

 private:
  struct TState {
    std::mutex lock;
    TMainThreadSync* sync;  // none once the owner is gone
    std::atomic<bool> ended{false};
  };
  std::shared_ptr<TState> FState;
  std::thread FReader;
};

}  // namespace zorvex::tool
