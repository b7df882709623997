// A portal client that stays in the process: it records what modules queue (one line per
// operation) and runs every synchronised event at once. The module tests play the gateway
// by calling the module's notification slots.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rtcPortalMod.h"

namespace zorvex::testing {

// Stands in for the portal client: each queued gateway operation becomes one text line in sent,
// and each synchronised event calls its handler directly inside the Sync call instead of queueing
// it.
class RecordingPortal : public TAbsPortalClient {
 public:
  // One line per operation, in call order: "to" for SendToUser, "fn" for SendToGroup, "s" for add,
  // "u" for remove, "uf" for remove all, "t" for leave and "param" for SetGatewayParam.
  std::vector<std::string> sent;  // "to USER <code>", "fn GROUP <code>", "s GROUP USER", ...
  // Returned by LoginUserName and replaced by SetLoginUserName; "ME" is the own name the window
  // tests expect.
  RtcString login = "ME";
  // Counts only module events whose handler is non-empty.
  int syncedEvents = 0;

  // The lines recorded since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> r;
    // Swapping leaves sent empty, so after two sends Take returns two lines and a second Take
    // returns none.
    r.swap(sent);
    return r;
  }
  // Passes straight to the base class's SetGRestrictAccess; nothing is recorded.
  void Restrict(bool on) { SetGRestrictAccess(on); }

  // Always reports active, and SetActive ignores its argument, so this state cannot be switched
  // off; the flags below always read false.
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

  // Every send is granted.
  bool ClaimSend() override { return true; }
  void SetGatewayParam(TRtcDataClient*, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back("param " + std::string(Name) + " " + Value->ToCode());
  }
  // Adding or deleting gateway parameters, batch brackets and empty sends leave no line, so Take
  // shows only the operations that do record.
  void AddGatewayParam(TRtcDataClient*, std::string_view, std::unique_ptr<TRtcValueObject>) override {}
  void DelGatewayParam(TRtcDataClient*, std::string_view, std::unique_ptr<TRtcValueObject>) override {}
  void BeginBatch() override {}
  void EndBatch(TRtcDataClient*) override {}
  void SendEmpty(TRtcDataClient*) override {}
  void SendToUser(TRtcDataClient*, std::string_view User, std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back("to " + std::string(User) + " " + Describe(*Value));
  }
  void SendToGroup(TRtcDataClient*, std::string_view Group, std::unique_ptr<TRtcValueObject> Value) override {
    sent.push_back("fn " + std::string(Group) + " " + Describe(*Value));
  }
  void AddUserToGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("s " + std::string(Group) + " " + std::string(User));
  }
  void RemoveUserFromGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("u " + std::string(Group) + " " + std::string(User));
  }
  void RemoveAllFromGroup(TRtcDataClient*, std::string_view Group) override {
    sent.push_back("uf " + std::string(Group));
  }
  void LeaveUsersGroup(TRtcDataClient*, std::string_view User, std::string_view Group) override {
    sent.push_back("t " + std::string(Group) + " " + std::string(User));
  }
  void SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                       const TRtcPModuleEventHandler& Handler) override {
    // With an empty handler nothing runs and the counter stays as it was.
    if (!Handler) return;
    ++syncedEvents;
    Handler(Sender, Module, Value);
  }
  void SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPClientEventHandler& Handler) override {
    // Client and notify events get this portal itself as the client argument.
    if (Handler) Handler(Sender, *this, Value);
  }
  void SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                          const TRtcPComponentEventHandler& Handler) override {
    if (Handler) Handler(Sender, Component);
  }
  void SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) override {
    if (Handler) Handler(Sender, *this);
  }

  // A function call as "NAME{field=value,...}" with its fields in order.
  static std::string Describe(TRtcValueObject& v) {
    // Values that are not function calls fall back to their code form.
    auto* f = dynamic_cast<TRtcFunctionInfo*>(&v);
    if (!f) return v.ToCode();
    std::string d = f->FunctionName + "{";
    for (int i = 0; i < f->FieldCount(); ++i) {
      if (i) d += ",";
      // Fields are read back as strings by name in index order, so a "msg" call with s set to "hi"
      // is recorded as "msg{s=hi}".
      d += f->NameAt(i) + "=" + f->GetString(f->NameAt(i));
    }
    return d + "}";
  }
};

}  // namespace zorvex::testing
