// WaylandPortal: the desktop portal's ScreenCast session over D-Bus, the way a Wayland
// compositor hands its screen to another program: the portal (and, on desktops that ask,
// the person at the desktop) chooses a monitor, and the session ends in a PipeWire
// connection with the number of the stream that carries the monitor's pictures.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zorvex {

struct TPortalOptions {
  // Where the portal's restore token is kept, so that a restarted host is let in again
  // without asking (empty: none kept). Written with mode 0600.
  std::string RestoreTokenFile;
  // How long to wait for an answer (the person at the desktop may be asked) before
  // asking again.
  std::chrono::seconds AnswerTimeout{120};
  // Log lines for the person running the host.
  std::function<void(const std::string&)> OnLog;
  // Asked between attempts: true ends the waiting (the host is being stopped).
  std::function<bool()> ShouldStop;
};

// What a started session hands over.
struct TPortalStream {
  int PipeWireFd = -1;  // owned by the receiver
  uint32_t Node = 0;
  int Width = 0, Height = 0;  // as the portal reports the monitor (0 when it does not)
  bool CursorAsMetadata = false;  // else the cursor is in the picture
};

// One ScreenCast session; ends it when destroyed.
//
// Threads: the thread that made it; D-Bus signals are taken on a thread of its own.
class TPortalScreenCast {
 public:
  // Connects to the session bus; raises Exception when there is none, or no portal with
  // the ScreenCast interface on it.
  explicit TPortalScreenCast(TPortalOptions options);
  ~TPortalScreenCast();
  TPortalScreenCast(const TPortalScreenCast&) = delete;
  TPortalScreenCast& operator=(const TPortalScreenCast&) = delete;

  // Creates the session, chooses a monitor and starts it; when nobody answers in time, or
  // the request is refused, says so in the log and asks again (a pause after a refusal)
  // until it is answered or ShouldStop. Raises Exception when stopped or when the portal
  // fails outright.
  TPortalStream Start();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
