// rtcpDesktopControl: the desktop-control module. Asks a host to show its desktop, follows
// the host's groups "idesk" and "desk" to know when a desktop session opens and closes,
// hands screen and cursor updates to the user-interface link registered for the host,
// exchanges the clipboard, and encodes the local mouse and keyboard for the host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Clipboard.h"
#include "KeyboardLayout.h"
#include "MainThreadSync.h"
#include "rtcHostKey.h"
#include "rtcKeyChain.h"
#include "rtcLogLimit.h"
#include "rtcPortalLinks.h"
#include "rtcPortalMod.h"

namespace zorvex {

class TRtcPDesktopControl;
class TRtcAbsPDesktopControlUI;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// What the viewer knows of a host's identity in the session it opened last.
enum class THostKeyState {
  None,     // nothing to compare with: no known key and no proof (a host without keys)
  Pending,  // a key is known for this host; its proof has not come yet (control waits)
  New,      // first met: its key is kept from now on (its fingerprint shown once)
  Known,    // proved to be the host met before
  Changed   // another key, a wrong proof, or no proof where one was known: control stays off
};

using TRtcPDesktopEvent = std::function<void(TRtcPDesktopControl& Sender, const RtcString& User)>;
using TRtcPModuleUserEvent = std::function<void(TRtcPModule& Sender, const RtcString& User)>;
using TRtcPDesktopDataEvent = std::function<void(TRtcPDesktopControl& Sender, const RtcString& User,
                                                 const RtcString& ScreenData, const RtcString& CursorData)>;
using TRtcPDesktopHostKeyEvent = std::function<void(TRtcPDesktopControl& Sender, const RtcString& User,
                                                    THostKeyState State, const RtcString& Fingerprint)>;

// The module. Events run through the module's CallEvent (in the main thread when the
// client's AutoSyncEvents is on); links are notified in the thread of the notification.
//
// Threads: the portal client calls the slots from its receiving threads; the user
// interface calls the operations from the main thread. The module lock guards the
// clipboard memory, the open-desktop flags, the keyboard state and the group-member
// flags; the registry lock the registered links.
// Keys pass through the chain of rtcKeyChain (one for the module: the Windows key is the
// viewer's, whichever window it went to); mouse, keys and clipboard leave as the typed
// messages of desktop/protocol. No lock is held while an event fires, a
// link is notified or a message is sent. The clipboard is touched in the main thread
// only (incoming clipboards go through the event synchronisation).
class TRtcPDesktopControl : public TRtcPModule {
 public:
  TRtcPDesktopControl();
  ~TRtcPDesktopControl() override;

  // --- what the module takes from the desktop session (set before the client is active)
  // The clipboard (owned); a clipboard of this process only until set.
  void SetClipboard(std::unique_ptr<TClipboard> clipboard);
  TClipboard& Clipboard() noexcept { return *FClipboard; }
  // The keyboard layout for characters (owned); without one no key maps to a character.
  void SetKeyboardLayout(std::unique_ptr<TKeyboardLayout> layout);
  // The main thread's synchronisation (not owned; outlives the module): unlinking a
  // link in the main thread waits, serving the main thread's calls, until notifications
  // running for it in other threads have returned. Without it the wait is plain.
  void SetMainThreadSync(TMainThreadSync* sync) noexcept { FLinks.SetSync(sync); }
  // The largest clipboard (ClipboardSize) sent or taken in, either way; a larger one is
  // refused and the host's link told (DoClipboardRefused). The settings' clipboard_max_kib.
  void SetClipboardLimit(size_t bytes) noexcept { FClipLimit = bytes; }
  size_t ClipboardLimit() const noexcept { return FClipLimit; }
  // The keys of the hosts met before (owned); without it every host is met for the first time.
  void SetHostKeyStore(std::unique_ptr<THostKeyStore> store);

  // --- events
  TRtcPDesktopEvent OnNewUI;
  TRtcPModuleUserEvent OnUserJoined, OnUserLeft;
  TRtcPDesktopEvent On_DesktopOpen, On_DesktopClose;
  TRtcPDesktopDataEvent On_DesktopData;
  // The host's identity was decided (New, Known, Changed) for the session opened last.
  TRtcPDesktopHostKeyEvent OnHostKey;

  // --- operations (UserName is always the host's)
  // Clipboard memory for UserName := "", the local clipboard emptied, "desk" sent. Only a
  // host asked this way (and not closed since) may open a desktop session here.
  void OpenDesktop(std::string_view UserName, TRtcDataClient* Sender = nullptr);
  // Leaves UserName's groups "desk" and "idesk" in one batch; the request is withdrawn.
  void CloseDesktop(std::string_view UserName, TRtcDataClient* Sender = nullptr);
  // DoSetting(Code) on every registered link.
  void ChangeUISetting(int Code);
  // Sends the local clipboard when it differs from what was last exchanged with UserName
  // (and is within the limit).
  void SendClipboard(std::string_view UserName, TRtcDataClient* Sender = nullptr);
  // Asks UserName for its clipboard ("gcbrd").
  void RequestClipboard(std::string_view UserName, TRtcDataClient* Sender = nullptr);
  // Tells UserName that this viewer switched control on ("ctrl"): a host that refuses
  // control says so at once (DoControlRefused), one that asks its person starts asking.
  // Hosts that do not know the call ignore it.
  void RequestControl(std::string_view UserName, TRtcDataClient* Sender = nullptr);
  void SendMouseDown(std::string_view UserName, int X, int Y, TMouseButton Button, TRtcDataClient* Sender = nullptr);
  void SendMouseUp(std::string_view UserName, int X, int Y, TMouseButton Button, TRtcDataClient* Sender = nullptr);
  void SendMouseMove(std::string_view UserName, int X, int Y, TRtcDataClient* Sender = nullptr);
  void SendMouseWheel(std::string_view UserName, int WheelDelta, TRtcDataClient* Sender = nullptr);
  // Key is a Windows virtual-key code.
  void SendKeyDown(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                   TRtcDataClient* Sender = nullptr);
  void SendKeyUp(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                 TRtcDataClient* Sender = nullptr);
  void SendSpecialKey(std::string_view UserName, std::string_view Name, TRtcDataClient* Sender = nullptr);
  // A character (Unicode) typed with Key, as a viewer that maps keys itself sends it.
  void SendCharacter(std::string_view UserName, char16_t Ch, uint16_t Key, TRtcDataClient* Sender = nullptr);

  // The code text of the clipboard as a data set (rows "form" or "fmt", and "data"); ""
  // for an empty clipboard.
  RtcString GetClipboardCode();
  // Replaces the local clipboard with the data set in Text (empties it for ""). Raises
  // the code reader's exception for a damaged text (the clipboard is left empty).
  void PutClipboardCode(std::string_view Text);
  // What is known of UserName's identity; its key's fingerprint where it sent one.
  THostKeyState HostKeyState(std::string_view UserName, RtcString* Fingerprint = nullptr);
  // The user accepts a changed host: its new key is kept (or, where it proved nothing, the
  // old one forgotten) and control may go to it.
  void TrustHostKey(std::string_view UserName);

  // The character (code page 1250) the active layout makes with Key and Shift; -1 when
  // none (always for Key below 48). AltGr (ssAltGr) counts as Ctrl and Alt.
  int CharForKey(uint16_t Key, TShiftState Shift);

  // --- the registry of links (used by TRtcAbsPDesktopControlUI)
  void AddUI(TRtcAbsPDesktopControlUI* UI);
  void RemoveUI(TRtcAbsPDesktopControlUI* UI);
  TRtcAbsPDesktopControlUI* FindUI(std::string_view UserName);

  // --- state, for tests and diagnostics (under the module lock)
  bool IsDesktopOpen(std::string_view UserName);
  // This client asked UserName for its desktop and has not closed it since.
  bool IsDesktopAsked(std::string_view UserName);
  // The clipboard code last exchanged with UserName; false when nothing was.
  bool ClipboardMemory(std::string_view UserName, RtcString& Text);

  // --- slots
  void ResetState() override;
  void PortalLogOut(TRtcDataClient* Sender) override;
  void PortalError(TRtcDataClient* Sender, TRtcValue& Value) override;
  void PortalFatalError(TRtcDataClient* Sender, TRtcValue& Value) override;
  void PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) override;
  void PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) override;

 private:
  void UserEvent(TRtcDataClient* Sender, const TRtcPDesktopEvent& ev, const RtcString& User);
  void SetOpen(std::string_view User, bool open);
  void SetAsked(std::string_view User, bool asked);
  // A peer's message or group change that is not ours to act on: one log line, within
  // the budget of such lines.
  void Refuse(const RtcString& line);
  void OpenSession(TRtcDataClient* Sender, const RtcString& User);
  void CloseSession(TRtcDataClient* Sender, const RtcString& User);
  void LeftSession(TRtcDataClient* Sender, const RtcString& User);

  std::unique_ptr<TClipboard> FClipboard;
  std::unique_ptr<TKeyboardLayout> FLayout;
  std::atomic<size_t> FClipLimit{size_t{4096} * 1024};
  std::unique_ptr<THostKeyStore> FHostKeyStore;
  // The identity check of each host's last session, by upper-cased name.
  struct THostKeyCheck {
    RtcString Challenge;
    THostKeyState State = THostKeyState::None;
    RtcString Key;  // the key it proved
    std::chrono::steady_clock::time_point Asked;
  };
  std::map<RtcString, THostKeyCheck> FHostKeys;
  // A known host that has not proved itself this long after it was asked counts as changed.
  static constexpr std::chrono::seconds kHostKeyWait{5};
  void HostKeyProof(TRtcDataClient* Sender, const RtcString& User, const desktop_protocol::THostKeyProof& proof);
  void HostKeyDecided(TRtcDataClient* Sender, const RtcString& User, THostKeyState state, const RtcString& key);
  // Whether control messages may go to UserName now (under the module lock).
  bool MayControl(std::string_view UserName);

  void Send(TRtcDataClient* Sender, std::string_view UserName, const desktop_protocol::TDesktopMessage& message);
  // Runs a key through the chain under the module lock and sends what it made.
  void SendKey(std::string_view UserName, const TKeyStroke& stroke, TRtcDataClient* Sender);
  int CharForKeyLocked(uint16_t Key, TShiftState Shift);
  // What the key chain asks of the layout, under the module lock: the character in
  // Unicode (code page 1250's first, else the layout's own), a dead key's accent.
  int KeyCharLocked(uint16_t Key, TShiftState Shift);
  char32_t DeadKeyLocked(uint16_t Key, TShiftState Shift);
  // The layout's modifier bits (kKeyShift ...) for Shift, Caps Lock applied to letters.
  int LayoutModifiers(uint16_t Key, TShiftState Shift);

  // Under the module lock.
  TRtcRecord FClipMemory;
  // The clipboard last refused as too large, per user: told once, not at every attempt.
  TRtcRecord FClipRefused;
  TRtcRecord FOpen;
  // Hosts asked for their desktop; no one else can open a session with this client.
  TRtcRecord FAsked;
  // The key chain, shared by every link (the Windows key is one for the whole viewer).
  TViewerKeyChain FKeys;
  std::vector<desktop_protocol::TKeyEvent> FKeysOut;

  // The registered links and the notifications running on them (its own lock).
  TRtcLinkRegistry<TRtcAbsPDesktopControlUI> FLinks;

  TRtcLogLimiter FRefusals;
};

// A user-interface link of the desktop module for one host user: receives the module's
// notifications for that user and sends requests back.
//
// Threads: Module, UserName and MapKeys are set in the main thread. The Do* operations
// run in the thread of the module's notification. A subclass must unlink (SetModule
// (nullptr)) first thing in its destructor, before it frees anything its notifications
// use, and must not destroy a link inside one of that link's own notifications.
class TRtcAbsPDesktopControlUI : public TRtcPortalComponent {
 public:
  TRtcAbsPDesktopControlUI() = default;
  ~TRtcAbsPDesktopControlUI() override;

  TRtcPDesktopControl* Module() const noexcept { return FModule.load(); }
  // Registers with module (unregisters from the old one). Raises "Set "UserName" before
  // linking to RtcPDesktopControl" while UserName is empty.
  void SetModule(TRtcPDesktopControl* module);
  const RtcString& UserName() const noexcept { return FUserName; }
  // Re-registers under the new name while linked. Raises "Can not clear "UserName" while
  // linked to RtcPDesktopControl" for "" while linked.
  void SetUserName(std::string_view name);
  bool MapKeys() const noexcept { return FMapKeys; }
  void SetMapKeys(bool on) noexcept { FMapKeys = on; }

  // --- notifications
  virtual void DoLogOut(TRtcDataClient* Sender) = 0;
  virtual void DoError(TRtcDataClient* Sender) = 0;
  virtual void DoOpen(TRtcDataClient* Sender) = 0;
  virtual void DoClose(TRtcDataClient* Sender) = 0;
  virtual void DoData(TRtcDataClient* Sender, const RtcString& ScreenData, const RtcString& CursorData) = 0;
  virtual void DoSetting(int Code) = 0;
  // A clipboard over the module's limit was not sent (Outgoing) or not taken from the
  // host; Size and Limit in bytes. Runs in the main thread for an outgoing one, in the
  // event synchronisation's thread for an incoming one.
  virtual void DoClipboardRefused(TRtcDataClient* /*Sender*/, bool /*Outgoing*/, size_t /*Size*/, size_t /*Limit*/) {}
  // The host drops this viewer's mouse, keys and clipboard (Reason: one of
  // desktop_protocol::refusal, or a newer one); once per session. Nothing by default.
  virtual void DoControlRefused(TRtcDataClient* Sender, const RtcString& Reason) {
    (void)Sender;
    (void)Reason;
  }

  // --- requests: nothing unless UserName is set and a module is linked
  virtual void Open(TRtcDataClient* Sender);
  virtual void Close(TRtcDataClient* Sender);
  virtual void MouseDown(int X, int Y, TShiftState Shift, TMouseButton Button, TRtcDataClient* Sender);
  virtual void MouseUp(int X, int Y, TShiftState Shift, TMouseButton Button, TRtcDataClient* Sender);
  virtual void MouseMove(int X, int Y, TShiftState Shift, TRtcDataClient* Sender);
  virtual void MouseWheel(int WheelDelta, TShiftState Shift, TRtcDataClient* Sender);
  virtual void KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender);
  virtual void KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender);
  virtual void SendClipboard(TRtcDataClient* Sender);
  virtual void RequestClipboard(TRtcDataClient* Sender);

 private:
  friend class TRtcPDesktopControl;
  bool Linked() const noexcept { return FModule.load() && !FUserName.empty(); }

  // Read by notifications in connection threads while the main thread may unlink.
  std::atomic<TRtcPDesktopControl*> FModule{nullptr};
  RtcString FUserName;
  bool FMapKeys = false;
};

}  // namespace zorvex
