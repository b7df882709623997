// The standard output of a shell command, for tests that drive real peers (curl, unrtf).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace zorvex::testing {

// What the command prints on standard output; empty when it cannot run.
inline std::string CommandOutput(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

}  // namespace zorvex::testing
