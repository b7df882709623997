// The window placement file is outside input: whatever it holds, closing the window must
// write a record that reads back with the new placement, keeping what was a whole record,
// and reading it at start must give a placement or none, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "RtcControlSession.h"
#include "rtcInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view old(reinterpret_cast<const char*>(data), size);
  const RtcString text = TekstPolozenia(old, -7, 12, 410, 238);
  const auto rec = RecordFromCode(text);
  TRtcRecord* form = rec ? rec->GetRecord("MainForm") : nullptr;
  if (!form || form->GetInteger("Top") != -7 || form->GetInteger("Left") != 12 || form->GetInteger("Width") != 410 ||
      form->GetInteger("Height") != 238)
    std::abort();
  // Writing again over what was written changes nothing.
  if (TekstPolozenia(text, -7, 12, 410, 238) != text) std::abort();
  int top = 0, left = 0, width = 0, height = 0;
  (void)PolozenieZTekstu(old, top, left, width, height);
  if (!PolozenieZTekstu(text, top, left, width, height) || top != -7 || left != 12 || width != 410 || height != 238)
    std::abort();
  return 0;
}
