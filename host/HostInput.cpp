/*
 * Each viewer's control message passes through three stages in turn. The access filter decides
 * whether the viewer may control at all and may ask the person at the desktop. The held filter
 * remembers pressed keys and buttons per viewer so they can be released later. The injector turns
 * mouse, key and clipboard messages into calls on the display's input and the host's clipboard.
 * Per-viewer sets and maps are keyed by the upper-cased name, so "Ann" and "ANN" share one state.
 * Only the pointer fields have a mutex of their own, because PointerOwner is read from other
 * threads.
 */
#include "HostInput.h"

#include "VirtualKeys.h"
#include "rtcConv.h"

namespace zorvex {

using namespace desktop_protocol;

// ---------------------------------------------------------------------------------------
// Access rules

void THostAccessFilter::Input(const RtcString& User, const TDesktopMessage& message) {
  // Recorded before the early return, so LastPassed is false for a dropped message too.
  FLastPassed = MayPass(User, &message);
  if (!FLastPassed) return;
  // insert().second is true only the first time a viewer gets through, so FChanged marks a change
  // of the set, not every message passed.
  if (FControlling.insert(UpperCaseAscii(User)).second) FChanged = true;
  FNext.Input(User, message);
}

// Runs the same checks with no message, so it can log, refuse or start the question; MayPass never
// returns true for it, and nothing goes on.
void THostAccessFilter::Request(const RtcString& User) { MayPass(User, nullptr); }

bool THostAccessFilter::MayPass(const RtcString& User, const TDesktopMessage* message) {
  // With no message the log lines carry the control request's call name.
  const std::string_view call = message ? CallName(*message) : CallName(TControlRequest{});
  // The checks run in this order and the first that fails decides: not a viewer (logged every
  // time, never told), the access rules, the clipboard, the input capability, then the person's
  // consent.
  if (!FIsViewer(User)) {
    if (FLog) FLog("\"" + RtcString(call) + "\" from \"" + User + "\" dropped: not a viewer");
    return false;
  }
  if (!FAccess.MayControl(User)) {
    Refuse(User, call, "control is not allowed (allow_control)", refusal::kNotAllowed);
    return false;
  }
  // The clipboard alone missing leaves mouse and keys working: said in the log only.
  if (message && IsClipboard(*message) && !FCanClipboard) {
    // This shares FRefused with Refuse, so a viewer gets one such log line per session across both
    // kinds of refusal.
    if (FRefused.insert(UpperCaseAscii(User)).second && FLog)
      FLog("\"" + RtcString(call) + "\" from \"" + User + "\" dropped: this host has no clipboard");
    return false;
  }
  // Clipboard messages skip this check, so a host with no injector still takes the clipboard when
  // FCanClipboard is set.
  if (!(message && IsClipboard(*message)) && !FCanInput) {
    Refuse(User, call, "this host cannot put input in", refusal::kUnavailable);
    return false;
  }
  // Without AskControl a message passes, and a Request returns false.
  if (!FAccess.AskControl) return message != nullptr;
  const RtcString key = UpperCaseAscii(User);
  const auto it = FConsent.find(key);
  // First control attempt: the entry becomes Pending, OnAsk runs, and false is returned. While
  // Pending, every message is dropped. After Decided the answer stands until Forget.
  if (it == FConsent.end()) {
    // Asked once per session; what comes before the answer is dropped.
    FConsent[key] = TConsent::Pending;
    if (FLog) FLog("\"" + User + "\" wants control: asking the person at the desktop");
    if (OnAsk) OnAsk(User);
    return false;
  }
  // Even with consent Allowed a Request returns false; only a real message passes.
  return it->second == TConsent::Allowed && message != nullptr;
}

void THostAccessFilter::Refuse(const RtcString& User, std::string_view call, const char* why,
                               std::string_view reason) {
  // Logged and told once per viewer and desktop session, not for every mouse move.
  if (!FRefused.insert(UpperCaseAscii(User)).second) return;
  if (FLog) FLog("\"" + RtcString(call) + "\" from \"" + User + "\" dropped: " + why);
  if (OnRefuse) OnRefuse(User, reason);
}

// Acts only on a Pending entry, so a second answer, or one after Forget, changes nothing.
void THostAccessFilter::Decided(const RtcString& User, bool allowed, std::string_view reason) {
  const auto it = FConsent.find(UpperCaseAscii(User));
  if (it == FConsent.end() || it->second != TConsent::Pending) return;
  it->second = allowed ? TConsent::Allowed : TConsent::Refused;
  if (!allowed) {
    // Marked as refused, so no later Refuse tells this viewer again in the same session.
    FRefused.insert(it->first);
    if (OnRefuse) OnRefuse(User, reason);
  }
}

// All three records are cleared, so the viewer's next control message asks the person again;
// FChanged is set only if the viewer was in the controlling set.
void THostAccessFilter::Forget(const RtcString& User) {
  const RtcString key = UpperCaseAscii(User);
  FRefused.erase(key);
  FConsent.erase(key);
  if (FControlling.erase(key) > 0) FChanged = true;
}

// ---------------------------------------------------------------------------------------
// Keys held per viewer

void THeldInputFilter::Input(const RtcString& User, const TDesktopMessage& message) {
  // operator[] creates an entry for any message, even a clipboard one.
  THeld& held = FHeld[UpperCaseAscii(User)];
  if (const auto* key = std::get_if<TKeyEvent>(&message)) {
    // Only Down and Up change the sets; the other key actions press and release within the
    // injector and leave nothing held.
    if (key->Action == TKeyAction::Down) held.Keys.insert(key->Key);
    else if (key->Action == TKeyAction::Up) held.Keys.erase(key->Key);
  } else if (const auto* mouse = std::get_if<TMouseEvent>(&message)) {
    if (mouse->Action == TMouseAction::Down) held.Buttons.insert(mouse->Button);
    else if (mouse->Action == TMouseAction::Up) held.Buttons.erase(mouse->Button);
  }
  FNext.Input(User, message);
}

void THeldInputFilter::ReleaseAll(const RtcString& User) {
  const auto it = FHeld.find(UpperCaseAscii(User));
  if (it == FHeld.end()) return;
  // The entry is moved out and erased first. The releases go straight to the next stage, so they
  // are not recorded again. Keys go up in ascending key-code order because the set is ordered.
  const THeld held = std::move(it->second);
  FHeld.erase(it);
  for (uint16_t k : held.Keys) FNext.Input(User, TKeyEvent::Up(k));
  // A button release with HasPosition false, so the pointer neither moves nor changes owner.
  for (int b : held.Buttons) FNext.Input(User, TMouseEvent{TMouseAction::Up, false, 0, 0, b, 0});
}

// Each ReleaseAll erases the first entry, so the loop handles every viewer once and then ends.
void THeldInputFilter::ReleaseEveryone() {
  while (!FHeld.empty()) ReleaseAll(FHeld.begin()->first);
}

// ---------------------------------------------------------------------------------------
// Injector

void THostInjector::Input(const RtcString& User, const TDesktopMessage& message) {
  // With no injector, mouse and key messages are dropped without a log line.
  if (const auto* mouse = std::get_if<TMouseEvent>(&message)) {
    if (FInput) Mouse(User, *mouse);
  } else if (const auto* key = std::get_if<TKeyEvent>(&message)) {
    if (FInput) Key(User, *key);
  } else if (const auto* clip = std::get_if<TClipboardData>(&message)) {
    if (!FClipboard) return;
    // A clipboard text that ClipboardBlocksFromCode cannot decode throws. It is logged, and
    // nothing is written.
    try {
      const std::vector<TClipboardBlock> blocks = desktop_protocol::ClipboardBlocksFromCode(clip->Text);
      // The size is taken from the decoded blocks; the default limit is 4096 * 1024 bytes, which
      // is 4 MiB.
      if (const size_t size = desktop_protocol::ClipboardSize(blocks); size > FClipLimit) {
        if (FLog)
          FLog("clipboard from \"" + User + "\" refused: " + std::to_string(size) + " bytes, over the limit of " +
               std::to_string(FClipLimit) + " (clipboard_max_kib)");
        return;
      }
      FClipboard->Write(blocks);
    } catch (const std::exception& e) {
      if (FLog) FLog("clipboard from \"" + User + "\" refused: " + e.what());
    }
  } else if (std::holds_alternative<TClipboardRequest>(message)) {
    // Answered only when both a clipboard and a reply function exist; otherwise the request gets
    // no reply.
    if (FClipboard && FReply) FReply(User, TClipboardData{desktop_protocol::ClipboardCodeFromBlocks(FClipboard->Read())});
  }
}

void THostInjector::PointerOwner(RtcString& user, int& x, int& y) {
  // Copied under the lock, so the name and both coordinates come from the same mouse event.
  std::lock_guard lk(FPointerLock);
  user = FPointerUser;
  x = FPointerX;
  y = FPointerY;
}

void THostInjector::ForgetPointer() {
  std::lock_guard lk(FPointerLock);
  FPointerUser.clear();
  // -1 for both coordinates, as in the initial "nobody" state.
  FPointerX = FPointerY = -1;
}

void THostInjector::Mouse(const RtcString& User, const TMouseEvent& e) {
  // Any event that carries a position counts, a button press included; the owner is recorded
  // before the move is injected.
  if (e.HasPosition) {
    {
      std::lock_guard lk(FPointerLock);
      FPointerX = e.X;
      FPointerY = e.Y;
      FPointerUser = User;
    }
    FInput->MouseMove(e.X, e.Y);
  }
  switch (e.Action) {
    case TMouseAction::Down: FInput->MouseButton(e.Button, true); break;
    case TMouseAction::Up: FInput->MouseButton(e.Button, false); break;
    case TMouseAction::Wheel:
      // 120 per notch, as the window system reports it; any movement is at least one.
      if (const int w = e.WheelDelta; w != 0) FInput->MouseWheel(w / 120 != 0 ? w / 120 : (w > 0 ? 1 : -1));
      break;
    case TMouseAction::Move: break;
  }
}

void THostInjector::PressKey(uint16_t vk, bool down) {
  // Only a failed press is logged, so an unknown key yields one line, not two.
  if (!FInput->Key(vk, down) && down && FLog) FLog("key " + std::to_string(vk) + " has no key on this display; ignored");
}

void THostInjector::Key(const RtcString& User, const TKeyEvent& e) {
  switch (e.Action) {
    case TKeyAction::Down: PressKey(e.Key, true); break;
    case TKeyAction::Up: PressKey(e.Key, false); break;
    case TKeyAction::LeftWinLetter:
    case TKeyAction::RightWinLetter: {
      // A letter with the Windows key held (the viewer keeps that key to itself).
      const uint16_t win = e.Action == TKeyAction::LeftWinLetter ? vk::kLeftWin : vk::kRightWin;
      PressKey(win, true);
      PressKey(e.Key, true);
      PressKey(e.Key, false);
      PressKey(win, false);
      break;
    }
    case TKeyAction::Character: {
      // The character itself, whatever modifiers the viewer holds here meanwhile (AltGr
      // sent as Ctrl and Alt, Shift): the injector types it without them.
      if (!FInput->TypeChar(e.Char) && FLog)
        FLog("character " + std::to_string(static_cast<unsigned>(e.Char)) + " has no key on this display; ignored");
      break;
    }
    case TKeyAction::Special: {
      const RtcString& action = e.Name;
      if (action == special::kLeftWin || action == special::kRightWin) {
        const uint16_t win = action == special::kLeftWin ? vk::kLeftWin : vk::kRightWin;
        PressKey(win, true);
        PressKey(win, false);
      } else if (action == special::kAltTab || action == special::kShiftAltTab || action == special::kCtrlAltTab ||
                 action == special::kShiftCtrlAltTab) {
        // Alt (and Shift, Ctrl) are held by the viewer already: Tab completes the switch.
        PressKey(vk::kTab, true);
        PressKey(vk::kTab, false);
      } else if (action == special::kCtrlAltDel) {
        // The combination itself, which the viewer's own system keeps for itself: the
        // desktop here decides what it means (a log-out or lock dialog, or nothing).
        for (uint16_t key : {vk::kControl, vk::kMenu, vk::kDelete}) PressKey(key, true);
        for (uint16_t key : {vk::kDelete, vk::kMenu, vk::kControl}) PressKey(key, false);
      } else if (FLog) {
        // "COPY", "HDESK", "SDESK" name actions of another window system.
        FLog("key action \"" + action + "\" from \"" + User + "\" has no meaning on X11; ignored");
      }
      break;
    }
  }
}

}  // namespace zorvex
