// A real redis-server on 127.0.0.1 for the cluster tests: a free port, no persistence, a
// password, its log in a file; Stop and Start again on the same port act as a Redis restart.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestProcess.h"

namespace zorvex::testing {

class RedisProcess {
 public:
  explicit RedisProcess(const TempDir& dir) : dir_(dir) {}

  bool Start() {
    if (port_ == 0) port_ = SystemChosenPort();
    process_ = std::make_unique<TestProcess>(std::vector<std::string>{
        "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1", "--save", "",
        "--appendonly", "no", "--logfile", dir_.path() + "/redis.log", "--dir", dir_.path(),
        "--requirepass", password_});
    return process_->started() && process_->WaitUntilListening(port_);
  }
  void Stop() { process_.reset(); }

  int port() const { return port_; }
  const std::string& password() const { return password_; }

  // Runs one command (after AUTH) on a connection of its own and returns the start of its
  // reply as Redis sent it ("+OK", ":1", "-ERR ..."); "" when Redis does not answer.
  std::string Command(const std::vector<std::string>& args) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(0x7F000001);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const std::string out = Resp({"AUTH", password_}) + Resp(args);
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
        // Two replies: AUTH's "+OK\r\n", then the command's first line.
        char buf[4096];
        std::string got;
        for (ssize_t n; std::count(got.begin(), got.end(), '\n') < 2 && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
          got.append(buf, static_cast<size_t>(n));
        const size_t first = got.find("\r\n");
        if (first != std::string::npos) reply = got.substr(first + 2, got.find("\r\n", first + 2) - first - 2);
      }
    }
    ::close(fd);
    return reply;
  }
  // The gateway settings that join a node to this Redis (with another password: not).
  std::string ClusterSetting(const std::string& password = {}) const {
    return "cluster = redis://127.0.0.1:" + std::to_string(port_) +
           "\ncluster_password = " + (password.empty() ? password_ : password);
  }

 private:
  static std::string Resp(const std::vector<std::string>& args) {
    std::string out = "*" + std::to_string(args.size()) + "\r\n";
    for (const std::string& a : args) out += "$" + std::to_string(a.size()) + "\r\n" + a + "\r\n";
    return out;
  }

  const TempDir& dir_;
  int port_ = 0;
  const std::string password_ = "redis-test-password";
  std::unique_ptr<TestProcess> process_;
};

}  // namespace zorvex::testing
