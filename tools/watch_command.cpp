// zorvex-tool watch: a headless portal client that prints one line per event.
#include <chrono>

#include "HeadlessMainThreadSync.h"
#include "ChatLines.h"
#include "ToolClient.h"

namespace zorvex::tool {

namespace {

// Prints every function call that arrives. The slot runs in the get connection's thread;
// printing goes through the client's event synchronisation, so lines keep the order of
// the events around them.
class TWatchModule final : public TRtcPModule {
 public:
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override {
    TRtcValue line;
    line.SetString("data " + User + " " + Value.ToCode());
    CallEvent(Sender, &line, [](TRtcDataClient*, TRtcPModule&, TRtcValue* v) { PrintLine(v->GetString()); });
  }
};

}  // namespace

int Watch(const Args& args) {
  const std::string user = OptionValue(args, "--user");
  if (user.empty()) throw ToolError("watch: --user NAME is required.");

  THeadlessMainThreadSync sync;
  TWatchModule module;
  TRtcHttpPortalClient client(&sync);
  module.SetClient(&client);
  SetUpToolClient(client, args, user);
  client.SetUserVisible(HasFlag(args, "--visible"));
  client.SetUserNotify(HasFlag(args, "--notify"));

  client.OnLogIn = [](TAbsPortalClient&) { PrintLine("login"); };
  client.OnLogOut = [](TAbsPortalClient&) { PrintLine("logout"); };
  client.OnStart = [](TAbsPortalClient&, const TRtcValue&) { PrintLine("start"); };
  client.OnError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + m); };
  client.OnFatalError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("fatal " + m); };
  client.OnUserLoggedIn = [](TAbsPortalClient&, const RtcString& u) { PrintLine("user-in " + u); };
  client.OnUserLoggedOut = [](TAbsPortalClient&, const RtcString& u) { PrintLine("user-out " + u); };
  client.On_JoinedUsersGroup = [](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
    PrintLine("joined " + g + " " + u);
  };
  client.On_LeftUsersGroup = [](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
    PrintLine("left " + g + " " + u);
  };
  client.On_UserJoinedMyGroup = [](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
    PrintLine("my-group-in " + g + " " + u);
  };
  client.On_UserLeftMyGroup = [](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
    PrintLine("my-group-out " + g + " " + u);
  };

  // Standard input is only watched for its end; its lines are dropped.
  TInputLines input(sync);
  client.SetActive(true);
  while (!input.InputEnded()) {
    sync.WaitWhileServing([&] { return input.InputEnded() || input.HasLine(); }, std::chrono::hours(1));
    for (std::string line; input.Take(line);) {
    }
  }
  ShutDownToolClient(client, sync);
  module.SetClient(nullptr);
  return 0;
}

}  // namespace zorvex::tool
