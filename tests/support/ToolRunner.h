// Runs the built zorvex-tool ($ZORVEX_BINARY_DIR/tools/zorvex-tool) with some
// standard input and collects its standard output, standard error and exit code.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"

namespace zorvex::testing {

struct ToolResult {
  std::string out, err;
  int exitCode = -1;
};

class ToolRunner {
 public:
  // When ZORVEX_BINARY_DIR is unset, this records a non-fatal failure and leaves tool_ empty.
  // Later Run calls then still build and run a command, but with an empty program path.
  ToolRunner() {
    const char* bin = std::getenv("ZORVEX_BINARY_DIR");
    if (!bin) {
      ADD_FAILURE() << "ZORVEX_BINARY_DIR is not set";
      return;
    }
    tool_ = std::string(bin) + "/tools/zorvex-tool";
  }

  ToolResult Run(const std::string& args, std::string_view input) const {
    // Each call overwrites the same three files in dir_, so calls on one runner must come one
    // after another.
    WriteWholeFile(dir_ / "in", input);
    // The program path and file paths are quoted, but args is pasted in as it stands, so the shell
    // splits it into words.
    const std::string cmd = "'" + tool_ + "' " + args + " < '" + (dir_ / "in") + "' > '" +
                            (dir_ / "out") + "' 2> '" + (dir_ / "err") + "'";
    const int status = std::system(cmd.c_str());
    ToolResult r;
    // The exit code stays -1 when the tool was ended by a signal.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWholeFile(dir_ / "out");
    r.err = ReadWholeFile(dir_ / "err");
    return r;
  }

 private:
  std::string tool_;
  TempDir dir_;
};

}  // namespace zorvex::testing
