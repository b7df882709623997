// The portal client's reading of "Get" results (gateway input): the result value, and
// the compressed code text of the data items inside it. Posted calls go nowhere.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rtcPortalCli.h"
#include "rtcZip.h"

namespace {

// Posted calls go nowhere.
class Nowhere final : public zorvex::TRtcPortalCallSink {
  void PostCall(TChannel, std::unique_ptr<zorvex::TRtcFunctionInfo>, zorvex::TRtcResult*, bool,
                zorvex::TRtcDataClient*) override {}
};

class Sink final : public zorvex::TRtcPortalCli {
 public:
  Sink() {
    SetCallSink(&FNowhere);
    SetLoginUserName("me");
    SetActiveFlag(true);
  }
  void Feed(zorvex::TRtcValue& v) {
    SetActiveFlag(true);
    GetReturn(nullptr, &v);
  }

 private:
  Nowhere FNowhere;
};

// Receives every notification, so the dispatch runs too.
class Module final : public zorvex::TRtcPModule {
  void PortalData(zorvex::TRtcDataClient*, const zorvex::RtcString&, zorvex::TRtcFunctionInfo& f) override {
    (void)f.ToCode();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sink client;
  static Module module;
  static bool attached = [] {
    module.SetClient(&client);
    return true;
  }();
  (void)attached;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    // The whole result as the gateway might send it.
    std::unique_ptr<zorvex::TRtcValue> v;
    try {
      v = zorvex::ValueFromCode(text);
    } catch (const std::exception&) {
      return 0;
    }
    if (v) client.Feed(*v);
  } else {
    // One data item: compressed (as peers send it) or raw (as a broken peer might).
    zorvex::TRtcValue v;
    zorvex::TRtcArray* items = v.CreateRecord()->CreateArray("peer");
    items->SetString(0, (data[0] & 2) ? zorvex::RtcString(text) : zorvex::ZCompress(text, 1));
    client.Feed(v);
  }
  // Rows queued by the dispatch are dropped with the next reset now and then.
  if (client.CallSequence() > 90) client.SetLoginUserName(client.LoginUserName() == "me" ? "ME" : "me");
  return 0;
}
