// SessionRecorder: one viewer's session into one recording. It writes the screen and
// cursor updates as the viewer got them and key frames (the viewer's picture encoded as
// a full update, with the cursor) when the last one is older than the interval or further
// back than the bytes allowed. The picture is either rebuilt here from the updates, or
// handed over by the caller that knows it (the host: the frame its viewers hold), which
// saves decoding every update.
//
// Threads: one thread at a time.
#pragma once

#include <memory>

#include "RecordingWriter.h"
#include "rtcCompress.h"
#include "rtcScrPlayback.h"

namespace zorvex::recording {

struct TKeyFramePolicy {
  int64_t IntervalMicros = 5'000'000;  // a key frame at least this often while the screen changes
  int64_t Bytes = 16 << 20;            // or after this many bytes of records
  // Key frames from the picture rebuilt from the updates; false: only those handed to
  // KeyFrame.
  bool Rebuild = true;
};

// Whether a cursor update sets the cursor's shape (a standard one or a picture); false
// for one that cannot be read (readable, when given, says which).
bool SetsCursorShape(std::string_view update, bool* readable = nullptr);

class TSessionRecorder {
 public:
  TSessionRecorder(std::unique_ptr<TRecordingWriter> writer, TKeyFramePolicy policy = {});

  void Screen(int64_t time, std::string_view update);
  void Cursor(int64_t time, std::string_view update);
  // A cursor update the viewer got that is not recorded (dropped): the next key frame's
  // cursor follows it.
  void SeenCursor(std::string_view update);
  // A key frame of the viewer's picture as it is after the updates so far: fullUpdate is
  // its code text as a full update (TRtcScreenEncoder::FullUpdate); the cursor is added.
  void KeyFrame(int64_t time, std::string_view fullUpdate);
  // Any other record (chat, viewers, input).
  void Other(int64_t time, TRecordKind kind, std::string_view data);
  void Flush() { FWriter->Flush(); }
  void Close() { FWriter->Close(); }
  TRecordingWriter& Writer() noexcept { return *FWriter; }

 private:
  void KeyFrameIfDue(int64_t time);

  std::unique_ptr<TRecordingWriter> FWriter;
  const TKeyFramePolicy FPolicy;
  TRtcScreenPlayback FPicture;  // what the viewer holds
  TRtcScreenEncoder FEncoder;
  RtcString FShape, FCursor;  // the last cursor update with a shape, the last one
  bool FHaveKey = false;
  int64_t FKeyTime = 0, FKeyAt = 0;
  bool FBroken = false;  // an update the viewer could not apply either
};

}  // namespace zorvex::recording
