/*
 * Sets up a portal client from the settings and command options, prints lines to standard output
 * under one lock, and runs a thread that reads standard input until it ends. The reader and its
 * owner share state through a shared pointer, so the thread may outlive the owner.
 */
#include "ToolClient.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace zorvex::tool {

void PrintLine(const std::string& line) {
  static std::mutex lock;
  std::lock_guard lk(lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void SetUpClient(TRtcHttpPortalClient& client, const TRtcPortalSettings& settings, const Args& args) {
  RtcString host, port;
  SplitGatewayAddress(OptionValue(args, "--gateway", settings.Gateway), host, port);
  client.SetAutoSyncEvents(true);
  client.SetMultiThreaded(true);
  client.SetGateAddr(host);
  client.SetGatePort(port);
  client.SetGate_SSL(HasFlag(args, "--ssl"));
  client.SetGate_CAFile(settings.CAFile);
  if (!settings.SecureKey.empty()) {
    client.SetDataEncrypt(16);
    client.SetDataSecureKey(settings.SecureKey);
    client.SetDataForceEncrypt(true);
  }
  client.SetRetryOtherCalls(3);
}

TInputEnd::TInputEnd(TMainThreadSync& sync) : FState(std::make_shared<TState>()) {
  FState->sync = &sync;
  FReader = std::thread([state = FState] {
    char buf[4096];
    while (true) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      // EINTR retries the read; end of input or any other read error ends the wait.
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    state->ended = true;
    std::lock_guard lk(state->lock);
    if (state->sync) state->sync->Wake();
  });
}

TInputEnd::~TInputEnd() {
  {
    std::lock_guard lk(FState->lock);
    // Cleared under the lock, so a reader finishing later never wakes a sync that is gone.
    FState->sync = nullptr;
  }
  // Joined only when the reader is done; a reader still blocked in read is detached.
  if (FState->ended) FReader.join();
  else FReader.detach();
}

}  // namespace zorvex::tool
