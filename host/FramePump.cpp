/*
 * Implements capture pacing, the encoder for frame sinks and the recorded Put. TCaptureSchedule
 * moves its due time forward by one interval for each capture. TFrameStream sends one full update
 * and then changes through its own encoder, and numbers only the frames that carry something.
 * TOutgoingPut queues operations in order and replays them as one batch on a portal client.
 */
#include "FramePump.h"

#include <algorithm>

#include "rtcPortalMod.h"

namespace zorvex {

// fps is clamped to 1..1000. So 30 gives 33333 µs, and 0 or a negative value gives one second.
TCaptureSchedule::TCaptureSchedule(int fps)
    : FInterval(std::chrono::microseconds(1000000 / std::clamp(fps, 1, 1000))) {}

void TCaptureSchedule::Captured(Clock::time_point now) noexcept {
  // Example with a 100 ms interval: with FAllowed at 1100, a capture at 1100 moves it to 1200. A
  // capture one second late, at 2100, gives max(1100, 2000)+100 = 2100, so only one capture is
  // owed at once, not ten.
  FAllowed = std::max(FAllowed, now - FInterval) + FInterval;
}

void TFrameStream::Encode(const TDib& frame, const std::vector<TDibRowBand>& rows, const TDibColumns& columns,
                          RtcString cursor, TEncodedFrame& out) {
  // The flag is copied on every call, so a change to Zip applies from the next frame.
  FEncoder.Zip = Zip;
  out.Captured = std::chrono::steady_clock::now();
  out.Width = frame.Width();
  out.Height = frame.Height();
  out.BitsPerPixel = frame.BitsPerPixel();
  out.Full.clear();
  out.Change.clear();
  out.Cursor = std::move(cursor);
  // The first frame after construction or Restart is always a full update, whatever rows says.
  if (!FStarted) {
    out.Full = FEncoder.FullUpdate(frame)->ToCode();
    FStarted = true;
  } else if (std::unique_ptr<TRtcRecord> change = FEncoder.ChangeUpdate(frame, &rows, &columns)) {
    // A new size or format comes as a full update.
    (change->GetType("res") != vt_Null ? out.Full : out.Change) = change->ToCode();
  }
  // Numbers count the frames that bring something.
  if (!out.Full.empty() || !out.Change.empty() || !out.Cursor.empty()) out.Number = ++FNumber;
}

void TOutgoingPut::SendToGroup(std::string_view group, std::unique_ptr<TRtcValueObject> value) {
  FOps.push_back({TOp::ToGroup, RtcString(group), {}, std::move(value)});
}
void TOutgoingPut::SendToUser(std::string_view user, std::unique_ptr<TRtcValueObject> value) {
  FOps.push_back({TOp::ToUser, RtcString(user), {}, std::move(value)});
}
void TOutgoingPut::AddUserToGroup(std::string_view user, std::string_view group) {
  FOps.push_back({TOp::AddToGroup, RtcString(user), RtcString(group), nullptr});
}
void TOutgoingPut::RemoveUserFromGroup(std::string_view user, std::string_view group) {
  FOps.push_back({TOp::RemoveFromGroup, RtcString(user), RtcString(group), nullptr});
}

// BeginBatch and EndBatch bracket the operations. If one throws, the remaining ones are dropped,
// the batch is still ended and the exception goes on.
void TOutgoingPut::Replay(TAbsPortalClient& client, TRtcDataClient* sender) {
  client.BeginBatch();
  try {
    for (TOp& op : FOps) switch (op.Kind) {
        case TOp::ToGroup: client.SendToGroup(sender, op.Name, std::move(op.Value)); break;
        case TOp::ToUser: client.SendToUser(sender, op.Name, std::move(op.Value)); break;
        case TOp::AddToGroup: client.AddUserToGroup(sender, op.Name, op.Group); break;
        case TOp::RemoveFromGroup: client.RemoveUserFromGroup(sender, op.Name, op.Group); break;
      }
  } catch (...) {
    // The values have already been moved out, so the list is cleared before anything else can
    // replay it.
    FOps.clear();
    client.EndBatch(sender);
    throw;
  }
  FOps.clear();
  client.EndBatch(sender);
}

}  // namespace zorvex
