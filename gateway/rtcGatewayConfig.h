// rtcGatewayConfig: every setting of zorvex-gateway, read from its settings file ("name =
// value" lines, TRtcSettingsFile) and the command line. The settings live in the structs
// of the parts they set, each default once: the listener's (TGatewayHttpSettings), the
// server module's limits (TRtcServerLimits) and the gateway state's (TPortalGatewaySettings).
#pragma once

#include <set>
#include <string>

#include "rtcAccounts.h"
#include "rtcGatewayHttp.h"
#include "rtcPortalGateway.h"
#include "rtcSrvModule.h"
#include "rtcTypes.h"

namespace zorvex {

// Threads: filled on the main thread at start, read-only afterwards.
struct TGatewayConfig {
  std::string SecureKey;  // never printed or logged
  std::string Accounts;   // the accounts file (names and password hashes); empty: none
  TGatewayHttpSettings Http;
  TRtcServerLimits Server;
  TPortalGatewaySettings Portal;
  TLoginCheckLimits Logins;  // password checks (with accounts)
  // Cluster mode (cluster = redis://HOST:PORT, node = NAME): ClusterHost empty without.
  std::string ClusterHost, Node;
  std::string ClusterPassword;  // Redis's password (AUTH); never printed or logged
  int ClusterPort = 6379;
  // Names given in the file or on the command line (upper case); SizeForOpenFiles keeps them.
  std::set<RtcString> Given;
};

// Open files the gateway keeps for itself (listener, log, pipes, libraries) beyond its
// connections.
inline constexpr int kReservedFiles = 64;

// Reads a settings file into config; raises Exception «FILE:LINE: reason».
void LoadGatewayConfig(const std::string& fileName, TGatewayConfig& config);
// The same for the text of a settings file; source names it in messages.
void ReadGatewayConfig(std::string_view text, std::string_view source, TGatewayConfig& config);
// Applies one "name = value" setting; raises Exception with the reason for unknown names
// and bad values (never showing the value of secure_key).
void SetGatewayConfigValue(TGatewayConfig& config, std::string_view name, std::string_view value);
// Reads "redis://HOST:PORT" (port 6379 when left out); raises Exception with the reason.
void ParseClusterAddress(std::string_view url, std::string& host, int& port);
// Why name cannot be a node's name ("" when it can): 1 to 64 letters, digits, '.', '_', '-'.
std::string NodeNameProblem(std::string_view name);
// Sizes the limits not given from openFiles, the process's open-file limit: every client
// holds two connections, so max_connections = openFiles - kReservedFiles, max_users =
// half of that, max_sessions = twice max_connections (a client that reconnects leaves its
// old sessions until they idle out); as many of them may be unproven. Also the limit that
// follows another: max_item_bytes is max_body_size unless given.
void SizeForOpenFiles(TGatewayConfig& config, int64_t openFiles);

}  // namespace zorvex
