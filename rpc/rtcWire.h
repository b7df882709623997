// rtcWire: what client and gateway agree on for every request, in one place: where the
// gateway listens, the module path, the status codes of the call protocol.
#pragma once

#include <cstdint>

namespace zorvex {

// The gateway's port when nothing else is configured (client, tool, host and gateway).
inline constexpr uint16_t kGatewayPort = 8182;
// The module path of the portal gateway (an ISAPI-style prefix P uses P + "/gate").
inline constexpr const char* kModulePath = "/$rdgate";

}  // namespace zorvex
