// HostConsent: the person at the shared desktop says yes or no to a viewer that wants to
// watch (ask_view) or control (ask_control), and sees who watches and who controls.
//
//   host module --Ask--> THostConsent --Ask/Cancel/Show--> TConsentPrompt (a window there)
//               <--OnDecided/OnStopSharing--      <--Answered/StopSharing/Gone--
//
// The host never waits for the answer: a question is pending until the prompt answers, its
// time runs out (deny) or the prompt cannot ask or goes away (deny, logged). Decisions
// reach the host on the consent's own thread, so the host may take its locks there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

enum class TConsentKind { View, Control };

// How a question ended.
enum class TConsentAnswer {
  Allowed,
  Denied,    // the person said no
  TimedOut,  // nobody answered in time
  NoPrompt   // the prompt could not ask (no display, no program) or went away
};

// One line of the indicator: a viewer and whether it controls (else it watches).
struct TSharingPerson {
  RtcString Name;
  bool Controls = false;
  bool operator==(const TSharingPerson&) const = default;
};

// The window at the shared desktop. Threads: called by THostConsent under its lock (keep
// each call short; never call back into the consent from inside one); its answers come
// from any thread through the consent's Answered, StopSharing and PromptGone.
class TConsentPrompt {
 public:
  virtual ~TConsentPrompt() = default;
  // Shows the question id; false when it cannot be asked (why: logged by the prompt).
  virtual bool Ask(uint64_t id, TConsentKind kind, const RtcString& viewer) = 0;
  // The question is answered otherwise (timed out, the viewer went): its dialog goes.
  virtual void Cancel(uint64_t id) = 0;
  // Who watches and controls now; an empty list hides the indicator.
  virtual void Show(const std::vector<TSharingPerson>& people) = 0;
};

// Threads: any thread asks and forgets; one thread of its own times questions out and
// delivers the decisions (OnDecided, OnStopSharing), with no lock of the consent held.
// Ownership: the prompt is not owned and outlives the consent (none: every question is
// answered NoPrompt).
class THostConsent {
 public:
  struct TDecision {
    RtcString Viewer;
    TConsentKind Kind = TConsentKind::View;
    TConsentAnswer Answer = TConsentAnswer::Denied;
  };

  THostConsent(TConsentPrompt* prompt, std::chrono::milliseconds timeout, std::function<void(const RtcString&)> log);
  ~THostConsent();
  THostConsent(const THostConsent&) = delete;
  THostConsent& operator=(const THostConsent&) = delete;

  // Who hears the decisions and the "Stop sharing" clicks (run on the consent's thread).
  // Returns once no handler set before runs any more, so the owner of old ones may go
  // (not to be called from inside a handler).
  void SetHandlers(std::function<void(const TDecision&)> decided, std::function<void()> stopSharing);

  // Asks the person about viewer, unless that question is pending already. Returns at once.
  void Ask(const RtcString& viewer, TConsentKind kind);
  // viewer's session ended: its questions are withdrawn, without a decision.
  void Forget(const RtcString& viewer);
  void ForgetAll();
  // The indicator's list; shown when it changed.
  void Show(std::vector<TSharingPerson> people);
  bool Pending(const RtcString& viewer, TConsentKind kind);
  // Returns once every decision made so far was delivered (tests; not from a handler).
  void Flush();

  // --- from the prompt (any thread)
  void Answered(uint64_t id, bool allow);
  // The dialog's own countdown ran out.
  void TimedOut(uint64_t id);
  void StopSharing();
  void PromptGone(const std::string& why);

 private:
  using Clock = std::chrono::steady_clock;
  struct TQuestion {
    RtcString Viewer;
    TConsentKind Kind;
    Clock::time_point Deadline;
  };
  void Run();
  void Decide(std::map<uint64_t, TQuestion>::iterator it, TConsentAnswer answer);  // under FLock

  TConsentPrompt* const FPrompt;
  const std::chrono::milliseconds FTimeout;
  std::function<void(const RtcString&)> FLog;

  std::mutex FLock;
  std::condition_variable FWake;
  std::map<uint64_t, TQuestion> FQuestions;
  uint64_t FLastId = 0;
  std::deque<TDecision> FDecisions;  // to deliver
  int FStops = 0;                    // "Stop sharing" clicks to deliver
  std::vector<TSharingPerson> FShown;
  bool FShownOnce = false;
  bool FQuit = false;
  std::function<void(const TDecision&)> FOnDecided;
  std::function<void()> FOnStopSharing;
  bool FDelivering = false;  // the thread runs the handlers (without FLock)
  std::thread FThread;  // last: started once the rest is built
};

// The name of a kind and an answer, for log lines.
const char* ConsentKindName(TConsentKind kind);
const char* ConsentAnswerText(TConsentAnswer answer);

// --- the prompt's line protocol (host -> prompt, prompt -> host), one line each:
//   ask ID view|control NAME     cancel ID     people [NAME:v|NAME:c ...]
//   answer ID allow|deny|timeout stop
// NAME is the viewer's name cut to kMaxPromptName bytes, every byte outside the printable
// ASCII letters, digits and ".-_" written as %XX, so a name can carry neither a blank nor
// a line end into the protocol, nor anything into a shell (none is used).
inline constexpr size_t kMaxPromptName = 64;
std::string EscapePromptName(std::string_view name);
// The bytes back; %XX with bad digits is kept as it stands.
std::string UnescapePromptName(std::string_view text);
std::string PromptAskLine(uint64_t id, TConsentKind kind, std::string_view viewer);
std::string PromptPeopleLine(const std::vector<TSharingPerson>& people);

}  // namespace zorvex
