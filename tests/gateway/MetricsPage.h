// The gateway's metrics page as the tests read it: with curl, as a monitoring system would.
#pragma once

#include <string>

#include "CommandOutput.h"

namespace zorvex::testing {

// GET /metrics of the gateway on 127.0.0.1:port.
inline std::string Metrics(int port) {
  return CommandOutput("curl -s --max-time 10 'http://127.0.0.1:" + std::to_string(port) + "/metrics'");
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
