// Recordings from anywhere (outside input): the header, the records, the index and the
// trailer, and what the player makes of them. Whatever reads must write again to the same
// records, and seeking anywhere never fails harder than an update's own error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RecordingPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  using namespace zorvex::recording;
  // Pictures stay small: the limits on a screen's size are the decoder's own business.
  TRtcScreenDecoder::SetDefaultMaxScreen(256, 256);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<TRecordingReader> reader;
  try {
    reader = std::make_unique<TRecordingReader>(MemorySource(bytes), "fuzz");
  } catch (const Exception&) {
    return 0;
  }
  // What reads writes again and reads back the same.
  std::string again = EncodeHeader(reader->Header());
  std::vector<TRecord> records;
  int64_t at = reader->FirstRecord();
  while (std::optional<TRecord> r = reader->Read(at)) {
    again += EncodeRecord(r->Time, r->Kind, r->Data);
    records.push_back(std::move(*r));
  }
  (void)reader->Notice();
  TRecordingReader copy(MemorySource(again), "again");
  at = copy.FirstRecord();
  for (const TRecord& r : records) {
    const std::optional<TRecord> back = copy.Read(at);
    if (!back || back->Time != r.Time || back->Kind != r.Kind || back->Data != r.Data) __builtin_trap();
  }
  if (copy.Read(at)) __builtin_trap();

  TRecordingPlayer player(*reader);
  for (int64_t t : {reader->EndTime(), int64_t{0}, reader->EndTime() / 2}) {
    player.Seek(t);
    if (const TDib* image = player.Image()) (void)image->ToPpm();
  }
  for (int i = 0; i < 64 && player.Step(); ++i) {
  }
  return 0;
}
