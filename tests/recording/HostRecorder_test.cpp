// The host's recorder: one file per viewer session holding what that viewer got, in the
// order it got it, with the other viewers' comings and goings and the chat.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "HostRecorder.h"
#include "RecordingPlayer.h"
#include "RecordingTestSupport.h"
#include "TempDir.h"

namespace zorvex::recording {
namespace {

using desktop_protocol::TKeyEvent;
using desktop_protocol::TMouseEvent;
using desktop_protocol::TScreenData;

std::vector<std::string> Files(const testing::TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// "kind data" per record, chat and input as "kind user: text".
std::vector<std::string> Lines(const std::string& path, const std::vector<std::string>& updates) {
  auto reader = TRecordingReader::Open(path);
  std::vector<std::string> out;
  int64_t at = reader->FirstRecord();
  while (std::optional<TRecord> r = reader->Read(at)) {
    std::string text = r->Data;
    if (r->Kind == TRecordKind::Chat || r->Kind == TRecordKind::Input) {
      RtcString user, line;
      DecodeChat(r->Data, user, line);
      text = user + ": " + line;
    }
    for (size_t i = 0; i < updates.size(); ++i)
      if (text == updates[i]) text = "update " + std::to_string(i);
    if (r->Kind != TRecordKind::KeyFrame) out.push_back(std::string(KindName(r->Kind)) + " " + text);
  }
  EXPECT_EQ(reader->Notice(), "");
  return out;
}

TEST(HostRecorder, EachViewerSessionGetsAFileOfWhatItGot) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(6);
  std::vector<std::string> log;
  {
    THostRecorder recorder({dir.path(), false, "ZORVEX", {}}, [&](const std::string& l) { log.push_back(l); });
    recorder.ToViewer("anna", TScreenData{updates[0], {}, "C1"});
    recorder.ToGroup(TScreenData{{}, updates[1], {}});  // anna is not in the group yet
    recorder.JoinedGroup("anna");
    recorder.ToGroup(TScreenData{{}, updates[2], {}});
    recorder.ToViewer("../Bob Ł", TScreenData{updates[0], {}, {}});  // a newcomer's own picture
    recorder.Chat("anna", "hi");
    recorder.JoinedGroup("../Bob Ł");
    recorder.ToGroup(TScreenData{{}, updates[3], "C2"});
    recorder.Input("anna", TKeyEvent::Down(65));  // not recorded: record_keys is off
    recorder.ViewerGone("ANNA");
    recorder.ToGroup(TScreenData{{}, updates[4], {}});
    recorder.Sync();
  }
  const std::vector<std::string> files = Files(dir);
  ASSERT_EQ(files.size(), 2u);
  // Named by the start and the viewer; the viewer's name cannot leave the folder.
  const std::string anna = files[0].find("anna") != std::string::npos ? files[0] : files[1];
  const std::string bob = files[0] == anna ? files[1] : files[0];
  EXPECT_TRUE(anna.size() == 24 && anna.substr(15) == "-anna.zvr") << anna;
  EXPECT_EQ(bob.substr(15), "-.._Bob___.zvr");
  EXPECT_EQ(Lines(dir / anna, updates), (std::vector<std::string>{
                                            "join anna", "screen update 0", "cursor C1", "screen update 2",
                                            "join ../Bob Ł", "chat anna: hi", "screen update 3", "cursor C2",
                                            "leave anna"}));
  EXPECT_EQ(Lines(dir / bob, updates), (std::vector<std::string>{
                                           "join ../Bob Ł", "join anna", "screen update 0", "chat anna: hi",
                                           "screen update 3", "cursor C2", "leave anna", "screen update 4",
                                           "leave ../Bob Ł"}));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("recording finished") == 0; }), 2);
}

// Names keep the first 64 bytes of the viewer's name: many sessions of one second whose
// names begin alike each get a file of their own (numbered, then with a random suffix),
// none is left unrecorded.
TEST(HostRecorder, EverySessionOfOneSecondGetsAFileOfItsOwn) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(1);
  const std::string prefix(64, 'v');
  constexpr int kSessions = 150;
  std::mutex lock;
  std::vector<std::string> log;
  {
    THostRecorder recorder({dir.path(), false, "ZORVEX", {}}, [&](const std::string& l) {
      std::lock_guard lk(lock);
      log.push_back(l);
    });
    // At the start of a second, so that every session starts in it.
    using namespace std::chrono;
    while (duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() % 1000 > 300)
      std::this_thread::sleep_for(milliseconds(20));
    for (int i = 0; i < kSessions; ++i) recorder.ToViewer(prefix + std::to_string(i), TScreenData{updates[0], {}, {}});
    recorder.EveryoneGone();
    recorder.Sync();
  }
  const std::vector<std::string> files = Files(dir);
  ASSERT_EQ(files.size(), size_t(kSessions));
  std::set<std::string> viewers;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(f.substr(0, 15), files[0].substr(0, 15));  // one second
    EXPECT_EQ(f.substr(15, 66), "-" + prefix + (f.size() == 84 ? "." : "-"));
    auto reader = TRecordingReader::Open(dir / f);
    viewers.insert(reader->Header().Viewer);
    EXPECT_EQ(reader->Notice(), "");
  }
  EXPECT_EQ(viewers.size(), size_t(kSessions));
  std::lock_guard lk(lock);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("recording \"") == 0; }),
            kSessions);
}

TEST(HostRecorder, InputIsRecordedOnlyWhenAllowedAndKeyFramesPlay) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(5);
  {
    THostRecorder recorder({dir.path(), true, "ZORVEX", {0, 1 << 20}}, {});
    recorder.ToViewer("anna", TScreenData{updates[0], {}, {}});
    recorder.JoinedGroup("anna");
    recorder.Input("anna", TKeyEvent::Down(65));
    recorder.Input("anna", TMouseEvent::Move(3, 4));
    recorder.Input("anna", desktop_protocol::TClipboardData{"secret"});  // never
    EXPECT_TRUE(recorder.KeyFrameDue());
    recorder.GroupKeyFrame(*testing::RecordingFrame(0));
    EXPECT_FALSE(recorder.KeyFrameDue());  // nothing changed since
    for (int i = 1; i < 5; ++i) {
      recorder.ToGroup(TScreenData{{}, updates[size_t(i)], {}});
      EXPECT_TRUE(recorder.KeyFrameDue());
      if (i % 2 == 0) recorder.GroupKeyFrame(*testing::RecordingFrame(i));
    }
    recorder.EveryoneGone();
  }
  const std::vector<std::string> files = Files(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines = Lines(dir / files[0], updates);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("input anna: ", 0) == 0; }), 2);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("secret") != std::string::npos; }), 0);
  // Key frames where the host handed its picture over (interval 0: whenever the screen
  // changed since); seeking to each moment gives the picture of the updates so far.
  auto reader = TRecordingReader::Open(dir / files[0]);
  ASSERT_EQ(reader->KeyFrames().size(), 3u);
  for (int k = 0; k < 3; ++k) {
    int64_t at = reader->KeyFrames()[size_t(k)].Offset;
    const std::optional<TRecord> key = reader->Read(at);
    ASSERT_TRUE(key && key->Kind == TRecordKind::KeyFrame);
    TRtcScreenPlayback picture;
    picture.ProcessScreen(DecodeKeyFrame(key->Data).Screen);
    EXPECT_EQ(testing::Pixels(picture.Image()), testing::Pixels(testing::RecordingFrame(2 * k).get()));
  }
  TRecordingPlayer player(*reader);
  player.Seek(reader->EndTime());
  EXPECT_EQ(testing::Pixels(player.Image()), testing::Pixels(testing::RecordingFrame(4).get()));
}

TEST(HostRecorder, ASlowDiskDropsUpdatesUntilTheNextKeyFrameAndTheFileStillPlays) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(20);
  constexpr int kKept = 5, kHostPicture = 12;  // updates 1..kKept fit; the key frame after kHostPicture
  const int64_t picture = testing::RecordingFrame(0)->Size();
  int64_t bound = static_cast<int64_t>(updates[0].size()) + picture;
  for (int i = 1; i <= kKept; ++i) bound += static_cast<int64_t>(updates[size_t(i)].size());
  auto cursor = [](int x, bool shape) {
    TRtcRecord c;
    c.SetInteger("X", x);
    c.SetInteger("Y", 1);
    if (shape) c.SetInteger("C", 3);
    return c.ToCode();
  };
  const RtcString shapeDropped = cursor(7, true), cursorDropped = cursor(9, false);

  std::mutex m;
  std::condition_variable cv;
  bool stalled = true;
  std::vector<std::string> log;
  THostRecorderOptions options{dir.path(), false, "ZORVEX", {600'000'000, 1 << 30}};
  options.MaxQueuedBytes = bound;
  options.BeforeBatch = [&] {
    std::unique_lock lk(m);
    cv.wait(lk, [&] { return !stalled; });
  };
  {
    THostRecorder recorder(options, [&](const std::string& l) { log.push_back(l); });
    auto release = [&] {
      {
        std::lock_guard lk(m);
        stalled = false;
      }
      cv.notify_all();
    };
    // A failed assertion must not leave the recorder's thread waiting for ever.
    const std::unique_ptr<void, std::function<void(void*)>> releaseAtEnd(&m, [&](void*) { release(); });
    recorder.ToViewer("anna", TScreenData{updates[0], {}, {}});
    recorder.JoinedGroup("anna");
    ASSERT_TRUE(recorder.KeyFrameDue());
    recorder.GroupKeyFrame(*testing::RecordingFrame(0));
    // The disk stands still: what waits never grows past the bound.
    for (int i = 1; i <= kHostPicture; ++i) {
      SCOPED_TRACE(i);
      const RtcString c = i == 7 ? shapeDropped : i == 9 ? cursorDropped : RtcString();
      recorder.ToGroup(TScreenData{{}, updates[size_t(i)], c});
      EXPECT_LE(recorder.QueuedBytes(), bound);
      // No room for a key frame yet.
      EXPECT_FALSE(recorder.KeyFrameDue());
    }
    release();
    recorder.Sync();
    EXPECT_EQ(recorder.QueuedBytes(), 0);
    // The disk caught up: the dropping session asks for a key frame at once.
    ASSERT_TRUE(recorder.KeyFrameDue());
    recorder.GroupKeyFrame(*testing::RecordingFrame(kHostPicture));
    EXPECT_FALSE(recorder.KeyFrameDue());
    for (int i = kHostPicture + 1; i < 20; ++i) recorder.ToGroup(TScreenData{{}, updates[size_t(i)], {}});
    recorder.EveryoneGone();
  }
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("too slow") != std::string::npos; }), 1);
  const std::vector<std::string> files = Files(dir);
  ASSERT_EQ(files.size(), 1u);
  // Every update up to the bound, then a key frame of the host's picture as the next
  // screen record, then the updates after it.
  auto reader = TRecordingReader::Open(dir / files[0]);
  EXPECT_EQ(reader->Notice(), "");
  std::vector<std::string> screens;
  int64_t at = reader->FirstRecord();
  while (std::optional<TRecord> r = reader->Read(at)) {
    if (r->Kind == TRecordKind::KeyFrame) {
      const TKeyFrame k = DecodeKeyFrame(r->Data);
      TRtcScreenPlayback p;
      p.ProcessScreen(k.Screen);
      const bool host = testing::Pixels(p.Image()) == testing::Pixels(testing::RecordingFrame(kHostPicture).get());
      screens.push_back(host ? "key " + std::to_string(kHostPicture) : "key");
      // The cursor dropped with the updates is the key frame's.
      if (host) {
        EXPECT_EQ(k.Shape, shapeDropped);
        EXPECT_EQ(k.Cursor, cursorDropped);
      }
    } else if (r->Kind == TRecordKind::Screen || r->Kind == TRecordKind::Cursor) {
      std::string name = "?";
      for (size_t i = 0; i < updates.size(); ++i)
        if (r->Data == updates[i]) name = std::to_string(i);
      screens.push_back(name);
    }
  }
  std::vector<std::string> expected{"0", "key"};
  for (int i = 1; i <= kKept; ++i) expected.push_back(std::to_string(i));
  expected.push_back("key " + std::to_string(kHostPicture));
  for (int i = kHostPicture + 1; i < 20; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(screens, expected);
  // It plays through without a fault, to the host's last picture.
  TRecordingPlayer player(*reader);
  player.Seek(0);
  while (player.Step()) ASSERT_EQ(player.Error(), "");
  EXPECT_EQ(testing::Pixels(player.Image()), testing::Pixels(testing::RecordingFrame(19).get()));
}

}  // namespace
}  // namespace zorvex::recording
