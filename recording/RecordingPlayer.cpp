#include "RecordingPlayer.h"

#include <algorithm>

namespace zorvex::recording {

TRecordingPlayer::TRecordingPlayer(TRecordingReader& reader)
    : FReader(reader), FPlayback(std::make_unique<TRtcScreenPlayback>()), FOffset(reader.FirstRecord()) {}

void TRecordingPlayer::Restart() {
  FPlayback = std::make_unique<TRtcScreenPlayback>();
  if (FFollower) FFollower->Restart();
}

void TRecordingPlayer::Followed(std::string_view screen, std::string_view cursor) {
  if (FFollower) FFollower->Update(screen, cursor);
}

void TRecordingPlayer::StartAt(int64_t offset) {
  Restart();
  FOffset = offset;
  FNext.reset();
  FPosition = 0;
  FError.clear();
}

void TRecordingPlayer::Apply(const TRecord& r) {
  // The follower gets what the picture got, also an update that failed half-way (what it
  // wrote before the fault stays in both).
  struct TFollow {
    TRecordingPlayer& P;
    std::string_view Screen, Cursor;
    ~TFollow() {
      if (!Screen.empty() || !Cursor.empty()) P.Followed(Screen, Cursor);
    }
  };
  try {
    switch (r.Kind) {
      case TRecordKind::Screen: {
        const TFollow f{*this, r.Data, {}};
        FPlayback->ProcessScreen(r.Data);
        break;
      }
      case TRecordKind::Cursor: {
        const TFollow f{*this, {}, r.Data};
        FPlayback->ProcessCursor(r.Data);
        break;
      }
      case TRecordKind::KeyFrame:
        // Playing through, a key frame repeats what the records before it made; it
        // repairs a picture that a damaged update left wrong.
        if (!FError.empty() || !FPlayback->Image()) {
          const TKeyFrame k = DecodeKeyFrame(r.Data);
          Restart();
          {
            const TFollow f{*this, k.Screen, k.Shape};
            FPlayback->ProcessScreen(k.Screen);
            FPlayback->ProcessCursor(k.Shape);
          }
          {
            const TFollow f{*this, {}, k.Cursor};
            FPlayback->ProcessCursor(k.Cursor);
          }
          FError.clear();
        }
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    FError = TimeText(r.Time) + ": " + e.what();
  }
}

std::optional<int64_t> TRecordingPlayer::NextTime() {
  if (!FNext) FNext = FReader.Read(FOffset);
  if (!FNext) return std::nullopt;
  return FNext->Time;
}

std::optional<TRecord> TRecordingPlayer::Step() {
  if (!NextTime()) return std::nullopt;
  std::optional<TRecord> r = std::move(FNext);
  FNext.reset();
  FPosition = std::max(FPosition, r->Time);
  Apply(*r);
  return r;
}

void TRecordingPlayer::PlayTo(int64_t time, const std::function<void(const TRecord&)>& each) {
  if (time < FPosition) return Seek(time, each);
  Forward(time, each);
}

void TRecordingPlayer::Forward(int64_t time, const std::function<void(const TRecord&)>& each) {
  while (std::optional<int64_t> next = NextTime()) {
    if (*next > time) break;
    const std::optional<TRecord> r = Step();
    if (each) each(*r);
  }
  FPosition = std::max(FPosition, time);
}

void TRecordingPlayer::Seek(int64_t time, const std::function<void(const TRecord&)>& each) {
  const std::vector<TIndexEntry>& keys = FReader.KeyFrames();
  // The last key frame at or before time.
  auto it = std::upper_bound(keys.begin(), keys.end(), time,
                             [](int64_t t, const TIndexEntry& e) { return t < e.Time; });
  StartAt(it == keys.begin() ? FReader.FirstRecord() : std::prev(it)->Offset);
  if (it != keys.begin()) {
    // The key frame itself sets the picture (a fresh player has none).
    if (const std::optional<TRecord> k = Step(); k && each) each(*k);
  }
  Forward(time, each);
}

}  // namespace zorvex::recording
