// Feeds arbitrary bytes to the header, request-line and status-line parsers and reads
// everything back; a header written out and parsed again must write out the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rtcInfo_http.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();  // libFuzzer reports the input that got here
}

void ReadAll(zorvex::TRtcHttpHeader& h) {
  for (int i = 0; i <= h.HeaderCount(); ++i) {
    (void)h.HeaderNameAt(i);
    (void)h.HeaderValueAt(i);
  }
  try {
    (void)h.ContentLength();
  } catch (const zorvex::EConvertError&) {
  }
  zorvex::TRtcHttpValues& c = h.Cookie();
  for (int i = 0; i < c.Count(); ++i) (void)c.Value(c.NameAt(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  TRtcRequest req;
  req.SetHeaderText(text);
  ReadAll(req);
  (void)req.URI();
  for (int i = 0; i < req.Query().Count(); ++i) (void)req.Query().ValueAt(i);

  TRtcResponse resp;
  resp.SetHeaderText(text);
  ReadAll(resp);

  TRtcHttpHeader plain;
  plain.SetHeaderText(text);
  const RtcString once = plain.HeaderText();
  TRtcHttpHeader again;
  again.SetHeaderText(once);
  Require(again.HeaderText() == once);
  return 0;
}
