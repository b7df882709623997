// WaylandPortal: the desktop portal's session over D-Bus, the way a Wayland compositor hands
// its screen (and, where it lets a program in, its pointer and keyboard) to another
// program: the portal (and, on desktops that ask, the person at the desktop) chooses a
// monitor, and the session ends in a PipeWire connection with the number of the stream
// that carries the monitor's pictures. Where the portal has the RemoteDesktop interface
// and the host wants control, the session is a combined one (RemoteDesktop with a screen
// cast in it), whose input goes in through TPortalInputLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace zorvex {

// The portal's input device kinds (bits of AvailableDeviceTypes and of what Start grants).
enum : uint32_t { kPortalKeyboard = 1, kPortalPointer = 2, kPortalTouch = 4 };

struct TPortalOptions {
  // Where the portal's restore token is kept, so that a restarted host is let in again
  // without asking (empty: none kept). Written with mode 0600.
  std::string RestoreTokenFile;
  // How long the portal has to take a request before it is made again, and how often the
  // log says that a question open at the desktop still waits for its answer.
  std::chrono::seconds AnswerTimeout{120};
  // Ask for keyboard and pointer too (a combined session), where the portal offers them.
  // Without it the person at the desktop is asked only to share the screen.
  bool WantInput = false;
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
  bool RemoteDesktop = false;  // a combined session (else a screen cast alone)
  uint32_t Devices = 0;  // the input devices it granted (kPortalKeyboard ...)
};

// What the portal offers, as its properties say.
struct TPortalOffer {
  uint32_t ScreenCastVersion = 0;
  uint32_t CursorModes = 0;        // ScreenCast's AvailableCursorModes
  uint32_t RemoteDesktopVersion = 0;  // 0: no RemoteDesktop interface
  uint32_t DeviceTypes = 0;        // RemoteDesktop's AvailableDeviceTypes
};

// The calls of one attempt and what goes into them.
struct TPortalPlan {
  bool RemoteDesktop = false;  // a combined session (RemoteDesktop.CreateSession, SelectDevices, Start)
  uint32_t Devices = 0;        // SelectDevices' types
  uint32_t CursorMode = 0;     // SelectSources' cursor_mode; 0: not sent
  bool CursorAsMetadata = false;
  // persist_mode and restore_token go with SelectDevices in a combined session, with
  // SelectSources in a screen cast alone; none where the interface is too old for them.
  bool PersistInSources = false, PersistInDevices = false;
  std::string RestoreToken;  // sent where the persist mode goes (empty: none)
};

// The restore token in the text of the file it is kept in: its first line, when that is
// a token (printable ASCII, at most 256 characters); else empty (nothing is sent).
std::string RestoreTokenOf(std::string_view text);

// Keyboard and pointer where the portal offers both and control is wanted; else the screen
// alone, so that the person at the desktop is asked for no more than is needed.
TPortalPlan PlanPortalSession(const TPortalOffer& offer, bool wantInput, const std::string& restoreToken);

class TPortalSession;

// The way in for input into the running combined session, shared by the session (which
// attaches it once a session runs and detaches it before that session closes) and the
// input injector. A call while no session runs, or for a device not granted, does nothing
// and returns false; a call the portal refuses is logged once per session and kind; after
// one it did not answer within a second, calls are dropped for 5 seconds.
//
// Threads: any; each call waits for the portal's answer (at most a second).
class TPortalInputLink {
 public:
  explicit TPortalInputLink(std::function<void(const std::string&)> log) : FLog(std::move(log)) {}
  bool PointerMotionAbsolute(double x, double y);
  bool PointerButton(int32_t evdevButton, bool down);
  bool PointerAxisDiscrete(uint32_t axis, int32_t steps);
  bool KeyboardKeycode(int32_t evdevKeycode, bool down);
  bool KeyboardKeysym(int32_t keysym, bool down);
  // Makes the session's devices known to the desktop's programs (first events that do
  // nothing: a motion of nothing, a Shift tapped over half a second), so that the viewers'
  // first click or keys are not lost. Called on each start; takes half a second.
  void WakeDevices();
  // The devices the running session was granted (0 between sessions).
  uint32_t Devices() const;

 private:
  friend class TPortalSession;
  struct TCall;
  bool Send(uint32_t device, const char* method, const std::function<void(TCall&)>& arguments);
  void Attach(TPortalSession* session, uint32_t devices, uint32_t node);
  void Detach();
  void Failed(uint64_t generation, const std::string& method, const std::string& why);

  std::function<void(const std::string&)> FLog;
  // Held while a call is handed to the bus, so that the session cannot close meanwhile.
  mutable std::mutex FLock;
  TPortalSession* FSession = nullptr;  // not owned; set only while its session runs
  uint32_t FDevices = 0, FNode = 0;
  std::chrono::steady_clock::time_point FStalledUntil{};
  // The refusals (also told while no call is sent).
  std::mutex FLogLock;
  uint64_t FGeneration = 0;  // counts sessions: a late refusal of an old one is not logged
  std::set<std::string> FLogged;  // methods refused in this session
};

// One portal session (a screen cast, or a remote desktop with a screen cast in it); ends it
// when destroyed.
//
// Threads: one at a time (the capture's, then its restarter's); D-Bus signals are taken on
// a thread of its own; Input's link from any.
class TPortalSession {
 public:
  // Connects to the session bus; raises Exception when there is none, or no portal with
  // the ScreenCast interface on it.
  explicit TPortalSession(TPortalOptions options);
  ~TPortalSession();
  TPortalSession(const TPortalSession&) = delete;
  TPortalSession& operator=(const TPortalSession&) = delete;

  // Creates the session, chooses a monitor (and input devices) and starts it. While the
  // question is open at the desktop it waits, saying so in the log each AnswerTimeout; a
  // request the portal does not take in time, or a refusal, is logged and asked again (a
  // pause after a refusal) until it is answered or ShouldStop. Raises Exception when
  // stopped or when the portal fails outright.
  TPortalStream Start();
  // Ends the running session (its stream ended); input is dropped until the next Start.
  void Close();
  // Where input goes in: attached while a combined session runs.
  const std::shared_ptr<TPortalInputLink>& Input() const;

 private:
  friend class TPortalInputLink;
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace zorvex
