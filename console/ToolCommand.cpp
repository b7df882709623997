/*
 * Looks up options among a subcommand's words; the first occurrence of a name wins.
 */
#include "ToolCommand.h"

namespace zorvex::tool {

std::string OptionValue(const Args& args, const std::string& name, const std::string& fallback) {
  // A name in the last word has no value after it, so fallback is returned.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return fallback;
}

bool HasFlag(const Args& args, const std::string& name) {
  for (const auto& a : args)
    if (a == name) return true;
  return false;
}

}  // namespace zorvex::tool
