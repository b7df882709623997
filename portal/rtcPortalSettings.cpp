/*
 * Reads the portal settings file into TRtcPortalSettings, finds which file to use, and rewrites
 * its connection lines. Locate picks the first existing file among several places, Load reads it,
 * and LoadFile refuses a password file readable by others. FromFile keeps the recognised names in
 * file order, so later lines override earlier ones. SaveConnection reads the old text, replaces or
 * appends the gateway and key lines through WithConnection, and then replaces the file with a
 * synced temporary one.
 */
#include "rtcPortalSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "rtcConv.h"

namespace zorvex {

TRtcPortalSettings TRtcPortalSettings::Parse(std::string_view text, std::string_view source) {
  return FromFile(TRtcSettingsFile::Parse(text, source));
}

TRtcPortalSettings TRtcPortalSettings::LoadFile(const std::string& path) {
  TRtcPortalSettings s = FromFile(TRtcSettingsFile::Read(path));
  // A password stays with the file's owner; a root-owned system file may also let its
  // group read it (the service's group, as the packages install /etc/zorvex/zorvex-host.conf).
  struct stat st {};
  // Rejects a password file that anyone may read, or that its group may read unless root owns it.
  // Mode 0640 owned by root passes; 0640 owned by a user, or 0604, raises.
  if (!s.Password.empty() && ::stat(path.c_str(), &st) == 0 &&
      ((st.st_mode & S_IROTH) || ((st.st_mode & S_IRGRP) && st.st_uid != 0)))
    throw Exception(path + ": holds a password but others may read it (chmod 600 " + path + ")");
  return s;
}

namespace {

// "WIDTHxHEIGHT", each side 1 to 16384.
bool ParseScreenSize(std::string_view text, int& width, int& height) {
  // The first 'x' or 'X' splits the two sides, so "3840x2160" gives 3840 and 2160.
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  const auto side = [](std::string_view t, int& out) {
    // At most five digits keeps v within int before the range check; an empty side (as in "100x")
    // fails.
    if (t.empty() || t.size() > 5) return false;
    int v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 16384) return false;
    out = v;
    return true;
  };
  int w = 0, h = 0;
  if (!side(text.substr(0, x), w) || !side(text.substr(x + 1), h)) return false;
  // The outputs are written only when both sides are valid, so a rejected value leaves the
  // previous size untouched.
  width = w;
  height = h;
  return true;
}

}  // namespace

bool ParseClipboardKib(std::string_view text, int& kib) {
  int v = 0;
  // At most six digits bounds v below one million before the range check.
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < TRtcPortalSettings::kMinClipboardKib || v > TRtcPortalSettings::kMaxClipboardKib) return false;
  kib = v;
  return true;
}

TRtcPortalSettings TRtcPortalSettings::FromFile(const TRtcSettingsFile& file) {
  TRtcPortalSettings s;
  s.SourceFile = file.Source();
  for (const TRtcSetting& e : file.Settings()) {
    if (SameTextAscii(e.Name, "gateway")) {
      // An empty gateway keeps the default; the other keys take the value even when it is empty.
      if (!e.Value.empty()) s.Gateway = e.Value;
    } else if (SameTextAscii(e.Name, "secure_key")) {
      s.SecureKey = e.Value;
    } else if (SameTextAscii(e.Name, "ca_file")) {
      s.CAFile = e.Value;
    } else if (SameTextAscii(e.Name, "password")) {
      s.Password = e.Value;
    } else if (SameTextAscii(e.Name, "max_screen")) {
      // An invalid value is passed to file.Refuse with the expected form; unknown names are
      // ignored.
      if (!ParseScreenSize(e.Value, s.MaxScreenWidth, s.MaxScreenHeight))
        file.Refuse(e, "max_screen: WIDTHxHEIGHT expected, each from 1 to 16384 (as 3840x2160)");
    } else if (SameTextAscii(e.Name, "clipboard_max_kib")) {
      if (!ParseClipboardKib(e.Value, s.ClipboardMaxKib))
        file.Refuse(e, "clipboard_max_kib: a whole number from " + std::to_string(kMinClipboardKib) + " to " +
                           std::to_string(kMaxClipboardKib) + " expected");
    }
  }
  return s;
}

RtcString TRtcPortalSettings::Locate(std::string_view programFile, std::string_view systemFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Search order: beside the program, then the user's config folder, then the service's own file,
  // then the shared system file. Errors in the checks count as absent.
  if (!programFile.empty()) {
    const fs::path beside = fs::path(std::string(programFile)).parent_path() / kFileName;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  if (const RtcString user = UserConfigFolder(); !user.empty()) {
    const fs::path p = fs::path(user) / kFileName;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  if (!systemFolder.empty()) {
    // A service's own file (zorvex-host.conf for zorvex-host), readable only by the
    // service: the shared file beside it holds no secret of the service. Skipped when this
    // user may not read it, so the same program run by a user takes the shared file.
    const RtcString program = programFile.empty() ? RtcString() : fs::path(std::string(programFile)).stem().string();
    // The check keeps a program whose own name matches the shared file from taking that file as
    // its own. For "/usr/bin/zorvex-host" with "/etc/zorvex", the own file is
    // "/etc/zorvex/zorvex-host.conf".
    if (!program.empty() && program + ".conf" != kFileName) {
      const fs::path own = fs::path(std::string(systemFolder)) / (program + ".conf");
      if (fs::is_regular_file(own, ec) && ::access(own.c_str(), R_OK) == 0) return own.string();
    }
    const fs::path p = fs::path(std::string(systemFolder)) / kFileName;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

TRtcPortalSettings TRtcPortalSettings::Load(std::string_view programFile, std::string_view systemFolder) {
  const RtcString path = Locate(programFile, systemFolder);
  // When no file is found, the defaults are returned without an error.
  if (path.empty()) return TRtcPortalSettings();
  return LoadFile(path);
}

RtcString TRtcPortalSettings::UserFile(std::string_view programFile) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!programFile.empty()) {
    const fs::path beside = fs::path(std::string(programFile)).parent_path() / kFileName;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  const RtcString user = UserConfigFolder();
  // Unlike Locate, this returns the user-folder path even when no file exists there yet, and never
  // a system file.
  return user.empty() ? RtcString() : user + "/" + kFileName;
}

namespace {

bool NameOfLine(std::string_view line, std::string_view name) {
  const RtcString t = Trimmed(line);
  // Blank lines and '#' comments never match; the name before '=' is compared ignoring case.
  if (t.empty() || t.front() == '#') return false;
  const size_t eq = t.find('=');
  return eq != RtcString::npos && SameTextAscii(Trimmed(std::string_view(t).substr(0, eq)), name);
}

}  // namespace

RtcString TRtcPortalSettings::WithConnection(std::string_view text, std::string_view gateway, const RtcString* key) {
  struct TSet {
    const char* name;
    RtcString value;
    bool wanted;
  };
  TSet sets[] = {{"gateway", Trimmed(gateway), true}, {"secure_key", key ? Trimmed(*key) : RtcString(), key != nullptr}};
  // A value holding CR or LF would split into extra lines, so it is refused.
  for (const TSet& e : sets)
    if (e.value.find_first_of("\r\n") != RtcString::npos)
      throw Exception(RtcString("The ") + e.name + " must be one line.");
  std::vector<RtcString> lines;
  // Splits on '\n'; a final newline adds no empty line. A missing key pointer leaves secure_key
  // untouched, while an empty key writes "secure_key = ".
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (const TSet& e : sets) {
    if (!e.wanted) continue;
    const RtcString line = RtcString(e.name) + " = " + e.value;
    bool done = false;
    // Searches from the end so the last line with the name is replaced; with none, the line is
    // appended. "gateway = a\n# x\n" with gateway "b:1" becomes "gateway = b:1\n# x\n".
    for (size_t i = lines.size(); i-- > 0 && !done;)
      if (NameOfLine(lines[i], e.name)) {
        lines[i] = line;  // the last one counts when a file repeats a name
        done = true;
      }
    if (!done) lines.push_back(line);
  }
  RtcString out;
  for (const RtcString& l : lines) out.append(l).append("\n");
  return out;
}

void TRtcPortalSettings::SaveConnection(const RtcString& path, std::string_view gateway, const RtcString* key) {
  namespace fs = std::filesystem;
  std::error_code ec;
  RtcString old;
  if (fs::exists(path, ec)) {
    // An existing file that cannot be read raises rather than being overwritten, which would lose
    // its other settings.
    if (!FileIsReadable(path)) throw Exception("Cannot read the settings file " + path + ".");
    old = LoadFileText(path);
  }
  const RtcString text = WithConnection(old, gateway, key);
  const RtcString folder = fs::path(path).parent_path().string();
  if (!folder.empty() && !ForceFolders(folder)) throw Exception("Cannot create the folder " + folder + ".");
  // The temporary file sits beside the target so rename replaces the target in one step within the
  // same folder.
  RtcString temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) throw Exception("Cannot write the settings file " + path + ".");
  // fsync before rename puts the new content on disk before it replaces the old file; on any
  // failure the temporary file is removed.
  const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw Exception("Cannot write the settings file " + path + ".");
  }
}

void SplitGatewayAddress(std::string_view given, RtcString& host, RtcString& port) {
  const RtcString trimmed = Trimmed(given);
  const std::string_view text = trimmed;
  port = std::to_string(kGatewayPort);
  // A bracketed host such as "[::1]:8080" gives "::1" and "8080"; "[::1]" keeps the default port.
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close != std::string_view::npos) {
      host.assign(text.substr(1, close - 1));
      if (close + 1 < text.size() && text[close + 1] == ':') port.assign(text.substr(close + 2));
      return;
    }
  }
  const size_t colon = text.rfind(':');
  // Only a single colon splits host from port, so a bare "::1" stays whole as the host; "host:"
  // leaves the port empty and it falls back to the default.
  if (colon != std::string_view::npos && text.find(':') == colon) {
    host.assign(text.substr(0, colon));
    port.assign(text.substr(colon + 1));
  } else {
    host.assign(text);
  }
  if (port.empty()) port = std::to_string(kGatewayPort);
}

}  // namespace zorvex
