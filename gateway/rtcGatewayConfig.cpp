#include "rtcGatewayConfig.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace zorvex {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

int64_t Integer(std::string_view name, std::string_view v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi)
    throw Exception(std::string(name) + ": a whole number from " + std::to_string(lo) + " to " +
                    std::to_string(hi) + " expected");
  return n;
}

double Seconds(std::string_view name, std::string_view v) {
  double d = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || p != v.data() + v.size() || !std::isfinite(d) || d <= 0 || d > 86400)
    throw Exception(std::string(name) + ": seconds above 0 and up to 86400 expected");
  return d;
}

}  // namespace

void SetGatewayConfigValue(TGatewayConfig& c, std::string_view name, std::string_view v) {
  const RtcString n = UpperCaseAscii(name);
  if (n == "SECURE_KEY")
    c.SecureKey.assign(v);
  else if (n == "BIND")
    c.Bind.assign(v);
  else if (n == "PORT")
    c.Port = static_cast<uint16_t>(Integer(name, v, 0, 65535));
  else if (n == "TLS_CERT")
    c.TlsCert.assign(v);
  else if (n == "TLS_KEY")
    c.TlsKey.assign(v);
  else if (n == "MAX_BODY_SIZE")
    c.MaxBodySize = Integer(name, v, 1024, int64_t(1) << 31);
  else if (n == "MAX_USERS")
    c.MaxUsers = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_QUEUED_ITEMS")
    c.MaxQueuedItems = static_cast<int>(Integer(name, v, 1, 100000000));
  else if (n == "MAX_CONNECTIONS")
    c.MaxConnections = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_SESSIONS")
    c.MaxSessions = static_cast<int>(Integer(name, v, 1, 10000000));
  else if (n == "MAX_SESSIONS_PER_ADDRESS")
    c.MaxSessionsPerAddress = static_cast<int>(Integer(name, v, 0, 10000000));
  else if (n == "GET_HOLD")
    c.GetHold = Seconds(name, v);
  else if (n == "LOGIN_IDLE")
    c.LoginIdle = Seconds(name, v);
  else if (n == "LOGIN_LIVE")
    c.LoginLive = Seconds(name, v);
  else if (n == "SESSION_IDLE")
    c.SessionIdle = Seconds(name, v);
  else
    throw Exception("unknown setting \"" + std::string(name) + "\"");
}

void LoadGatewayConfig(const std::string& fileName, TGatewayConfig& config) {
  std::ifstream in(fileName);
  if (!in) throw Exception("cannot read settings file " + fileName);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string_view l = Trim(line);
    if (l.empty() || l.front() == '#') continue;
    const size_t eq = l.find('=');
    try {
      if (eq == std::string_view::npos) throw Exception("\"name = value\" expected");
      SetGatewayConfigValue(config, Trim(l.substr(0, eq)), Trim(l.substr(eq + 1)));
    } catch (const std::exception& e) {
      throw Exception(fileName + " line " + std::to_string(number) + ": " + e.what());
    }
  }
}

}  // namespace zorvex
