// unrtf, a real RTF reader from Debian's packages, as a test peer.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace zorvex::testing {

// What "unrtf ARGS FILE" prints (empty when it cannot run).
inline std::string RunUnrtf(const std::string& args, const std::string& file) {
  const std::string cmd = "unrtf " + args + " '" + file + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return {};
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p.get())) > 0;) out.append(buf, n);
  return out;
}

}  // namespace zorvex::testing
