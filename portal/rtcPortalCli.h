// rtcPortalCli: the portal client core. Logs in at the gateway through two client modules,
// keeps one "Get" outstanding, sends what modules queue in "Put" calls, and turns what
// arrives into module notifications and application events.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "rtcCliModule.h"
#include "rtcFunction.h"
#include "rtcLogLimit.h"
#include "rtcPortalCli_send.h"
#include "rtcPortalCli_sink.h"
#include "rtcPortalMod.h"
#include "rtcThreadCheck.h"

namespace zorvex {

enum TrtcpCompressLevel { rtcpCompNormal, rtcpCompMax, rtcpCompFast, rtcpCompOff };

// The client core. GetModule carries log-in, "Control", "Host" and "Get"; PutModule
// carries "Put", "Logout" and the parameter calls. The connections are attached by the
// subclass (TRtcHttpPortalClient).
//
// Threads: properties are written and Active switched in the main thread. Result handlers
// and notifications run in the thread of the connection that received the response. The
// module operations (send, groups, batches) may be called from any thread. The portal
// lock guards flags and the pending rows only; it is never held while a call is posted,
// a module slot runs or an event fires.
class TRtcPortalCli : public TAbsPortalClient {
 public:
  TRtcPortalCli();
  ~TRtcPortalCli() override;

  // --- TAbsPortalClient properties
  bool Active() override;
  void SetActive(bool on) override;
  RtcString LoginUserName() override;
  void SetLoginUserName(std::string_view name) override;
  bool GParamsLoaded() override;
  void SetGParamsLoaded(bool on) override;
  bool UserVisible() override;
  void SetUserVisible(bool on) override;
  bool UserNotify() override;
  void SetUserNotify(bool on) override;
  void SetGRestrictAccess(bool on) override;

  // --- settings
  RtcString LoginPassword();
  void SetLoginPassword(std::string_view pwd);
  bool AutoSyncEvents() const noexcept { return FAutoSyncEvents; }
  void SetAutoSyncEvents(bool on) noexcept { FAutoSyncEvents = on; }
  TrtcpCompressLevel DataCompress() const noexcept { return FDataCompress; }
  void SetDataCompress(TrtcpCompressLevel v) noexcept { FDataCompress = v; }
  int DataEncrypt() const noexcept { return GetModule.EncryptionKey(); }
  void SetDataEncrypt(int v);
  // Secret: never logged or shown.
  RtcString DataSecureKey() const { return GetModule.SecureKey(); }
  void SetDataSecureKey(std::string_view key);
  bool DataForceEncrypt() const noexcept { return GetModule.ForceEncryption(); }
  void SetDataForceEncrypt(bool on);
  int RetryFirstLogin() const noexcept { return FRetryFirstLogin; }
  void SetRetryFirstLogin(int v) noexcept { FRetryFirstLogin = v; }
  int RetryOtherCalls() const noexcept { return FRetryOtherCalls; }
  void SetRetryOtherCalls(int v) noexcept { FRetryOtherCalls = v; }
  // The largest a peer's message may inflate to; one that would be larger is dropped
  // unread (inflating stops at the bound) with a log line, and the rest of the answer
  // is processed. Programs that expect only small messages set a small bound.
  int64_t MaxItemSize() const noexcept { return FMaxItemSize; }
  void SetMaxItemSize(int64_t bytes) noexcept { FMaxItemSize = bytes; }
  // While loading (a form being read), Active and the parameter operations are ignored.
  void SetLoading(bool on) noexcept { FLoading = on; }

  // Where calls go (not owned; must outlive the client's use of it): none, the default,
  // posts them on GetModule and PutModule. Tests and benchmarks play the gateway through
  // TFakePortalCallSink (rtcPortalCli_sink_fake.h). Set before the client is used.
  void SetCallSink(TRtcPortalCallSink* sink) noexcept { FCallSink = sink; }

  // --- state, for diagnostics and tests
  RtcString LoginId();
  int CallSequence();
  int GetErrorCode() const noexcept { return FGetErrorCode; }
  int PutErrorCode() const noexcept { return FPutErrorCode; }

  // --- module operations
  bool ClaimSend() override;
  void SetGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) override;
  void AddGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) override;
  void DelGatewayParam(TRtcDataClient* Sender, std::string_view Name, std::unique_ptr<TRtcValueObject> Value) override;
  void BeginBatch() override;
  void EndBatch(TRtcDataClient* Sender) override;
  void SendEmpty(TRtcDataClient* Sender) override;
  void SendToUser(TRtcDataClient* Sender, std::string_view User, std::unique_ptr<TRtcValueObject> Value) override;
  void SendToGroup(TRtcDataClient* Sender, std::string_view Group, std::unique_ptr<TRtcValueObject> Value) override;
  void AddUserToGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) override;
  void RemoveUserFromGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) override;
  void RemoveAllFromGroup(TRtcDataClient* Sender, std::string_view Group) override;
  void LeaveUsersGroup(TRtcDataClient* Sender, std::string_view User, std::string_view Group) override;
  void SyncModuleEvent(TRtcDataClient* Sender, TRtcPModule& Module, TRtcValue* Value,
                       const TRtcPModuleEventHandler& Handler) override;
  void SyncClientEvent(TRtcDataClient* Sender, TRtcValue* Value, const TRtcPClientEventHandler& Handler) override;
  void SyncComponentEvent(TRtcDataClient* Sender, TRtcPortalComponent& Component,
                          const TRtcPComponentEventHandler& Handler) override;
  void SyncNotifyEvent(TRtcDataClient* Sender, const TRtcPNotifyEventHandler& Handler) override;

  // The message for an abort after error code (see the error code table).
  static RtcString ErrorCodeMessage(int code);
  // "Get" and "Put" as the gateway sees them: zlib level for DataCompress.
  static int CompressLevel(TrtcpCompressLevel level);

 protected:
  // The module file name and host of both modules (the HTTP client sets them).
  void SetModuleFileName(std::string_view name);
  void SetModuleHost(std::string_view host);

  // Posts call on the channel's module with result, or hands it to the call sink.
  void PostCall(TRtcPortalCallSink::TChannel channel, std::unique_ptr<TRtcFunctionInfo> call, TRtcResult* result,
                bool InsideEvent, TRtcDataClient* Sender);
  // Waits (at most timeoutSeconds) for module's queue; the main thread keeps serving.
  bool WaitForModule(TRtcClientModule& module, int timeoutSeconds);

  // Steps, reachable for tests.
  void Reset();
  void Start();
  void Logout();
  void GetReturn(TRtcDataClient* Sender, TRtcValue* Result);
  void PutReturn(TRtcDataClient* Sender, TRtcValue* Result);
  void PutAborted();
  void GetLoginResult(TRtcDataClient* Sender, TRtcValue* Result);
  void PutLoginResult(TRtcDataClient* Sender, TRtcValue* Result);
  void ModuleAbort(TRtcClientModule& module, TRtcDataClient& Sender);
  // Finishes the last row and hands the pending rows over (none when nothing is pending).
  std::unique_ptr<TRtcDataSet> TakePendingSend();
  void SetActiveFlag(bool on);
  // Error notification; deactivate clears the active flag first.
  void Error(TRtcDataClient* Sender, std::string_view Msg, bool deactivate, bool fatal);

  TRtcClientModule GetModule, PutModule;

 private:

  void InitModule(TRtcClientModule& m, bool isGet);
  void FillLogin(TRtcValue& Data);
  void StartCalls(TRtcDataClient* Sender, bool InsideEvent, bool fromParams);
  void PostGet(TRtcDataClient* Sender, bool InsideEvent);
  void ProcessGetRecord(TRtcDataClient* Sender, TRtcRecord& R);
  // Runs the send hooks, then prepares and posts a "Put" (the sending flag is set).
  void SendPut(TRtcDataClient* Sender, bool afterPut);
  void RunSendHooks(TRtcDataClient* Sender);
  // Queues under the lock (queue does it) and starts a "Put" when the cycle allows.
  void Queue(TRtcDataClient* Sender, const std::function<void(TRtcPortalSendQueue&, int level)>& queue);
  int Level() const { return CompressLevel(FDataCompress); }
  int NextSequenceLocked();
  void ParamCall(const char* function, std::string_view Name, std::unique_ptr<TRtcValueObject> Value);
  void ApplyParams(TRtcRecord& params);
  void UserListChanged(TRtcStringList& list, std::vector<RtcString>& applied, const char* field);

  // Portal lock and what it guards.
  std::mutex FLock;
  bool FActive = false;
  int FCallSequence = 0;
  bool FSendClaim = false;
  TRtcPutCycle FCycle;               // the one "Put" in flight and open batches
  TRtcPortalSendQueue FPendingSend;  // the rows for the next "Put"
  bool FStartPending = false;
  bool FGParamsLoaded = false;
  RtcString FLoginId, FLoginUserName, FLoginPassword;
  bool FUserVisible = false, FUserNotify = false;

  std::atomic<int> FGetErrorCode{-1}, FPutErrorCode{-1};
  std::atomic<bool> FAutoSyncEvents{false};
  std::atomic<TrtcpCompressLevel> FDataCompress{rtcpCompNormal};
  std::atomic<int> FRetryFirstLogin{0}, FRetryOtherCalls{0};
  std::atomic<int64_t> FMaxItemSize{64 * 1024 * 1024};
  TRtcLogLimiter FItemLog;  // dropped messages: what peers send, so within a budget
  std::vector<uint8_t> FItemBuffer;  // messages inflated, kept (the get connection's thread)
  bool FLoading = false;
  TRtcPortalCallSink* FCallSink = nullptr;
  TThreadChecker FOwnerThread;  // the main thread: the one that created the client
  // Names applied from or sent to the gateway (main thread; replaced under FListLock when
  // parameters arrive, which sends nothing back).
  std::vector<RtcString> FAppliedUsers, FAppliedSuperUsers;

  TRtcResult FLogoutResult, FPutResult, FGetResult, FControlHostResult, FStartResult, FParamSetResult,
      FParamLoadResult;
};

}  // namespace zorvex
