// The chat module's dispatch of peers' calls (outside input: any member or host may send
// any call): as a host and as a member, with rooms opened, joined and left in any order,
// against a portal client that stays in the process and links that record what they get.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzModuleSteps.h"
#include "rtcpChat.h"
#include "rtcpChatUI.h"

namespace {

using namespace zorvex;

// A link that takes whatever it is told.
class TQuietLink final : public TRtcAbsPChatUI {
 public:
  void DoLogOut(TRtcDataClient*) override {}
  void DoError(TRtcDataClient*) override {}
  void DoInit(TRtcDataClient*) override {}
  void DoOpen(TRtcDataClient*) override {}
  void DoClose(TRtcDataClient*) override {}
  void DoUserJoined(TRtcDataClient*, const RtcString&) override {}
  void DoUserLeft(TRtcDataClient*, const RtcString&) override {}
  void DoMessage(TRtcDataClient*, const RtcString&, const RtcString&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing::RecordingPortal portal;
  std::vector<std::unique_ptr<TQuietLink>> links;
  {
    TRtcPChat chat;
    chat.SetClient(&portal);
    // Every room a window, as the main window does.
    chat.OnNewUI = [&links](TRtcPChat& m, const RtcString& room) {
      auto link = std::make_unique<TQuietLink>();
      link->SetUserName(room);
      link->SetModule(&m);
      links.push_back(std::move(link));
    };
    chat.SetBeTheHost(size > 0 && (data[0] & 1));
    fuzzing::RunModuleSteps(chat, portal, data, size, [&](uint8_t op, const RtcString& user, std::string_view text) {
      switch (op % 16) {
        case 8: chat.SetBeTheHost(!chat.BeTheHost()); break;
        case 9: chat.OpenChat(user, nullptr); break;
        case 10: chat.CloseChat(user, nullptr); break;
        case 11: chat.SendChatMessage(user, RtcString(text), nullptr); break;
        case 12: chat.SetAccessControl(!chat.AccessControl()); break;
        case 13: (void)chat.IsUserAllowed(user); break;
        default: break;
      }
    });
    links.clear();
    chat.SetClient(nullptr);
  }
  return 0;
}
