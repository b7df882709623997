// Screen updates from a host (outside input). The first byte picks the form: a raw block
// decoded at an offset into a small bitmap of any format, or the code text of an update
// record applied twice to a screen that already exists. Nothing may be written outside
// the bitmap, and a block that decodes writes no more than the room it had.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "rtcCompress.h"
#include "rtcScrPlayback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  if (size < 6) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 6, size - 6);
  if (data[0] % 2 == 0) {
    static const int kBits[5] = {4, 8, 16, 24, 32};
    TDib image(13, 7, kBits[data[1] % 5]);
    int32_t offset;
    std::memcpy(&offset, data + 2, 4);
    offset %= 512;
    try {
      const int64_t w = DWordDecompress(rest, image, offset);
      // An empty block decodes anywhere; anything written stays inside the room.
      if (w > 0 && (offset < 0 || w > static_cast<int64_t>(image.Size()) - offset)) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
  }
  TRtcScreenPlayback playback;
  TRtcRecord res;
  TRtcRecord* r = res.CreateRecord("res");
  r->SetInteger("Width", 17);
  r->SetInteger("Height", 5);
  r->SetInteger("Bytes", data[1] % 5);
  playback.Decoder().DecodeRecord(res);
  for (int i = 0; i < 2; ++i) {
    try {
      playback.ProcessScreen(rest);
    } catch (const std::exception&) {
    }
  }
  if (const TDib* image = playback.Image()) (void)image->ToRgb24();
  return 0;
}
