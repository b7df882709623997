#include "KeyFrameEncoder.h"

#include <cstring>

#include "rtcCompress.h"
#include "rtcZip.h"

namespace zorvex::recording {

std::string TKeyFrameEncoder::Encode(const TDib& frame) {
  const TRtcScreenEncoder settings;  // the wire's block size and compression
  if (frame.Width() != FWidth || frame.Height() != FHeight || frame.BitsPerPixel() != FBits ||
      frame.Palette() != FPalette) {
    FBands.clear();
    FWidth = frame.Width();
    FHeight = frame.Height();
    FBits = frame.BitsPerPixel();
    FPalette = frame.Palette();
  }
  const size_t blockBytes = static_cast<size_t>(frame.Stride()) * static_cast<size_t>(std::max(1, settings.LinesPerBlock));
  FBands.resize((frame.Size() + blockBytes - 1) / blockBytes);
  FEncoded = 0;
  for (size_t i = 0; i < FBands.size(); ++i) {
    TBand& band = FBands[i];
    const uint8_t* pixels = frame.Bits() + i * blockBytes;
    const size_t length = std::min(blockBytes, frame.Size() - i * blockBytes);
    if (band.Pixels.size() == length && std::memcmp(band.Pixels.data(), pixels, length) == 0) continue;
    band.Pixels.assign(pixels, pixels + length);
    // As the wire's encoder makes a block of a full update: every word, compressed when
    // that makes it smaller.
    band.Block = DWordCompress(pixels, nullptr, length);
    band.Zipped = false;
    if (settings.Zip) {
      RtcString z = ZCompress(band.Block, settings.ZipLevel);
      if (z.size() < band.Block.size()) {
        band.Block = std::move(z);
        band.Zipped = true;
      }
    }
    ++FEncoded;
  }
  // The geometry and the palette as the encoder writes them (a full update of one line),
  // then every block.
  TDib line(frame.Width(), 1, frame.BitsPerPixel());
  if (!frame.Palette().empty()) line.SetPaletteEntries(0, frame.Palette());
  TRtcScreenEncoder head;
  head.Threads = 1;
  const std::unique_ptr<TRtcRecord> update = head.FullUpdate(line);
  update->GetRecord("res")->SetInteger("Height", frame.Height());
  TRtcArray* scr = update->GetArray("scr");
  scr->Clear();
  for (size_t i = 0; i < FBands.size(); ++i) {
    TRtcRecord* r = scr->CreateRecord(scr->Count());
    r->SetInteger("at", static_cast<int32_t>(i * blockBytes));
    r->SetString(FBands[i].Zipped ? "zip" : "img", FBands[i].Block);
  }
  return update->ToCode();
}

}  // namespace zorvex::recording
