// zorvex-tool replay and export on recordings made by the library: the picture at each
// moment, the records between two, damaged files, and videos that FFmpeg's own tools
// read back with the right size, number of frames and picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "CommandOutput.h"
#include "RecordingReader.h"
#include "RecordingTestSupport.h"
#include "SessionRecorder.h"
#include "TempDir.h"
#include "rtcZip.h"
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

// Runs zorvex-tool as a user would (umask 022), with a bound on its time: the faults these
// tests show ran for days.
testing::ToolResult RunBounded(const testing::TempDir& dir, const std::string& args) {
  const char* bin = std::getenv("ZORVEX_BINARY_DIR");
  if (!bin) {
    ADD_FAILURE() << "ZORVEX_BINARY_DIR is not set";
    return {};
  }
  const std::string cmd = "umask 022; timeout 900 '" + std::string(bin) + "/tools/zorvex-tool' " + args + " < /dev/null > '" +
                          (dir / "tool.out") + "' 2> '" + (dir / "tool.err") + "'";
  const int status = std::system(cmd.c_str());
  testing::ToolResult r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = testing::ReadWholeFile(dir / "tool.out");
  r.err = testing::ReadWholeFile(dir / "tool.err");
  return r;
}

int FileMode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::string VideoFrames(const std::string& video) {
  return testing::CommandOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + video + "'");
}

constexpr int64_t kTenYears = int64_t{10} * 365 * 24 * 3600 * 1'000'000;

// A record's time is what the file says: a few kilobytes may claim ten years between two
// records, or an index may claim a length no record reaches. The video ends with the last
// record, and a picture that stays the same is shown at most --max-idle (10 s).
TEST(ExportCommand, EndsWithTheLastRecordAndShortensLongStretchesWithoutChange) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(5);
  const std::string late = dir / "late.zvr";
  {
    TSessionRecorder r(TRecordingWriter::Create(late, {1765650000000000, "ZORVEX", "anna"}), {500'000, 1 << 20});
    for (int i = 0; i < 5; ++i) r.Screen(int64_t(i) * 100'000, updates[size_t(i)]);
    r.Other(kTenYears, TRecordKind::Chat, EncodeChat("anna", "ten years on"));
    r.Other(kTenYears + 1'000'000, TRecordKind::Screen, updates[0]);
    r.Close();
  }
  // A closed recording whose index says it lasts ten years; its records end at 2 s.
  std::string claims = testing::ReadWholeFile(MakeRecording(dir));
  {
    const size_t indexAt = claims.size() - kTrailerSize;
    int64_t at = 0;
    for (int i = 7; i >= 0; --i) at = at << 8 | uint8_t(claims[indexAt + size_t(i)]);
    const std::string data = claims.substr(size_t(at) + kRecordHeadSize, indexAt - size_t(at) - kRecordHeadSize - kRecordTailSize);
    claims.replace(size_t(at), indexAt - size_t(at), EncodeRecord(kTenYears, TRecordKind::Index, data));
    testing::WriteWholeFile(dir / "claims.zvr", claims);
    ASSERT_EQ(TRecordingReader::Open(dir / "claims.zvr")->EndTime(), kTenYears);
  }
  struct Row {
    std::string file, options, frames, note;
  } rows[] = {
      // 0 ... 0.4 s, 10 s of the last picture, then the records ten years on and a second after.
      {late, "", "54\n", "stretches without a change shortened to 0:10.000 (--max-idle): 1, leaving out "},
      {late, "--max-idle 1", "9\n", "stretches without a change shortened to 0:01.000 (--max-idle): 1, leaving out "},
      {dir / "claims.zvr", "", "11\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + " " + row.options);
    const std::string video = dir / "out.mp4";
    std::remove(video.c_str());
    const testing::ToolResult r = RunBounded(dir, "export '" + row.file + "' '" + video + "' --fps 5 " + row.options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(VideoFrames(video), row.frames);
    if (!row.note.empty()) {
      EXPECT_NE(r.err.find(row.note), std::string::npos) << r.err;
    }
  }
  const testing::ToolResult tooShort = RunBounded(dir, "export '" + late + "' '" + (dir / "x.mp4") + "' --max-idle 0");
  EXPECT_EQ(tooShort.exitCode, 1);
  EXPECT_NE(tooShort.err.find("--max-idle"), std::string::npos) << tooShort.err;
}

// A chat record that claims a gigabyte, in a sparse file of a few kilobytes on disk: the
// reader refuses it by its length before it allocates anything for it.
TEST(ReplayCommand, ARecordLargerThanItsKindCanBeIsDamageNotMemory) {
  testing::TempDir dir;
  const std::string path = dir / "sparse.zvr";
  {
    auto w = TRecordingWriter::Create(path, {1765650000000000, "ZORVEX", "anna"});
    w->Append(0, TRecordKind::Join, "anna");
    w->Close();
  }
  std::string bytes = testing::ReadWholeFile(path);
  bytes.resize(bytes.size() - kTrailerSize);  // the index stays a record; the chat line follows it
  const size_t at = bytes.size();
  const uint32_t length = 1u << 30;
  const std::string head = EncodeRecordHead(1000, TRecordKind::Chat, length);
  const std::string user = EncodeChat("anna", "");
  // The checksum of the head and the data: the user, then zeros.
  uint32_t crc = RecordChecksum(head, user);
  const std::string zeros(1 << 20, '\0');
  for (uint64_t done = user.size(); done < length;) {
    const size_t n = size_t(std::min<uint64_t>(zeros.size(), length - done));
    crc = ContinueChecksum(crc, std::string_view(zeros).substr(0, n));
    done += n;
  }
  bytes += head + user;
  testing::WriteWholeFile(path, bytes);
  {
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    char tail[4];
    for (int i = 0; i < 4; ++i) tail[i] = char(crc >> (8 * i));
    ASSERT_EQ(::pwrite(fd, tail, 4, off_t(at + kRecordHeadSize + length)), 4);
    ::close(fd);
  }
  const testing::ToolResult r = RunBounded(dir, "replay '" + path + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("sparse.zvr: a record of an impossible length (damaged) at byte " + std::to_string(at)),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("chat"), std::string::npos) << r.out.substr(0, 300);
}

// zlib blocks that inflate to far more than the picture (a stream of a few hundred bytes
// may claim megabytes): a block may give about twice the room after its offset, and the
// blocks of one update together about twice the picture; past that the update is refused
// as damaged, before anything more is inflated.
TEST(ReplayCommand, AnUpdateWhoseBlocksInflateFarBeyondThePictureIsRefused) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(1);
  const std::string path = dir / "bombs.zvr";
  {
    // Each block inflates to operations that copy nothing: each alone would be taken.
    TRtcRecord bombs;
    TRtcArray* scr = bombs.CreateArray("scr");
    const std::string zip = ZCompress(std::string(80'000, '\0'), 9);
    for (int i = 0; i < 50; ++i) {
      TRtcRecord* block = scr->CreateRecord(scr->Count());
      block->SetInteger("at", 0);
      block->SetString("zip", zip);
    }
    auto w = TRecordingWriter::Create(path, {1765650000000000, "ZORVEX", "anna"});
    w->Append(0, TRecordKind::Screen, updates[0]);
    w->Append(100'000, TRecordKind::Screen, bombs.ToCode());
    w->Close();
  }
  const testing::ToolResult r = RunBounded(dir, "replay '" + path + "' --ppm '" + (dir / "out.ppm") + "'");
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("an update could not be applied: 0:00.100: Inflated data too large."), std::string::npos) << r.err;
  EXPECT_TRUE(testing::ReadWholeFile(dir / "out.ppm") == Ppm(0));
}

// What a recording shows is for its owner alone, also as a picture or a video; a file that
// was there before is made private too.
TEST(RecordingTools, PicturesAndVideosAreWrittenForTheOwnerAlone) {
  testing::TempDir dir;
  const std::string rec = MakeRecording(dir);
  const std::string ppm = dir / "out.ppm", video = dir / "out.mp4";
  testing::WriteWholeFile(video, "old");
  ::chmod(video.c_str(), 0644);
  ASSERT_EQ(RunBounded(dir, "replay '" + rec + "' --ppm '" + ppm + "'").exitCode, 0);
  ASSERT_EQ(RunBounded(dir, "export '" + rec + "' '" + video + "' --fps 5").exitCode, 0);
  EXPECT_EQ(FileMode(ppm), 0600);
  EXPECT_EQ(FileMode(video), 0600);
  EXPECT_EQ(VideoFrames(video), "11\n");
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
