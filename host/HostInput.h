// The viewers' input on the host, as a chain of small stages with one interface
// (THostInputStage), the mirror of the viewer's key chain:
//
//   decoder (TRtcPDesktopHost::PortalData) -> access rules -> keys held per viewer -> injector
//
// Each stage does one job and hands on what it lets through. Threads: the chain is used
// under one lock, its owner's (the host's input lock); the stages keep no lock of their own
// except where another thread reads them (the injector's pointer owner).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "Clipboard.h"
#include "DesktopMessages.h"
#include "HostCapture.h"
#include "HostSettings.h"

namespace zorvex {

class THostInputStage {
 public:
  virtual ~THostInputStage() = default;
  // A control message (mouse, key, clipboard) from User.
  virtual void Input(const RtcString& User, const desktop_protocol::TDesktopMessage& message) = 0;
};

using THostLog = std::function<void(const RtcString&)>;

// Lets through what a viewer may do: only viewers of the desktop, only those the access
// rules let control, only once the person at the desktop allowed it where the rules ask
// (AskControl), and only what the host can do (input without an injector or the
// clipboard without one is refused). A refusal is logged once per viewer until Forget,
// and a viewer refused control is told so once (OnRefuse) where it sent its first control
// message or asked for control (Request).
class THostAccessFilter final : public THostInputStage {
 public:
  THostAccessFilter(THostInputStage& next, const THostAccess& access, bool canInput, bool canClipboard,
                    std::function<bool(const RtcString&)> isViewer, THostLog log)
      : FNext(next), FAccess(access), FCanInput(canInput), FCanClipboard(canClipboard),
        FIsViewer(std::move(isViewer)), FLog(std::move(log)) {}
  void Input(const RtcString& User, const desktop_protocol::TDesktopMessage& message) override;
  // User asked for control (TControlRequest): decided as its first control message is,
  // passing nothing on.
  void Request(const RtcString& User);
  // The person at the desktop answered about User's control (reason: why not, one of
  // desktop_protocol::refusal). Nothing when no question about User was open.
  void Decided(const RtcString& User, bool allowed, std::string_view reason);
  // User's desktop session ended: a new one logs a refusal again.
  void Forget(const RtcString& User);
  void ForgetAll() {
    FRefused.clear();
    FConsent.clear();
    FControlling.clear();
  }
  // The viewers whose control messages went on (upper-cased names), and whether that set
  // changed since the last call.
  const std::set<RtcString>& Controlling() const noexcept { return FControlling; }
  bool TakeChanged() noexcept { return std::exchange(FChanged, false); }
  // Whether the last Input went on.
  bool LastPassed() const noexcept { return FLastPassed; }

  // Set before use; both called under the chain's lock and must not call back into the
  // chain: OnAsk starts a question to the person (answered later through Decided),
  // OnRefuse tells the viewer that control is refused.
  std::function<void(const RtcString& User)> OnAsk;
  std::function<void(const RtcString& User, std::string_view reason)> OnRefuse;

 private:
  enum class TConsent { Pending, Allowed, Refused };
  // Whether User's control messages may go on now; asks or refuses as needed.
  bool MayPass(const RtcString& User, const desktop_protocol::TDesktopMessage* message);
  void Refuse(const RtcString& User, std::string_view call, const char* why, std::string_view reason);

  THostInputStage& FNext;
  const THostAccess& FAccess;
  const bool FCanInput, FCanClipboard;
  std::function<bool(const RtcString&)> FIsViewer;
  THostLog FLog;
  std::set<RtcString> FRefused;  // upper-cased names
  std::map<RtcString, TConsent> FConsent;  // the person's answer about control, per session
  std::set<RtcString> FControlling;
  bool FChanged = false;
  bool FLastPassed = false;
};

// Keeps the keys and mouse buttons each viewer holds down, so that a viewer that goes
// (or a client that resets) leaves none pressed: ReleaseAll sends their releases on.
class THeldInputFilter final : public THostInputStage {
 public:
  explicit THeldInputFilter(THostInputStage& next) : FNext(next) {}
  void Input(const RtcString& User, const desktop_protocol::TDesktopMessage& message) override;
  void ReleaseAll(const RtcString& User);
  void ReleaseEveryone();

 private:
  struct THeld {
    std::set<uint16_t> Keys;
    std::set<int> Buttons;
  };
  THostInputStage& FNext;
  std::map<RtcString, THeld> FHeld;  // by upper-cased name
};

// The end: mouse and keys into the display's input, named key actions as the keys they
// stand for, the clipboard into the host's clipboard (and the host's clipboard sent back
// when asked for, through Reply).
class THostInjector final : public THostInputStage {
 public:
  using TReply = std::function<void(const RtcString& User, const desktop_protocol::TDesktopMessage& message)>;
  THostInjector(TInputInjector* input, TClipboard* clipboard, THostLog log, TReply reply)
      : FInput(input), FClipboard(clipboard), FLog(std::move(log)), FReply(std::move(reply)) {}
  void Input(const RtcString& User, const desktop_protocol::TDesktopMessage& message) override;
  // A viewer's clipboard larger than this (ClipboardSize) is refused with a log line.
  void SetClipboardLimit(size_t bytes) noexcept { FClipLimit = bytes; }

  // Who last moved the pointer and where to; empty when nobody did. Any thread.
  void PointerOwner(RtcString& user, int& x, int& y);
  void ForgetPointer();

 private:
  void Mouse(const RtcString& User, const desktop_protocol::TMouseEvent& e);
  void Key(const RtcString& User, const desktop_protocol::TKeyEvent& e);
  void PressKey(uint16_t vk, bool down);

  TInputInjector* const FInput;
  TClipboard* const FClipboard;
  THostLog FLog;
  TReply FReply;
  size_t FClipLimit = size_t{4096} * 1024;
  std::mutex FPointerLock;
  RtcString FPointerUser;
  int FPointerX = -1, FPointerY = -1;
};

}  // namespace zorvex
