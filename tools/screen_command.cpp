// zorvex-tool screen render: applies screen-update records and writes the picture.
#include <cstdio>

#include "ToolCommand.h"
#include "rtcScrPlayback.h"

namespace zorvex::tool {

int ScreenRender(const Args&) {
  const std::string input = ReadAllInput();
  TRtcScreenPlayback playback;
  std::string failure;
  try {
    // The records follow each other without separators; each is applied as it is read.
    for (int64_t position = 0; position < static_cast<int64_t>(input.size());) {
      TRtcRecord record;
      record.from_Code(input, position);
      playback.Decoder().DecodeRecord(record);
    }
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (const TDib* image = playback.Image()) WriteOutput(image->ToPpm());
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 2;
  }
  if (!playback.Image()) throw ToolError("screen render: no update set the screen size (\"res\").");
  return 0;
}

}  // namespace zorvex::tool
