// The desktop module's dispatch of hosts' calls (outside input: any host may send any
// call): screen data, cursors, clipboards and settings, with desktops asked for, opened and
// closed in any order, against a portal client that stays in the process, a clipboard in
// memory and links that take what they get.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzModuleSteps.h"
#include "rtcScrPlayback.h"
#include "rtcpDesktopControl.h"

namespace {

using namespace zorvex;

class TQuietLink final : public TRtcAbsPDesktopControlUI {
 public:
  ~TQuietLink() override { SetModule(nullptr); }
  void DoLogOut(TRtcDataClient*) override {}
  void DoError(TRtcDataClient*) override {}
  void DoOpen(TRtcDataClient*) override {}
  void DoClose(TRtcDataClient*) override {}
  void DoData(TRtcDataClient*, const RtcString&, const RtcString&) override {}
  void DoSetting(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures stay small: the limits on a screen's size are the decoder's own business.
  TRtcScreenDecoder::SetDefaultMaxScreen(256, 256);
  testing::RecordingPortal portal{"ME"};
  TRtcPDesktopControl module;
  module.SetClient(&portal);
  module.SetClipboard(std::make_unique<TMemoryClipboard>());
  std::vector<std::unique_ptr<TQuietLink>> links;
  fuzzing::RunModuleSteps(module, portal, data, size, [&](uint8_t op, const RtcString& user, std::string_view text) {
    switch (op % 16) {
      case 8: module.OpenDesktop(user); break;
      case 9: module.CloseDesktop(user); break;
      case 10: {
        auto link = std::make_unique<TQuietLink>();
        link->SetUserName(user);
        link->SetModule(&module);
        links.push_back(std::move(link));
        break;
      }
      case 11: links.clear(); break;
      case 12: module.SendClipboard(user); break;
      case 13: {
        RtcString memory;
        (void)module.ClipboardMemory(user, memory);
        break;
      }
      case 14: module.SendMouseMove(user, static_cast<int>(text.size()), 1); break;
      case 15: module.SendSpecialKey(user, text); break;
      default: break;
    }
  });
  links.clear();
  module.SetClient(nullptr);
  return 0;
}
