// rdSessionWatch: what the desktop window knows of its session's health, without Qt: live
// while updates come (a watched host sends at least its cursor every second), stalled when
// none came for kStall from a host seen keeping alive, and after a lost session
// reconnecting, with a try every kRetry until a picture comes again or the user cancels.
#pragma once

#include <chrono>

namespace zorvex {

class TSessionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kStall{3};
  static constexpr std::chrono::seconds kRetry{3};

  enum class TState {
    Waiting,       // no picture yet (a new window)
    Live,          // pictures come
    Stalled,       // logged in, but the host sent nothing for kStall
    Reconnecting,  // the session was lost; tries again every kRetry
    Ended          // lost and given up (cancelled): the window shows why
  };

  TState State() const noexcept { return FState; }
  bool Showing() const noexcept { return FState == TState::Live || FState == TState::Stalled; }

  // An update with a picture arrived.
  void Data(Clock::time_point now) noexcept {
    FState = TState::Live;
    FLastData = now;
  }
  // The host was seen keeping a still session alive: from now on its silence is a stall.
  // (A host that sends nothing on a still screen is never shown as stalled.)
  void KeepsAlive() noexcept { FKeepsAlive = true; }
  // The session ended (closed by the host, the connection or the log-in lost); the first
  // try follows after kRetry. Told again while the window already counts down to a try
  // (each failed log-in of the client says it once more), the countdown goes on: put off
  // at every report, it would never get below kRetry.
  void Lost(Clock::time_point now) noexcept {
    if (FState == TState::Ended) return;
    if (FState == TState::Reconnecting && !FOpened) return;
    FState = TState::Reconnecting;
    FOpened = false;
    FNextTry = now + kRetry;
  }
  // Reconnecting, the host opened the session again: the picture is on its way, so the
  // next try waits longer.
  void Opened(Clock::time_point now) noexcept {
    FOpened = true;
    FNextTry = now + 3 * kRetry;
  }
  bool Opened() const noexcept { return FState == TState::Reconnecting && FOpened; }
  void Cancel() noexcept { FState = TState::Ended; }
  // A new session was asked for by hand: waiting as a new window does.
  void Restart() noexcept { FState = TState::Waiting; }

  // Once a second or so. True: time to try again (reconnecting); the next try is kRetry on.
  bool Tick(Clock::time_point now) noexcept {
    if (FState == TState::Live && FKeepsAlive && now - FLastData >= kStall) FState = TState::Stalled;
    if (FState != TState::Reconnecting || now < FNextTry) return false;
    FNextTry = now + kRetry;
    return true;
  }
  // Whole seconds until the next try, rounded up (reconnecting).
  int SecondsToTry(Clock::time_point now) const noexcept {
    const auto left = std::chrono::ceil<std::chrono::seconds>(FNextTry - now).count();
    return left < 0 ? 0 : static_cast<int>(left);
  }
  // Whole seconds since the last update (stalled).
  int SecondsSilent(Clock::time_point now) const noexcept {
    return static_cast<int>(std::chrono::floor<std::chrono::seconds>(now - FLastData).count());
  }

 private:
  TState FState = TState::Waiting;
  Clock::time_point FLastData{}, FNextTry{};
  bool FOpened = false;
  bool FKeepsAlive = false;
};

}  // namespace zorvex
