// What viewers send a host (outside input): any code text, read as calls from a viewer
// that may control, goes to the host's module with a stand-in screen, input and clipboard;
// the host's settings file reader gets the same bytes. Nothing may crash, and what the
// module queues must be a readable "Put".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FakeHostCapture.h"
#include "HostSettings.h"
#include "rtcPortalCli.h"
#include "rtcPortalCli_sink_fake.h"
#include "rtcpDesktopHost.h"

namespace {

using namespace zorvex;

// The client core with calls recorded instead of sent.
class TFuzzPortal final : public TRtcPortalCli {
 public:
  TFuzzPortal() { SetCallSink(&sink); }
  TFakePortalCallSink sink;
  using TRtcPortalCli::SetActiveFlag;
};

void Deliver(TRtcPDesktopHost& host, TRtcValueObject* v) {
  if (!v) return;
  if (auto* fn = dynamic_cast<TRtcFunctionInfo*>(v); fn && v->GetType() == vt_FunctionCall) {
    host.PortalData(nullptr, "viewer", *fn);
  } else if (auto* arr = dynamic_cast<TRtcArray*>(v); arr && v->GetType() == vt_Array) {
    for (int i = 0; i < arr->Count(); ++i) Deliver(host, arr->GetObject(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    THostSettings::Parse(text, "fuzz");
  } catch (const std::exception&) {
  }
  std::unique_ptr<TRtcValue> value;
  try {
    value = ValueFromCode(text);
  } catch (const std::exception&) {
    return 0;
  }
  TFakeScreenCapture screen(16, 8);
  TRecordingInput input;
  TMemoryClipboard clipboard;
  TFuzzPortal portal;
  TRtcPDesktopHostOptions o;
  o.Access.ControlAll = true;
  TRtcPDesktopHost host(screen, &input, &clipboard, o);
  portal.SetLoginUserName("ZORVEX");
  host.SetClient(&portal);
  portal.SetActiveFlag(true);
  TRtcFunctionInfo desk("desk");
  host.PortalData(nullptr, "viewer", desk);
  host.PortalUserJoinedMyGroup(nullptr, "desk", "viewer");
  Deliver(host, value->GetObject());
  host.PortalUserLeftMyGroup(nullptr, "desk", "viewer");
  for (auto& p : portal.sink.posted)
    if (p.Name() == "Put" && p.call->GetType("p") != vt_DataSet) __builtin_trap();
  host.SetClient(nullptr);
  return 0;
}
