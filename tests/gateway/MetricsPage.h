// The gateway's metrics page as the tests read it: with curl, as a monitoring system would.
#pragma once

#include <cstdio>
#include <string>

namespace zorvex::testing {

// The standard output of a shell command.
inline std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// GET /metrics of the gateway on 127.0.0.1:port.
inline std::string Metrics(int port) {
  return Output("curl -s --max-time 10 'http://127.0.0.1:" + std::to_string(port) + "/metrics'");
}

// The value of one sample line ("NAME VALUE") of a metrics page, -1 when missing.
inline long long Sample(const std::string& page, const std::string& sample) {
  const size_t at = page.find("\n" + sample + " ");
  return at == std::string::npos ? -1 : std::stoll(page.substr(at + sample.size() + 2));
}

// The refusals of one reason on the gateway on port.
inline long long Refusals(int port, const std::string& reason) {
  return Sample(Metrics(port), "zorvex_gateway_refusals_total{reason=\"" + reason + "\"}");
}

}  // namespace zorvex::testing
