// rtcSettingsFile: the one reader of "name = value" settings files (zorvex.conf of the
// client, the tool and the host; the gateway's settings file).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

// One setting as it stands in its file.
struct TRtcSetting {
  RtcString Name;   // as written; names compare without regard to ASCII letter case
  RtcString Value;  // blanks around it removed; may be empty
  int Line = 0;
};

// The settings of one file, in file order. Format: one "name = value" per line; blanks
// and control characters around names and values are removed; a line whose first
// non-blank character is "#" is a comment; blank lines are skipped; line ends may be "\n"
// or "\r\n".
//
// Threads: a value; one thread at a time.
class TRtcSettingsFile {
 public:
  // A settings file larger than this is refused (outside input).
  static constexpr size_t kMaxFileSize = 64 * 1024;

  // Reads text; source names it in messages. Raises Exception
  // «SOURCE:LINE: "name = value" expected.» for a line without "=" or without a name.
  static TRtcSettingsFile Parse(std::string_view text, std::string_view source);
  // Reads a file; raises Exception naming the file when it cannot be read or is too large.
  static TRtcSettingsFile Read(const std::string& path);

  const std::vector<TRtcSetting>& Settings() const noexcept { return FSettings; }
  const RtcString& Source() const noexcept { return FSource; }
  // Raises Exception «SOURCE:LINE: reason» for a setting the caller refuses. The value
  // is never part of the message (it may be a secret).
  [[noreturn]] void Refuse(const TRtcSetting& setting, std::string_view reason) const;

 private:
  RtcString FSource;
  std::vector<TRtcSetting> FSettings;
};

}  // namespace zorvex
