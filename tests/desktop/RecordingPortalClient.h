// A portal client that keeps what modules ask of it as lines of text and runs every
// synchronised handler at once, for tests of modules without a gateway.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtcPortalMod.h"

namespace zorvex::testing {

// Getters answer fixed values (active, login "viewer", the rest false) and setters and
// gateway-parameter calls do nothing; only batches, sends and group changes leave lines in sent.
class RecordingPortalClient final : public TAbsPortalClient {
 public:
  std::vector<std::string> sent;  // "to USER <code text>", "leave USER GROUP", "begin", "end"
  // BeginBatch adds one and EndBatch takes one away, so zero after a module's work means every
  // batch it began was ended.
  int batch = 0;

  // Always active, and ClaimSend below always grants, so modules under test never wait to send.
  bool Active() override { return true; }
  void SetActive(bool) override {}
  RtcString LoginUserName() override { return "viewer"; }
  void SetLoginUserName(std::string_view) override {}
  bool GParamsLoaded() override { return false; }
  void SetGParamsLoaded(bool) override {}
  bool UserVisible() override { return false; }
  void SetUserVisible(bool) override {}
  bool UserNotify() override { return false; }
  void SetUserNotify(bool) override {}

  // Always grants the send.
  bool ClaimSend() override { return true; }
  void SetGatewayParam(TRtcDataClient*, std::string_view, std::unique_ptr<TRtcValueObject>) override {}
  void AddGatewayParam(TRtcDataClient*, std::string_view, std::unique_ptr<TRtcValueObject>) override {}
  void DelGatewayParam(TRtcDataClient*, std::string_view, std::unique_ptr<TRtcValueObject>) override {}
  void BeginBatch() override {
    ++batch;
    sent.push_back("begin");
  }
  void EndBatch(TRtcDataClient*) override {
    --batch;
    sent.push_back("end");
  }
  void SendEmpty(TRtcDataClient*) override {}
  // Records the user and the value's code text; the value is owned here and freed on return.
  void SendToUser(TRtcDataClient*, std::string_view User, std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back("to " + std::string(User) + " " + Value->ToCode());
  }
  void SendToGroup(TRtcDataClient*, std::string_view Group, std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back("group " + std::string(Group) + " " + Value->ToCode());
  }
  void AddUserToGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("add " + std::string(User) + " " + std::string(Group));
  }
  void RemoveUserFromGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("remove " + std::string(User) + " " + std::string(Group));
  }
  void RemoveAllFromGroup(TRtcDataClient*, std::string_view Group) override { sent.push_back("clear " + std::string(Group)); }
  void LeaveUsersGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("leave " + std::string(User) + " " + std::string(Group));
  }
  // The synchronised handlers run on the calling thread before the call returns, so their effects
  // are visible to the test at once; an empty handler is skipped.
  void SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                       const TRtcPModuleEventHandler& Handler) override {
    if (Handler) Handler(Sender, Module, Value);
  }
  void SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPClientEventHandler& Handler) override {
    if (Handler) Handler(Sender, *this, Value);
  }
  void SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                          const TRtcPComponentEventHandler& Handler) override {
    if (Handler) Handler(Sender, Component);
  }
  void SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) override {
    if (Handler) Handler(Sender, *this);
  }

  // The code text of a call as SendToUser records it.
  static std::string To(const std::string& user, const TRtcFunctionInfo& fn) { return "to " + user + " " + fn.ToCode(); }
};

}  // namespace zorvex::testing
