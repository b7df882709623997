/*
 * Manages questions to the person at the desktop about letting a viewer view or control. Ask files
 * a question with a deadline and hands it to the prompt. Answered, TimedOut and PromptGone turn
 * questions into decisions, and StopSharing counts stop requests. One worker thread, started in
 * the constructor and joined in the destructor, times questions out and delivers decisions and
 * stops outside the lock. FDelivering marks that delivery phase so SetHandlers and Flush can wait
 * for it to end. The lines sent to the prompt are built at the end, with names escaped.
 */
#include "HostConsent.h"

#include <algorithm>
#include <utility>

#include "rtcConv.h"

namespace zorvex {

// Every kind other than View reads as "control".
const char* ConsentKindName(TConsentKind kind) { return kind == TConsentKind::View ? "view" : "control"; }

const char* ConsentAnswerText(TConsentAnswer answer) {
  switch (answer) {
    case TConsentAnswer::Allowed: return "allowed";
    case TConsentAnswer::Denied: return "denied";
    case TConsentAnswer::TimedOut: return "not answered in time (denied)";
    case TConsentAnswer::NoPrompt: return "not asked: no prompt at the desktop (denied)";
  }
  // Reached only for a value outside the enum.
  return "";
}

THostConsent::THostConsent(TConsentPrompt* prompt, std::chrono::milliseconds timeout,
                           std::function<void(const RtcString&)> log)
    : FPrompt(prompt), FTimeout(timeout), FLog(std::move(log)) {
  // The thread starts after every member is initialised, since Run reads them at once.
  FThread = std::thread([this] { Run(); });
}

THostConsent::~THostConsent() {
  {
    std::lock_guard lk(FLock);
    // FQuit is set under the lock, and Run checks it under the same lock before each wait, so the
    // wake-up cannot be missed.
    FQuit = true;
  }
  FWake.notify_all();
  if (FThread.joinable()) FThread.join();
}

void THostConsent::SetHandlers(std::function<void(const TDecision&)> decided, std::function<void()> stopSharing) {
  std::unique_lock lk(FLock);
  // Waiting for delivery to end means that once this returns, no call to the old handlers is still
  // running.
  FWake.wait(lk, [&] { return !FDelivering; });
  FOnDecided = std::move(decided);
  FOnStopSharing = std::move(stopSharing);
}

void THostConsent::Ask(const RtcString& viewer, TConsentKind kind) {
  std::lock_guard lk(FLock);
  // A second question for the same viewer and kind is dropped while the first is still open.
  for (const auto& [id, q] : FQuestions)
    if (q.Kind == kind && SameTextAscii(q.Viewer, viewer)) return;
  const uint64_t id = ++FLastId;
  auto it = FQuestions.emplace(id, TQuestion{viewer, kind, Clock::now() + FTimeout}).first;
  // Without a prompt, or when the prompt cannot ask, the question is decided NoPrompt at once; the
  // decision is still delivered by Run.
  if (!FPrompt || !FPrompt->Ask(id, kind, viewer)) Decide(it, TConsentAnswer::NoPrompt);
  FWake.notify_all();
}

void THostConsent::Forget(const RtcString& viewer) {
  std::lock_guard lk(FLock);
  for (auto it = FQuestions.begin(); it != FQuestions.end();) {
    if (SameTextAscii(it->second.Viewer, viewer)) {
      if (FPrompt) FPrompt->Cancel(it->first);
      it = FQuestions.erase(it);
    } else {
      ++it;
    }
  }
  // A decision not delivered yet is for a session that is over.
  std::erase_if(FDecisions, [&](const TDecision& d) { return SameTextAscii(d.Viewer, viewer); });
}

void THostConsent::ForgetAll() {
  std::lock_guard lk(FLock);
  // Every open question is cancelled at the prompt before questions and undelivered decisions are
  // dropped.
  if (FPrompt)
    for (const auto& [id, q] : FQuestions) FPrompt->Cancel(id);
  FQuestions.clear();
  FDecisions.clear();
}

void THostConsent::Show(std::vector<TSharingPerson> people) {
  std::lock_guard lk(FLock);
  // FShownOnce makes the first list go out even when it is empty; after that, a list equal to the
  // last one is skipped.
  if (FShownOnce && people == FShown) return;
  FShownOnce = true;
  FShown = std::move(people);
  if (FPrompt) FPrompt->Show(FShown);
}

// True only while the question is open; once decided it is false, even before the decision is
// delivered.
bool THostConsent::Pending(const RtcString& viewer, TConsentKind kind) {
  std::lock_guard lk(FLock);
  return std::any_of(FQuestions.begin(), FQuestions.end(),
                     [&](const auto& q) { return q.second.Kind == kind && SameTextAscii(q.second.Viewer, viewer); });
}

void THostConsent::Flush() {
  std::unique_lock lk(FLock);
  // This must not be called from a handler, because FDelivering stays true during handlers and the
  // wait would never end.
  FWake.wait(lk, [&] { return FDecisions.empty() && FStops == 0 && !FDelivering; });
}

void THostConsent::Answered(uint64_t id, bool allow) {
  std::lock_guard lk(FLock);
  auto it = FQuestions.find(id);
  if (it == FQuestions.end()) return;  // timed out or withdrawn meanwhile
  Decide(it, allow ? TConsentAnswer::Allowed : TConsentAnswer::Denied);
  FWake.notify_all();
}

void THostConsent::TimedOut(uint64_t id) {
  std::lock_guard lk(FLock);
  auto it = FQuestions.find(id);
  if (it == FQuestions.end()) return;
  Decide(it, TConsentAnswer::TimedOut);
  FWake.notify_all();
}

void THostConsent::StopSharing() {
  std::lock_guard lk(FLock);
  // Stops are counted, and several that arrive before delivery give one call to stopSharing.
  ++FStops;
  FWake.notify_all();
}

void THostConsent::PromptGone(const std::string& why) {
  // The log is written before the lock is taken.
  if (FLog) FLog("consent prompt: " + why);
  std::lock_guard lk(FLock);
  while (!FQuestions.empty()) Decide(FQuestions.begin(), TConsentAnswer::NoPrompt);
  // A prompt started again later shows the list afresh.
  FShownOnce = false;
  FWake.notify_all();
}

// Caller holds FLock; the iterator is erased here and must not be used afterwards.
void THostConsent::Decide(std::map<uint64_t, TQuestion>::iterator it, TConsentAnswer answer) {
  FDecisions.push_back({it->second.Viewer, it->second.Kind, answer});
  FQuestions.erase(it);
}

void THostConsent::Run() {
  std::unique_lock lk(FLock);
  for (;;) {
    if (FQuit) return;
    const Clock::time_point now = Clock::now();
    for (auto it = FQuestions.begin(); it != FQuestions.end();) {
      // next is taken first because Decide erases it.
      auto next = std::next(it);
      if (it->second.Deadline <= now) {
        if (FPrompt) FPrompt->Cancel(it->first);
        Decide(it, TConsentAnswer::TimedOut);
      }
      it = next;
    }
    if (!FDecisions.empty() || FStops > 0) {
      // Queued decisions and stops are taken under the lock and delivered without it, so handlers
      // may call Ask or Forget.
      std::deque<TDecision> decisions = std::exchange(FDecisions, {});
      const int stops = std::exchange(FStops, 0);
      FDelivering = true;
      // Copies of the handlers let SetHandlers replace them while they run.
      const auto decided = FOnDecided;
      const auto stopSharing = FOnStopSharing;
      lk.unlock();
      for (const TDecision& d : decisions) {
        if (FLog)
          FLog("consent: \"" + d.Viewer + "\" to " + ConsentKindName(d.Kind) + ": " + ConsentAnswerText(d.Answer));
        if (decided) decided(d);
      }
      if (stops > 0 && stopSharing) stopSharing();
      lk.lock();
      FDelivering = false;
      FWake.notify_all();
      // The loop looks again, since questions may have been added or timed out during delivery.
      continue;
    }
    // Any news (a new question with its deadline, too) wakes the loop, which looks again;
    // FLock is held from the look to the wait, so no news is missed.
    Clock::time_point wake = Clock::time_point::max();
    for (const auto& [id, q] : FQuestions) wake = std::min(wake, q.Deadline);
    // With no open question there is no deadline, so the loop waits until new work arrives.
    if (wake == Clock::time_point::max()) FWake.wait(lk);
    else FWake.wait_until(lk, wake);
  }
}

// ---------------------------------------------------------------------------------------
// The prompt's lines

std::string EscapePromptName(std::string_view name) {
  // The name is cut to kMaxPromptName bytes, and each byte other than a letter, a digit, '.', '-'
  // or '_' becomes %XX. Example: "a b" becomes "a%20b".
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name.substr(0, kMaxPromptName)) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UnescapePromptName(std::string_view text) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; "%4" at the end or "%zz" is kept as it is.
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Example: id 7, View and viewer "anna" give "ask 7 view anna\n".
std::string PromptAskLine(uint64_t id, TConsentKind kind, std::string_view viewer) {
  // Names travel as the gateway's text; the prompt shows UTF-8.
  return "ask " + std::to_string(id) + " " + ConsentKindName(kind) + " " + EscapePromptName(TextToUtf8(viewer)) + "\n";
}

std::string PromptPeopleLine(const std::vector<TSharingPerson>& people) {
  std::string line = "people";
  // Each person becomes name:c or name:v, as in "people anna:c bob:v\n".
  for (const TSharingPerson& p : people)
    line += " " + EscapePromptName(TextToUtf8(p.Name)) + (p.Controls ? ":c" : ":v");
  return line + "\n";
}

}  // namespace zorvex
