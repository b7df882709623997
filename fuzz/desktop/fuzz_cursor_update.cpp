// Cursor updates from a host (outside input): positions, standard shapes and custom
// shapes with bitmap files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtcScrPlayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvex::TRtcScreenPlayback playback;
  try {
    playback.ProcessCursor(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
  }
  if (playback.CursorImage) (void)playback.CursorImage->ToRgb24();
  if (playback.CursorMask) (void)playback.CursorMask->ToRgb24();
  return 0;
}
