// What zorvex-tool's portal-client commands (watch, chat, view) share: the client set up
// from the settings file and the common options, one printed line per event, an orderly
// shut-down.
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

}  // namespace zorvex::tool
