// One portal client against a real gateway on 127.0.0.1, as the portal client builds it:
// a "Get" connection and a "Put" connection, each with its client module, session and
// encryption (secure key kClientKey); calls and answers as short texts (GetAnswerText.h).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "GetAnswerText.h"
#include "rtcCliModule.h"
#include "rtcHttpCli.h"

namespace zorvex::testing {

using namespace std::chrono_literals;
inline constexpr const char* kClientKey = "process-test-key";

// A "Get" answer or call result as text (see GetAnswerText.h): "ok" for True,
// "!text" for an exception, else "USER:item,item USER:item".
inline std::string Describe(const TRtcValue* value) {
  if (!value) return "<none>";
  const TRtcValueObject* v = value->GetObject();
  if (!v) return "<null>";
  if (v->GetType() == vt_Exception) return "!" + value->GetException();
  if (v->GetType() == vt_Boolean) return value->GetBoolean() ? "ok" : "false";
  const auto* rec = dynamic_cast<const TRtcRecord*>(v);
  if (!rec) return "?";
  return DescribeItems(*rec);
}

// One client as the portal client builds it: a "Get" connection and a "Put" connection,
// each with its client module, session and encryption; both log in with one identifier.
class Client {
 public:
  Client(int port, std::string user, std::string id = {})
      : FUser(std::move(user)), FId(id.empty() ? "ID-" + FUser : id) {
    for (Side* s : {&FGet, &FPut}) {
      s->conn.SetServerAddr("127.0.0.1");
      s->conn.SetServerPort(std::to_string(port));
      s->conn.SetMultiThreaded(true);
      s->conn.SetAutoConnect(true);
      s->conn.SetTimeout({.AfterConnecting = 30, .Connecting = 5});
      s->module.SetClient(&s->conn);
      s->module.SetModuleFileName("/$rdgate");
      s->module.SetAutoSessions(true);
      s->module.SetEncryptionKey(16);
      s->module.SetSecureKey(kClientKey);
    }
  }
  ~Client() {
    for (Side* s : {&FGet, &FPut}) s->conn.SkipRequests();
  }

  // Starts a call on the get (true) or put connection; the future gives its result.
  std::future<std::string> Start(bool get, std::unique_ptr<TRtcFunctionInfo> call) {
    Side& s = get ? FGet : FPut;
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    std::lock_guard lk(FLock);
    FResults.push_back(std::make_unique<TRtcResult>());
    TRtcResult& r = *FResults.back();
    r.OnReturn = [promise](TRtcDataClient*, TRtcValue&, TRtcValue* v) {
      promise->set_value(Describe(v));
    };
    r.RequestAborted = [promise](TRtcDataClient*, TRtcValue&, TRtcValue*) {
      promise->set_value("aborted");
    };
    s.module.Data().SetObject(std::move(call));
    s.module.Call(&r);
    return future;
  }
  std::string Run(bool get, std::unique_ptr<TRtcFunctionInfo> call) {
    auto f = Start(get, std::move(call));
    if (f.wait_for(15s) != std::future_status::ready) return "<no answer>";
    return f.get();
  }
  static std::unique_ptr<TRtcFunctionInfo> Fn(std::string_view name) {
    auto f = std::make_unique<TRtcFunctionInfo>();
    f->FunctionName = RtcString(name);
    return f;
  }
  std::unique_ptr<TRtcFunctionInfo> LoginCall(const char* name = "Login") const {
    auto f = Fn(name);
    f->SetString("user", FUser);
    f->SetString("pwd", "");
    f->SetString("id", FId);
    return f;
  }
  // Logs in on both connections.
  std::string Login() {
    const std::string a = Run(true, LoginCall());
    return a == "ok" ? Run(false, LoginCall()) : a;
  }
  const std::string& user() const { return FUser; }
  std::string Control() { return Run(true, Fn("Control")); }
  std::string Host() { return Run(true, Fn("Host")); }
  std::string Logout() { return Run(false, Fn("Logout")); }
  std::future<std::string> Get() {
    auto f = Fn("Get");
    f->SetInteger("x", ++FSeq);
    return Start(true, std::move(f));
  }
  std::string GetNow() {
    auto f = Get();
    return f.wait_for(15s) == std::future_status::ready ? f.get() : "<no answer>";
  }
  // Rows as in PortalGateway_test.cpp: {"to", user, data}, {"s", group, user}, ...
  std::string Put(const std::vector<std::vector<std::string>>& rows) {
    auto f = Fn("Put");
    f->SetInteger("x", ++FSeq);
    AppendPutRows(*f->CreateDataSet("p"), rows);
    return Run(false, std::move(f));
  }

 private:
  struct Side {
    TRtcClientModule module;
    TRtcHttpClient conn{nullptr};  // after the module: stops before the module goes
  };
  std::string FUser, FId;
  int FSeq = 0;
  std::mutex FLock;
  std::vector<std::unique_ptr<TRtcResult>> FResults;  // before the sides: outlive their requests
  Side FGet, FPut;
};

}  // namespace zorvex::testing
