// WaylandCapture: the screen of a Wayland session, handed over by the desktop portal as a
// PipeWire stream (WaylandPortal). Each picture the compositor sends is compared with the
// last one line by line (within the damage the stream reports, where it reports any), so
// the host encodes only the lines that changed; the cursor travels as the stream's
// metadata where the compositor offers it, else it is part of the picture. When the
// stream ends (the portal or PipeWire restarted, the desktop stopped sharing), a new
// portal session is opened, with pauses that grow while it keeps failing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "HostCapture.h"

namespace zorvex {

class TPortalInputLink;

struct TWaylandCaptureOptions {
  // Where the portal's restore token is kept (empty: the host's state folder,
  // $XDG_STATE_HOME/zorvex/wayland-restore-token).
  std::string RestoreTokenFile;
  // As TPortalOptions::AnswerTimeout: the portal's time to take a request, and the period
  // of the log lines while a question at the desktop waits.
  std::chrono::seconds AnswerTimeout{120};
  // Ask the portal for keyboard and pointer too, where it offers them (a combined session).
  bool WantInput = false;
  std::function<void(const std::string&)> OnLog;
  // True once the host is being stopped (ends the waiting for the portal).
  std::function<bool()> ShouldStop;
};

// The pauses before a new portal session after the stream ended: 1 second, doubling up to
// a minute while new streams keep ending soon, back to 1 second after one ran a minute.
//
// Threads: one thread (the capture's restarter).
class TStreamRestartPause {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kFirst{1}, kLongest{60}, kSteady{60};
  // The stream that ended had run since startedAt; the pause to wait before the next.
  std::chrono::seconds Next(Clock::time_point startedAt, Clock::time_point endedAt);

 private:
  std::chrono::seconds FLast{0};
};

// Threads: as TScreenCapture; PipeWire's own thread receives the pictures and hands them
// over under one lock; a thread of its own opens a new portal session when the stream ends.
class TWaylandCapture final : public TScreenCapture {
 public:
  // Starts a portal session (asking again while nobody answers) and waits for the stream's
  // format. Raises Exception with a message for the person starting the host when there
  // is no portal, no PipeWire, or no picture comes.
  explicit TWaylandCapture(const TWaylandCaptureOptions& options);
  ~TWaylandCapture() override;

  bool WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;
  std::vector<TDibRowBand> Grab(std::unique_ptr<TDib>& frame, int bitsPerPixel) override;
  THostCursor Cursor() override;
  std::optional<TCursorShape> CursorPicture() override;

  // What the host tells the person starting it: "Wayland (PipeWire node N)", the size of
  // the picture, how pictures travel ("shared memory").
  std::string DisplayName() const;
  int Width() const;
  int Height() const;
  std::string Transport() const;
  // Where input goes into the portal's session: none when the session is a screen cast
  // alone (no RemoteDesktop interface, or input not wanted). It follows the sessions the
  // capture opens after the stream ended, and outlives the capture (then dropping input).
  std::shared_ptr<TPortalInputLink> PortalInput() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

// The capture of the Wayland session this process runs in ($WAYLAND_DISPLAY and the
// session bus), as the host's factory makes it.
std::unique_ptr<TWaylandCapture> MakeWaylandCapture(const TWaylandCaptureOptions& options);

// The place of the restore token when the options name none.
std::string DefaultRestoreTokenFile();

}  // namespace zorvex
