// Recordings from anywhere (outside input): the header, the records, the index and the
// trailer, and what the player makes of them. Whatever reads must write again to the same
// records, and seeking anywhere never fails harder than an update's own error.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "RecordingPlayer.h"

namespace {

// A recording being written: its bytes show up to a size that grows.
class TGrowingSource final : public zorvex::recording::TByteSource {
 public:
  TGrowingSource(const std::string& bytes, size_t shown) : FBytes(bytes), FShown(shown) {}
  void Grow() { FShown = FBytes.size(); }
  int64_t Size() override { return static_cast<int64_t>(FShown); }
  size_t ReadAt(int64_t offset, char* to, size_t n) override {
    if (offset < 0 || static_cast<size_t>(offset) >= FShown) return 0;
    n = std::min(n, FShown - static_cast<size_t>(offset));
    std::memcpy(to, FBytes.data() + offset, n);
    return n;
  }

 private:
  const std::string& FBytes;
  size_t FShown;
};

}  // namespace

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

  // Read while it grows (from a point the input picks), then followed: the same records
  // as read whole, where neither found an index to go by.
  if (!reader->HadIndex() && !bytes.empty()) {
    auto source = std::make_unique<TGrowingSource>(bytes, static_cast<uint8_t>(bytes.back()) * bytes.size() / 256);
    TGrowingSource& growing = *source;
    try {
      TRecordingReader follower(std::move(source), "growing");
      growing.Grow();
      follower.Follow();
      if (!follower.HadIndex()) {
        at = follower.FirstRecord();
        for (const TRecord& r : records) {
          const std::optional<TRecord> same = follower.Read(at);
          if (!same || same->Time != r.Time || same->Kind != r.Kind || same->Data != r.Data) __builtin_trap();
        }
        if (follower.Read(at)) __builtin_trap();
        if (follower.KeyFrames() != reader->KeyFrames()) __builtin_trap();
      }
    } catch (const Exception&) {
      // The header was not there yet.
    }
  }

  TRecordingPlayer player(*reader);
  for (int64_t t : {reader->EndTime(), int64_t{0}, reader->EndTime() / 2}) {
    player.Seek(t);
    if (const TDib* image = player.Image()) (void)image->ToPpm();
  }
  for (int i = 0; i < 64 && player.Step(); ++i) {
  }
  return 0;
}
