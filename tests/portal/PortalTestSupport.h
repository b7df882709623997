// A portal client whose calls never leave the process: the test plays the gateway by
// answering the recorded calls through the client's result steps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtcPortalCli.h"
#include "rtcZip.h"

namespace zorvex::testing {

struct PostedCall {
  std::string module;  // "get" or "put"
  std::unique_ptr<TRtcFunctionInfo> call;
  bool insideEvent = false;
  std::string Name() const { return call->FunctionName; }
};

class FakePortal : public TRtcPortalCli {
 public:
  std::vector<PostedCall> posted;

  using TRtcPortalCli::Error;
  using TRtcPortalCli::GetLoginResult;
  using TRtcPortalCli::GetReturn;
  using TRtcPortalCli::Logout;
  using TRtcPortalCli::PutAborted;
  using TRtcPortalCli::PutLoginResult;
  using TRtcPortalCli::PutReturn;
  using TRtcPortalCli::Reset;
  using TRtcPortalCli::SetActiveFlag;
  using TRtcPortalCli::Start;
  using TRtcPortalCli::TakePendingSend;

  TRtcClientModule& Get() { return GetModule; }
  TRtcClientModule& Put() { return PutModule; }

  // Answers the call at index with value through the result it was posted with.
  std::vector<TRtcResult*> results;
  void Answer(size_t index, TRtcValue& value) {
    ASSERT_LT(index, results.size());
    TRtcResult::DeliverReturn(results[index], nullptr, *Wrap(index), &value);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (const auto& p : posted) n.push_back(p.module + ":" + p.Name());
    return n;
  }

 protected:
  void PostCall(TRtcClientModule& module, std::unique_ptr<TRtcFunctionInfo> call, TRtcResult* result,
                bool InsideEvent, TRtcDataClient*) override {
    posted.push_back({&module == &GetModule ? "get" : "put", std::move(call), InsideEvent});
    results.push_back(result);
  }

 private:
  std::vector<std::unique_ptr<TRtcValue>> wraps_;
  TRtcValue* Wrap(size_t index) {
    auto v = std::make_unique<TRtcValue>();
    v->SetObjectCopy(posted[index].call.get());
    wraps_.push_back(std::move(v));
    return wraps_.back().get();
  }
};

inline std::unique_ptr<TRtcFunctionInfo> Call(const std::string& name, int n = 0) {
  auto f = std::make_unique<TRtcFunctionInfo>(name);
  f->SetInteger("n", n);
  return f;
}

// The code text inside a finished "d" field.
inline std::string DataCode(TRtcDataSet& ds) { return ZDecompress(ds.GetString("d"), 1 << 20); }

}  // namespace zorvex::testing
