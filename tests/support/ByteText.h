// Bytes written as numbers, for tests of binary formats.
#pragma once

#include <initializer_list>
#include <string>

namespace zorvex::testing {

// The bytes of the list, each number taken as one byte.
inline std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s += static_cast<char>(v);
  return s;
}

}  // namespace zorvex::testing
