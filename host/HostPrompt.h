// HostPrompt: the consent prompt as the program zorvex-host-prompt on the shared display,
// started when there is something to ask or show and spoken to over a socket pair with
// the line protocol of HostConsent.h. The program is started directly (no shell), with
// the display it must use in its environment.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HostConsent.h"

namespace zorvex {

struct TPromptProcessOptions {
  std::string Program;  // the prompt program's path
  // The display it shows on: X11's name (DISPLAY), or on Wayland WAYLAND_DISPLAY's value
  // (and QT_QPA_PLATFORM=wayland). Empty: there is none, and nothing can be asked.
  std::string Display;
  bool Wayland = false;
  int TimeoutSeconds = 30;  // shown as its countdown; the host times out on its own too
};

// Threads: its TConsentPrompt calls come under the consent's lock; a reader thread per
// started program hands the answers on (OnAnswer, OnStop, OnGone) with no lock held.
// Ownership: owns the program it started; the destructor ends it (closing its input, then
// killing it when it does not go).
class TProcessConsentPrompt final : public TConsentPrompt {
 public:
  explicit TProcessConsentPrompt(TPromptProcessOptions options, std::function<void(const std::string&)> log);
  ~TProcessConsentPrompt() override;
  TProcessConsentPrompt(const TProcessConsentPrompt&) = delete;
  TProcessConsentPrompt& operator=(const TProcessConsentPrompt&) = delete;

  // The person's answer (Allowed or Denied), or the dialog's time ran out (TimedOut).
  std::function<void(uint64_t id, TConsentAnswer answer)> OnAnswer;
  std::function<void()> OnStop;
  std::function<void(const std::string& why)> OnGone;

  // Ends the program and joins the readers: no callback runs after it returns (call it
  // before whatever the callbacks use goes). The destructor calls it too.
  void Shutdown();

  bool Ask(uint64_t id, TConsentKind kind, const RtcString& viewer) override;
  void Cancel(uint64_t id) override;
  void Show(const std::vector<TSharingPerson>& people) override;

 private:
  bool Started(std::string& why);  // under FLock
  bool Send(const std::string& line);  // under FLock
  void Read(int fd, pid_t pid);

  const TPromptProcessOptions FOptions;
  std::function<void(const std::string&)> FLog;
  std::mutex FLock;
  std::condition_variable FDone;
  int FFd = -1;     // the running program's socket; -1: none runs
  pid_t FPid = -1;
  bool FEnding = false;  // the host ends it: its going is no news, and none starts again
  // One reader per program started (a program that ended is started again when needed);
  // joined by Shutdown, never under a lock a callback may wait for.
  std::vector<std::thread> FReaders;
};

}  // namespace zorvex
