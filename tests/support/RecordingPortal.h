// A portal client that stays in the process, for tests of modules without a gateway: it
// records what modules ask of it as one line per operation and runs every synchronised
// handler at once. The tests play the gateway by calling the module's notification slots.
//
// The lines, one format for every module (values as their exact code text):
//   "to USER <code>"       SendToUser          "group GROUP <code>"  SendToGroup
//   "add USER GROUP"       AddUserToGroup      "remove USER GROUP"   RemoveUserFromGroup
//   "leave USER GROUP"     LeaveUsersGroup     "clear GROUP"         RemoveAllFromGroup
//   "param NAME <code>"    SetGatewayParam     "begin", "end"        BeginBatch, EndBatch
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rtcPortalMod.h"

namespace zorvex::testing {

class RecordingPortal final : public TAbsPortalClient {
 public:
  explicit RecordingPortal(std::string_view login = "ME") : login(login) {}

  std::vector<std::string> sent;  // the lines, oldest first
  RtcString login;
  int batch = 0;         // open BeginBatch calls
  int syncedEvents = 0;  // module events run through SyncModuleEvent

  // The lines recorded since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> r;
    r.swap(sent);
    return r;
  }
  void Restrict(bool on) { SetGRestrictAccess(on); }

  // The line of a call sent to a user or a group.
  static std::string To(std::string_view user, const TRtcValueObject& v) {
    return Line("to", user, v);
  }
  static std::string Group(std::string_view group, const TRtcValueObject& v) {
    return Line("group", group, v);
  }
  // A call with text fields, in the order given.
  static std::unique_ptr<TRtcFunctionInfo> Fn(
      std::string_view name,
      std::initializer_list<std::pair<const char*, std::string>> fields = {}) {
    auto f = std::make_unique<TRtcFunctionInfo>(RtcString(name));
    for (const auto& [k, v] : fields) f->SetString(k, v);
    return f;
  }
  static std::string To(std::string_view user, std::string_view name,
                        std::initializer_list<std::pair<const char*, std::string>> fields = {}) {
    return To(user, *Fn(name, fields));
  }
  static std::string Group(std::string_view group, std::string_view name,
                           std::initializer_list<std::pair<const char*, std::string>> fields = {}) {
    return Group(group, *Fn(name, fields));
  }

  bool Active() override { return true; }
  void SetActive(bool) override {}
  RtcString LoginUserName() override { return login; }
  void SetLoginUserName(std::string_view name) override { login = RtcString(name); }
  bool GParamsLoaded() override { return false; }
  void SetGParamsLoaded(bool) override {}
  bool UserVisible() override { return false; }
  void SetUserVisible(bool) override {}
  bool UserNotify() override { return false; }
  void SetUserNotify(bool) override {}

  bool ClaimSend() override { return true; }
  void SetGatewayParam(TRtcDataClient*, std::string_view Name,
                       std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back(Line("param", Name, *Value));
  }
  void AddGatewayParam(TRtcDataClient*, std::string_view,
                       std::unique_ptr<TRtcValueObject>) override {}
  void DelGatewayParam(TRtcDataClient*, std::string_view,
                       std::unique_ptr<TRtcValueObject>) override {}
  void BeginBatch() override {
    ++batch;
    sent.push_back("begin");
  }
  void EndBatch(TRtcDataClient*) override {
    --batch;
    sent.push_back("end");
  }
  void SendEmpty(TRtcDataClient*) override {}
  void SendToUser(TRtcDataClient*, std::string_view User,
                  std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back(To(User, *Value));
  }
  void SendToGroup(TRtcDataClient*, std::string_view Group_,
                   std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back(Group(Group_, *Value));
  }
  void AddUserToGroup(TRtcDataClient*, std::string_view User, std::string_view Group_) override {
    sent.push_back(Join("add", User, Group_));
  }
  void RemoveUserFromGroup(TRtcDataClient*, std::string_view User,
                           std::string_view Group_) override {
    sent.push_back(Join("remove", User, Group_));
  }
  void RemoveAllFromGroup(TRtcDataClient*, std::string_view Group_) override {
    sent.push_back("clear " + std::string(Group_));
  }
  void LeaveUsersGroup(TRtcDataClient*, std::string_view User, std::string_view Group_) override {
    sent.push_back(Join("leave", User, Group_));
  }
  void SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                       const TRtcPModuleEventHandler& Handler) override {
    if (!Handler) return;
    ++syncedEvents;
    Handler(Sender, Module, Value);
  }
  void SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value,
                       const TRtcPClientEventHandler& Handler) override {
    if (Handler) Handler(Sender, *this, Value);
  }
  void SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                          const TRtcPComponentEventHandler& Handler) override {
    if (Handler) Handler(Sender, Component);
  }
  void SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) override {
    if (Handler) Handler(Sender, *this);
  }

 private:
  static std::string Line(std::string_view op, std::string_view target, const TRtcValueObject& v) {
    return std::string(op) + " " + std::string(target) + " " + std::string(v.ToCode());
  }
  static std::string Join(std::string_view op, std::string_view a, std::string_view b) {
    return std::string(op) + " " + std::string(a) + " " + std::string(b);
  }
};

}  // namespace zorvex::testing
