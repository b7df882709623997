// A real redis-server on 127.0.0.1 for the cluster tests: a free port, no persistence, a
// password, its log in a file; Stop and Start again on the same port act as a Redis restart.
#pragma once

#include <memory>
#include <string>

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
  // The gateway settings that join a node to this Redis (with another password: not).
  std::string ClusterSetting(const std::string& password = {}) const {
    return "cluster = redis://127.0.0.1:" + std::to_string(port_) +
           "\ncluster_password = " + (password.empty() ? password_ : password);
  }

 private:
  const TempDir& dir_;
  int port_ = 0;
  const std::string password_ = "redis-test-password";
  std::unique_ptr<TestProcess> process_;
};

}  // namespace zorvex::testing
