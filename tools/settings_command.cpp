// zorvex-tool settings: the connection settings a program finds, as scripts need them
// (make run reads them here instead of parsing the file itself). Never prints the key.
#include "ToolCommand.h"
#include "rtcConv.h"
#include "rtcPortalSettings.h"

namespace zorvex::tool {

int Settings(const Args& args) {
  // Where the settings are looked for: next to PATH (the client, for instance), else the
  // user's settings folder; by default as this tool finds them.
  const std::string program = OptionValue(args, "--program", ProgramFileName());
  const TRtcPortalSettings s = TRtcPortalSettings::Load(program);
  RtcString host, port;
  SplitGatewayAddress(s.Gateway, host, port);
  WriteOutput("file " + (s.SourceFile.empty() ? RtcString("-") : s.SourceFile) + "\n" +
              "gateway " + host + " " + port + "\n" +
              "secure_key " + (s.SecureKey.empty() ? "none" : "set") + "\n" +
              "ca_file " + (s.CAFile.empty() ? RtcString("-") : s.CAFile) + "\n");
  return 0;
}

}  // namespace zorvex::tool
