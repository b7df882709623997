// Runs the built zorvex-tool on bytes and checks what it writes and how it exits.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "rtcCrypt.h"

namespace zorvex {
namespace {

// exitCode stays -1 when fork or waitpid fails, or when the tool ends by a signal.
struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

// A missing file gives an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Standard input, output and error go through files, so no pipe can fill up.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input) {
  const char* binDir = std::getenv("ZORVEX_BINARY_DIR");
  // The "." fallback still lets the run go ahead; with no tool at that path, the child exits with
  // 127.
  if (!binDir) ADD_FAILURE() << "ZORVEX_BINARY_DIR is not set";
  const std::string tool = std::string(binDir ? binDir : ".") + "/tools/zorvex-tool";
  const auto dir = std::filesystem::temp_directory_path() / ("crypt_tool_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "in", std::ios::binary) << input;

  std::vector<std::string> words{tool};
  words.insert(words.end(), args.begin(), args.end());
  // argv points into the strings held by words, so words must stay alive until execv; it does,
  // because the child uses argv before this function returns.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  // The child opens the three files itself and exits with 127 if any open fails or execv returns.
  // It uses _exit so that no atexit handlers or stdio flushing inherited from the test process run
  // in the child.
  if (pid == 0) {
    const int in = open((dir / "in").c_str(), O_RDONLY);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  ToolRun r;
  int status = 0;
  // Only a normal exit sets exitCode; the output files are read whatever the outcome.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = ReadFile(dir / "out");
  r.err = ReadFile(dir / "err");
  std::filesystem::remove_all(dir);
  return r;
}

// This gives the expected bytes by running TRtcCrypt in-process with the same key. data is taken
// by value and transformed in place, and the conditional operator is used only to pick which call
// runs.
std::string Cipher(const std::string& key, std::string data, bool decipher) {
  TRtcCrypt c;
  c.SetKey(key);
  decipher ? c.Decrypt(data) : c.Encrypt(data);
  return data;
}

// The result is 768 bytes: three runs over 0..255, XORed with 0, 37 and 74 (multiplication binds
// tighter than ^). Each run holds every byte value once; for example, round 2 with b = 0 gives 74.
std::string AllBytes() {
  std::string s;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b ^ round * 37));
  return s;
}

TEST(CryptTool, ProcessesStandardInputWithTheGivenKey) {
  const std::string data = AllBytes();
  // Every row expects the same bytes as one in-process pass with the same key. The chunk rows
  // cover a zero-size chunk, a chunk of 5000 that is longer than the 768-byte input, and sizes
  // that end before the input does. An empty key must leave the data unchanged.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string input, expected;
  } rows[] = {
      {"worked example", {"crypt", "encrypt", "--key-hex", "41"}, "AB", std::string("\x00\x40", 2)},
      {"upper and lower case hex", {"crypt", "encrypt", "--key-hex", "5a6F72"}, data, Cipher("Zor", data, false)},
      {"decrypt", {"crypt", "decrypt", "--key-hex", "00ff10"}, data, Cipher(std::string("\x00\xff\x10", 3), data, true)},
      {"chunks give the same bytes", {"crypt", "encrypt", "--key-hex", "6b6579", "--chunks", "1,0,5,300"}, data,
       Cipher("key", data, false)},
      {"chunks past the end", {"crypt", "decrypt", "--chunks", "5000", "--key-hex", "6b6579"}, data,
       Cipher("key", data, true)},
      {"empty key is the identity", {"crypt", "encrypt", "--key-hex", ""}, data, data},
      {"empty input", {"crypt", "encrypt", "--key-hex", "41"}, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const ToolRun run = RunTool(r.args, r.input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, r.expected);
  }
}

// Encrypting in 3-byte chunks and decrypting in one 700-byte chunk split the 768 bytes
// differently. The round trip holds only if the output does not depend on where the chunk
// boundaries fall.
TEST(CryptTool, RoundTripThroughTwoRunsWithDifferentChunks) {
  const std::string data = AllBytes();
  const ToolRun enc = RunTool({"crypt", "encrypt", "--key-hex", "0102030405", "--chunks", "3,3,3"}, data);
  ASSERT_EQ(enc.exitCode, 0);
  const ToolRun dec = RunTool({"crypt", "decrypt", "--key-hex", "0102030405", "--chunks", "700"}, enc.out);
  ASSERT_EQ(dec.exitCode, 0);
  EXPECT_EQ(dec.out, data);
}

TEST(CryptTool, BadArgumentsFailWithAMessageAndExitCode1) {
  // Each row expects exit 1, exactly this message and no output. The rows cover a missing key, a
  // missing value, an odd digit count, non-hex text including a "0x" prefix, and chunk lists that
  // are empty, have an empty item or a trailing comma, are negative, carry a suffix or overflow.
  struct Row {
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {{"crypt", "encrypt"}, "crypt: --key-hex HEX is required\n"},
      {{"crypt", "decrypt", "--chunks", "1"}, "crypt: --key-hex HEX is required\n"},
      {{"crypt", "encrypt", "--key-hex"}, "crypt: --key-hex needs a value\n"},
      {{"crypt", "encrypt", "--key-hex", "abc"}, "crypt: --key-hex needs an even number of hex digits\n"},
      {{"crypt", "encrypt", "--key-hex", "zz"}, "crypt: --key-hex may hold only the hex digits 0-9, a-f and A-F\n"},
      {{"crypt", "encrypt", "--key-hex", "0x41"}, "crypt: --key-hex may hold only the hex digits 0-9, a-f and A-F\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks"}, "crypt: --chunks needs a value\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", ""}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", "1,,2"}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", "1,2,"}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", "-1"}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", "1x"}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--chunks", "99999999999999999999999"}, "crypt: --chunks must be decimal sizes separated by commas, e.g. 1,16,3\n"},
      {{"crypt", "encrypt", "--key-hex", "41", "--verbose"}, "crypt: unknown argument \"--verbose\"\n"},
  };
  for (const Row& r : rows) {
    std::string trace;
    // Brackets around each argument make an empty argument show up as [] in the trace.
    for (const auto& a : r.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    const ToolRun run = RunTool(r.args, "data");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, r.message);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace zorvex
