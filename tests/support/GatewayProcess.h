// The real zorvex-gateway as a test peer: started on 127.0.0.1 with "--port 0" and a
// freshly generated secure key; the port is read from its "listening on" line, so no
// test picks a port first and hopes it is still free.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestProcess.h"

namespace zorvex::testing {

// 32 random upper-case hexadecimal digits, as make run generates them.
inline std::string NewSecureKey() {
  std::random_device rd;
  static const char* hex = "0123456789ABCDEF";
  std::string k;
  for (int i = 0; i < 32; ++i) k += hex[rd() % 16];
  return k;
}

class GatewayProcess {
 public:
  // program: the path of zorvex-gateway; dir: where its settings file goes (outlives this).
  // extraSettings: further "name = value" lines for the gateway's settings file.
  GatewayProcess(std::string program, const TempDir& dir, std::string key = NewSecureKey(),
                 std::string extraSettings = {})
      : program_(std::move(program)), dir_(dir), key_(std::move(key)), extra_(std::move(extraSettings)) {}
  GatewayProcess(const GatewayProcess&) = delete;
  GatewayProcess& operator=(const GatewayProcess&) = delete;

  // Starts the gateway; port 0 takes a free one, a port of an earlier run restarts it
  // there. True once it listens.
  bool Start(int port = 0) {
    const std::string conf = dir_ / "gateway.conf";
    std::ofstream(conf) << "secure_key = " << key_ << "\nbind = 127.0.0.1\n" << extra_ << "\n";
    std::vector<std::string> argv{program_, "--config", conf, "--port", std::to_string(port)};
    if (!logFolder.empty()) argv.insert(argv.end(), {"--log-folder", logFolder});
    process_ = std::make_unique<TestProcess>(argv);
    if (!process_->started()) return false;
    const std::string prefix = "listening on 127.0.0.1:";
    for (int lines = 0; lines < 20; ++lines) {
      const std::string line = process_->ReadLine(std::chrono::seconds(20));
      if (line.empty()) return false;
      if (line.rfind(prefix, 0) == 0) {
        port_ = std::stoi(line.substr(prefix.size()));
        return port_ > 0;
      }
    }
    return false;
  }
  // Ends the process (SIGTERM) and waits for it; the port is kept for a restart.
  void Stop() { process_.reset(); }

  // An absolute folder for the gateway's log file (zorvex-gateway.log), set before Start.
  std::string logFolder;

  int port() const { return port_; }
  // The running process's id (for its memory figures), 0 when not running.
  int pid() const { return process_ ? static_cast<int>(process_->pid()) : 0; }
  const std::string& key() const { return key_; }
  // "127.0.0.1:PORT", as the programs' --gateway option and the gateway setting take it.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Writes a client settings file for this gateway as DIR/zorvex/zorvex.conf and returns
  // DIR, the value for XDG_CONFIG_HOME.
  std::string WriteClientSettings(const std::string& dir) const {
    std::filesystem::create_directories(dir + "/zorvex");
    std::ofstream(dir + "/zorvex/zorvex.conf") << "gateway = " << address() << "\nsecure_key = " << key_ << "\n";
    return dir;
  }

 private:
  std::string program_;
  const TempDir& dir_;
  std::string key_;
  std::string extra_;
  int port_ = 0;
  std::unique_ptr<TestProcess> process_;
};

}  // namespace zorvex::testing
