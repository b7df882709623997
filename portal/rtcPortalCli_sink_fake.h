// A call sink that records what the client core posts, so that a test (or a benchmark)
// can play the gateway by answering each call through the result it was posted with.
#pragma once

#include <string>
#include <vector>

#include "rtcFunction.h"
#include "rtcPortalCli_sink.h"

namespace zorvex {

// Threads: one thread at a time (the test's).
class TFakePortalCallSink final : public TRtcPortalCallSink {
 public:
  struct TPosted {
    std::string module;  // "get" or "put"
    std::unique_ptr<TRtcFunctionInfo> call;
    bool insideEvent = false;
    TRtcResult* result = nullptr;
    std::string Name() const { return call->FunctionName; }
  };
  std::vector<TPosted> posted;

  void PostCall(TChannel channel, std::unique_ptr<TRtcFunctionInfo> call, TRtcResult* result,
                bool InsideEvent, TRtcDataClient*) override {
    posted.push_back({channel == chGet ? "get" : "put", std::move(call), InsideEvent, result});
  }

  // Answers call index with value through its result (false when there is none).
  bool Answer(size_t index, TRtcValue& value) {
    if (index >= posted.size()) return false;
    auto data = std::make_unique<TRtcValue>();
    data->SetObjectCopy(posted[index].call.get());
    TRtcValue& kept = *data;
    FData.push_back(std::move(data));
    return TRtcResult::DeliverReturn(posted[index].result, nullptr, kept, &value);
  }
  // "get:Get", "put:Put", ... in posting order.
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& p : posted) n.push_back(p.module + ":" + p.Name());
    return n;
  }

 private:
  std::vector<std::unique_ptr<TRtcValue>> FData;  // the call values handed to handlers
};

}  // namespace zorvex
