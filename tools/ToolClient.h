// The portal client of zorvex-tool's headless commands (watch, chat): set up from the
// settings file and the command line, events printed one line each, shut down in order.
#pragma once

#include <string>

#include "HeadlessMainThreadSync.h"
#include "ToolCommand.h"
#include "rtcPortalHttpCli.h"

namespace zorvex::tool {

// Writes line and a line feed to standard output at once. Main thread only (events reach
// it through the client's event synchronisation, so lines keep the order of the events).
void PrintLine(const std::string& line);

// Gateway (--gateway, else the settings file), --ssl, the settings' certificates and
// secure key (encryption forced when there is one), events synchronised into the main
// thread, the user name.
void SetUpToolClient(TRtcHttpPortalClient& client, const Args& args, const std::string& user);

// Logs out (serving events meanwhile), closes both connections and runs what the log-out
// still sent to the main thread.
void ShutDownToolClient(TRtcHttpPortalClient& client, THeadlessMainThreadSync& sync);

}  // namespace zorvex::tool
