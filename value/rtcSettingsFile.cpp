/*
 * Parse splits text at newlines, trims each line and keeps every non-comment line as a numbered
 * setting; Read loads a size-capped file into Parse, and Refuse raises errors naming source and
 * line.
 */
#include "rtcSettingsFile.h"

#include <fstream>

namespace zorvex {

TRtcSettingsFile TRtcSettingsFile::Parse(std::string_view text, std::string_view source) {
  TRtcSettingsFile f;
  f.FSource.assign(source);
  int lineNo = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // Trimming also drops a trailing \r, so "\r\n" line ends work.
    const RtcString line = Trimmed(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    // Line numbers count skipped lines too, so messages point at the real file line.
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    TRtcSetting s;
    s.Line = lineNo;
    if (eq != RtcString::npos) {
      s.Name = Trimmed(std::string_view(line).substr(0, eq));
      s.Value = Trimmed(std::string_view(line).substr(eq + 1));
    }
    // Refuse throws, so the first bad line ends the whole parse.
    if (s.Name.empty()) f.Refuse(s, "\"name = value\" expected.");
    f.FSettings.push_back(std::move(s));
  }
  return f;
}

TRtcSettingsFile TRtcSettingsFile::Read(const std::string& path) {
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

void TRtcSettingsFile::Refuse(const TRtcSetting& setting, std::string_view reason) const {
  throw Exception(FSource + ":" + std::to_string(setting.Line) + ": " + RtcString(reason));
}

}  // namespace zorvex
