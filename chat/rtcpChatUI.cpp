/*
 * Turns the module's Do* notifications into the window's events. DoOpen and DoClose keep an open
 * count, so OnOpen fires only when the count goes from 0 to 1 and OnClose only when it falls back
 * to 0. DoError and DoLogOut reset the count to 0. Each event goes through the module's
 * CallUIEvent, and is skipped when it is unset or the link has no module.
 */
#include "rtcpChatUI.h"

namespace zorvex {

TRtcPChatUI::~TRtcPChatUI() {
  // No event may reach a link that is going away.
  SetModule(nullptr);
}

void TRtcPChatUI::SetActive(bool on) {
  if (on) {
    Open(nullptr);
  } else {
    FOpenCount = 0;
    Close(nullptr);
  }
}

void TRtcPChatUI::Fire(TRtcDataClient* Sender, const TRtcPChatUIEvent& ev) {
  if (!ev || !Module()) return;
  Module()->CallUIEvent(Sender, *this, [&ev](TRtcDataClient*, TRtcPortalComponent& c) {
    ev(static_cast<TRtcPChatUI&>(c));
  });
}

void TRtcPChatUI::DoInit(TRtcDataClient* Sender) { Fire(Sender, OnInit); }

void TRtcPChatUI::DoOpen(TRtcDataClient* Sender) {
  if (++FOpenCount == 1) Fire(Sender, OnOpen);
}

void TRtcPChatUI::DoClose(TRtcDataClient* Sender) {
  // A close without a matching open is ignored, so the count never drops below 0.
  if (FOpenCount <= 0) return;
  if (--FOpenCount == 0) Fire(Sender, OnClose);
}

void TRtcPChatUI::DoError(TRtcDataClient* Sender) {
  FOpenCount = 0;
  Fire(Sender, OnError);
}

void TRtcPChatUI::DoLogOut(TRtcDataClient* Sender) {
  FOpenCount = 0;
  Fire(Sender, OnLogOut);
}

void TRtcPChatUI::DoUserJoined(TRtcDataClient* Sender, const RtcString& User) {
  FRecvUser = User;
  Fire(Sender, OnUserJoined);
}

void TRtcPChatUI::DoUserLeft(TRtcDataClient* Sender, const RtcString& User) {
  FRecvUser = User;
  Fire(Sender, OnUserLeft);
}

void TRtcPChatUI::DoMessage(TRtcDataClient* Sender, const RtcString& User, const RtcString& Msg) {
  FRecvUser = User;
  FRecvMessage = Msg;
  Fire(Sender, OnMessage);
}

}  // namespace zorvex
