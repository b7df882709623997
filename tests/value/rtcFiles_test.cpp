/*
 * Tests the file routines of rtcConv.h against real files in a temporary folder. It covers saving
 * at an offset or appending, replacing, loading a region, searching in chunks, size, removal, and
 * locks held by other openers under each access mode. The Files fixture writes a fresh ten-byte
 * "0123456789" before each test. TempFiles saves TMPDIR in SetUp and restores or unsets it in
 * TearDown, so a test that changes it leaves later tests alone.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "TempDir.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

class Files : public ::testing::Test {
 protected:
  TempDir dir;
  // digits is declared after dir, so the folder object exists when the path is built from it.
  const std::string digits = dir / "digits";
  void SetUp() override { WriteWholeFile(digits, "0123456789"); }
};

TEST_F(Files, SaveWritesAtOffsetAppendsAtMinusOneAndKeepsTheRest) {
  using namespace std::string_literals;
  const struct {
    int64_t offset;
    std::string text;
    bool result;
    std::string after;
  } rows[] = {
      {-1, "ab", true, "0123456789ab"},
      {0, "ab", true, "ab23456789"},
      {4, "XY", true, "0123XY6789"},
      {8, "WXYZ", true, "01234567WXYZ"},
      {12, "Z", true, "0123456789\0\0Z"s},  // past the end: the gap reads as zeros
      {0, "", false, "0123456789"},          // an empty text writes nothing
      {-1, "", false, "0123456789"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("offset " + std::to_string(row.offset) + " text " + row.text);
    // Each row starts from the same ten bytes, since the previous row changed the file.
    WriteWholeFile(digits, "0123456789");
    // Offset -1 appends. Any other offset overwrites from there and lengthens the file only as
    // needed, so WXYZ at 8 gives 12 bytes.
    EXPECT_EQ(SaveFileText(digits, row.text, kAccessShared, row.offset), row.result);
    EXPECT_EQ(ReadWholeFile(digits), row.after);
  }
}

TEST_F(Files, SaveCreatesAMissingFileAndReplaceDropsTheOldContent) {
  const std::string fresh = dir / "fresh";
  EXPECT_FALSE(SaveFileText(fresh, "", kAccessShared, 0));
  EXPECT_FALSE(FileIsReadable(fresh)) << "an empty text must not create the file";
  EXPECT_TRUE(SaveFileText(fresh, "abc", kAccessShared, -1));
  EXPECT_EQ(ReadWholeFile(fresh), "abc");

  EXPECT_TRUE(ReplaceFileText(digits, "xy"));
  EXPECT_EQ(ReadWholeFile(digits), "xy");
  // A path inside a missing folder makes the save fail.
  EXPECT_FALSE(SaveFileText(dir / "no-such-folder/file", "abc", kAccessShared, 0));
}

TEST_F(Files, LoadFilePartSelectsTheRegion) {
  const struct {
    int64_t size, offset;
    std::string expected;
  } rows[] = {
      {-1, 0, "0123456789"}, {3, 2, "234"},  {-5, 7, "789"}, {100, 8, "89"},
      {3, -4, "012"},        {0, 3, ""},     {5, 10, ""},    {5, 11, ""},
      {-1, 1LL << 40, ""},   {1LL << 40, 9, "9"},
  };
  // A negative size reads to the end, so -5 at 7 gives 789. A negative offset counts as 0, so 3 at
  // -4 gives 012. An offset at or past the end gives "", and a size beyond the end is cut off
  // there.
  for (const auto& row : rows) {
    SCOPED_TRACE("size " + std::to_string(row.size) + " offset " + std::to_string(row.offset));
    EXPECT_EQ(LoadFilePart(digits, kAccessShared, row.size, row.offset), row.expected);
  }
  EXPECT_EQ(LoadFileText(digits), "0123456789");
  EXPECT_EQ(FileByteSize(digits), 10);
}

TEST_F(Files, MissingFilesAndFoldersCannotBeOpened) {
  // An absent file, a folder and the empty name all count as unopenable; each routine reports it
  // as false, -1 or "".
  for (const std::string& name : {dir / "missing", dir.path(), std::string()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(FileIsReadable(name));
    EXPECT_EQ(FileByteSize(name), -1);
    EXPECT_EQ(LoadFileText(name), "");
    EXPECT_EQ(LoadFilePart(name, kAccessShared, 4, 0), "");
    EXPECT_EQ(FindInFile(name, "x", 16, kAccessShared, -1, 0), -1);
    EXPECT_FALSE(RemoveFile(name));
  }
  EXPECT_TRUE(RemoveFile(digits));
  EXPECT_FALSE(FileIsReadable(digits));
  EXPECT_FALSE(RemoveFile(digits));
}

// Compares FindInFile with a plain search of the same region for many chunk
// sizes, so that occurrences cut by a chunk boundary are covered.
TEST_F(Files, FindInFileFindsOccurrencesAcrossChunkBoundaries) {
  std::mt19937 rng(11);
  std::string content(5000, ' ');
  // Only a to d are used, so prefixes of the pattern turn up often, and a search must resume
  // correctly after a partial match.
  for (char& c : content) c = static_cast<char>('a' + rng() % 4);  // many near-misses
  const std::string pattern = "abcdabd";
  // The occurrences at 1021, 2047 and 4093 each span a multiple of 1024; for example, 1021 + 7 =
  // 1028 crosses 1024. Chunk sizes like 1024 therefore split them.
  for (const size_t at : {1021u, 2047u, 4093u}) content.replace(at, pattern.size(), pattern);
  const std::string name = dir / "haystack";
  WriteWholeFile(name, content);

  // The reference treats a negative size as the rest of the file and a negative offset as 0, and
  // it returns the position counted from the file start.
  auto reference = [&](int64_t size, int64_t offset) -> int64_t {
    const size_t start = static_cast<size_t>(offset < 0 ? 0 : offset);
    if (start > content.size()) return -1;
    const std::string region = content.substr(start, size < 0 ? std::string::npos : size_t(size));
    const size_t hit = region.find(pattern);
    return hit == std::string::npos ? -1 : static_cast<int64_t>(start + hit);
  };
  const struct {
    int64_t size, offset;
  } regions[] = {{-1, 0}, {-1, 1022}, {-1, 2048}, {1026, 0}, {1027, 0}, {1028, 0},
                 {7, 4093}, {6, 4093}, {-1, 4094}, {-1, 6000}, {-1, -3}};
  // Chunk sizes of 0, 1 and below the pattern length 7 are included, as is one larger than the
  // whole file.
  for (const int64_t chunk : {0, 1, 2, 6, 7, 8, 13, 64, 1024, 1023, 100000}) {
    for (const auto& r : regions) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + " size " + std::to_string(r.size) +
                   " offset " + std::to_string(r.offset));
      EXPECT_EQ(FindInFile(name, pattern, chunk, kAccessShared, r.size, r.offset),
                reference(r.size, r.offset));
    }
  }
  // An empty pattern finds nothing.
  EXPECT_EQ(FindInFile(name, "", 16, kAccessShared, -1, 0), -1);
  EXPECT_EQ(FindInFile(name, "zzz", 16, kAccessShared, -1, 0), -1);
}

// Another opener holds a lock; each row says whether a routine with the given
// access mode may still get at the file.
TEST_F(Files, AccessModesRespectLocksOfOtherOpeners) {
  const struct {
    int held;  // LOCK_SH or LOCK_EX held by the other opener
    int access;
    bool canRead, canWrite;
  } rows[] = {
      {LOCK_SH, kAccessShared, true, true},
      {LOCK_SH, kAccessDenyWrite, true, false},
      {LOCK_SH, kAccessExclusive, false, false},
      {LOCK_EX, kAccessShared, true, true},
      {LOCK_EX, kAccessDenyWrite, false, false},
      {LOCK_EX, kAccessExclusive, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("held " + std::to_string(row.held) + " access " + std::to_string(row.access));
    WriteWholeFile(digits, "0123456789");
    // A flock lock belongs to this open descriptor; closing it at the end of the row releases the
    // lock for the next row.
    const int other = ::open(digits.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, row.held), 0);
    EXPECT_EQ(LoadFilePart(digits, row.access, 2, 0), row.canRead ? "01" : "");
    EXPECT_EQ(FindInFile(digits, "5", 4, row.access, -1, 0), row.canRead ? 5 : -1);
    EXPECT_EQ(SaveFileText(digits, "ab", row.access, 0), row.canWrite);
    // When the save is refused, the file keeps its ten bytes.
    EXPECT_EQ(ReadWholeFile(digits), row.canWrite ? "ab23456789" : "0123456789");
    ::close(other);
  }
  // Without other openers every mode works, and the lock goes with the call.
  EXPECT_TRUE(SaveFileText(digits, "x", kAccessExclusive, -1));
  EXPECT_EQ(LoadFileText(digits, kAccessExclusive), "0123456789x");
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    // Whether TMPDIR was set is kept apart from its value, so both an empty value and an unset
    // variable are restored as they were.
    hadTmpDir = old != nullptr;
    if (old) oldTmpDir = old;
  }
  void TearDown() override {
    if (hadTmpDir)
      ::setenv("TMPDIR", oldTmpDir.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  bool hadTmpDir = false;
  std::string oldTmpDir;
  TempDir dir;
};

TEST_F(TempFiles, FolderComesFromTmpDirWithATrailingSlash) {
  const struct {
    const char* value;  // nullptr: unset
    const char* folder;
  } rows[] = {{nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/x", "/var/x/"}, {"/var/x/", "/var/x/"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    if (row.value)
      ::setenv("TMPDIR", row.value, 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(TempFolderPath(), row.folder);
  }
}

TEST_F(TempFiles, NewTempFileCreatesAnEmptyUniqueFileStartingWithRtc) {
  ::setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string a = NewTempFile();
  const std::string b = NewTempFile();
  // rfind from position 0 tests that the name begins with the folder, a slash and RTC.
  ASSERT_EQ(a.rfind(dir.path() + "/RTC", 0), 0u) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(FileIsReadable(a));
  EXPECT_EQ(FileByteSize(a), 0);

  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  // When TMPDIR names a missing folder, the empty result signals failure.
  EXPECT_EQ(NewTempFile(), "");
}

}  // namespace
}  // namespace zorvex
