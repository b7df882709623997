// Real peers for tests: a child process started by the test (a server, a proxy), read
// from until it says where it listens, and ended with the test.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zorvex::testing {

// Lines read from fd (a child's output pipe). What a read took before its time-out ends
// mid-line is kept for the next read: a line that arrives as a time-out passes is read
// whole later, never cut (a reader polling with short time-outs would otherwise lose the
// start of a line now and then, more often the busier the machine).
class LineReader {
 public:
  explicit LineReader(int fd = -1) : fd_(fd) {}
  void Reset(int fd) {
    fd_ = fd;
    partial_.clear();
  }
  // The next line without its "\n"; empty after the time-out or at the end of the output.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    for (;;) {
      if (const size_t end = partial_.find('\n'); end != std::string::npos) {
        std::string line = partial_.substr(0, end);
        partial_.erase(0, end + 1);
        return line;
      }
      if (fd_ < 0) return {};
      // What is there already is read also once the time-out has passed; waiting never
      // goes past it (to the millisecond): what comes later waits for the next read.
      const auto now = Clock::now();
      const bool over = now >= until;
      const long long leftMs =
          over ? 0 : std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<long long>(leftMs, 50))) <= 0) {
        if (over) return {};
        continue;
      }
      char buf[256];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) return {};
      partial_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string partial_;
};

// A port on 127.0.0.1 that the system handed out a moment ago and nothing held then.
// Only for programs that cannot listen on port 0: check with WaitUntilListening that the
// started program itself holds it, and try another when it does not.
inline int SystemChosenPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The TCP ports process pid listens on, read from /proc: its sockets' inodes matched
// against the kernel's table of listening sockets.
inline std::vector<int> ListeningPorts(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* d = ::opendir(fdDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char target[128];
      const ssize_t n = ::readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string t(target, static_cast<size_t>(n));
      if (t.rfind("socket:[", 0) == 0) inodes.insert(t.substr(8, t.size() - 9));
    }
    ::closedir(d);
  }
  std::vector<int> ports;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retrans, uid, timeout, inode;
      f >> slot >> local >> remote >> state >> queues >> timer >> retrans >> uid >> timeout >> inode;
      if (state == "0A" && inodes.count(inode))  // 0A: listening
        ports.push_back(std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16));
    }
  }
  return ports;
}

class TestProcess {
 public:
  // Starts argv[0] (searched in PATH) with its standard output on a pipe.
  explicit TestProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    lines_.Reset(out_);
  }
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  ~TestProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // True once the process itself listens on port; false when it ended first or after
  // the time-out.
  bool WaitUntilListening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
      for (int p : ListeningPorts(pid_))
        if (p == port) return true;
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The next line of its standard output, empty after the time-out or at its end.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return lines_.ReadLine(timeout);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  LineReader lines_;
};

// A port on 127.0.0.1 held for as long as this object lives, so no other program can
// take it meanwhile; 0 when none could be had.
class BoundPort {
 public:
  explicit BoundPort(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && (!listening || ::listen(fd_, 16) == 0) &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  ~BoundPort() { ::close(fd_); }
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Refuses connections: bound but never listening.
class RefusedPort : public BoundPort {
 public:
  RefusedPort() : BoundPort(false) {}
};

// Takes connections and never answers, as a gateway that hangs: listening but never
// accepting (the system completes the connections and queues what they send).
class SilentPort : public BoundPort {
 public:
  SilentPort() : BoundPort(true) {}
};

}  // namespace zorvex::testing
