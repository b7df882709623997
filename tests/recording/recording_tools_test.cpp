// zorvex-tool replay and export on recordings made by the library: the picture at each
// moment, the records between two, damaged files, and videos that FFmpeg's own tools
// read back with the right size, number of frames and picture.
#include <gtest/gtest.h>

#include <fstream>

#include "CommandOutput.h"
#include "RecordingTestSupport.h"
#include "SessionRecorder.h"
#include "TempDir.h"
#include "ToolRunner.h"

namespace zorvex::recording {
namespace {

constexpr int kUpdates = 20;  // one every 100 ms, then the viewer leaves at 2 s

// A closed recording of frames 0..19 (frame i at i x 100 ms), a chat line at 0.55 s.
std::string MakeRecording(const testing::TempDir& dir, const std::string& name = "rec.zvr") {
  const std::vector<std::string> updates = testing::RecordingUpdates(kUpdates);
  const std::string path = dir / name;
  TSessionRecorder r(TRecordingWriter::Create(path, {1765650000000000, "ZORVEX", "anna"}), {500'000, 1 << 20});
  r.Other(0, TRecordKind::Join, "anna");
  for (int i = 0; i < kUpdates; ++i) {
    r.Screen(int64_t(i) * 100'000, updates[size_t(i)]);
    if (i == 5) r.Other(550'000, TRecordKind::Chat, EncodeChat("anna", "hello"));
  }
  r.Other(2'000'000, TRecordKind::Leave, "anna");
  r.Close();
  return path;
}

std::string Ppm(int frame) { return testing::RecordingFrame(frame)->ToPpm(); }

TEST(ReplayCommand, GivesThePictureAtEachMomentAndTheRecordsBetween) {
  testing::TempDir dir;
  const std::string rec = MakeRecording(dir);
  const testing::ToolRunner tool;
  struct Row {
    std::string args;
    int frame;              // the picture
    std::vector<std::string> lines;  // among the output
  } rows[] = {
      {"", 19, {"recording of anna's session with ZORVEX, started 2025-12-13 18:20:00 UTC, 0:02.000 long", "0:02.000 leave anna"}},
      {"--from 0.35", 3, {"picture at 0:00.350 in "}},
      {"--from 0.5 --to 0.61", 6, {"0:00.500 screen", "0:00.550 chat anna: hello", "0:00.600 screen", "picture at 0:00.610"}},
      {"--from 1.9 --to 1.9", 19, {}},
      {"--to 0", 0, {"0:00.000 join anna", "0:00.000 screen"}},
      {"--from 1.25 --to 0.3", -1, {}},  // backwards: refused
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args);
    const std::string ppm = dir / "out.ppm";
    std::remove(ppm.c_str());
    const testing::ToolResult r = tool.Run("replay '" + rec + "' " + row.args + " --ppm '" + ppm + "'", "");
    if (row.frame < 0) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE(r.err.find("--to is before --from"), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(testing::ReadWholeFile(ppm) == Ppm(row.frame));
    for (const std::string& line : row.lines) EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST(ReplayCommand, ReadsDamagedFilesUpToTheDamageAndRefusesOthers) {
  testing::TempDir dir;
  const std::string whole = testing::ReadWholeFile(MakeRecording(dir));
  const testing::ToolRunner tool;
  // A host killed while writing frame 14: its record is cut off, there is no index.
  const std::vector<std::string> updates = testing::RecordingUpdates(kUpdates);
  const size_t at = whole.find(updates[14]);
  ASSERT_NE(at, std::string::npos);
  testing::WriteWholeFile(dir / "cut.zvr", whole.substr(0, at + 10));
  const testing::ToolResult cut = tool.Run("replay '" + (dir / "cut.zvr") + "' --ppm '" + (dir / "cut.ppm") + "'", "");
  EXPECT_EQ(cut.exitCode, 0) << cut.err;
  EXPECT_NE(cut.err.find("cut.zvr: the recording ends in the middle of a record at byte"), std::string::npos) << cut.err;
  EXPECT_TRUE(testing::ReadWholeFile(dir / "cut.ppm") == Ppm(13));

  testing::WriteWholeFile(dir / "other.zvr", "P6\n1 1\n255\nabc");
  const testing::ToolResult other = tool.Run("replay '" + (dir / "other.zvr") + "'", "");
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_NE(other.err.find("other.zvr: not a Zorvex recording"), std::string::npos) << other.err;
  for (const char* bad : {"--from x", "--to -1", "", "--from 1 two"}) {
    SCOPED_TRACE(bad);
    const testing::ToolResult r = tool.Run(std::string("replay ") + (*bad ? "'" + (dir / "cut.zvr") + "' " : "") + bad, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err, "");
  }
}

// The mean difference of two pictures' bytes.
double MeanDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / double(a.size());
}

TEST(ExportCommand, WritesVideosFFmpegReadsWithEveryFrame) {
  testing::TempDir dir;
  const std::string rec = MakeRecording(dir);
  const testing::ToolRunner tool;
  for (const char* name : {"out.mp4", "out.webm"}) {
    SCOPED_TRACE(name);
    const std::string video = dir / name;
    const testing::ToolResult r = tool.Run("export '" + rec + "' '" + video + "' --fps 10", "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("exported 21 frames of 64x48 at 10 frames a second"), std::string::npos) << r.out;
    // 0, 0.1 ... 2.0 seconds: 21 frames.
    EXPECT_EQ(testing::CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                     "stream=width,height,nb_read_frames -of csv=p=0 '" + video + "'"),
              "64,48,21\n");
    // The pictures are the recording's, through the codec's losses: of all the frames
    // recorded, the nearest to the video's frame at 0.7 s is frame 7, and so on; from 1.9 s
    // to the end frame 19.
    const std::string raw = testing::CommandOutput("ffmpeg -v error -i '" + video + "' -f rawvideo -pix_fmt rgb24 -");
    const size_t frame = 64 * 48 * 3;
    ASSERT_EQ(raw.size(), 21 * frame);
    for (auto [shown, recorded] : std::vector<std::pair<int, int>>{{0, 0}, {7, 7}, {13, 13}, {19, 19}, {20, 19}}) {
      SCOPED_TRACE(shown);
      int nearest = -1;
      double best = 256;
      for (int k = 0; k < kUpdates; ++k) {
        const double d = MeanDifference(raw.substr(size_t(shown) * frame, frame), testing::RecordingFrame(k)->ToRgb24());
        if (d < best) best = d, nearest = k;
      }
      EXPECT_EQ(nearest, recorded);
    }
  }
  const testing::ToolResult wrong = tool.Run("export '" + rec + "' '" + (dir / "out.avi") + "'", "");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find("must end in .mp4 or .webm"), std::string::npos);
}

}  // namespace
}  // namespace zorvex::recording
