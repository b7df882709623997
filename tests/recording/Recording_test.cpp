// The recording format: what the writer writes reads back; damaged files read up to the
// damage with a message that says what and where; seeking shows the picture a viewer
// of the same updates showed at that moment.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecordingPlayer.h"
#include "RecordingReader.h"
#include "RecordingTestSupport.h"
#include "RecordingWriter.h"
#include "SessionRecorder.h"
#include "TempDir.h"

namespace zorvex::recording {
namespace {

using testing::Pixels;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TWritten {
  int64_t Time;
  TRecordKind Kind;
  std::string Data;
};

const THeader kHeader{1765650000123456, "ZORVEX", "Łukasz"};

// Records of every kind, a key frame among them.
std::vector<TWritten> SampleRecords() {
  const std::vector<std::string> updates = testing::RecordingUpdates(3);
  return {
      {0, TRecordKind::Join, "viewer"},
      {10, TRecordKind::Screen, updates[0]},
      {10, TRecordKind::KeyFrame, EncodeKeyFrame({updates[0], "", ""})},
      {2000, TRecordKind::Cursor, TRtcRecord().ToCode()},
      {35000, TRecordKind::Chat, EncodeChat("viewer", "hello")},
      {40000, TRecordKind::Input, EncodeChat("viewer", "key")},
      {50000, TRecordKind::Screen, updates[1]},
      {50000, TRecordKind::KeyFrame, EncodeKeyFrame({updates[0], "s", "c"})},
      {90000, TRecordKind::Screen, std::string(3000, '\x01')},
      {91000, TRecordKind::Leave, "viewer"},
  };
}

std::string WriteSample(const testing::TempDir& dir, bool close = true) {
  const std::string path = dir / "sample.zvr";
  auto w = TRecordingWriter::Create(path, kHeader);
  for (const TWritten& r : SampleRecords()) w->Append(r.Time, r.Kind, r.Data);
  if (close) w->Close();
  else w->Flush();
  return path;
}

std::vector<TRecord> ReadAll(TRecordingReader& reader) {
  std::vector<TRecord> out;
  int64_t at = reader.FirstRecord();
  while (std::optional<TRecord> r = reader.Read(at)) out.push_back(std::move(*r));
  return out;
}

TEST(RecordingFormat, WhatIsWrittenReadsBackWithItsIndex) {
  testing::TempDir dir;
  const std::string path = WriteSample(dir);
  auto reader = TRecordingReader::Open(path);
  EXPECT_EQ(reader->Header(), kHeader);
  EXPECT_TRUE(reader->HadIndex());
  EXPECT_EQ(reader->Notice(), "");
  EXPECT_EQ(reader->EndTime(), 91000);
  const std::vector<TRecord> got = ReadAll(*reader);
  const std::vector<TWritten> want = SampleRecords();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].Time, want[i].Time);
    EXPECT_EQ(got[i].Kind, want[i].Kind);
    EXPECT_EQ(got[i].Data, want[i].Data);
  }
  ASSERT_EQ(reader->KeyFrames().size(), 2u);
  EXPECT_EQ(reader->KeyFrames()[0], (TIndexEntry{10, got[2].Offset}));
  EXPECT_EQ(reader->KeyFrames()[1], (TIndexEntry{50000, got[7].Offset}));
  // The payloads read back too.
  EXPECT_EQ(DecodeKeyFrame(got[7].Data), (TKeyFrame{got[1].Data, "s", "c"}));
  RtcString user, text;
  DecodeChat(got[4].Data, user, text);
  EXPECT_EQ(user, "viewer");
  EXPECT_EQ(text, "hello");
  // The file is the owner's alone.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A recording is never written over.
  EXPECT_THROW(TRecordingWriter::Create(path, kHeader), Exception);
}

TEST(RecordingFormat, DamagedFilesReadUpToTheDamageWithAClearMessage) {
  testing::TempDir dir;
  const std::string closed = ReadFile(WriteSample(dir));
  std::vector<int64_t> offsets;  // of the records
  {
    TRecordingReader r(MemorySource(closed), "x");
    for (const TRecord& rec : ReadAll(r)) offsets.push_back(rec.Offset);
  }
  const int64_t indexAt = static_cast<int64_t>(closed.size() - kTrailerSize) -
                          static_cast<int64_t>(kRecordHeadSize + 4 + 16 * 2 + kRecordTailSize);
  const std::string open = closed.substr(0, static_cast<size_t>(indexAt));  // a killed host's file
  auto flip = [](std::string s, int64_t at) {
    s[static_cast<size_t>(at)] ^= 0x40;
    return s;
  };
  struct Row {
    const char* what;
    std::string bytes;
    size_t records;      // read before the damage
    size_t keyFrames;
    bool hadIndex;
    std::string message;  // in the notice; empty: none
  } rows[] = {
      {"closed", closed, 10, 2, true, ""},
      {"no index (killed)", open, 10, 2, false, "no index at the end"},
      {"cut in a record's data", open.substr(0, size_t(offsets[8]) + 40), 8, 2, false, "ends in the middle of a record at byte"},
      {"cut in a record's head", open.substr(0, size_t(offsets[5]) + 5), 5, 1, false, "ends in the middle of a record"},
      {"cut in the index", closed.substr(0, closed.size() - 20), 10, 2, false, "ends in the middle of a record"},
      {"bad checksum in the data", flip(closed, offsets[6] + 20), 6, 1, true, "bad checksum at byte " + std::to_string(offsets[6])},
      {"bad checksum in a time", flip(open, offsets[4] + 1), 4, 1, false, "bad checksum"},
      {"impossible length", flip(open, offsets[3] + 12), 3, 1, false, "impossible length"},
      {"trailer pointing nowhere", flip(closed, closed.size() - 12), 10, 2, false, "no index"},
      {"index damaged", flip(closed, indexAt + 14), 10, 2, false, "bad checksum at byte " + std::to_string(indexAt)},
      {"header only", open.substr(0, size_t(offsets[0])), 0, 0, false, "no index"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TRecordingReader reader(MemorySource(row.bytes), "rec.zvr");
    const std::vector<TRecord> got = ReadAll(reader);
    EXPECT_EQ(got.size(), row.records);
    EXPECT_EQ(reader.HadIndex(), row.hadIndex);
    if (!row.hadIndex) {
      EXPECT_EQ(reader.KeyFrames().size(), row.keyFrames);
    }
    if (row.message.empty()) {
      EXPECT_EQ(reader.Notice(), "");
    } else {
      EXPECT_NE(reader.Notice().find(row.message), std::string::npos) << reader.Notice();
      EXPECT_EQ(reader.Notice().rfind("rec.zvr: ", 0), 0u) << reader.Notice();
    }
  }
  // Not a recording at all, or a damaged header: refused, saying so.
  for (const std::string& bad : {std::string("GIF89a"), std::string(), flip(closed, 15), closed.substr(0, 20)}) {
    try {
      TRecordingReader reader(MemorySource(bad), "bad.zvr");
      ADD_FAILURE() << "read a header from " << bad.size() << " bytes";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("bad.zvr: ", 0), 0u) << e.what();
    }
  }
}

TEST(RecordingFormat, RecordsOfALaterKindAreSkipped) {
  testing::TempDir dir;
  const std::string path = dir / "later.zvr";
  {
    auto w = TRecordingWriter::Create(path, kHeader);
    w->Append(1, TRecordKind::Join, "a");
    // Checked piece by piece, never kept: also a large one.
    w->Append(2, static_cast<TRecordKind>(77), "from a later version");
    w->Append(2, static_cast<TRecordKind>(78), std::string(3 << 20, 'x'));
    // Empty data given as a view without a buffer has the checksum of empty data.
    w->Append(3, TRecordKind::Chat, std::string_view());
    w->Append(3, TRecordKind::Leave, "a");
  }
  auto reader = TRecordingReader::Open(path);
  const std::vector<TRecord> got = ReadAll(*reader);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].Kind, TRecordKind::Chat);
  EXPECT_EQ(got[2].Kind, TRecordKind::Leave);
  EXPECT_EQ(reader->Notice(), "");
}

// A session recorded with a key frame every few updates: seeking to any moment gives the
// picture a viewer that applied the same updates showed then, forwards, backwards and
// from before the first key frame; a file cut off plays up to its end.
TEST(RecordingFormat, LargeAndSmallRecordsMixedReadBackInOrder) {
  // Large data goes to the file straight, small data through the buffer: the order and
  // the bytes stay as appended, what was written before a large record is in the file
  // with it.
  testing::TempDir dir;
  const std::string path = dir / "mixed.zvr";
  std::vector<std::string> data;
  for (size_t size : {10u, 16u * 1024 - 1, 16u * 1024, 5u, 300u * 1024, 200u * 1024, 7u, 1u, 100u * 1024})
    data.push_back(std::string(size, static_cast<char>('a' + data.size())));
  auto w = TRecordingWriter::Create(path, kHeader);
  for (size_t i = 0; i < data.size(); ++i) {
    w->Append(int64_t(i) * 10, TRecordKind::Screen, data[i]);
    if (data[i].size() >= 16 * 1024) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ReadFile(path).size(), size_t(w->Size()));
    }
  }
  w->Close();
  auto reader = TRecordingReader::Open(path);
  EXPECT_EQ(reader->Notice(), "");
  const std::vector<TRecord> read = ReadAll(*reader);
  ASSERT_EQ(read.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].Time, int64_t(i) * 10);
    EXPECT_EQ(read[i].Data, data[i]);
  }
}

TEST(RecordingFormat, ARecordingStillBeingWrittenIsFollowedAsItGrows) {
  testing::TempDir dir;
  const std::string path = dir / "growing.zvr";
  const std::vector<TWritten> records = SampleRecords();
  auto w = TRecordingWriter::Create(path, kHeader);
  for (size_t i = 0; i < 4; ++i) w->Append(records[i].Time, records[i].Kind, records[i].Data);
  w->Flush();
  auto reader = TRecordingReader::Open(path);
  EXPECT_EQ(reader->KeyFrames().size(), 1u);
  EXPECT_EQ(reader->EndTime(), 2000);
  EXPECT_TRUE(reader->MayGrow());
  EXPECT_FALSE(reader->Follow());  // nothing new
  // The writer in the middle of a record: read up to it, and on once it is whole.
  for (size_t i = 4; i < records.size(); ++i) w->Append(records[i].Time, records[i].Kind, records[i].Data);
  w->Flush();
  const std::string whole = ReadFile(path);
  std::filesystem::resize_file(path, whole.size() - 10);
  EXPECT_TRUE(reader->Follow());
  EXPECT_NE(reader->Damage().find("ends in the middle of a record"), std::string::npos);
  EXPECT_TRUE(reader->MayGrow());
  EXPECT_FALSE(reader->Follow());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(whole.size()));
  EXPECT_TRUE(reader->Follow());
  EXPECT_EQ(reader->Damage(), "");
  EXPECT_EQ(reader->KeyFrames().size(), 2u);
  EXPECT_EQ(reader->EndTime(), 91000);
  EXPECT_EQ(ReadAll(*reader).size(), records.size());
  // Closed: the index and trailer are not records, and nothing more comes.
  w->Close();
  reader->Follow();
  EXPECT_EQ(ReadAll(*reader).size(), records.size());
  EXPECT_FALSE(reader->MayGrow());
  // Real damage is not followed past, and a closed recording never grows.
  std::string bad = whole;
  bad[bad.size() / 2] ^= 1;
  TRecordingReader damaged(MemorySource(bad), "bad.zvr");
  EXPECT_FALSE(damaged.Follow());
  EXPECT_FALSE(damaged.MayGrow());
  TRecordingReader closed(MemorySource(ReadFile(path)), "closed.zvr");
  EXPECT_FALSE(closed.MayGrow());
  EXPECT_FALSE(closed.Follow());
}

TEST(RecordingFormat, ReadWhileWrittenThenFollowedReadsWhatReadingItWholeReads) {
  // The writer stopped at any byte (in a head, in data, in a checksum, between records, in
  // the index or the trailer of a recording being closed), then went on: following reads
  // the same records and key frames as reading the whole.
  testing::TempDir dir;
  const std::string closed = ReadFile(WriteSample(dir));
  uint64_t indexAt = 0;
  std::memcpy(&indexAt, closed.data() + closed.size() - kTrailerSize, 8);
  const std::string path = dir / "growing.zvr";
  for (const std::string& whole : {closed, closed.substr(0, indexAt)}) {
    SCOPED_TRACE(whole.size() == closed.size() ? "closed at the end" : "not closed");
    TRecordingReader all(MemorySource(whole), "all");
    const std::vector<TRecord> expected = ReadAll(all);
    ASSERT_EQ(expected.size(), SampleRecords().size());
    for (size_t cut = 40; cut <= whole.size(); cut += cut + 40 < whole.size() ? 7 : 1) {
      SCOPED_TRACE(cut);
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(cut));
      std::unique_ptr<TRecordingReader> reader;
      try {
        reader = TRecordingReader::Open(path);
      } catch (const Exception&) {
        continue;  // the header is not whole yet
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc).write(whole.data(), std::streamsize(whole.size()));
      reader->Follow();
      EXPECT_EQ(reader->Damage(), "");
      EXPECT_EQ(reader->KeyFrames(), all.KeyFrames());
      const std::vector<TRecord> read = ReadAll(*reader);
      ASSERT_EQ(read.size(), expected.size());
      for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i].Data, expected[i].Data);
      EXPECT_EQ(reader->MayGrow(), whole.size() != closed.size());
    }
  }
}

TEST(RecordingPlayer, SeekingShowsWhatTheViewerShowed) {
  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(40);
  std::vector<std::string> shown;  // the viewer's picture after each update
  TRtcScreenPlayback viewer;
  const std::string path = dir / "seek.zvr";
  {
    TSessionRecorder recorder(TRecordingWriter::Create(path, kHeader), TKeyFramePolicy{30'000, 1 << 20});
    for (size_t i = 0; i < updates.size(); ++i) {
      if (updates[i].empty()) continue;
      recorder.Screen(int64_t(i) * 10'000, updates[i]);
      viewer.ProcessScreen(updates[i]);
      shown.push_back(Pixels(viewer.Image()));
    }
    recorder.Close();
  }
  ASSERT_EQ(shown.size(), updates.size());
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "without its index");
    std::string bytes = ReadFile(path);
    if (!closed) bytes.resize(bytes.size() - kTrailerSize - 3);  // the trailer and a bit more gone
    TRecordingReader reader(MemorySource(bytes), "seek.zvr");
    EXPECT_GE(reader.KeyFrames().size(), 10u);
    TRecordingPlayer player(reader);
    // Exact moments, moments between updates, in an order that goes back and forth.
    for (int64_t i : {39, 0, 13, 12, 14, 3, 27, 38, 1, 20, 21, 22}) {
      SCOPED_TRACE(i);
      player.Seek(i * 10'000);
      EXPECT_EQ(Pixels(player.Image()), shown[size_t(i)]);
      player.Seek(i * 10'000 + 9'999);
      EXPECT_EQ(Pixels(player.Image()), shown[size_t(i)]);
      EXPECT_EQ(player.Error(), "");
    }
    // Played through from the start, step by step.
    player.Seek(0);
    for (size_t i = 1; i < shown.size(); ++i) {
      player.PlayTo(int64_t(i) * 10'000);
      ASSERT_EQ(Pixels(player.Image()), shown[i]) << i;
    }
    EXPECT_FALSE(player.Step() && player.Step() && player.Step());
  }
}

}  // namespace
}  // namespace zorvex::recording
