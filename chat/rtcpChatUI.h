// rtcpChatUI: the chat link a window uses. Turns the module's notifications into events
// and counts how often its room was opened.
#pragma once

#include <functional>

#include "rtcpChat.h"

namespace zorvex {

class TRtcPChatUI;

using TRtcPChatUIEvent = std::function<void(TRtcPChatUI& Sender)>;

// Threads: main thread only. The module calls the notifications there, and each event
// fires through the module's CallUIEvent with the notification's Sender (at once in the
// main thread). Recv_User and Recv_Message are set just before their event fires.
class TRtcPChatUI : public TRtcAbsPChatUI {
 public:
  TRtcPChatUI() = default;
  ~TRtcPChatUI() override;

  // Open count above 0. True calls Open; False sets the count to 0 and calls Close.
  bool Active() const noexcept { return FOpenCount > 0; }
  void SetActive(bool on);
  int OpenCount() const noexcept { return FOpenCount; }
  const RtcString& Recv_User() const noexcept { return FRecvUser; }
  const RtcString& Recv_Message() const noexcept { return FRecvMessage; }

  TRtcPChatUIEvent OnInit, OnOpen, OnClose, OnError, OnLogOut, OnUserJoined, OnUserLeft, OnMessage;

  void DoLogOut(TRtcDataClient* Sender) override;
  void DoError(TRtcDataClient* Sender) override;
  void DoInit(TRtcDataClient* Sender) override;
  void DoOpen(TRtcDataClient* Sender) override;
  void DoClose(TRtcDataClient* Sender) override;
  void DoUserJoined(TRtcDataClient* Sender, const RtcString& User) override;
  void DoUserLeft(TRtcDataClient* Sender, const RtcString& User) override;
  void DoMessage(TRtcDataClient* Sender, const RtcString& User, const RtcString& Msg) override;

 private:
  void Fire(TRtcDataClient* Sender, const TRtcPChatUIEvent& ev);

  int FOpenCount = 0;
  RtcString FRecvUser, FRecvMessage;
};

}  // namespace zorvex
