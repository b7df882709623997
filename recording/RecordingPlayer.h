// RecordingPlayer: the picture of a recording at any moment, for the window's player and
// zorvex-tool's replay and export. Seeking starts from the last key frame at or before
// the moment and applies the records after it; playing applies records in order.
//
// Threads: one thread at a time; the reader is not owned and outlives the player.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "RecordingReader.h"
#include "rtcScrPlayback.h"

namespace zorvex::recording {

// Sees every change the player makes to its picture, in order, so a second picture (a
// window's) can follow it exactly.
class TPlayerFollower {
 public:
  virtual ~TPlayerFollower() = default;
  // The picture starts afresh (a seek, a key frame that repairs).
  virtual void Restart() = 0;
  // An update applied (either may be empty); also when it could not be applied whole.
  virtual void Update(std::string_view screen, std::string_view cursor) = 0;
};

class TRecordingPlayer {
 public:
  explicit TRecordingPlayer(TRecordingReader& reader);

  // follower (not owned; none: no one) sees every change from now on.
  void SetFollower(TPlayerFollower* follower) noexcept { FFollower = follower; }

  // Shows the moment time (microseconds since the start): the picture and the cursor as
  // the viewer had them then. each sees every record applied after the key frame.
  void Seek(int64_t time, const std::function<void(const TRecord&)>& each = {});
  // Applies the records up to and including time (forward from here; seeks back when
  // time is earlier than the position).
  void PlayTo(int64_t time, const std::function<void(const TRecord&)>& each = {});
  // Applies the next record; none at the end of what can be read.
  std::optional<TRecord> Step();
  // The time of the next record, none at the end (a recording still written may grow).
  std::optional<int64_t> NextTime();

  // The time of the last record applied (or of the moment sought).
  int64_t Position() const noexcept { return FPosition; }
  const TDib* Image() noexcept { return FPlayback->Image(); }
  TRtcScreenPlayback& Playback() noexcept { return *FPlayback; }
  // The last update that could not be applied (a damaged update), with its time; empty
  // when none. Playing goes on after it.
  const std::string& Error() const noexcept { return FError; }

 private:
  void Apply(const TRecord& r);
  void Forward(int64_t time, const std::function<void(const TRecord&)>& each);
  void StartAt(int64_t offset);
  void Restart();
  void Followed(std::string_view screen, std::string_view cursor);

  TRecordingReader& FReader;
  std::unique_ptr<TRtcScreenPlayback> FPlayback;
  int64_t FOffset;
  std::optional<TRecord> FNext;  // read, not applied yet
  int64_t FPosition = 0;
  std::string FError;
  TPlayerFollower* FFollower = nullptr;
};

}  // namespace zorvex::recording
