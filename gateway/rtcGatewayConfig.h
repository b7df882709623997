// rtcGatewayConfig: every setting of zorvex-gateway with its default, read from a settings
// file ("name = value" lines, "#" starts a comment) and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// Threads: filled on the main thread at start, read-only afterwards.
struct TGatewayConfig {
  std::string SecureKey;  // never printed or logged
  std::string Bind = "127.0.0.1";
  uint16_t Port = 8182;
  std::string TlsCert, TlsKey;  // HTTPS when both are set
  // Limits.
  int64_t MaxBodySize = 16 * 1024 * 1024;  // bytes of one request body (413 beyond)
  int MaxUsers = 10000;                    // log-ins at once
  int MaxQueuedItems = 100000;             // items waiting for one user
  int MaxSessions = 20000;                 // sessions at once
  int MaxConnections = 20000;              // open connections (two per client)
  int MaxSessionsPerAddress = 10000;       // sessions of one client address (0: no limit)
  // Times, in seconds (fractions allowed, so tests can run fast).
  double GetHold = 20;       // a "Get" held open
  double LoginIdle = 60;     // a log-in without requests is logged out
  double LoginLive = 5;      // a log-in without a held "Get" or request is not live
  double SessionIdle = 300;  // an idle session is dropped (410 afterwards)
};

// Reads a settings file into config; raises Exception with the file, line and reason.
void LoadGatewayConfig(const std::string& fileName, TGatewayConfig& config);
// Applies one "name = value" setting; raises Exception for unknown names and bad values.
void SetGatewayConfigValue(TGatewayConfig& config, std::string_view name, std::string_view value);

}  // namespace zorvex
