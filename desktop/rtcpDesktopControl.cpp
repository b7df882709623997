/*
 * Viewer side of remote desktop control: it sends mouse, key, clipboard and control requests to a
 * named host user through the portal client, and takes the host's answers, screen data and group
 * joins and leaves back to the UI object linked for that user (FLinks). The per-user state shared
 * between both directions sits under ModuleLock: FHostKeys (host key checks, keyed by the
 * upper-cased name), FAsked, FOpen, FClipMemory and FClipRefused. OpenDesktop must come first. It
 * marks the user as asked, sends a fresh host key challenge and then the open request. A later
 * join of kInitDeskGroup opens a session only for an asked user, and screen, clipboard and refusal
 * messages are dropped unless a session is open. Control messages are held back while the host key
 * check is Pending or Changed.
 */
#include "rtcpDesktopControl.h"

#include <algorithm>
#include <optional>

#include "VirtualKeys.h"
#include "rtcConv.h"
#include "rtcLog.h"

namespace zorvex {

using namespace desktop_protocol;

namespace {

// Left maps to 1 and right to 2; every other button, middle included, is sent as 3.
int ButtonNumber(TMouseButton b) { return b == mbLeft ? 1 : b == mbRight ? 2 : 3; }

}  // namespace

// The three key callbacks call the Locked helpers because FKeys only runs inside SendKey, which
// already holds ModuleLock. Compose looks up FLayout at call time, so a layout set later with
// SetKeyboardLayout is the one used.
TRtcPDesktopControl::TRtcPDesktopControl()
    : FClipboard(std::make_unique<TMemoryClipboard>()),
      FLayout(std::make_unique<TFixedKeyboardLayout>()),
      FKeys([this](uint16_t Key, TShiftState Shift) { return KeyCharLocked(Key, Shift); },
            [this](uint16_t Key, TShiftState Shift) { return DeadKeyLocked(Key, Shift); },
            [this](char32_t Accent, char32_t Ch) { return FLayout->Compose(Accent, Ch); }) {
  // Events are collected here rather than sent, so SendKey can send them after it has released the
  // lock.
  FKeys.Out = [this](const TKeyEvent& e) { FKeysOut.push_back(e); };
}

// The client is detached first, then every still-linked UI has its module pointer cleared, so a UI
// that outlives this module does not call into it.
TRtcPDesktopControl::~TRtcPDesktopControl() {
  SetClient(nullptr);  // no more notifications
  for (TRtcAbsPDesktopControlUI* ui : FLinks.All()) ui->FModule = nullptr;
}

void TRtcPDesktopControl::SetClipboard(std::unique_ptr<TClipboard> clipboard) {
  std::lock_guard lk(ModuleLock());
  // A null clipboard falls back to an in-memory one, so FClipboard is never null for the methods
  // that read or write it.
  FClipboard = clipboard ? std::move(clipboard) : std::make_unique<TMemoryClipboard>();
}

void TRtcPDesktopControl::SetKeyboardLayout(std::unique_ptr<TKeyboardLayout> layout) {
  std::lock_guard lk(ModuleLock());
  // As with the clipboard, a null layout becomes the fixed layout, so FLayout is never null.
  FLayout = layout ? std::move(layout) : std::make_unique<TFixedKeyboardLayout>();
}

// ---------------------------------------------------------------------------------------
// Sending

void TRtcPDesktopControl::Send(TRtcDataClient* Sender, std::string_view UserName, const TDesktopMessage& message) {
  // Only control messages are checked against the host key state. Others go straight out, and the
  // lock is released before sending.
  if (IsControl(message)) {
    std::lock_guard lk(ModuleLock());
    if (!MayControl(UserName))
      return Refuse("control for \"" + RtcString(UserName) + "\" held back: the host has not proved it is the one met before");
  }
  if (TAbsPortalClient* c = Client()) c->SendToUser(Sender, UserName, Encode(message));
}

void TRtcPDesktopControl::SetHostKeyStore(std::unique_ptr<THostKeyStore> store) {
  std::lock_guard lk(ModuleLock());
  FHostKeyStore = std::move(store);
}

// Expects ModuleLock held. A user with no entry may always control. A Pending check older than
// kHostKeyWait is turned into Changed here, so a host that never answers loses control once the
// wait has passed. Control is allowed for every state except Pending and Changed.
bool TRtcPDesktopControl::MayControl(std::string_view UserName) {
  auto it = FHostKeys.find(UpperCaseAscii(UserName));
  if (it == FHostKeys.end()) return true;
  THostKeyCheck& k = it->second;
  if (k.State == THostKeyState::Pending && std::chrono::steady_clock::now() - k.Asked >= kHostKeyWait)
    k.State = THostKeyState::Changed;  // told through the event with the next screen data
  return k.State != THostKeyState::Pending && k.State != THostKeyState::Changed;
}

// None when the user has no entry. The fingerprint is left empty when no key was proved (for
// instance after a proof that failed).
THostKeyState TRtcPDesktopControl::HostKeyState(std::string_view UserName, RtcString* Fingerprint) {
  std::lock_guard lk(ModuleLock());
  auto it = FHostKeys.find(UpperCaseAscii(UserName));
  if (it == FHostKeys.end()) return THostKeyState::None;
  if (Fingerprint) *Fingerprint = it->second.Key.empty() ? RtcString() : HostKeyFingerprint(it->second.Key);
  return it->second.State;
}

void TRtcPDesktopControl::TrustHostKey(std::string_view UserName) {
  std::lock_guard lk(ModuleLock());
  auto it = FHostKeys.find(UpperCaseAscii(UserName));
  // Acts only on a Changed check, so it cannot bypass a check that is still Pending.
  if (it == FHostKeys.end() || it->second.State != THostKeyState::Changed) return;
  if (FHostKeyStore) {
    // An empty key means the proof failed or never came, so the stored key is forgotten instead of
    // replaced. Either way the state leaves Changed, and MayControl lets control through.
    if (it->second.Key.empty())
      FHostKeyStore->Forget(UserName);
    else
      FHostKeyStore->Save(UserName, it->second.Key);
  }
  it->second.State = it->second.Key.empty() ? THostKeyState::None : THostKeyState::Known;
}

void TRtcPDesktopControl::OpenDesktop(std::string_view UserName, TRtcDataClient* Sender) {
  // Every request asks the host anew to prove who it is: a host that restarted, or another
  // program under its name, answers for itself.
  const RtcString challenge = NewHostKeyChallenge();
  {
    std::lock_guard lk(ModuleLock());
    // The remembered clipboard becomes an empty string, not null, and the local clipboard is
    // emptied, so nothing from an earlier session is compared against or shown.
    FClipMemory.SetString(UserName, "");
    FClipboard->Write({});
    // The asked flag is what lets PortalJoinedUsersGroup accept this host's session.
    FAsked.SetBoolean(UserName, true);
    THostKeyCheck& k = FHostKeys[UpperCaseAscii(UserName)];
    // The entry is reset, dropping the previous key and state. It becomes Pending only when the
    // store already holds a key for this user, which is what makes MayControl hold control back
    // until the proof arrives.
    k = THostKeyCheck{};
    k.Challenge = challenge;
    k.Asked = std::chrono::steady_clock::now();
    if (FHostKeyStore && FHostKeyStore->Find(UserName)) k.State = THostKeyState::Pending;
  }
  // The challenge is sent before the open request, so the proof can come before or alongside the
  // first screen data.
  Send(Sender, UserName, THostKeyRequest{challenge});
  Send(Sender, UserName, TOpenRequest{});
}

void TRtcPDesktopControl::HostKeyProof(TRtcDataClient* Sender, const RtcString& User, const THostKeyProof& proof) {
  THostKeyState state;
  RtcString proved;
  {
    std::lock_guard lk(ModuleLock());
    auto it = FHostKeys.find(UpperCaseAscii(User));
    // No entry, or a challenge already used or never issued: the proof is refused.
    if (it == FHostKeys.end() || it->second.Challenge.empty())
      return Refuse("a host key proof from \"" + User + "\" that was not asked for; ignored");
    THostKeyCheck& k = it->second;
    TAbsPortalClient* c = Client();
    const RtcString me = c ? c->LoginUserName() : RtcString();
    // The proof is checked against the stored challenge and this client's own login name; with no
    // client the name is empty.
    const bool valid = VerifyHostKeyProof(proof, k.Challenge, me);
    // Cleared whatever the outcome, so a second proof for the same request finds no challenge and
    // is refused above.
    k.Challenge.clear();  // one proof per request
    const std::optional<std::string> known = FHostKeyStore ? FHostKeyStore->Find(User) : std::nullopt;
    // A proof that does not hold marks the host Changed and clears the key, so TrustHostKey would
    // forget the stored key rather than save a new one.
    if (!valid) {
      k.State = THostKeyState::Changed;
      k.Key.clear();
      WriteLog("desktop: \"" + User + "\" sent a host key proof that does not hold");
    } else {
      k.Key = proof.Key;
      // First key seen for this user: it is stored and reported as New. Otherwise it is compared
      // byte for byte with the stored key.
      if (!known) {
        k.State = THostKeyState::New;
        if (FHostKeyStore) FHostKeyStore->Save(User, proof.Key);
      } else {
        k.State = *known == proof.Key ? THostKeyState::Known : THostKeyState::Changed;
      }
    }
    state = k.State;
    proved = k.Key;
  }
  // Called after the lock is released, since it logs and raises an event.
  HostKeyDecided(Sender, User, state, proved);
}

void TRtcPDesktopControl::HostKeyDecided(TRtcDataClient* Sender, const RtcString& User, THostKeyState state,
                                         const RtcString& key) {
  // Logs a Changed host, then raises OnHostKey if set. The user name travels in the TRtcValue, and
  // the state and fingerprint are captured by value.
  if (state == THostKeyState::Changed)
    WriteLog("desktop: \"" + User + "\" is not the host met before under that name; control stays off");
  if (!OnHostKey) return;
  TRtcValue v;
  v.SetString(User);
  const RtcString fingerprint = key.empty() ? RtcString() : HostKeyFingerprint(key);
  CallEvent(Sender, &v, [this, state, fingerprint](TRtcDataClient*, TRtcPModule&, TRtcValue* val) {
    OnHostKey(*this, val->GetString(), state, fingerprint);
  });
}

void TRtcPDesktopControl::CloseDesktop(std::string_view UserName, TRtcDataClient* Sender) {
  // Clearing the asked flag first means a later join of kInitDeskGroup from this host is refused
  // until OpenDesktop is called again.
  SetAsked(UserName, false);
  TAbsPortalClient* c = Client();
  if (!c) return;
  // EndBatch runs on both the normal and the exception path, so a failing leave never leaves the
  // client inside an open batch.
  c->BeginBatch();
  try {
    c->LeaveUsersGroup(Sender, UserName, kDeskGroup);
    c->LeaveUsersGroup(Sender, UserName, kInitDeskGroup);
  } catch (...) {
    c->EndBatch(Sender);
    throw;
  }
  c->EndBatch(Sender);
}

void TRtcPDesktopControl::ChangeUISetting(int Code) {
  // Each linked UI gets the code; the module keeps no state for it.
  FLinks.ForEach([Code](TRtcAbsPDesktopControlUI& ui) { ui.DoSetting(Code); });
}

void TRtcPDesktopControl::RequestControl(std::string_view UserName, TRtcDataClient* Sender) {
  Send(Sender, UserName, TControlRequest{});
}

void TRtcPDesktopControl::RequestClipboard(std::string_view UserName, TRtcDataClient* Sender) {
  Send(Sender, UserName, TClipboardRequest{});
}

void TRtcPDesktopControl::SendClipboard(std::string_view UserName, TRtcDataClient* Sender) {
  // Everything under the lock decides whether to send, refuse or skip. The UI notice and the send
  // happen afterwards, outside the lock.
  TClipboardData message;
  std::optional<size_t> refused;
  {
    std::lock_guard lk(ModuleLock());
    auto exchanged = [&](const RtcString& text) {
      // True only when a text was already exchanged with this user (not null) and it equals the
      // current text. This stops an unchanged clipboard, including one just received from the
      // host, from being sent back.
      return FClipMemory.GetType(UserName) != vt_Null && FClipMemory.GetString(UserName) == text;
    };
    const std::vector<TClipboardBlock> blocks = FClipboard->Read();
    RtcString text = ClipboardCodeFromBlocks(blocks);
    if (exchanged(text)) return;
    // Over FClipLimit the text is remembered in FClipRefused, so repeated tries with the same
    // clipboard do not notify the UI again.
    if (const size_t size = ClipboardSize(blocks); size > FClipLimit) {
      // Told once per clipboard, however often the window tries again.
      if (FClipRefused.GetType(UserName) != vt_Null && FClipRefused.GetString(UserName) == text) return;
      FClipRefused.SetString(UserName, text);
      refused = size;
    } else {
      // Written back and read again, the text takes the form the platform gives it.
      PutClipboardCode(text);
      text = GetClipboardCode();
      if (exchanged(text)) return;
      FClipMemory.SetString(UserName, text);
      FClipRefused.SetString(UserName, "");  // a large one copied again is told again
      message.Text = text;
    }
  }
  if (refused) {
    const size_t limit = FClipLimit;
    // The flag is true here for an outgoing clipboard; PortalData passes false for an incoming
    // one.
    FLinks.With(UserName, [&](TRtcAbsPDesktopControlUI& ui) { ui.DoClipboardRefused(Sender, true, *refused, limit); });
    return;
  }
  Send(Sender, UserName, message);
}

// Reads the current clipboard and turns its blocks into the code text sent to hosts.
RtcString TRtcPDesktopControl::GetClipboardCode() { return ClipboardCodeFromBlocks(FClipboard->Read()); }

void TRtcPDesktopControl::PutClipboardCode(std::string_view Text) {
  std::vector<TClipboardBlock> blocks;
  // If the code cannot be parsed, the clipboard is emptied before the exception passes on, so it
  // never keeps content that does not match the last exchange.
  try {
    blocks = ClipboardBlocksFromCode(Text);
  } catch (...) {
    FClipboard->Write({});
    throw;
  }
  FClipboard->Write(blocks);
}

void TRtcPDesktopControl::SendMouseDown(std::string_view UserName, int X, int Y, TMouseButton Button,
                                        TRtcDataClient* Sender) {
  // The mouse senders only translate arguments. Whether a message counts as control, and is held
  // back, is decided in Send.
  Send(Sender, UserName, TMouseEvent::Down(X, Y, ButtonNumber(Button)));
}

void TRtcPDesktopControl::SendMouseUp(std::string_view UserName, int X, int Y, TMouseButton Button,
                                      TRtcDataClient* Sender) {
  Send(Sender, UserName, TMouseEvent::Up(X, Y, ButtonNumber(Button)));
}

void TRtcPDesktopControl::SendMouseMove(std::string_view UserName, int X, int Y, TRtcDataClient* Sender) {
  Send(Sender, UserName, TMouseEvent::Move(X, Y));
}

void TRtcPDesktopControl::SendMouseWheel(std::string_view UserName, int WheelDelta, TRtcDataClient* Sender) {
  Send(Sender, UserName, TMouseEvent::Wheel(WheelDelta));
}

void TRtcPDesktopControl::SendSpecialKey(std::string_view UserName, std::string_view Name, TRtcDataClient* Sender) {
  Send(Sender, UserName, TKeyEvent::Special(Name));
}

void TRtcPDesktopControl::SendCharacter(std::string_view UserName, char16_t Ch, uint16_t Key, TRtcDataClient* Sender) {
  Send(Sender, UserName, TKeyEvent::Character(Ch, Key));
}

// Public entry that takes ModuleLock; the key callbacks use CharForKeyLocked directly because the
// lock is already held there.
int TRtcPDesktopControl::CharForKey(uint16_t Key, TShiftState Shift) {
  std::lock_guard lk(ModuleLock());
  return CharForKeyLocked(Key, Shift);
}

// Reverse lookup: for each character 32..255 it asks the layout which key and modifiers type it.
// It returns the first character whose key byte equals Key and whose modifier bits match. Keys
// below vk::k0 always give -1.
int TRtcPDesktopControl::CharForKeyLocked(uint16_t Key, TShiftState Shift) {
  if (Key < vk::k0) return -1;
  const bool caps = FLayout->CapsLockOn();
  const bool altGr = Shift & ssAltGr;
  // AltGr counts as both Ctrl and Alt, matching how the layout marks AltGr characters.
  const bool shift = Shift & ssShift, ctrl = (Shift & ssCtrl) || altGr, alt = (Shift & ssAlt) || altGr;
  const bool letterLike = vk::IsLetterLike(Key);
  for (int ch = 32; ch <= 255; ++ch) {
    const int scan = FLayout->KeyForChar(static_cast<uint8_t>(ch));
    if (scan == -1 || (scan & 0xFF) != Key) continue;
    const bool wantShift = scan & kKeyShift, wantCtrl = scan & kKeyCtrl, wantAlt = scan & kKeyAlt;
    // For letter-like keys Caps Lock flips Shift. With Caps on and Shift off, shift != caps is
    // true, so only an entry wanting kKeyShift matches.
    const bool shiftOk = letterLike ? ((shift != caps) == wantShift) : (shift == wantShift);
    if (shiftOk && ctrl == wantCtrl && alt == wantAlt) return ch;
  }
  return -1;
}

int TRtcPDesktopControl::LayoutModifiers(uint16_t Key, TShiftState Shift) {
  // Builds the same modifier mask that CharForKeyLocked tests: Shift flipped by Caps Lock for
  // letter-like keys, and AltGr adding both Ctrl and Alt.
  const bool shift = (Shift & ssShift) != (vk::IsLetterLike(Key) && FLayout->CapsLockOn());
  int m = shift ? kKeyShift : 0;
  if (Shift & (ssCtrl | ssAltGr)) m |= kKeyCtrl;
  if (Shift & (ssAlt | ssAltGr)) m |= kKeyAlt;
  return m;
}

int TRtcPDesktopControl::KeyCharLocked(uint16_t Key, TShiftState Shift) {
  // The 8-bit table is tried first, and its hit is converted with AnsiToWide. A hit that does not
  // convert to exactly one unit gives -1, without trying the wide lookup.
  const int ch = CharForKeyLocked(Key, Shift);
  if (ch >= 0) {
    const RtcWideString w = AnsiToWide(RtcString(1, static_cast<char>(ch)));
    return w.size() == 1 ? w[0] : -1;
  }
  if (Key < vk::k0) return -1;
  // Otherwise the layout's wide lookup is used, where 0 means no character.
  const char32_t wide = FLayout->WideCharFor(Key, LayoutModifiers(Key, Shift));
  return wide ? static_cast<int>(wide) : -1;
}

char32_t TRtcPDesktopControl::DeadKeyLocked(uint16_t Key, TShiftState Shift) {
  // 0 both for keys below vk::k0 and for keys that are not dead keys.
  return Key < vk::k0 ? 0 : FLayout->DeadKeyFor(Key, LayoutModifiers(Key, Shift));
}

void TRtcPDesktopControl::SendKey(std::string_view UserName, const TKeyStroke& stroke, TRtcDataClient* Sender) {
  std::vector<TKeyEvent> out;
  {
    std::lock_guard lk(ModuleLock());
    // FKeysOut is cleared and then swapped out under the lock, so each call sends only the events
    // of its own stroke. The events are sent after the block because Send takes ModuleLock itself
    // for control messages.
    FKeysOut.clear();
    FKeys.Key(stroke);
    out.swap(FKeysOut);
  }
  for (const TKeyEvent& e : out) Send(Sender, UserName, e);
}

void TRtcPDesktopControl::SendKeyDown(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                                      TRtcDataClient* Sender) {
  // The stroke fields are, in order: pressed, key, shift state, and whether keys are mapped.
  SendKey(UserName, {true, Key, Shift, MapKeys}, Sender);
}

void TRtcPDesktopControl::SendKeyUp(std::string_view UserName, bool MapKeys, uint16_t Key, TShiftState Shift,
                                    TRtcDataClient* Sender) {
  SendKey(UserName, {false, Key, Shift, MapKeys}, Sender);
}

// ---------------------------------------------------------------------------------------
// State

bool TRtcPDesktopControl::IsDesktopOpen(std::string_view UserName) {
  // Only a stored true counts; a user never set reads as not open.
  std::lock_guard lk(ModuleLock());
  return FOpen.GetType(UserName) == vt_Boolean && FOpen.GetBoolean(UserName);
}

bool TRtcPDesktopControl::ClipboardMemory(std::string_view UserName, RtcString& Text) {
  std::lock_guard lk(ModuleLock());
  // False when nothing was exchanged. After OpenDesktop it is true with an empty text.
  if (FClipMemory.GetType(UserName) == vt_Null) return false;
  Text = FClipMemory.GetString(UserName);
  return true;
}

void TRtcPDesktopControl::SetOpen(std::string_view User, bool open) {
  std::lock_guard lk(ModuleLock());
  FOpen.SetBoolean(User, open);
}

bool TRtcPDesktopControl::IsDesktopAsked(std::string_view UserName) {
  std::lock_guard lk(ModuleLock());
  return FAsked.GetType(UserName) == vt_Boolean && FAsked.GetBoolean(UserName);
}

void TRtcPDesktopControl::SetAsked(std::string_view User, bool asked) {
  std::lock_guard lk(ModuleLock());
  FAsked.SetBoolean(User, asked);
}

void TRtcPDesktopControl::Refuse(const RtcString& line) {
  // Each line goes through FRefusals before reaching the log, which keeps refusals within their
  // budget.
  FRefusals.Line("desktop: " + line, [](const std::string& l) { WriteLog(l); });
}

void TRtcPDesktopControl::ResetState() {
  // The asked flags and host key checks are not cleared here; PortalLogOut clears the asked flags.
  TRtcPModule::ResetState();
  std::lock_guard lk(ModuleLock());
  FClipMemory.Clear();
  FClipRefused.Clear();
  FOpen.Clear();
}

// ---------------------------------------------------------------------------------------
// Notifications

void TRtcPDesktopControl::UserEvent(TRtcDataClient* Sender, const TRtcPDesktopEvent& ev, const RtcString& User) {
  // With no handler set nothing happens. Otherwise the user name is passed to the handler through
  // a TRtcValue via CallEvent.
  if (!ev) return;
  TRtcValue v;
  v.SetString(User);
  CallEvent(Sender, &v, [this, &ev](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { ev(*this, val->GetString()); });
}

void TRtcPDesktopControl::PortalLogOut(TRtcDataClient* Sender) {
  {
    std::lock_guard lk(ModuleLock());
    // After a log-out every join of kInitDeskGroup is refused until OpenDesktop asks again. The
    // UIs are told after the lock is released.
    FAsked.Clear();
  }
  FLinks.ForEach([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoLogOut(Sender); });
}

void TRtcPDesktopControl::PortalError(TRtcDataClient* Sender, TRtcValue&) {
  FLinks.ForEach([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoError(Sender); });
}

void TRtcPDesktopControl::PortalFatalError(TRtcDataClient* Sender, TRtcValue&) {
  FLinks.ForEach([Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoError(Sender); });
}

void TRtcPDesktopControl::OpenSession(TRtcDataClient* Sender, const RtcString& User) {
  UserEvent(Sender, On_DesktopOpen, User);
  const auto open = [Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoOpen(Sender); };
  // When no UI is linked for the user, OnNewUI lets the application create and link one, and the
  // open is tried once more. If there is still none, nothing opens.
  if (FLinks.With(User, open)) return;
  if (!OnNewUI) return;
  UserEvent(Sender, OnNewUI, User);
  FLinks.With(User, open);
}

void TRtcPDesktopControl::CloseSession(TRtcDataClient* Sender, const RtcString& User) {
  UserEvent(Sender, On_DesktopClose, User);
  FLinks.With(User, [Sender](TRtcAbsPDesktopControlUI& ui) { ui.DoClose(Sender); });
}

void TRtcPDesktopControl::LeftSession(TRtcDataClient* Sender, const RtcString& User) {
  SetOpen(User, false);
  // Closing clears both flags before the UI is told, so data arriving afterwards is dropped by
  // PortalData.
  SetAsked(User, false);  // a new session takes a new request
  CloseSession(Sender, User);
  if (OnUserLeft) {
    TRtcValue v;
    v.SetString(User);
    CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { OnUserLeft(*this, val->GetString()); });
  }
}

void TRtcPDesktopControl::PortalJoinedUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  // While the user is subscribed to kDeskGroup, joins and leaves of kInitDeskGroup are ignored.
  if (Group == kInitDeskGroup) {
    if (IsSubscribed(User)) return;
    // Any user may put anyone into its groups: only a host this client asked opens a
    // session, so no one can push a window (and, with it, a clipboard) onto this user.
    if (!IsDesktopAsked(User)) return Refuse("\"" + User + "\" opened a desktop that was not asked for; ignored");
    SetOpen(User, true);
    if (OnUserJoined) {
      TRtcValue v;
      v.SetString(User);
      CallEvent(Sender, &v,
                [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) { OnUserJoined(*this, val->GetString()); });
    }
    OpenSession(Sender, User);
  } else if (Group == kDeskGroup) {
    // Joining kDeskGroup only marks the subscription; the session itself is opened by the
    // kInitDeskGroup join.
    SetSubscribed(User, true);
  }
}

void TRtcPDesktopControl::PortalLeftUsersGroup(TRtcDataClient* Sender, const RtcString& Group, const RtcString& User) {
  if (Group == kInitDeskGroup) {
    if (IsSubscribed(User)) return;
    LeftSession(Sender, User);
  } else if (Group == kDeskGroup) {
    // The session ends only when SetSubscribed reports a change, so a repeated leave does nothing.
    if (!SetSubscribed(User, false)) return;
    LeftSession(Sender, User);
  }
}

void TRtcPDesktopControl::PortalData(TRtcDataClient* Sender, const RtcString& User, TRtcFunctionInfo& Value) {
  // Calls of other modules are not this module's; a desktop call of the wrong shape is
  // refused with one line (within the budget of such lines).
  // The call is ours once it is a desktop call: the screen texts are moved out, not copied.
  const TDesktopDecoded decoded = TakeDesktopMessage(Value);
  // No message and no error means the call belongs to another module, and it is dropped without a
  // log line.
  if (!decoded.Message) {
    if (!decoded.Error.empty()) Refuse(decoded.Error + " (from \"" + User + "\")");
    return;
  }
  // Proofs are handled whether or not a session is open; HostKeyProof checks the challenge itself.
  if (const auto* proof = std::get_if<THostKeyProof>(&*decoded.Message)) return HostKeyProof(Sender, User, *proof);
  if (const auto* data = std::get_if<TScreenData>(&*decoded.Message)) {
    if (!IsDesktopOpen(User)) return Refuse("screen data from \"" + User + "\" dropped: no desktop session with it");
    {
      // A host met before that shows its picture but never proves itself is not that host.
      bool lapsed = false;
      {
        std::lock_guard lk(ModuleLock());
        auto it = FHostKeys.find(UpperCaseAscii(User));
        // The same expiry test as MayControl. Clearing the challenge here also makes a proof that
        // arrives after the wait be refused.
        lapsed = it != FHostKeys.end() && it->second.State == THostKeyState::Pending &&
                 std::chrono::steady_clock::now() - it->second.Asked >= kHostKeyWait;
        if (lapsed) {
          it->second.State = THostKeyState::Changed;
          it->second.Challenge.clear();
        }
      }
      // Reported outside the lock with an empty key, so the event carries an empty fingerprint.
      if (lapsed) HostKeyDecided(Sender, User, THostKeyState::Changed, {});
    }
    const RtcString& screen = data->Screen();
    const RtcString& cursor = data->Cursor;
    // The handler gets copies of the user, screen and cursor texts in a record. The linked UI then
    // gets the same texts by reference.
    if (On_DesktopData) {
      TRtcValue v;
      TRtcRecord* r = v.CreateRecord();
      r->SetString("user", User);
      r->SetString("scr", screen);
      r->SetString("crs", cursor);
      CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) {
        const TRtcRecord* rec = val->GetRecord();
        On_DesktopData(*this, rec->GetString("user"), rec->GetString("scr"), rec->GetString("crs"));
      });
    }
    FLinks.With(User, [&](TRtcAbsPDesktopControlUI& ui) { ui.DoData(Sender, screen, cursor); });
  } else if (const auto* clip = std::get_if<TClipboardData>(&*decoded.Message)) {
    if (!IsDesktopOpen(User)) return Refuse("clipboard from \"" + User + "\" dropped: no desktop session with it");
    size_t size = 0;
    try {
      // The text is parsed only to measure its size. A text that cannot be parsed is refused with
      // the parser's message.
      size = ClipboardSize(ClipboardBlocksFromCode(clip->Text));
    } catch (const std::exception& e) {
      return Refuse("clipboard from \"" + User + "\" dropped: " + e.what());
    }
    if (const size_t limit = FClipLimit; size > limit) {
      Refuse("clipboard from \"" + User + "\" dropped: " + std::to_string(size) + " bytes, over the limit of " +
             std::to_string(limit) + " (clipboard_max_kib)");
      FLinks.With(User, [&](TRtcAbsPDesktopControlUI& ui) { ui.DoClipboardRefused(Sender, false, size, limit); });
      return;
    }
    // The clipboard belongs to the main thread: the exchange runs there.
    TRtcValue v;
    TRtcRecord* r = v.CreateRecord();
    r->SetString("user", User);
    r->SetString("s", clip->Text);
    // Inside the event, under the lock, the text is remembered as exchanged before it is written.
    // SendClipboard then sees it as already exchanged and does not echo it back to the host.
    CallEvent(Sender, &v, [this](TRtcDataClient*, TRtcPModule&, TRtcValue* val) {
      const TRtcRecord* rec = val->GetRecord();
      const RtcString text = rec->GetString("s");
      std::lock_guard lk(ModuleLock());
      FClipMemory.SetString(rec->GetString("user"), text);
      PutClipboardCode(text);
    });
  } else if (const auto* refused = std::get_if<TControlRefused>(&*decoded.Message)) {
    // Passed only to the UI linked for this user; the module keeps no state for it.
    if (!IsDesktopOpen(User)) return Refuse("control refusal from \"" + User + "\" dropped: no desktop session with it");
    FLinks.With(User, [&](TRtcAbsPDesktopControlUI& ui) { ui.DoControlRefused(Sender, refused->Reason); });
  }
}

// ---------------------------------------------------------------------------------------
// Registry

void TRtcPDesktopControl::AddUI(TRtcAbsPDesktopControlUI* UI) {
  // A second UI for the same user replaces the first, which is unlinked before the new one is
  // added.
  if (!UI) return;
  // Unlinking waits for notifications running on the older link: not under a lock.
  if (TRtcAbsPDesktopControlUI* older = FLinks.Other(UI->UserName(), UI)) older->SetModule(nullptr);
  FLinks.Add(UI->UserName(), UI);
}

// RemoveUI and FindUI go straight to FLinks; only the first UI linked for a user is found.
void TRtcPDesktopControl::RemoveUI(TRtcAbsPDesktopControlUI* UI) { FLinks.Remove(UI); }

TRtcAbsPDesktopControlUI* TRtcPDesktopControl::FindUI(std::string_view UserName) { return FLinks.Find(UserName); }

// ---------------------------------------------------------------------------------------
// TRtcAbsPDesktopControlUI

TRtcAbsPDesktopControlUI::~TRtcAbsPDesktopControlUI() { SetModule(nullptr); }

// FModule is swapped to null before RemoveUI, so the UI reads as unlinked while it is being
// removed. The new module is stored before AddUI, which may unlink an older UI for the same name.
void TRtcAbsPDesktopControlUI::SetModule(TRtcPDesktopControl* module) {
  if (module == FModule) return;
  if (module && FUserName.empty()) throw Exception("Set \"UserName\" before linking to RtcPDesktopControl");
  if (TRtcPDesktopControl* old = FModule.exchange(nullptr)) old->RemoveUI(this);
  FModule = module;
  if (module) module->AddUI(this);
}

void TRtcAbsPDesktopControlUI::SetUserName(std::string_view name) {
  if (name == FUserName) return;
  // The UI is unlinked, renamed and relinked, so the registry holds it under its new name.
  // Clearing the name while linked throws instead.
  if (name.empty() && FModule) throw Exception("Can not clear \"UserName\" while linked to RtcPDesktopControl");
  TRtcPDesktopControl* module = FModule.exchange(nullptr);
  if (module) module->RemoveUI(this);
  FUserName.assign(name);
  if (module) {
    FModule = module;
    module->AddUI(this);
  }
}

void TRtcAbsPDesktopControlUI::Open(TRtcDataClient* Sender) {
  // These forwarders do nothing while unlinked. The mouse ones drop the shift state, and the key
  // ones add this UI's FMapKeys setting.
  if (Linked()) Module()->OpenDesktop(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::Close(TRtcDataClient* Sender) {
  if (Linked()) Module()->CloseDesktop(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::MouseDown(int X, int Y, TShiftState, TMouseButton Button, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseDown(FUserName, X, Y, Button, Sender);
}
void TRtcAbsPDesktopControlUI::MouseUp(int X, int Y, TShiftState, TMouseButton Button, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseUp(FUserName, X, Y, Button, Sender);
}
void TRtcAbsPDesktopControlUI::MouseMove(int X, int Y, TShiftState, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseMove(FUserName, X, Y, Sender);
}
void TRtcAbsPDesktopControlUI::MouseWheel(int WheelDelta, TShiftState, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendMouseWheel(FUserName, WheelDelta, Sender);
}
void TRtcAbsPDesktopControlUI::KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendKeyDown(FUserName, FMapKeys, Key, Shift, Sender);
}
void TRtcAbsPDesktopControlUI::KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  if (Linked()) Module()->SendKeyUp(FUserName, FMapKeys, Key, Shift, Sender);
}
void TRtcAbsPDesktopControlUI::SendClipboard(TRtcDataClient* Sender) {
  if (Linked()) Module()->SendClipboard(FUserName, Sender);
}
void TRtcAbsPDesktopControlUI::RequestClipboard(TRtcDataClient* Sender) {
  if (Linked()) Module()->RequestClipboard(FUserName, Sender);
}

}  // namespace zorvex
