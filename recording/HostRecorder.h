// HostRecorder: the host's recordings, one file per viewer session (`record = FOLDER`).
// The host tells it what it sends to whom; it keeps, per viewer, what that viewer got,
// in the order the gateway delivers it: screen data sent to one viewer goes into its
// file, screen data sent to the group "desk" into the file of every viewer in the group
// at that moment. Files are named by the session's start (UTC) and the viewer:
// FOLDER/20261213-193012-NAME.zvr (characters other than letters, digits, '-', '_' and
// '.' become '_'; a number is added when the name is taken, past 100 a random suffix, so
// that every session gets a file of its own; one that cannot is logged).
//
// Files are written by a thread of its own, so the host's frame path only queues
// (a copy of each update, shared between the files of a group). Key frames come from the
// host: when one is due (KeyFrameDue) and the group holds the host's frame, the host hands
// that frame over (GroupKeyFrame); it is copied and encoded on the recorder's thread, once
// for every file of the group, again only where it changed since the last key frame
// (TKeyFrameEncoder). So nothing decodes the updates again.
//
// The queue is bounded (MaxQueuedBytes): a disk slower than the screen changes costs
// updates, never the host's memory.
//
// Threads: every call from any thread; calls are recorded in the order they are made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DesktopMessages.h"
#include "KeyFrameEncoder.h"
#include "SessionRecorder.h"

namespace zorvex::recording {

struct THostRecorderOptions {
  std::string Folder;          // where the files go
  bool RecordInput = false;    // the viewers' mouse and keys (record_keys)
  RtcString HostName = "ZORVEX";
  TKeyFramePolicy KeyFrames;
  // What may wait for the disk, in bytes of records and key frame pictures. When a slow
  // disk lets more gather, a session's updates are dropped (one log line) until the next
  // key frame, which is then its next screen record: the file stays playable.
  int64_t MaxQueuedBytes = 64 << 20;
  // Tests: runs on the recorder's thread before each batch is written (a slow disk).
  std::function<void()> BeforeBatch = nullptr;
};

class THostRecorder {
 public:
  // log: one line per file started, finished or failed (from the recorder's thread).
  THostRecorder(THostRecorderOptions options, std::function<void(const std::string&)> log);
  ~THostRecorder();  // finishes every file
  THostRecorder(const THostRecorder&) = delete;
  THostRecorder& operator=(const THostRecorder&) = delete;

  // Screen data sent to viewer alone (its full picture, a catch-up's parts); the first
  // starts its session.
  void ToViewer(const RtcString& viewer, const desktop_protocol::TScreenData& data);
  // Screen data sent to the group "desk".
  void ToGroup(const desktop_protocol::TScreenData& data);
  // Whether a key frame is due for a viewer in the group (its last one is older than the
  // interval or further back than the bytes allowed, and the screen changed since).
  bool KeyFrameDue();
  // The picture every viewer in the group holds now (the frame the group's last change
  // was made from): a key frame for each of them.
  void GroupKeyFrame(const TDib& picture);
  // The viewer was put into "desk": the group's data reaches it from now on.
  void JoinedGroup(const RtcString& viewer);
  // The viewer's session ended: its file is finished.
  void ViewerGone(const RtcString& viewer);
  // Every session ended (a new log-in, a log-out).
  void EveryoneGone();
  // A chat line of the host's room, into every open session.
  void Chat(const RtcString& user, const RtcString& text);
  // A viewer's input (only with RecordInput; mouse and keys).
  void Input(const RtcString& viewer, const desktop_protocol::TDesktopMessage& message);
  bool RecordsInput() const noexcept { return FOptions.RecordInput; }

  // Waits until everything queued is written (tests).
  void Sync();
  // The bytes waiting for the disk now (tests).
  int64_t QueuedBytes();

 private:
  struct TSession;
  using TJob = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  struct TQueued {
    TJob Job;
    int64_t Bytes;
  };

  void Queue(TJob job, int64_t bytes = 0);  // under FLock
  void Run();
  void OpenSession(TSession& s);  // recorder's thread
  void Write(const std::shared_ptr<TSession>& s, const std::function<void(TSessionRecorder&, int64_t)>& what,
             Clock::time_point when, int64_t bytes = 0);  // under FLock
  // Under FLock: whether screen data of bytes for s is dropped (the queue is full, or s
  // waits for a key frame since an earlier drop); the cursor state goes on.
  bool Dropped(TSession& s, const desktop_protocol::TScreenData& data, int64_t bytes);
  void Leave(const std::string& key);  // under FLock
  std::string NewFileName(const RtcString& viewer, std::chrono::system_clock::time_point start) const;
  // Names tried for a session: numbered (-2 ...), then with a random suffix.
  static constexpr int kNumberedNames = 100, kRandomNames = 64;

  const THostRecorderOptions FOptions;
  const std::function<void(const std::string&)> FLog;

  std::mutex FLock;
  std::condition_variable FWake, FDone;
  std::deque<TQueued> FJobs;
  int64_t FQueuedBytes = 0;  // of FJobs and of the batch being written
  int64_t FKeyFrameBytes = 0;  // the size of the last key frame's picture
  bool FBusy = false, FStop = false, FSyncAsked = false;
  // How long records may wait before they are written (a killed host loses at most this).
  static constexpr std::chrono::milliseconds kBatch{100};
  std::map<std::string, std::shared_ptr<TSession>> FSessions;  // by upper-cased name
  std::vector<std::shared_ptr<TSession>> FUnflushed;          // the recorder's thread only
  TKeyFrameEncoder FKeyFrames;                                 // the recorder's thread only
  std::thread FThread;
};

}  // namespace zorvex::recording
