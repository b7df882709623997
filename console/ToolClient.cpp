#include "ToolClient.h"

#include <cstdio>

#include "rtcConv.h"
#include "rtcPortalSettings.h"

namespace zorvex::tool {

void PrintLine(const std::string& line) {
  static std::mutex lock;
  std::lock_guard lk(lock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void SetUpToolClient(TRtcHttpPortalClient& client, const Args& args, const std::string& user) {
  const TRtcPortalSettings settings = TRtcPortalSettings::Load(ProgramFileName());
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
  client.SetLoginUserName(user);
  client.SetLoginPassword(settings.Password);  // at a gateway with accounts
}

void ShutDownToolClient(TRtcHttpPortalClient& client, THeadlessMainThreadSync& sync) {
  client.SetActive(false);  // logs out (waits, serving events, at most 10 seconds per connection)
  // The log-out result may still be on its way to the main thread.
  sync.ProcessPending();
  client.DisconnectAndWait();
  sync.ProcessPending();
}

}  // namespace zorvex::tool
