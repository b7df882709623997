// zorvex-tool code ...: the code format from the command line.
#include "ToolCommand.h"
#include "rtcInfo.h"

namespace zorvex::tool {

// code normalize: ToCode of what ValueFromCode read from standard input.
int CodeNormalize(const Args& args) {
  if (!args.empty()) throw ToolError("code normalize takes no arguments");
  const std::string input = ReadAllInput();
  WriteOutput(ValueFromCode(input)->ToCode());
  return 0;
}

}  // namespace zorvex::tool
