#include "rtcPortalSettings.h"

#include <cstdlib>
#include <filesystem>

namespace zorvex {

TRtcPortalSettings TRtcPortalSettings::Parse(std::string_view text, std::string_view source) {
  return FromFile(TRtcSettingsFile::Parse(text, source));
}

TRtcPortalSettings TRtcPortalSettings::LoadFile(const std::string& path) {
  return FromFile(TRtcSettingsFile::Read(path));
}

namespace {

// "WIDTHxHEIGHT", each side 1 to 16384.
bool ParseScreenSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  const auto side = [](std::string_view t, int& out) {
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
  width = w;
  height = h;
  return true;
}

}  // namespace

TRtcPortalSettings TRtcPortalSettings::FromFile(const TRtcSettingsFile& file) {
  TRtcPortalSettings s;
  s.SourceFile = file.Source();
  for (const TRtcSetting& e : file.Settings()) {
    if (SameTextAscii(e.Name, "gateway")) {
      if (!e.Value.empty()) s.Gateway = e.Value;
    } else if (SameTextAscii(e.Name, "secure_key")) {
      s.SecureKey = e.Value;
    } else if (SameTextAscii(e.Name, "ca_file")) {
      s.CAFile = e.Value;
    } else if (SameTextAscii(e.Name, "max_screen")) {
      if (!ParseScreenSize(e.Value, s.MaxScreenWidth, s.MaxScreenHeight))
        file.Refuse(e, "max_screen: WIDTHxHEIGHT expected, each from 1 to 16384 (as 3840x2160)");
    }
  }
  return s;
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

void SplitGatewayAddress(std::string_view given, RtcString& host, RtcString& port) {
  const RtcString trimmed = Trimmed(given);
  const std::string_view text = trimmed;
  port = std::to_string(kGatewayPort);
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
  if (port.empty()) port = std::to_string(kGatewayPort);
}

}  // namespace zorvex
