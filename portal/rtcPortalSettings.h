// rtcPortalSettings: the connection settings of the programs that log in at a gateway
// (the viewer, zorvex-tool, zorvex-host), read from one settings file.
#pragma once

#include <string>
#include <string_view>

#include "rtcSettingsFile.h"
#include "rtcTypes.h"
#include "rtcWire.h"

namespace zorvex {

// Settings file (read by TRtcSettingsFile: lines "name = value", "#" starts a comment).
// Known names, without regard to letter case: gateway, secure_key, ca_file, max_screen; other names
// are left to the programs that know them (the host's own settings share the file).
//
// The secure key is a secret: this class never writes it anywhere, and callers must not
// log, print or show it. Threads: one thread at a time.
class TRtcPortalSettings {
 public:
  static constexpr const char* kFileName = "zorvex.conf";
  // The system-wide settings folder (the packages' /etc/zorvex).
  static constexpr const char* kSystemFolder = "/etc/zorvex";
  static constexpr const char* kDefaultGateway = "127.0.0.1";

  RtcString Gateway = kDefaultGateway;
  RtcString SecureKey;
  RtcString CAFile;
  // max_screen = WIDTHxHEIGHT: the largest remote screen a viewer accepts (0: the
  // viewer's default, 7680x4320); each side 1 to 16384.
  int MaxScreenWidth = 0, MaxScreenHeight = 0;
  // The file the settings came from; empty when none was found.
  RtcString SourceFile;

  // Where the settings file is looked for: next to programFile, else
  // $XDG_CONFIG_HOME/zorvex/zorvex.conf (~/.config/zorvex/zorvex.conf), else
  // systemFolder/zorvex.conf, the system-wide default. The first file found is read
  // whole and alone, so a key never pairs with a gateway from another file. Defaults
  // when none exists. Raises Exception for a file that exists but cannot be read (such
  // as a system file kept for a service's group) or parsed.
  static TRtcPortalSettings Load(std::string_view programFile,
                                 std::string_view systemFolder = kSystemFolder);
  // Reads one file; raises Exception naming the file and line for a malformed line.
  static TRtcPortalSettings LoadFile(const std::string& path);
  // Parses settings text (the contents of a file); source names it in messages.
  static TRtcPortalSettings Parse(std::string_view text, std::string_view source);
  // The path Load would read (empty when no file exists).
  static RtcString Locate(std::string_view programFile,
                          std::string_view systemFolder = kSystemFolder);

 private:
  static TRtcPortalSettings FromFile(const TRtcSettingsFile& file);
};

// Splits "HOST[:PORT]" (and "[v6]:PORT"); the port defaults to kGatewayPort.
void SplitGatewayAddress(std::string_view text, RtcString& host, RtcString& port);

}  // namespace zorvex
