/*
 * Writes each screen and cursor update to the writer as a record. When the policy asks for it, the
 * recorder also rebuilds the viewer's picture from the screen updates. It adds a key frame of that
 * picture, with the last shape-setting cursor update and the last readable one, once the time or
 * bytes since the previous key frame run out. An update that fails to apply marks the picture
 * broken until a later update changes its image number.
 */
#include "SessionRecorder.h"

namespace zorvex::recording {

TSessionRecorder::TSessionRecorder(std::unique_ptr<TRecordingWriter> writer, TKeyFramePolicy policy)
    : FWriter(std::move(writer)), FPolicy(policy) {}

void TSessionRecorder::Screen(int64_t time, std::string_view update) {
  FWriter->Append(time, TRecordKind::Screen, update);
  if (!FPolicy.Rebuild) return;
  // The image number before the update; a change after it shows the picture was replaced whole.
  const uint64_t image = FPicture.Decoder().ImageNumber();
  try {
    FPicture.ProcessScreen(update);
  } catch (const std::exception&) {
    // The viewer's picture is wrong as well; a key frame of it would only repeat that.
    FBroken = true;
    return;
  }
  // A full update (a new viewer's first, or one asked for again) makes the picture whole.
  if (FPicture.Decoder().ImageNumber() != image) FBroken = false;
  KeyFrameIfDue(time);
}

bool SetsCursorShape(std::string_view update, bool* readable) {
  if (readable) *readable = false;
  try {
    const std::unique_ptr<TRtcRecord> r = RecordFromCode(update);
    if (readable) *readable = true;
    return r->GetType("C") != vt_Null || r->GetType("HX") != vt_Null;
  } catch (const std::exception&) {
    return false;
  }
}

void TSessionRecorder::Cursor(int64_t time, std::string_view update) {
  FWriter->Append(time, TRecordKind::Cursor, update);
  SeenCursor(update);
}

void TSessionRecorder::SeenCursor(std::string_view update) {
  bool readable = false;
  if (SetsCursorShape(update, &readable)) FShape.assign(update);
  if (readable) FCursor.assign(update);
}

void TSessionRecorder::Other(int64_t time, TRecordKind kind, std::string_view data) { FWriter->Append(time, kind, data); }

void TSessionRecorder::KeyFrameIfDue(int64_t time) {
  const TDib* image = FPicture.Image();
  if (!image || FBroken) return;
  // With the defaults, no key frame comes while under 5,000,000 micros and 16 MiB have passed
  // since the last one.
  if (FHaveKey && time - FKeyTime < FPolicy.IntervalMicros && FWriter->Size() - FKeyAt < FPolicy.Bytes) return;
  KeyFrame(time, FEncoder.FullUpdate(*image)->ToCode());
}

void TSessionRecorder::KeyFrame(int64_t time, std::string_view fullUpdate) {
  TKeyFrame k;
  k.Screen.assign(fullUpdate);
  k.Shape = FShape;
  k.Cursor = FCursor;
  // Taken before Append, so it is the offset where this key frame's record starts.
  FKeyAt = FWriter->Size();
  FWriter->Append(time, TRecordKind::KeyFrame, EncodeKeyFrame(k));
  FHaveKey = true;
  FKeyTime = time;
}

}  // namespace zorvex::recording
