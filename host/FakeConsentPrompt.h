// A stand-in for the consent prompt: records what it is asked and shown; the test answers
// through the consent (Answered, StopSharing, PromptGone).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "HostConsent.h"

namespace zorvex {

// Threads: called under the consent's lock; read by the test under its own lock.
class TFakeConsentPrompt final : public TConsentPrompt {
 public:
  struct TAsked {
    uint64_t Id;
    TConsentKind Kind;
    RtcString Viewer;
  };
  bool Ask(uint64_t id, TConsentKind kind, const RtcString& viewer) override {
    std::lock_guard lk(FLock);
    if (!CanAsk) return false;
    FAsked.push_back({id, kind, viewer});
    return true;
  }
  void Cancel(uint64_t id) override {
    std::lock_guard lk(FLock);
    FCancelled.push_back(id);
  }
  void Show(const std::vector<TSharingPerson>& people) override {
    std::lock_guard lk(FLock);
    FShown.push_back(PromptPeopleLine(people));
  }
  std::vector<TAsked> Asked() {
    std::lock_guard lk(FLock);
    return FAsked;
  }
  std::vector<uint64_t> Cancelled() {
    std::lock_guard lk(FLock);
    return FCancelled;
  }
  // The lines the indicator was sent ("people anna:v\n").
  std::vector<std::string> Shown() {
    std::lock_guard lk(FLock);
    return FShown;
  }
  bool CanAsk = true;  // set before use: false stands for a prompt that cannot start

 private:
  std::mutex FLock;
  std::vector<TAsked> FAsked;
  std::vector<uint64_t> FCancelled;
  std::vector<std::string> FShown;
};

}  // namespace zorvex
