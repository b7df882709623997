// What zorvex-tool's portal-client commands (watch, chat, view) share: the client set up
// from the settings file and the common options, one printed line per event, an orderly
// shut-down, and a thread that waits for the end of standard input.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HeadlessMainThreadSync.h"
#include "MainThreadSync.h"
#include "ToolCommand.h"
#include "rtcPortalHttpCli.h"

namespace zorvex::tool {

// Writes line and a line feed to standard output at once, flushed; any thread.
void PrintLine(const std::string& line);

// Gateway (--gateway, else the settings file), --ssl, the settings' certificates and
// secure key (encryption forced when there is one), events synchronised into the main
// thread, retries, the user name.
void SetUpToolClient(TRtcHttpPortalClient& client, const Args& args, const std::string& user);

// Logs out (serving events meanwhile), closes both connections and runs what the log-out
// still sent to the main thread.
void ShutDownToolClient(TRtcHttpPortalClient& client, THeadlessMainThreadSync& sync);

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
