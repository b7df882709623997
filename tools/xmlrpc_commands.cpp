// zorvex-tool code to-xmlrpc / xmlrpc to-code: between the code format and XML-RPC.
#include "ToolCommand.h"
#include "rtcInfo.h"

namespace zorvex::tool {

// code to-xmlrpc: ToXMLRPC of the value that ValueFromCode read from standard input.
int CodeToXmlRpc(const Args& args) {
  if (!args.empty()) throw ToolError("code to-xmlrpc takes no arguments");
  const std::string input = ReadAllInput();
  WriteOutput(ValueFromCode(input)->ToXMLRPC());
  return 0;
}

// xmlrpc to-code: ToCode of what ValueFromXMLRPC read at position 0.
int XmlRpcToCode(const Args& args) {
  if (!args.empty()) throw ToolError("xmlrpc to-code takes no arguments");
  const std::string input = ReadAllInput();
  WriteOutput(ValueFromXMLRPC(input)->ToCode());
  return 0;
}

}  // namespace zorvex::tool
