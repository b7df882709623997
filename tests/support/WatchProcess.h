// zorvex-tool watch (or another program that runs until its input ends) as a peer:
// standard input and output on pipes; closing the input ends it (it logs out first).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestProcess.h"

extern char** environ;

namespace zorvex::testing {

class WatchProcess {
 public:
  // Runs toolProgram with command (none when empty) and args; with errorsToo, its
  // standard error comes through the same pipe as its output.
  WatchProcess(const std::string& toolProgram, const std::vector<std::string>& args,
               const std::string& command = "watch", bool errorsToo = false) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (errorsToo) posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<std::string> argv{toolProgram};
    if (!command.empty()) argv.push_back(command);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    if (posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    lines_.Reset(out_);
  }
  ~WatchProcess() {
    CloseInput();
    if (pid_ > 0) {
      // It logs out within seconds once its input ends; a stuck one is stopped.
      for (int i = 0; i < 300 && pid_ > 0; ++i) {
        int status;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    if (out_ >= 0) ::close(out_);
  }
  WatchProcess(const WatchProcess&) = delete;
  WatchProcess& operator=(const WatchProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Writes line and a line feed to its standard input.
  bool WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends it at once (SIGKILL), as a crash would: it logs nothing out.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Sends it a signal (SIGSTOP stalls it, SIGCONT lets it go on, SIGTERM asks it to end).
  void Signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }
  // Waits for it to end by itself; its exit status, or -1 after the time-out.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // The next line it printed; empty after the time-out or at its end.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return lines_.ReadLine(timeout);
  }
  // Ends its input and returns what it printed until it ended (it logs out first).
  std::vector<std::string> CloseAndReadRest(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    CloseInput();
    std::vector<std::string> lines;
    for (std::string l; !(l = ReadLine(timeout)).empty();) lines.push_back(l);
    return lines;
  }
  // Reads lines until one contains part and returns it; empty after the time-out.
  std::string WaitForLineContaining(const std::string& part,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      const std::string l = ReadLine(left);
      if (l.find(part) != std::string::npos) return l;
    }
    return {};
  }
  // Reads lines until one equals line; false after the time-out.
  bool WaitForLine(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (ReadLine(left) == line) return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  LineReader lines_;
};

}  // namespace zorvex::testing
