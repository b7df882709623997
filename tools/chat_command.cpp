// zorvex-tool chat: a headless chat member (or, with --host, a room host) on the real chat
// module. Prints one line per event and sends each line of standard input as one message.
#include <chrono>
#include <string>

#include "ChatLines.h"
#include "ToolClient.h"
#include "rtcConv.h"
#include "rtcpChat.h"

namespace zorvex::tool {

int Chat(const Args& args) {
  const std::string user = OptionValue(args, "--user");
  if (user.empty()) throw ToolError("chat: --user NAME is required.");
  const bool host = HasFlag(args, "--host");
  // --typing: each line goes as the chat window sends it while typing shows, one message
  // per character and the line's end, so the others watch it being written.
  const bool typing = HasFlag(args, "--typing");
  const RtcString own = Utf8ToText(user);
  const RtcString room = host ? own : Utf8ToText(OptionValue(args, "--room", "ZORVEX"));
  if (room.empty()) throw ToolError("chat: --room NAME must not be empty.");

  THeadlessMainThreadSync sync;
  TRtcPChat chat;
  TRtcHttpPortalClient client(&sync);
  chat.SetClient(&client);
  chat.SetBeTheHost(host);
  SetUpToolClient(client, args, own);
  // A host is visible so members learn it is there; a member watches for its host.
  client.SetUserVisible(host);
  client.SetUserNotify(!host);

  TTypedLines typed;
  chat.On_ChatOpen = [](TRtcPChat&, const RtcString& r) { PrintLine("open " + ForTerminal(r)); };
  chat.On_ChatClose = [](TRtcPChat&, const RtcString& r) { PrintLine("close " + ForTerminal(r)); };
  chat.On_ChatUserJoined = [](TRtcPChat&, const RtcString& r, const RtcString& u) {
    PrintLine("joined " + ForTerminal(r) + " " + ForTerminal(u));
  };
  chat.On_ChatUserLeft = [](TRtcPChat&, const RtcString& r, const RtcString& u) {
    PrintLine("left " + ForTerminal(r) + " " + ForTerminal(u));
  };
  chat.On_ChatMessage = [&typed](TRtcPChat&, const RtcString& r, const RtcString& u, const RtcString& m) {
    for (const RtcString& line : typed.Take(r, u, m))
      PrintLine("msg " + ForTerminal(r) + " " + ForTerminal(u) + " " + ForTerminal(line));
  };
  client.OnError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + ForTerminal(m)); };
  client.OnFatalError = [](TAbsPortalClient&, const RtcString& m) { PrintLine("error " + ForTerminal(m)); };
  if (host) {
    // A host may invite users into its room as soon as it is started.
    const RtcString invite = Utf8ToText(OptionValue(args, "--invite"));
    if (!invite.empty())
      client.OnStart = [&chat, invite](TAbsPortalClient&, const TRtcValue&) { chat.OpenChat(invite, nullptr); };
  } else {
    // Ask as soon as this client is started and again whenever the host arrives.
    client.OnStart = [&chat, &room](TAbsPortalClient&, const TRtcValue&) { chat.OpenChat(room, nullptr); };
    client.OnUserLoggedIn = [&chat, &room](TAbsPortalClient&, const RtcString& u) {
      if (SameTextAscii(u, room)) chat.OpenChat(room, nullptr);
    };
  }

  // Standard input: one message per line, handed to the main thread.
  TInputLines input(sync);
  client.SetActive(true);
  for (bool done = false; !done;) {
    sync.WaitWhileServing([&] { return input.InputEnded() || input.HasLine(); }, std::chrono::hours(1));
    done = input.InputEnded();
    for (std::string line; input.Take(line);) {
      RtcString msg;
      std::string error;
      if (typing && MessageFromLine(line, msg, error)) {
        for (char c : Utf8ToText(line)) chat.SendChatMessage(room, RtcString(1, c), nullptr);
        chat.SendChatMessage(room, "\r", nullptr);
      } else if (!typing && MessageFromLine(line, msg, error)) {
        chat.SendChatMessage(room, msg, nullptr);
      } else if (!error.empty()) {
        PrintLine("error " + error);
      }
    }
  }
  chat.CloseChat(room, nullptr);
  ShutDownToolClient(client, sync);
  chat.SetClient(nullptr);
  return 0;
}

}  // namespace zorvex::tool
