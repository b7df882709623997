#include "rtcLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"
#include "rtcConv.h"
#include "rtcLogLimit.h"

namespace zorvex {
namespace {

using testing::ReadWholeFile;
using testing::TempDir;
using testing::WriteWholeFile;

namespace fs = std::filesystem;

// Points the program file name at dir/bin/prog and the temporary folder at
// dir/tmp, so every log file lands inside the test's own folder.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    oldProgram = ProgramFileName();
    const char* old = std::getenv("TMPDIR");
    hadTmpDir = old != nullptr;
    if (old) oldTmpDir = old;
    fs::create_directory(dir / "bin");
    fs::create_directory(dir / "tmp");
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    stateHome.Set(dir / "state");
    SetProgramFileName(dir / "bin/prog");
    ResetLogging();
    SetLogKeepDays(0);
    SetLogExceptionsEnabled(true);
  }
  void TearDown() override {
    ResetLogging();
    SetProgramFileName(oldProgram);
    if (hadTmpDir)
      ::setenv("TMPDIR", oldTmpDir.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  // The lines of a log file without their time stamps; fails on a line that
  // does not start with one or does not end with "\r\n".
  std::vector<std::string> Lines(const std::string& file) {
    static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d; )");
    const std::string text = ReadWholeFile(file);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = text.substr(start, end - start);
      if (line.size() < 21 || !std::regex_match(line.substr(0, 21), stamp)) {
        ADD_FAILURE() << "bad line: " << line;
        continue;
      }
      lines.push_back(line.substr(21));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line break";
    return lines;
  }

  TempDir dir;
  std::string oldProgram, oldTmpDir;
  // The user's state folder (the fallback of an installed program) inside the test's.
  testing::ScopedEnv stateHome{"XDG_STATE_HOME", std::nullopt};
  bool hadTmpDir = false;
};

TEST_F(Log, WritesNothingUntilEnabled) {
  WriteLog("x", "");
  WriteExceptionLog("here", std::runtime_error("boom"));
  EXPECT_FALSE(fs::exists(dir / "bin/LOG"));
  EXPECT_FALSE(fs::exists(dir / "tmp/LOG"));

  EnableLogging();
  WriteLog("x", "");
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.log"), std::vector<std::string>{"x"});
}

TEST_F(Log, LineFormatAndFileNames) {
  EnableLogging();
  const time_t before = std::time(nullptr);
  WriteLog("first");
  WriteLog("GET > lost connection", "GET");
  WriteLog("second", "");
  WriteLog("");
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.log"), (std::vector<std::string>{"first", "second", ""}));
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.GET.log"), std::vector<std::string>{"GET > lost connection"});

  // The stamp is the local time of writing.
  const std::string text = ReadWholeFile(dir / "bin/LOG/prog.log");
  struct tm t {};
  ASSERT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S; ", &t), nullptr);
  t.tm_isdst = -1;
  const time_t stamped = std::mktime(&t);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, std::time(nullptr));
}

TEST_F(Log, ExceptionLinesNameTheClass) {
  EnableLogging();
  WriteExceptionLog("GET >", EConvertError("Bad value"));
  WriteExceptionLog("SEND Prepare >", Exception("Closed"), "");
  WriteExceptionLog("SEND Execute >", std::runtime_error("socket"));
  WriteExceptionLog("x", std::out_of_range("index 3"));
  SetLogExceptionsEnabled(false);
  WriteExceptionLog("hidden", Exception("never written"));
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.log"),
            (std::vector<std::string>{"GET > Exception! EConvertError: Bad value",
                                      "SEND Prepare > Exception! Exception: Closed",
                                      "SEND Execute > Exception! std::runtime_error: socket",
                                      "x Exception! std::out_of_range: index 3"}));
}

TEST_F(Log, LinesFromManyThreadsComeOutWholeAndNoneIsLost) {
  EnableLogging();
  constexpr int kThreads = 8, kLines = 300;
  const std::string padding(120, '.');
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kLines; ++i) {
          std::string line = "t";  // built by appends: gcc 12 warns wrongly on a chain of +
          line.append(std::to_string(t))
              .append(" n")
              .append(std::to_string(i))
              .append(" ")
              .append(padding);
          WriteLog(line, i % 2 ? "odd" : "");
        }
      });
  }
  std::set<std::string> seen;
  for (const char* file : {"bin/LOG/prog.log", "bin/LOG/prog.odd.log"})
    for (const std::string& line : Lines(dir / file)) {
      ASSERT_TRUE(line.ends_with(" " + padding)) << line;
      EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

// An installed program (its folder not writable) logs into the user's state folder, and
// into the temporary folder only when that cannot be made either.
TEST_F(Log, FallsBackToTheStateFolderThenTheTemporaryFolderWhenNoFolderCanBeMadeNextToTheProgram) {
  // A file where the program's folder should be: nothing can be created in it,
  // whatever the test's rights.
  WriteWholeFile(dir / "notafolder", "");
  SetProgramFileName(dir / "notafolder/prog");
  EnableLogging();
  WriteLog("in the state folder");
  EXPECT_EQ(Lines(dir / "state/zorvex/LOG/prog.log"), std::vector<std::string>{"in the state folder"});
  EXPECT_EQ(fs::status(dir / "state/zorvex").permissions() & fs::perms::all, fs::perms::owner_all);

  ResetLogging();
  WriteWholeFile(dir / "nostate", "");
  stateHome.Set(dir / "nostate");
  EnableLogging();
  WriteLog("kept anyway");
  EXPECT_EQ(Lines(dir / "tmp/LOG/prog.log"), std::vector<std::string>{"kept anyway"});
}

// Client texts are code page 1250; the log file is UTF-8 throughout.
TEST_F(Log, LinesAreUtf8) {
  EnableLogging();
  WriteLog("login \"\xA3\xD3" "D\x8F\x9C\"");  // "ŁÓDŹś" in code page 1250
  WriteExceptionLog("GET >", Exception("User \"\xAF\xF3\xB3w\" is already logged in."));
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.log"),
            (std::vector<std::string>{"login \"ŁÓDŹś\"",
                                      "GET > Exception! Exception: User \"Żółw\" is already logged in."}));
}

// A service's log folder (zorvex-gateway --log-folder): that folder alone, never a
// fallback next to the program or in the temporary folder.
TEST_F(Log, AnAbsoluteFolderIsUsedAsItStands) {
  const RtcString oldName = LogFolderName();
  SetLogFolderName(dir / "var/log/service");
  EnableLogging();
  WriteLog("lost: the folder is missing");
  fs::create_directories(dir / "var/log/service");
  WriteLog("kept");
  EXPECT_EQ(Lines(dir / "var/log/service/prog.log"), std::vector<std::string>{"kept"});
  EXPECT_FALSE(fs::exists(dir / "bin/LOG"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  SetLogFolderName(oldName);
}

TEST_F(Log, NeverWritesThroughALinkPlantedInTheTemporaryFolder) {
  WriteWholeFile(dir / "notafolder", "");
  SetProgramFileName(dir / "notafolder/prog");
  WriteWholeFile(dir / "nostate", "");  // no state folder either: the temporary one is used
  stateHome.Set(dir / "nostate");
  fs::create_directory(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "tmp/LOG");
  EnableLogging();
  WriteLog("secret");
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  // A link under the log file's own name is not followed either.
  fs::remove(dir / "tmp/LOG");
  fs::create_directory(dir / "tmp/LOG");
  fs::create_symlink(dir / "elsewhere/target", dir / "tmp/LOG/prog.log");
  ResetLogging();
  EnableLogging();
  WriteLog("secret");
  EXPECT_FALSE(fs::exists(dir / "elsewhere/target"));
}

TEST_F(Log, CreatingALogFileDeletesLogsOlderThanTheKeptDays) {
  fs::create_directory(dir / "bin/LOG");
  const time_t threeDaysAgo = std::time(nullptr) - 3 * 24 * 60 * 60;
  auto age = [&](const std::string& name) {
    WriteWholeFile(name, "old\r\n");
    const struct timespec times[2] = {{threeDaysAgo, 0}, {threeDaysAgo, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  };
  age(dir / "bin/LOG/old.log");
  age(dir / "bin/LOG/OLDER.LOG");
  age(dir / "bin/LOG/old.txt");
  WriteWholeFile(dir / "bin/LOG/recent.log", "new\r\n");
  SetLogKeepDays(2);
  EnableLogging();
  WriteLog("x", "today");
  EXPECT_FALSE(fs::exists(dir / "bin/LOG/old.log"));
  EXPECT_FALSE(fs::exists(dir / "bin/LOG/OLDER.LOG"));
  EXPECT_TRUE(fs::exists(dir / "bin/LOG/old.txt"));
  EXPECT_TRUE(fs::exists(dir / "bin/LOG/recent.log"));
  EXPECT_EQ(Lines(dir / "bin/LOG/prog.today.log"), std::vector<std::string>{"x"});

  // Appending to an existing file cleans nothing.
  age(dir / "bin/LOG/old.log");
  WriteLog("y", "today");
  EXPECT_TRUE(fs::exists(dir / "bin/LOG/old.log"));
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

TEST(LogLimiter, WritesTheBudgetThenCountsWhatItHeldBack) {
  TRtcLogLimiter limiter(3, std::chrono::seconds(10));
  TRtcLogLimiter::Clock::time_point now{};
  limiter.SetClock([&] { return now; });
  std::vector<std::string> written;
  const auto write = [&](const std::string& l) { written.push_back(l); };
  for (int i = 0; i < 20000; ++i) limiter.Line("bad " + std::to_string(i), write);
  EXPECT_EQ(written, (std::vector<std::string>{"bad 0", "bad 1", "bad 2"}));
  EXPECT_EQ(limiter.Dropped(), 19997u);
  // The next period opens with the count of what was held back.
  now += std::chrono::seconds(10);
  limiter.Line("later", write);
  limiter.Line("later 2", write);
  EXPECT_EQ(written, (std::vector<std::string>{"bad 0", "bad 1", "bad 2", "19997 log lines dropped", "later",
                                               "later 2"}));
  EXPECT_EQ(limiter.Dropped(), 19997u);
}

}  // namespace
}  // namespace zorvex
