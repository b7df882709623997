// zorvex-tool chat: a headless chat member (or, with --host, a room host) on the real chat
// module. Prints one line per event and sends each line of standard input as one message.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ToolClient.h"
#include "rtcConv.h"
#include "rtcpChat.h"

namespace zorvex::tool {

namespace {

// A text of the wire (code page 1250) on one terminal line: UTF-8, control characters as
// blanks.
std::string ForTerminal(const RtcString& text) {
  std::string s = TextToUtf8(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

// What the window's typing protocol shows, as whole lines: typed characters gather per
// user and room until the end of the line; a message of two or more characters is a line
// of its own. Main thread only.
class TTypedLines {
 public:
  // The finished lines msg brings (none while a line is being typed).
  std::vector<RtcString> Take(const RtcString& room, const RtcString& user, const RtcString& msg) {
    RtcString& buffer = FBuffers[room + '\n' + user];
    std::vector<RtcString> lines;
    if (msg.size() == 1) {
      switch (msg[0]) {
        case '\x01':
        case '\0':
          break;  // typing started, stopped
        case '\x08':
          if (!buffer.empty()) buffer.pop_back();
          break;
        case '\r':
          if (!buffer.empty()) lines.push_back(std::move(buffer));
          buffer.clear();
          break;
        default:
          buffer += msg;
      }
    } else if (!msg.empty()) {
      if (!buffer.empty()) lines.push_back(std::move(buffer));
      buffer.clear();
      lines.push_back(msg);
    }
    return lines;
  }

 private:
  std::map<RtcString, RtcString> FBuffers;
};

}  // namespace

int Chat(const Args& args) {
  const std::string user = OptionValue(args, "--user");
  if (user.empty()) throw ToolError("chat: --user NAME is required.");
  const bool host = HasFlag(args, "--host");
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
  if (!host) {
    // Ask as soon as this client is started and again whenever the host arrives.
    client.OnStart = [&chat, &room](TAbsPortalClient&, const TRtcValue&) { chat.OpenChat(room, nullptr); };
    client.OnUserLoggedIn = [&chat, &room](TAbsPortalClient&, const RtcString& u) {
      if (SameTextAscii(u, room)) chat.OpenChat(room, nullptr);
    };
  }

  // Standard input: one message per line, handed to the main thread.
  std::mutex lock;
  std::deque<std::string> lines;
  std::atomic<bool> inputClosed{false};
  std::thread reader([&] {
    std::string pending;
    char buf[4096];
    while (true) {
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n < 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
        std::lock_guard lk(lock);
        lines.push_back(pending.substr(0, eol));
      }
      sync.Wake();
    }
    if (!pending.empty()) {
      std::lock_guard lk(lock);
      lines.push_back(pending);
    }
    inputClosed = true;
    sync.Wake();
  });
  const auto takeLine = [&](std::string& line) {
    std::lock_guard lk(lock);
    if (lines.empty()) return false;
    line = std::move(lines.front());
    lines.pop_front();
    return true;
  };
  const auto hasLine = [&] {
    std::lock_guard lk(lock);
    return !lines.empty();
  };

  client.SetActive(true);
  for (bool done = false; !done;) {
    sync.WaitWhileServing([&] { return inputClosed.load() || hasLine(); }, std::chrono::hours(1));
    done = inputClosed.load();
    for (std::string line; takeLine(line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      if (Utf8ToWide(line).empty()) {
        PrintLine("error The line is not UTF-8 text; it was not sent.");
        continue;
      }
      RtcString msg = Utf8ToText(line);
      // A single character would be read as one typed key, not as a line (as in the window).
      if (msg.size() == 1) msg += ' ';
      chat.SendChatMessage(room, msg, nullptr);
    }
  }
  reader.join();
  chat.CloseChat(room, nullptr);
  ShutDownToolClient(client, sync);
  chat.SetClient(nullptr);
  return 0;
}

}  // namespace zorvex::tool
