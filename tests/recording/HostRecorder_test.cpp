// The host's recorder: one file per viewer session holding what that viewer got, in the
// order it got it, with the other viewers' comings and goings and the chat.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace zorvex::recording
