// The settings file reader (a file the user edits), and the connection dialog's edit of
// such a file: whatever the file held, the edited text reads back with the gateway and
// the key the dialog set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtcPortalSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const zorvex::TRtcPortalSettings s = zorvex::TRtcPortalSettings::Parse(text, "fuzz");
    zorvex::RtcString host, port;
    zorvex::SplitGatewayAddress(s.Gateway, host, port);
  } catch (const zorvex::Exception&) {
  }
  const zorvex::RtcString key = "0123456789ABCDEF";
  zorvex::RtcString edited;
  try {
    edited = zorvex::TRtcPortalSettings::WithConnection(text, "gw.example:9000", &key);
  } catch (const zorvex::Exception&) {
    std::abort();  // only values with line breaks are refused, and these have none
  }
  try {
    const zorvex::TRtcPortalSettings s = zorvex::TRtcPortalSettings::Parse(edited, "fuzz");
    if (s.Gateway != "gw.example:9000" || s.SecureKey != key) std::abort();
  } catch (const zorvex::Exception&) {
    // Lines of the original that do not parse stay as they were: still refused.
  }
  return 0;
}
