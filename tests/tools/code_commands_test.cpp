// Runs the built zorvex-tool on inputs and checks its output bytes, error text
// and exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace zorvex {
namespace {

using namespace std::string_literals;

// exitCode stays -1 unless the tool exits normally.
struct RunResult {
  std::string out, err;
  int exitCode = -1;
};

// A file that cannot be opened gives an empty string, because inserting a stream buffer that
// yields nothing leaves the result empty.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("ZORVEX_BINARY_DIR");
    ASSERT_NE(bin, nullptr) << "ZORVEX_BINARY_DIR is not set";
    tool_ = std::filesystem::path(bin) / "tools" / "zorvex-tool";
    ASSERT_TRUE(std::filesystem::exists(tool_)) << tool_;
    // The directory is named after the process id, so test processes running at the same time get
    // different directories. Every test in one process reuses the same directory, and TearDown
    // removes it.
    dir_ = std::filesystem::temp_directory_path() / ("zorvex-tool-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  RunResult Run(const std::string& args, const std::string& input) {
    std::ofstream(dir_ / "in", std::ios::binary) << input;
    // The tool path and file paths are single-quoted; args is pasted unquoted, so "code normalize"
    // reaches the tool as two words.
    const std::string cmd = "'" + tool_.string() + "' " + args + " < '" + (dir_ / "in").string() + "' > '" +
                            (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(dir_ / "out");
    r.err = ReadFile(dir_ / "err");
    return r;
  }

  std::filesystem::path tool_, dir_;
};

// The expected outputs are what the tool writes for what it read. For example, "F=1.50e1;" is read
// as 15 and written as "F=15;", and "S=0\"\";" is written as "S=;". Each type letter is written in
// upper case.
TEST_F(ToolTest, CodeNormalizeWritesTheCodeOfWhatItRead) {
  struct Case {
    std::string in, out;
  };
  // The row with BS uses the s literal suffix, so its embedded NUL byte and the 0xFF byte reach
  // the tool. The expected output carries those same two bytes in the same place.
  const Case cases[] = {
      {"s=3\"Ala\";", "S=3\"Ala\";"},
      {"S=0\"\";", "S=;"},
      {"B=yes;", "B=T;"},
      {"RE=2;Left:I=10;Name:S=3\"a;\"\";", "RE=2;Left:I=10;Name:S=3\"a;\"\";"},
      {"ar=2;X=junk;BS=2\"\0\xff\";"s, "AR=2;X=;BS=2\"\0\xff\";"s},
      {"F=1.50e1;", "F=15;"},
      {"DS=1;a:s,0,f;ROWS=1;X=;", "DS=1;a:S,0,F;ROWS=1;X=;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const RunResult r = Run("code normalize", c.in);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);  // raw bytes, no newline added
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(ToolTest, CodeNormalizeReportsReaderErrors) {
  struct Case {
    std::string in, err;
  };
  // Each malformed input maps to exactly one reader message. For example, "S=5\"Ala\";" declares
  // five characters but holds three, which gives "Not enough data.". Empty input gives "Object
  // type specifier not found.".
  const Case cases[] = {
      {"I=5;I=6;", "String contains more data than expected.\n"},
      {"S=5\"Ala\";", "Not enough data.\n"},
      {"S=3\"Alax;", "String END-MARK missing.\n"},
      {"S=3\"Ala\"x", "COMMAND END-MARK missing.\n"},
      {"Q=1;", "Unknown object type specifier \"Q\".\n"},
      {"", "Object type specifier not found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    const RunResult r = Run("code normalize", c.in);
    // A reader error means exit 1 with nothing at all written to standard output.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace zorvex
