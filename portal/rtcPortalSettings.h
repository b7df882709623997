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
// Known names, without regard to letter case: gateway, secure_key, ca_file, password,
// max_screen, clipboard_max_kib; other names are left to the programs that know them (the host's own
// settings share the file).
//
// The secure key and the password are secrets: this class writes them nowhere but into the
// settings file SaveConnection rewrites (mode 0600), and callers must not log, print or
// show them. A file that holds a password must be readable
// by its owner only, or by root and its group (LoadFile refuses it otherwise). Threads: one thread at a time.
class TRtcPortalSettings {
 public:
  static constexpr const char* kFileName = "zorvex.conf";
  // The system-wide settings folder (the packages' /etc/zorvex).
  static constexpr const char* kSystemFolder = "/etc/zorvex";
  static constexpr const char* kDefaultGateway = "127.0.0.1";

  RtcString Gateway = kDefaultGateway;
  RtcString SecureKey;
  RtcString CAFile;
  // The password of the program's user name at a gateway with accounts ("pwd" of "Login").
  RtcString Password;
  // max_screen = WIDTHxHEIGHT: the largest remote screen a viewer accepts (0: the
  // viewer's default, 7680x4320); each side 1 to 16384.
  int MaxScreenWidth = 0, MaxScreenHeight = 0;
  // clipboard_max_kib = N: the largest clipboard that travels between a viewer and a host,
  // either way, in KiB (its text counted in UTF-8, other formats by their bytes); larger
  // ones are refused with a notice. The viewer and the host read the same name. Bounded
  // so that the largest clipboard, deflated, fits the gateway's default body limit
  // (16 MiB) in any case.
  static constexpr int kDefaultClipboardKib = 4096, kMinClipboardKib = 1, kMaxClipboardKib = 8192;
  int ClipboardMaxKib = kDefaultClipboardKib;
  // The file the settings came from; empty when none was found.
  RtcString SourceFile;

  // Where the settings file is looked for: next to programFile, else
  // $XDG_CONFIG_HOME/zorvex/zorvex.conf (~/.config/zorvex/zorvex.conf), else the
  // program's own system file systemFolder/PROGRAM.conf (zorvex-host.conf: a service's
  // settings with its secrets, kept for the service) when this user may read it, else
  // systemFolder/zorvex.conf, the system-wide default every user may read. The first file found is read
  // whole and alone, so a key never pairs with a gateway from another file. Defaults
  // when none exists. Raises Exception for a file that exists but cannot be read (such
  // as a system file kept for a service's group) or parsed.
  static TRtcPortalSettings Load(std::string_view programFile,
                                 std::string_view systemFolder = kSystemFolder);
  // Reads one file; raises Exception naming the file and line for a malformed line, and
  // for a file with a password that others than its owner may read.
  static TRtcPortalSettings LoadFile(const std::string& path);
  // Parses settings text (the contents of a file); source names it in messages.
  static TRtcPortalSettings Parse(std::string_view text, std::string_view source);
  // The path Load would read (empty when no file exists).
  static RtcString Locate(std::string_view programFile,
                          std::string_view systemFolder = kSystemFolder);

  // The file a user's own connection settings go to: zorvex.conf next to programFile
  // when that file exists (it is the one read first), else the user's
  // UserConfigFolder()/zorvex.conf. Empty when the user has no configuration folder.
  static RtcString UserFile(std::string_view programFile);
  // text (a settings file's contents) with its "gateway" and, when key is given,
  // "secure_key" set: the last line of each name is rewritten in place, a missing one is
  // added; every other line (comments, the host's names) stays as it was. Values with a
  // line break are refused (Exception), so nothing can add a line of its own.
  static RtcString WithConnection(std::string_view text, std::string_view gateway, const RtcString* key);
  // Writes WithConnection of the file's current contents (none when it is missing) to
  // path, mode 0600 whatever the file had (it holds the key), through a new file renamed
  // over the old one; creates the folder (0700) when missing. Raises Exception naming
  // the file when it cannot be written or its current contents cannot be read.
  static void SaveConnection(const RtcString& path, std::string_view gateway, const RtcString* key);

 private:
  static TRtcPortalSettings FromFile(const TRtcSettingsFile& file);
};

// The value of clipboard_max_kib; false (kib unchanged) for anything but a whole number
// within the bounds.
bool ParseClipboardKib(std::string_view text, int& kib);

// Splits "HOST[:PORT]" (and "[v6]:PORT"); the port defaults to kGatewayPort.
void SplitGatewayAddress(std::string_view text, RtcString& host, RtcString& port);

}  // namespace zorvex
