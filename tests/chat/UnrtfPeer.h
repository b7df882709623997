// unrtf, a real RTF reader from Debian's packages, as a test peer.
#pragma once

#include <string>

#include "CommandOutput.h"

namespace zorvex::testing {

// What "unrtf ARGS FILE" prints (empty when it cannot run).
inline std::string RunUnrtf(const std::string& args, const std::string& file) {
  return CommandOutput("unrtf " + args + " '" + file + "' 2>/dev/null");
}

}  // namespace zorvex::testing
