#include "rtcPortalSettings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvex {

namespace {
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
}  // namespace

TRtcPortalSettings TRtcPortalSettings::Parse(std::string_view text, std::string_view source) {
  TRtcPortalSettings s;
  s.SourceFile.assign(source);
  int lineNo = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    line = TrimView(line);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      throw Exception(RtcString(source) + ":" + std::to_string(lineNo) + ": expected \"name = value\".");
    const std::string_view name = TrimView(line.substr(0, eq)), value = TrimView(line.substr(eq + 1));
    if (name == "gateway") {
      if (!value.empty()) s.Gateway.assign(value);
    } else if (name == "secure_key") {
      s.SecureKey.assign(value);
    } else if (name == "ca_file") {
      s.CAFile.assign(value);
    }
  }
  return s;
}

TRtcPortalSettings TRtcPortalSettings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot read the settings file " + path + ".");
  std::string text;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) throw Exception("The settings file " + path + " is too large.");
  }
  return Parse(text, path);
}

RtcString TRtcPortalSettings::Locate(std::string_view programFile, std::string_view systemFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!programFile.empty()) {
    const fs::path beside = fs::path(std::string(programFile)).parent_path() / kFileName;
    if (fs::is_regular_file(beside, ec)) return beside.string();
  }
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = fs::path(home) / ".config";
  if (!base.empty()) {
    const fs::path p = base / "zorvex" / kFileName;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  if (!systemFolder.empty()) {
    const fs::path p = fs::path(std::string(systemFolder)) / kFileName;
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return {};
}

TRtcPortalSettings TRtcPortalSettings::Load(std::string_view programFile, std::string_view systemFolder) {
  const RtcString path = Locate(programFile, systemFolder);
  if (path.empty()) return TRtcPortalSettings();
  return LoadFile(path);
}

void SplitGatewayAddress(std::string_view text, RtcString& host, RtcString& port) {
  text = TrimView(text);
  port = TRtcPortalSettings::kGatewayPort;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close != std::string_view::npos) {
      host.assign(text.substr(1, close - 1));
      if (close + 1 < text.size() && text[close + 1] == ':') port.assign(text.substr(close + 2));
      return;
    }
  }
  const size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.find(':') == colon) {
    host.assign(text.substr(0, colon));
    port.assign(text.substr(colon + 1));
  } else {
    host.assign(text);
  }
  if (port.empty()) port = TRtcPortalSettings::kGatewayPort;
}

}  // namespace zorvex
