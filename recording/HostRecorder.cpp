#include "HostRecorder.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>

#include "rtcTypes.h"

namespace zorvex::recording {

using desktop_protocol::TScreenData;

struct THostRecorder::TSession {
  RtcString Viewer;
  bool InDesk = false;                          // under FLock
  Clock::time_point Start;                      // time 0 of the file
  std::chrono::system_clock::time_point WallStart;
  std::unique_ptr<TSessionRecorder> Recorder;  // the recorder's thread only
  bool Failed = false;                          // the recorder's thread only
  // Under FLock: when the last key frame was asked for, and the screen bytes since.
  std::optional<Clock::time_point> LastKey;
  int64_t BytesSinceKey = 0;
  // Under FLock: updates are dropped until the next key frame; the cursor updates dropped
  // meanwhile (the last that set a shape, the last one) go into that key frame.
  bool Dropping = false;
  std::shared_ptr<const RtcString> DroppedShape, DroppedCursor;
};

THostRecorder::THostRecorder(THostRecorderOptions options, std::function<void(const std::string&)> log)
    : FOptions(std::move(options)), FLog(std::move(log)) {
  FThread = std::thread([this] { Run(); });
}

THostRecorder::~THostRecorder() {
  {
    std::lock_guard lk(FLock);
    // The host ends: every session ends with it.
    while (!FSessions.empty()) Leave(FSessions.begin()->first);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

void THostRecorder::Queue(TJob job, int64_t bytes) {
  // Only the first job of a batch wakes the thread, which then gathers for kBatch: a
  // picture costs no wake-up and no write of its own.
  const bool first = FJobs.empty();
  FJobs.push_back({std::move(job), bytes});
  FQueuedBytes += bytes;
  if (first) FWake.notify_all();
}

int64_t THostRecorder::QueuedBytes() {
  std::lock_guard lk(FLock);
  return FQueuedBytes;
}

void THostRecorder::Run() {
  std::unique_lock lk(FLock);
  for (;;) {
    if (FJobs.empty()) {
      FBusy = false;
      FDone.notify_all();
      if (FStop) return;
      FWake.wait(lk, [&] { return FStop || !FJobs.empty(); });
      continue;
    }
    if (!FStop && !FSyncAsked) FWake.wait_for(lk, kBatch, [&] { return FStop || FSyncAsked; });
    FBusy = true;
    FSyncAsked = false;
    std::deque<TQueued> jobs;
    jobs.swap(FJobs);
    lk.unlock();
    if (FOptions.BeforeBatch) FOptions.BeforeBatch();
    int64_t written = 0;
    for (TQueued& q : jobs) {
      q.Job();
      q.Job = nullptr;  // what it held goes now
      written += q.Bytes;
    }
    // What a batch wrote goes to the file at once: a killed host loses at most a batch.
    for (const std::shared_ptr<TSession>& s : FUnflushed) {
      if (!s->Recorder) continue;
      try {
        s->Recorder->Flush();
      } catch (const std::exception& e) {
        if (FLog) FLog(std::string(e.what()) + "; this recording stops here");
        s->Recorder.reset();
        s->Failed = true;
      }
    }
    FUnflushed.clear();
    lk.lock();
    FQueuedBytes -= written;
  }
}

void THostRecorder::Sync() {
  std::unique_lock lk(FLock);
  FSyncAsked = true;
  FWake.notify_all();
  FDone.wait(lk, [&] { return FJobs.empty() && !FBusy; });
}

std::string THostRecorder::NewFileName(const RtcString& viewer, std::chrono::system_clock::time_point start) const {
  // The viewer's name comes from the gateway: only safe characters reach the file name.
  std::string name;
  for (char c : viewer.substr(0, 64)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
    name += safe ? c : '_';
  }
  if (name.empty()) name = "_";
  const std::time_t t = std::chrono::system_clock::to_time_t(start);
  std::tm tm {};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return FOptions.Folder + "/" + stamp + "-" + name;
}

void THostRecorder::OpenSession(TSession& s) {
  const std::string base = NewFileName(s.Viewer, s.WallStart);
  THeader h;
  h.StartMicros = std::chrono::duration_cast<std::chrono::microseconds>(s.WallStart.time_since_epoch()).count();
  h.Host = FOptions.HostName;
  h.Viewer = s.Viewer;
  // The host hands its picture over for key frames (GroupKeyFrame).
  TKeyFramePolicy policy = FOptions.KeyFrames;
  policy.Rebuild = false;
  std::error_code ec;
  // Sessions of one second whose names begin alike: -2, -3 ... and past those a random
  // suffix, so that every session gets a file of its own however many there are.
  std::random_device random;
  std::string last;
  for (int n = 1; n <= kNumberedNames + kRandomNames && !s.Recorder; ++n) {
    char suffix[24] = "";
    if (n > kNumberedNames)
      std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
    else if (n > 1)
      std::snprintf(suffix, sizeof suffix, "-%d", n);
    const std::string path = base + suffix + ".zvr";
    if (std::filesystem::exists(path, ec)) continue;  // another session of the same second
    try {
      s.Recorder = std::make_unique<TSessionRecorder>(TRecordingWriter::Create(path, h), policy);
      if (FLog) FLog("recording \"" + s.Viewer + "\" into " + path);
    } catch (const std::exception& e) {
      if (std::filesystem::exists(path, ec)) continue;
      last = e.what();
      break;
    }
  }
  if (!s.Recorder) {
    s.Failed = true;
    if (FLog)
      FLog("the session of \"" + s.Viewer + "\" is not recorded: " +
           (last.empty() ? "no free file name for it in " + FOptions.Folder : last));
  }
}

void THostRecorder::Write(const std::shared_ptr<TSession>& s,
                          const std::function<void(TSessionRecorder&, int64_t)>& what, Clock::time_point when,
                          int64_t bytes) {
  Queue([this, s, what, when] {
    if (!s->Recorder && !s->Failed) OpenSession(*s);
    if (!s->Recorder) return;
    try {
      what(*s->Recorder, std::chrono::duration_cast<std::chrono::microseconds>(when - s->Start).count());
      FUnflushed.push_back(s);
    } catch (const std::exception& e) {
      // A full disk ends this recording, not the session.
      if (FLog) FLog(std::string(e.what()) + "; this recording stops here");
      s->Recorder.reset();
      s->Failed = true;
    }
  }, bytes);
}

namespace {

std::shared_ptr<const RtcString> Shared(const RtcString& text) {
  return text.empty() ? nullptr : std::make_shared<const RtcString>(text);
}

int64_t ScreenBytes(const TScreenData& data) {
  return static_cast<int64_t>(data.Screen().size() + data.Cursor.size());
}

// The records of one screen data: the screen before the cursor, as the viewer applies them.
std::function<void(TSessionRecorder&, int64_t)> ScreenJob(const TScreenData& data) {
  auto screen = Shared(data.Screen()), cursor = Shared(data.Cursor);
  return [screen, cursor](TSessionRecorder& r, int64_t t) {
    if (screen) r.Screen(t, *screen);
    if (cursor) r.Cursor(t, *cursor);
  };
}

}  // namespace

void THostRecorder::ToViewer(const RtcString& viewer, const TScreenData& data) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lk(FLock);
  const std::string key = UpperCaseAscii(viewer);
  std::shared_ptr<TSession>& s = FSessions[key];
  if (!s) {
    s = std::make_shared<TSession>();
    s->Viewer = viewer;
    s->Start = now;
    s->WallStart = std::chrono::system_clock::now();
    // Every open file says who came; the new one also names who watches already.
    const std::string joined = viewer;
    for (auto& [k, other] : FSessions) {
      Write(other, [joined](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Join, joined); }, now);
      if (other != s) {
        const std::string name = other->Viewer;
        Write(s, [name](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Join, name); }, now);
      }
    }
  }
  const int64_t bytes = ScreenBytes(data);
  if (Dropped(*s, data, bytes)) return;
  s->BytesSinceKey += static_cast<int64_t>(data.Screen().size());
  Write(s, ScreenJob(data), now, bytes);
}

void THostRecorder::ToGroup(const TScreenData& data) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lk(FLock);
  const auto job = ScreenJob(data);
  // The data is shared by every file: it counts once.
  int64_t bytes = ScreenBytes(data);
  for (auto& [key, s] : FSessions)
    if (s->InDesk && !Dropped(*s, data, bytes)) {
      s->BytesSinceKey += static_cast<int64_t>(data.Screen().size());
      Write(s, job, now, bytes);
      bytes = 0;
    }
}

bool THostRecorder::Dropped(TSession& s, const TScreenData& data, int64_t bytes) {
  if (!s.Dropping) {
    if (FQueuedBytes + bytes <= FOptions.MaxQueuedBytes) return false;
    s.Dropping = true;
    const std::string line = "the disk is too slow for the recording of \"" + s.Viewer +
                             "\": its updates are dropped until the next key frame";
    Queue([this, line] {
      if (FLog) FLog(line);
    });
  }
  if (!data.Cursor.empty()) {
    auto cursor = std::make_shared<const RtcString>(data.Cursor);
    if (SetsCursorShape(data.Cursor)) s.DroppedShape = cursor;
    s.DroppedCursor = cursor;
  }
  return true;
}

bool THostRecorder::KeyFrameDue() {
  const Clock::time_point now = Clock::now();
  std::lock_guard lk(FLock);
  // A session that dropped updates needs one as soon as the queue has room for it.
  const bool room = FQueuedBytes + FKeyFrameBytes <= FOptions.MaxQueuedBytes;
  for (auto& [key, s] : FSessions)
    if (s->InDesk && s->Dropping && room) return true;
  for (auto& [key, s] : FSessions)
    if (s->InDesk && s->BytesSinceKey > 0 &&
        (!s->LastKey || now - *s->LastKey >= std::chrono::microseconds(FOptions.KeyFrames.IntervalMicros) ||
         s->BytesSinceKey >= FOptions.KeyFrames.Bytes))
      return true;
  return false;
}

void THostRecorder::GroupKeyFrame(const TDib& picture) {
  // A copy: the host's frame changes with its next capture.
  auto copy = std::make_shared<TDib>(picture.Width(), picture.Height(), picture.BitsPerPixel());
  std::memcpy(copy->Bits(), picture.Bits(), picture.Size());
  if (!picture.Palette().empty()) copy->SetPaletteEntries(0, picture.Palette());
  auto text = std::make_shared<std::string>();  // encoded by the first file's job
  const Clock::time_point now = Clock::now();
  std::lock_guard lk(FLock);
  int64_t bytes = static_cast<int64_t>(copy->Size());
  FKeyFrameBytes = bytes;
  // With no room a key frame waits for the next one due (a dropping session stays so).
  const bool room = FQueuedBytes + bytes <= FOptions.MaxQueuedBytes;
  for (auto& [key, s] : FSessions) {
    if (!s->InDesk) continue;
    s->LastKey = now;
    if (!room) continue;
    s->BytesSinceKey = 0;
    // The cursor updates dropped since the last records go into the key frame's cursor.
    std::shared_ptr<const RtcString> shape, cursor;
    if (s->Dropping) {
      shape = std::move(s->DroppedShape);
      cursor = std::move(s->DroppedCursor);
      s->DroppedShape.reset();
      s->DroppedCursor.reset();
      s->Dropping = false;
    }
    Write(s, [this, copy, text, shape, cursor](TSessionRecorder& r, int64_t t) {
      if (text->empty()) *text = FKeyFrames.Encode(*copy);
      if (shape) r.SeenCursor(*shape);
      if (cursor) r.SeenCursor(*cursor);
      r.KeyFrame(t, *text);
    }, now, bytes);
    bytes = 0;  // one copy for every file
  }
}

void THostRecorder::JoinedGroup(const RtcString& viewer) {
  std::lock_guard lk(FLock);
  auto it = FSessions.find(UpperCaseAscii(viewer));
  if (it != FSessions.end()) it->second->InDesk = true;
}

void THostRecorder::Leave(const std::string& key) {
  auto it = FSessions.find(key);
  if (it == FSessions.end()) return;
  const std::shared_ptr<TSession> s = it->second;
  FSessions.erase(it);
  const Clock::time_point now = Clock::now();
  const std::string name = s->Viewer;
  for (auto& [k, other] : FSessions)
    Write(other, [name](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Leave, name); }, now);
  Write(s, [name](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Leave, name); }, now);
  Queue([this, s] {
    if (!s->Recorder) return;
    try {
      s->Recorder->Close();
      if (FLog) FLog("recording finished: " + s->Recorder->Writer().Path());
    } catch (const std::exception& e) {
      if (FLog) FLog(e.what());
    }
    s->Recorder.reset();
  });
}

void THostRecorder::ViewerGone(const RtcString& viewer) {
  std::lock_guard lk(FLock);
  Leave(UpperCaseAscii(viewer));
}

void THostRecorder::EveryoneGone() {
  std::lock_guard lk(FLock);
  while (!FSessions.empty()) Leave(FSessions.begin()->first);
}

void THostRecorder::Chat(const RtcString& user, const RtcString& text) {
  const Clock::time_point now = Clock::now();
  std::lock_guard lk(FLock);
  auto line = std::make_shared<const std::string>(EncodeChat(user, text));
  for (auto& [key, s] : FSessions)
    Write(s, [line](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Chat, *line); }, now);
}

void THostRecorder::Input(const RtcString& viewer, const desktop_protocol::TDesktopMessage& message) {
  using namespace desktop_protocol;
  // Mouse and keys only, and only when the settings ask for them: typed passwords.
  if (!FOptions.RecordInput) return;
  if (!std::holds_alternative<TMouseEvent>(message) && !std::holds_alternative<TKeyEvent>(message)) return;
  const Clock::time_point now = Clock::now();
  auto line = std::make_shared<const std::string>(EncodeChat(viewer, Encode(message)->ToCode()));
  std::lock_guard lk(FLock);
  for (auto& [key, s] : FSessions)
    Write(s, [line](TSessionRecorder& r, int64_t t) { r.Other(t, TRecordKind::Input, *line); }, now);
}

}  // namespace zorvex::recording
