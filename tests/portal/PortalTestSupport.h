// A portal client whose calls never leave the process: the test plays the gateway by
// answering the recorded calls (TFakePortalCallSink) through their results.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rtcPortalCli.h"
#include "rtcPortalCli_sink_fake.h"
#include "rtcZip.h"

namespace zorvex::testing {

using PostedCall = TFakePortalCallSink::TPosted;

// The client core with the fake call sink, its steps reachable for tests.
class FakePortal : public TRtcPortalCli {
 public:
  FakePortal() { SetCallSink(&sink); }

  TFakePortalCallSink sink;
  std::vector<PostedCall>& posted = sink.posted;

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
  void Answer(size_t index, TRtcValue& value) {
    ASSERT_LT(index, posted.size());
    sink.Answer(index, value);
  }
  std::vector<std::string> Names() const { return sink.Names(); }
};

inline std::unique_ptr<TRtcFunctionInfo> Call(const std::string& name, int n = 0) {
  auto f = std::make_unique<TRtcFunctionInfo>(name);
  f->SetInteger("n", n);
  return f;
}

// The code text inside a finished "d" field.
inline std::string DataCode(TRtcDataSet& ds) { return ZDecompress(ds.GetString("d"), 1 << 20); }

}  // namespace zorvex::testing
