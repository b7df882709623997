// FramePump: the parts of the host's frame pipeline that know nothing of viewers.
//
//  - TCaptureSchedule: when the next capture may start (at most fps a second, on a
//    schedule a late picture does not push back).
//  - TEncodedFrame and TEncodedFrameSink: what a capture turned into, for consumers other
//    than the viewers (a recorder): a full update to start from, then the changes, with
//    the cursor. Attaching one is a few lines:
//
//        struct TRecorder final : TEncodedFrameSink {
//          void OnEncodedFrame(const TEncodedFrame& f) override { Write(f.Full, f.Change, f.Cursor); }
//        } recorder;
//        host.AddFrameSink(recorder);     // every frame from now on, in the pump's thread
//        ...
//        host.RemoveFrameSink(recorder);  // before it goes
//
//  - TFrameStream: turns captured frames into TEncodedFrames for the sinks, with an
//    encoder of its own (the viewers' encoders follow what each was sent).
//  - TOutgoingPut: the operations of one "Put" (screen texts to the group or a viewer,
//    group changes), recorded by the pump when it makes a frame and replayed by the
//    client's send hook, which does nothing else; with what to do once the gateway
//    accepted it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dib.h"
#include "rtcCompress.h"
#include "rtcInfo.h"

namespace zorvex {

class TAbsPortalClient;
class TRtcDataClient;

class TCaptureSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TCaptureSchedule(int fps);
  std::chrono::microseconds Interval() const noexcept { return FInterval; }
  // When the next capture is due on the schedule.
  Clock::time_point Allowed() const noexcept { return FAllowed; }
  // When it may start: up to half an interval before it is due, so that captures follow
  // a change that comes at a steady rate instead of lagging it by whatever phase the two
  // started in (the schedule keeps its place, so the average stays at fps a second).
  // Owed pictures, such as a new viewer's, need not wait.
  Clock::time_point Earliest() const noexcept { return FAllowed - FInterval / 2; }
  bool MayCapture(Clock::time_point now, bool owed) const noexcept { return owed || now >= Earliest(); }
  // A capture started at now: fps a second on average; the next may follow a late one
  // sooner (never two intervals' worth at once). A minimum gap of one interval would
  // merge two of a 60 Hz animation's frames now and then.
  void Captured(Clock::time_point now) noexcept;

 private:
  std::chrono::microseconds FInterval;
  Clock::time_point FAllowed{};
};

// One captured picture, encoded. The texts are screen-update and cursor records in the
// code format, as the desktop messages carry them ("init"/"next"/"cur").
struct TEncodedFrame {
  uint64_t Number = 0;  // counts the frames of the stream from 1 (those that bring something)
  std::chrono::steady_clock::time_point Captured;
  int Width = 0, Height = 0, BitsPerPixel = 0;
  RtcString Full;    // the whole picture: the first frame, after a new sink, a new size
  RtcString Change;  // else what changed since the frame before; empty when nothing did
  RtcString Cursor;  // the pointer, when it moved or changed (with its picture then)
};

// Threads: OnEncodedFrame is called in the frame pump's thread, frame after frame; it
// should hand the frame on rather than write it to a slow disk there.
class TEncodedFrameSink {
 public:
  virtual ~TEncodedFrameSink() = default;
  virtual void OnEncodedFrame(const TEncodedFrame& frame) = 0;
};

// Threads: the pump's thread alone.
class TFrameStream {
 public:
  // The next frame starts over with a full update (a sink was added).
  void Restart() noexcept { FStarted = false; }
  // Encodes frame (rows and columns: what may have changed since the last call) and the
  // cursor text (empty: unchanged) into out, whose texts it reuses; out brings nothing
  // (no texts, its number unchanged) when neither changed.
  void Encode(const TDib& frame, const std::vector<TDibRowBand>& rows, const TDibColumns& columns, RtcString cursor,
              TEncodedFrame& out);
  bool Zip = true;

 private:
  TRtcScreenEncoder FEncoder;
  bool FStarted = false;
  uint64_t FNumber = 0;
};

// The operations of one "Put", in order.
class TOutgoingPut {
 public:
  void SendToGroup(std::string_view group, std::unique_ptr<TRtcValueObject> value);
  void SendToUser(std::string_view user, std::unique_ptr<TRtcValueObject> value);
  void AddUserToGroup(std::string_view user, std::string_view group);
  void RemoveUserFromGroup(std::string_view user, std::string_view group);
  bool Empty() const noexcept { return FOps.empty(); }
  // Queues every operation on client as one batch (one "Put") and forgets them.
  void Replay(TAbsPortalClient& client, TRtcDataClient* sender);
  // What to do once the gateway accepted this "Put" (tell a recorder what went out): a
  // refused one never reached its viewers.
  void OnAccepted(std::function<void()> action) { FAccepted.push_back(std::move(action)); }
  std::vector<std::function<void()>> TakeOnAccepted() { return std::exchange(FAccepted, {}); }

 private:
  struct TOp {
    enum TKind { ToGroup, ToUser, AddToGroup, RemoveFromGroup } Kind;
    RtcString Name, Group;
    std::unique_ptr<TRtcValueObject> Value;
  };
  std::vector<TOp> FOps;
  std::vector<std::function<void()>> FAccepted;
};

}  // namespace zorvex
