/*
 * Turns settings text into a TGatewayConfig. Each "name = value" setting goes to
 * SetGatewayConfigValue, which matches the upper-cased name, checks the value's form and range,
 * stores it, and records the name in Given. A setting that throws is handed to the file's Refuse
 * along with the reason. SizeForOpenFiles then fills in the limits missing from Given and reads
 * MaxBodySize and MaxPutRows, so it must run after every setting has been applied.
 */
#include "rtcGatewayConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "rtcSettingsFile.h"

namespace zorvex {

namespace {

// The whole text must be the number: from_chars takes no leading space or '+', so "12abc" and "
// 12" both fail, and an overflow sets ec. The error message names the range but never the value.
int64_t Integer(std::string_view name, std::string_view v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi)
    throw Exception(std::string(name) + ": a whole number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + " expected");
  return n;
}

// from_chars accepts "inf" and "nan", so isfinite rejects them here. Zero and negative values fail
// the range test.
double Seconds(std::string_view name, std::string_view v) {
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d) || d <= 0 || d > 86400)
    throw Exception(std::string(name) + ": seconds above 0 and up to 86400 expected");
  return d;
}

std::chrono::milliseconds Ms(std::string_view name, std::string_view v) {
  // Rounds to the nearest millisecond, for example 2.5 gives 2500.5, which truncates to 2500 ms.
  return std::chrono::milliseconds(static_cast<int64_t>(Seconds(name, v) * 1000 + 0.5));
}

}  // namespace

void SetGatewayConfigValue(TGatewayConfig& c, std::string_view name, std::string_view v) {
  // Names match regardless of case, so "port" and "Port" set the same field. This upper-case form
  // is also what goes into Given.
  const RtcString n = UpperCaseAscii(name);
  if (n == "SECURE_KEY")
    c.SecureKey.assign(v);
  else if (n == "ACCOUNTS")
    c.Accounts.assign(v);
  else if (n == "BIND")
    c.Http.Bind.assign(v);
  else if (n == "PORT")
    c.Http.Port = static_cast<uint16_t>(Integer(name, v, 0, 65535));
  else if (n == "TLS_CERT")
    c.Http.TlsCert.assign(v);
  else if (n == "TLS_KEY")
    c.Http.TlsKey.assign(v);
  else if (n == "MAX_BODY_SIZE")
    c.Server.MaxBodySize = Integer(name, v, 1024, int64_t(1) << 31);
  else if (n == "MAX_USERS")
    c.Portal.MaxUsers = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_QUEUED_ITEMS")
    c.Portal.MaxQueuedItems = static_cast<int>(Integer(name, v, 1, 100000000));
  else if (n == "MAX_QUEUED_BYTES")
    c.Portal.MaxQueuedBytes = Integer(name, v, 1024, int64_t(1) << 40);
  else if (n == "MAX_PUT_ROWS")
    c.Portal.MaxPutRows = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_PUT_ITEMS")
    c.Portal.MaxPutItems = Integer(name, v, 1, int64_t(1) << 40);
  else if (n == "MAX_PUT_RELAY_BYTES")
    c.Portal.MaxPutRelayBytes = Integer(name, v, 1024, int64_t(1) << 50);
  else if (n == "MAX_ITEM_BYTES")
    c.Portal.MaxItemBytes = Integer(name, v, 1024, int64_t(1) << 40);
  else if (n == "STUCK_LIMIT") {
    // The 25-second cap is checked after rounding to milliseconds, so 25 passes as exactly 25000
    // ms.
    c.Portal.StuckLimit = Ms(name, v);
    // A "Put" held for a stuck receiver must be answered before its client gives up.
    if (c.Portal.StuckLimit > std::chrono::seconds(25))
      throw Exception(std::string(name) + ": at most 25 seconds (below the clients' 30-second time-out)");
  } else if (n == "MAX_CONNECTIONS")
    c.Http.MaxConnections = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_SESSIONS")
    c.Server.MaxSessions = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_CONNECTIONS_PER_ADDRESS")
    c.Http.MaxConnectionsPerAddress = static_cast<int>(Integer(name, v, 0, 10000000));
  else if (n == "MAX_UNPROVEN_PER_ADDRESS")
    c.Server.MaxUnprovenPerAddress = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_SESSIONS_PER_ADDRESS")
    c.Server.MaxSessionsPerAddress = static_cast<int>(Integer(name, v, 0, 10000000));
  else if (n == "GET_HOLD")
    c.Portal.GetHold = Ms(name, v);
  else if (n == "LOGIN_IDLE")
    c.Portal.LoginIdle = Ms(name, v);
  else if (n == "LOGIN_LIVE")
    c.Portal.LoginLive = Ms(name, v);
  else if (n == "METRICS") {
    const RtcString m = UpperCaseAscii(v);
    if (m == "NO")
      c.Http.MetricsAccess = TMetricsAccess::No;
    else if (m == "LOCAL")
      c.Http.MetricsAccess = TMetricsAccess::Local;
    else if (m == "YES")
      c.Http.MetricsAccess = TMetricsAccess::All;
    else
      throw Exception(std::string(name) + ": no, local or yes expected");
  } else if (n == "CLUSTER") {
    // ParseClusterAddress assigns host and port only after both are valid, so a bad URL leaves the
    // earlier cluster values in place.
    ParseClusterAddress(v, c.ClusterHost, c.ClusterPort);
  } else if (n == "CLUSTER_PASSWORD") {
    c.ClusterPassword.assign(v);
  } else if (n == "NODE") {
    // A bad name throws before the assign, so Node keeps its earlier value.
    if (const std::string problem = NodeNameProblem(v); !problem.empty()) throw Exception(problem);
    c.Node.assign(v);
  } else if (n == "PROXY_FROM") {
    // "127.0.0.1, 10.0.0.5": the load balancers whose PROXY header is believed.
    std::vector<std::string> from;
    // The loop runs while p <= size, so the piece after the last comma is checked too. Both "a,"
    // and an empty value yield an empty piece and throw. The 16 bytes of raw are enough for an
    // IPv6 address.
    for (size_t p = 0; p <= v.size();) {
      const size_t q = std::min(v.find(',', p), v.size());
      const RtcString a = Trimmed(v.substr(p, q - p));
      unsigned char raw[16];
      if (a.empty() || (::inet_pton(AF_INET, a.c_str(), raw) != 1 && ::inet_pton(AF_INET6, a.c_str(), raw) != 1))
        throw Exception(std::string(name) + ": IP addresses separated by commas expected");
      from.push_back(a);
      p = q + 1;
    }
    // The new list replaces the old one whole, and only once every item is a valid address.
    c.Http.ProxyFrom = std::move(from);
  } else if (n == "LOGIN_THREADS")
    c.Logins.Threads = static_cast<int>(Integer(name, v, 1, 64));
  else if (n == "LOGIN_QUEUE")
    c.Logins.Queue = static_cast<int>(Integer(name, v, 1, 100000));
  else if (n == "LOGIN_QUEUE_PER_ADDRESS")
    c.Logins.PerAddress = static_cast<int>(Integer(name, v, 1, 100000));
  else if (n == "SESSION_IDLE")
    c.Server.SessionIdleSeconds = std::max(1, static_cast<int>(Seconds(name, v) + 0.5));
  else
    throw Exception("unknown setting \"" + std::string(name) + "\"");
  // Only reached when nothing threw, so a refused value never counts as given.
  c.Given.insert(n);
}

void ParseClusterAddress(std::string_view url, std::string& host, int& port) {
  constexpr std::string_view scheme = "redis://";
  if (url.substr(0, scheme.size()) != scheme) throw Exception("cluster: redis://HOST:PORT expected");
  std::string_view rest = url.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const size_t colon = rest.rfind(':');
  const bool bracketed = !rest.empty() && rest.front() == '[';
  std::string_view h = rest;
  int p = 6379;
  if (colon != std::string_view::npos && (!bracketed || rest.rfind(']') < colon)) {
    h = rest.substr(0, colon);
    p = static_cast<int>(Integer("cluster port", rest.substr(colon + 1), 1, 65535));
  }
  if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h.empty() || h.find_first_of("/@?#[] ") != std::string_view::npos)
    throw Exception("cluster: no host in redis://HOST:PORT");
  host.assign(h);
  port = p;
}

// Returns an empty string when the name is acceptable, so callers test emptiness. The unsigned
// char cast keeps isalnum defined for bytes above 127.
std::string NodeNameProblem(std::string_view name) {
  if (name.empty() || name.size() > 64) return "node: a name of 1 to 64 characters expected";
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_' && ch != '-')
      return "node: letters, digits, '.', '_' and '-' only";
  return {};
}

namespace {

// Settings are applied in file order, so a later duplicate overwrites an earlier one.
void Apply(const TRtcSettingsFile& file, TGatewayConfig& config) {
  for (const TRtcSetting& s : file.Settings()) {
    try {
      SetGatewayConfigValue(config, s.Name, s.Value);
    } catch (const std::exception& e) {
      file.Refuse(s, e.what());
    }
  }
}

}  // namespace

void LoadGatewayConfig(const std::string& fileName, TGatewayConfig& config) {
  Apply(TRtcSettingsFile::Read(fileName), config);
}

void ReadGatewayConfig(std::string_view text, std::string_view source, TGatewayConfig& config) {
  Apply(TRtcSettingsFile::Parse(text, source), config);
}

// With openFiles 1024: 960 connections, 480 users, and 1920 sessions, all of them allowed to be
// unproven. The clamp's lower bound turns openFiles 10 into 2 connections and 1 user.
void SizeForOpenFiles(TGatewayConfig& c, int64_t openFiles) {
  const int connections =
      static_cast<int>(std::clamp<int64_t>(openFiles - kReservedFiles, 2, 10000000));
  if (!c.Given.count("MAX_CONNECTIONS")) c.Http.MaxConnections = connections;
  // Derived from MaxConnections whether or not that value was given.
  if (!c.Given.count("MAX_USERS")) c.Portal.MaxUsers = std::max(1, c.Http.MaxConnections / 2);
  // MaxDataSetRows and MaxUnproven below are always derived; Given does not protect them.
  if (!c.Given.count("MAX_SESSIONS")) c.Server.MaxSessions = 2 * c.Http.MaxConnections;
  // Sessions between HELLO and START may take any free place (the oldest go first).
  c.Server.MaxUnproven = c.Server.MaxSessions;
  // A client compresses its data itself, so one row's data is never larger than the body
  // that carried it; only a body that inflated is.
  if (!c.Given.count("MAX_ITEM_BYTES")) c.Portal.MaxItemBytes = c.Server.MaxBodySize;
  // A "Put" far past max_put_rows is refused by the reader of its body, before its rows
  // cost anything (400); one up to ten times past it gets the refusal's text.
  c.Server.MaxDataSetRows = 10 * int64_t{c.Portal.MaxPutRows};
}

}  // namespace zorvex
