#include "WaylandPortal.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sdbus-c++/sdbus-c++.h>
#include <thread>

#include "rtcConv.h"
#include "rtcTypes.h"

namespace zorvex {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// The portal's source and cursor kinds.
constexpr uint32_t kMonitor = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kCursorMetadata = 4;
// Persist until the permission is taken back.
constexpr uint32_t kPersistAlways = 2;

using TVardict = std::map<std::string, sdbus::Variant>;

// Why a request gave no result.
struct TNoAnswer : Exception {
  using Exception::Exception;
};
struct TRefused : Exception {
  using Exception::Exception;
};
struct TFailed : Exception {
  using Exception::Exception;
};

std::string ReadToken(const std::string& file) {
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string text(512, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return RestoreTokenOf(text);
}

// Replaces the file with token (mode 0600 from the start: the token lets in without asking).
bool WriteToken(const std::string& file, const std::string& token) {
  if (file.empty()) return false;
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) ForceFolders(file.substr(0, slash));
  const std::string temp = file + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, token + "\n");
  ::close(fd);
  return ok && ::rename(temp.c_str(), file.c_str()) == 0;
}

}  // namespace

std::string RestoreTokenOf(std::string_view text) {
  const std::string_view token = text.substr(0, text.find('\n'));
  // A token is the portal's own text; anything else (a damaged file) is not sent.
  if (token.size() > 256) return {};
  for (char c : token)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return {};
  return std::string(token);
}

TPortalPlan PlanPortalSession(const TPortalOffer& offer, bool wantInput, const std::string& restoreToken) {
  TPortalPlan plan;
  constexpr uint32_t kWanted = kPortalKeyboard | kPortalPointer;
  plan.RemoteDesktop = wantInput && offer.RemoteDesktopVersion >= 1 && (offer.DeviceTypes & kWanted) == kWanted;
  if (plan.RemoteDesktop) plan.Devices = kWanted;
  plan.CursorAsMetadata = (offer.CursorModes & kCursorMetadata) != 0;
  if (offer.CursorModes & (kCursorMetadata | kCursorEmbedded))
    plan.CursorMode = plan.CursorAsMetadata ? kCursorMetadata : kCursorEmbedded;
  // Persisting came with ScreenCast 4 and RemoteDesktop 2; a combined session persists
  // through SelectDevices only (the portal refuses it in SelectSources there).
  if (plan.RemoteDesktop) plan.PersistInDevices = offer.RemoteDesktopVersion >= 2;
  else plan.PersistInSources = offer.ScreenCastVersion >= 4;
  if (plan.PersistInDevices || plan.PersistInSources) plan.RestoreToken = restoreToken;
  return plan;
}

// How long an input call may take, and the pause after one that took longer.
constexpr std::chrono::milliseconds kCallWait{1000};
constexpr std::chrono::seconds kStalledPause{5};

struct TPortalInputLink::TCall {
  sdbus::MethodCall& Call;
  uint32_t Node;  // the stream of the running session
};

struct TPortalSession::TImpl {
  TPortalOptions options;
  std::unique_ptr<sdbus::IConnection> bus;
  std::unique_ptr<sdbus::IProxy> portal;
  // Takes the bus's messages; ends when the bus goes (the session's D-Bus restarted).
  std::thread busThread;
  std::atomic<bool> busLost{false};
  // Attached (to owner) while a combined session runs.
  std::shared_ptr<TPortalInputLink> input;
  TPortalSession* owner = nullptr;
  bool saidNoPersist = false;

  ~TImpl() { DisconnectBus(); }
  std::string sender;  // the unique name as request paths spell it
  std::string session;
  std::atomic<unsigned> counter{0};

  // A request's or session's own name: an unanswered attempt's stays taken.
  std::string NewToken() { return "zorvex" + std::to_string(::getpid()) + "_" + std::to_string(++counter); }

  void Log(const std::string& line) const {
    if (options.OnLog) options.OnLog(line);
  }
  bool Stopping() const { return options.ShouldStop && options.ShouldStop(); }

  // Calls method with the options (a fresh handle_token added) and waits for the
  // request's answer: while the question is open at the desktop, as long as it takes
  // (logged each AnswerTimeout); TNoAnswer when the portal did not take the request within
  // that time, or it has no session yet (the request is closed); TRefused when the person
  // refused, TFailed when the portal failed. Asks ShouldStop while it waits.
  template <typename... Args>
  TVardict Request(const char* interface, const std::string& method, TVardict requestOptions, Args... args) {
    const std::string token = NewToken();
    requestOptions["handle_token"] = sdbus::Variant(token);
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Shared with the bus's thread, which may answer after this call has given up.
    struct TWait {
      std::mutex lock;
      std::condition_variable answered;
      bool replied = false;
      std::optional<std::string> callError;
      std::optional<std::pair<uint32_t, TVardict>> answer;
    };
    auto wait = std::make_shared<TWait>();
    // Listening before calling: the answer may come before the call returns.
    auto request = sdbus::createProxy(*bus, kPortal, path);
    request->uponSignal("Response").onInterface(kRequest).call([wait](uint32_t code, const TVardict& results) {
      std::lock_guard lk(wait->lock);
      wait->answer.emplace(code, results);
      wait->answered.notify_all();
    });
    request->finishRegistration();
    // Not blocking: the portal may ask its back end before it answers the call itself.
    portal->callMethodAsync(method)
        .onInterface(interface)
        .withTimeout(std::chrono::duration_cast<std::chrono::microseconds>(options.AnswerTimeout))
        .withArguments(args..., requestOptions)
        .uponReplyInvoke([wait](const sdbus::Error* e, const sdbus::ObjectPath&) {
          std::lock_guard lk(wait->lock);
          wait->replied = true;
          if (e) wait->callError = e->getName() + ": " + e->getMessage();
          wait->answered.notify_all();
        });
    std::unique_lock lk(wait->lock);
    auto until = std::chrono::steady_clock::now() + options.AnswerTimeout;
    for (int periods = 1; !wait->answer && !wait->callError && !Stopping() && !busLost;) {
      wait->answered.wait_until(lk, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(250)));
      if (wait->answer || wait->callError || std::chrono::steady_clock::now() < until) continue;
      // A request of a session (the question is on the desktop) is left open: closing it,
      // or asking anew, would pile dialogs up or, with xdg-desktop-portal-gnome 43.1,
      // crash the portal's back end. One that the portal has not taken yet, or of no
      // session, is given up and asked again.
      if (!wait->replied || session.empty() || busLost) break;
      lk.unlock();
      Log("the desktop portal asked the person at the desktop to allow sharing the screen (" + method +
          ") and nobody answered in " + std::to_string(options.AnswerTimeout.count() * periods) +
          " seconds; the question stays open there, still waiting");
      lk.lock();
      ++periods;
      until = std::chrono::steady_clock::now() + options.AnswerTimeout;
    }
    const auto answer = wait->answer;
    const auto callError = wait->callError;
    const bool replied = wait->replied;
    lk.unlock();
    // Given up (no session yet): the request goes. One of a session left when the host
    // stops goes with the session.
    if (!answer && !callError && replied && session.empty()) {
      try {
        request->callMethod("Close").onInterface(kRequest).dontExpectReply();
      } catch (const sdbus::Error&) {
      }
    }
    request->unregister();
    if (Stopping()) throw Exception("stopped while waiting for the desktop portal");
    // Not a question nobody answered: the bus went (it is connected again for the next try).
    if (!answer && !callError && busLost) throw TFailed("the session bus went away during " + method);
    if (callError) {
      if (callError->find("NoReply") != std::string::npos || callError->find("Timeout") != std::string::npos ||
          callError->find("TimedOut") != std::string::npos)
        throw TNoAnswer(method);
      throw TFailed("the desktop portal refused " + method + " (" + *callError + ")");
    }
    if (!answer) throw TNoAnswer(method);
    const auto& [code, results] = *answer;
    if (code == 1) throw TRefused(method);
    if (code != 0) throw TFailed("the desktop portal could not do " + method + " (answer " + std::to_string(code) + ")");
    return results;
  }

  void CloseSession() {
    if (input) input->Detach();
    if (session.empty()) return;
    try {
      auto s = sdbus::createProxy(*bus, kPortal, session);
      s->callMethod("Close").onInterface(kSession).dontExpectReply();
    } catch (const sdbus::Error&) {
    }
    session.clear();
  }

  uint32_t Property(const char* interface, const char* name) {
    try {
      return portal->getProperty(name).onInterface(interface).get<uint32_t>();
    } catch (const sdbus::Error&) {
      return 0;
    }
  }

  void ConnectBus() {
    bus = sdbus::createSessionBusConnection();
    portal = sdbus::createProxy(*bus, kPortal, kPortalPath);
    portal->finishRegistration();
    std::string name = bus->getUniqueName();
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    for (char& c : name)
      if (c == '.') c = '_';
    sender = name;
    busLost = false;
    // Not the library's own thread: a bus that goes away must not end the host.
    busThread = std::thread([this] {
      try {
        bus->enterEventLoop();
      } catch (const sdbus::Error& e) {
        busLost = true;
        Log("the session bus went away (" + e.getMessage() + ")");
      }
    });
  }

  void DisconnectBus() {
    if (input) input->Detach();
    if (bus && !busLost) bus->leaveEventLoop();
    if (busThread.joinable()) busThread.join();
    portal.reset();
    bus.reset();
  }

  TPortalStream Attempt() {
    if (busLost) {
      // The session's bus restarted: a new connection (the old session went with it).
      session.clear();
      DisconnectBus();
      ConnectBus();
    }
    CloseSession();
    const TPortalOffer offer{Property(kScreenCast, "version"), Property(kScreenCast, "AvailableCursorModes"),
                             Property(kRemoteDesktop, "version"), Property(kRemoteDesktop, "AvailableDeviceTypes")};
    const std::string token = ReadToken(options.RestoreTokenFile);
    const TPortalPlan plan = PlanPortalSession(offer, options.WantInput, token);
    // A combined session is made, chosen and started through RemoteDesktop; its screen
    // is chosen through ScreenCast on the same session.
    const char* kind = plan.RemoteDesktop ? kRemoteDesktop : kScreenCast;
    if (plan.RemoteDesktop && !plan.PersistInDevices && !saidNoPersist) {
      saidNoPersist = true;
      Log("this desktop portal keeps no permission for remote control (its RemoteDesktop interface is version " +
          std::to_string(offer.RemoteDesktopVersion) + "): a desktop that asks will ask again when the host restarts");
    }
    const TVardict created =
        Request(kind, "CreateSession", {{"session_handle_token", sdbus::Variant(NewToken())}});
    const auto handle = created.find("session_handle");
    if (handle == created.end()) throw TFailed("the desktop portal made no session");
    session = handle->second.peekValueType() == "o" ? std::string(handle->second.get<sdbus::ObjectPath>())
                                                      : handle->second.get<std::string>();
    const auto persist = [&](TVardict& args) {
      args["persist_mode"] = sdbus::Variant(kPersistAlways);
      if (!plan.RestoreToken.empty()) args["restore_token"] = sdbus::Variant(plan.RestoreToken);
    };
    if (plan.RemoteDesktop) {
      TVardict devices{{"types", sdbus::Variant(plan.Devices)}};
      if (plan.PersistInDevices) persist(devices);
      Request(kRemoteDesktop, "SelectDevices", std::move(devices), sdbus::ObjectPath(session));
    }
    TVardict select{{"types", sdbus::Variant(kMonitor)}, {"multiple", sdbus::Variant(false)}};
    if (plan.CursorMode) select["cursor_mode"] = sdbus::Variant(plan.CursorMode);
    if (plan.PersistInSources) persist(select);
    Request(kScreenCast, "SelectSources", std::move(select), sdbus::ObjectPath(session));
    const TVardict started = Request(kind, "Start", {}, sdbus::ObjectPath(session), std::string());
    if (const auto t = started.find("restore_token"); t != started.end() && t->second.peekValueType() == "s") {
      const std::string fresh = t->second.get<std::string>();
      if (fresh != token && !WriteToken(options.RestoreTokenFile, fresh) && !options.RestoreTokenFile.empty())
        Log("cannot keep the portal's restore token in " + options.RestoreTokenFile +
            ": the desktop will ask again after a restart");
    }
    const auto streams = started.find("streams");
    if (streams == started.end() || streams->second.peekValueType() != "a(ua{sv})")
      throw TFailed("the desktop portal started no stream");
    using TStreams = std::vector<sdbus::Struct<uint32_t, TVardict>>;
    const TStreams list = streams->second.get<TStreams>();
    if (list.empty()) throw TFailed("the desktop portal started no stream");
    TPortalStream out;
    out.RemoteDesktop = plan.RemoteDesktop;
    out.Node = list[0].get<0>();
    const TVardict& props = list[0].get<1>();
    if (const auto size = props.find("size"); size != props.end() && size->second.peekValueType() == "(ii)") {
      const auto wh = size->second.get<sdbus::Struct<int32_t, int32_t>>();
      out.Width = wh.get<0>();
      out.Height = wh.get<1>();
    }
    if (const auto d = started.find("devices"); plan.RemoteDesktop && d != started.end() && d->second.peekValueType() == "u")
      out.Devices = d->second.get<uint32_t>() & plan.Devices;  // never more than was asked for
    out.CursorAsMetadata = plan.CursorAsMetadata;
    sdbus::UnixFd fd;
    portal->callMethod("OpenPipeWireRemote")
        .onInterface(kScreenCast)
        .withArguments(sdbus::ObjectPath(session), TVardict{})
        .storeResultsTo(fd);
    out.PipeWireFd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (out.PipeWireFd < 0) throw TFailed("the desktop portal gave no PipeWire connection");
    if (out.Devices) {
      input->Attach(owner, out.Devices, out.Node);
      input->WakeDevices();
    }
    return out;
  }
};

TPortalSession::TPortalSession(TPortalOptions options) : F(std::make_unique<TImpl>()) {
  F->options = std::move(options);
  F->owner = this;
  F->input = std::make_shared<TPortalInputLink>(F->options.OnLog);
  try {
    F->ConnectBus();
    if (F->Property(kScreenCast, "version") == 0)
      throw Exception("The desktop portal (xdg-desktop-portal) offers no ScreenCast interface on this session bus.");
  } catch (const sdbus::Error& e) {
    throw Exception(std::string("Cannot reach the desktop portal on the session bus (DBUS_SESSION_BUS_ADDRESS): ") +
                    e.getMessage());
  }
}

TPortalSession::~TPortalSession() {
  if (!F->busLost) F->CloseSession();
  F->DisconnectBus();
}

void TPortalSession::Close() {
  if (!F->busLost) F->CloseSession();
  else F->input->Detach();
}

const std::shared_ptr<TPortalInputLink>& TPortalSession::Input() const { return F->input; }

TPortalStream TPortalSession::Start() {
  const auto pause = [&](std::chrono::seconds s) {
    for (auto until = std::chrono::steady_clock::now() + s; std::chrono::steady_clock::now() < until && !F->Stopping();)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  };
  for (;;) {
    if (F->Stopping()) throw Exception("stopped while waiting for the desktop portal");
    try {
      return F->Attempt();
    } catch (const TNoAnswer& e) {
      F->Log("the desktop portal asked the person at the desktop to allow sharing the screen (" +
             std::string(e.what()) + ") and nobody answered in " + std::to_string(F->options.AnswerTimeout.count()) +
             " seconds; asking again");
    } catch (const TRefused&) {
      F->Log("sharing the screen was refused at the desktop; asking again in 30 seconds");
      pause(std::chrono::seconds(30));
    } catch (const TFailed& e) {
      F->Log(std::string(e.what()) + "; trying again in 5 seconds");
      pause(std::chrono::seconds(5));
    } catch (const sdbus::Error& e) {
      F->Log("the desktop portal failed (" + e.getName() + ": " + e.getMessage() + "); trying again in 5 seconds");
      pause(std::chrono::seconds(5));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Input into the running combined session

void TPortalInputLink::Attach(TPortalSession* session, uint32_t devices, uint32_t node) {
  {
    std::lock_guard lk(FLogLock);
    ++FGeneration;
    FLogged.clear();
  }
  std::lock_guard lk(FLock);
  FSession = session;
  FDevices = devices;
  FNode = node;
  FStalledUntil = {};
}

void TPortalInputLink::Detach() {
  std::lock_guard lk(FLock);
  FSession = nullptr;
  FDevices = 0;
}

uint32_t TPortalInputLink::Devices() const {
  std::lock_guard lk(FLock);
  return FDevices;
}

void TPortalInputLink::Failed(uint64_t generation, const std::string& method, const std::string& why) {
  std::lock_guard lk(FLogLock);
  if (generation != FGeneration || !FLogged.insert(method).second) return;
  if (FLog) FLog("the desktop portal refused " + method + " (" + why + "); such input does not reach the desktop");
}

bool TPortalInputLink::Send(uint32_t device, const char* method, const std::function<void(TCall&)>& arguments) {
  uint64_t generation;
  {
    std::lock_guard lk(FLogLock);
    generation = FGeneration;
  }
  std::lock_guard lk(FLock);
  if (!FSession || !(FDevices & device)) return false;
  // A portal that did not answer in time gets no calls for a while, so that the viewers'
  // input does not wait a second per event on it.
  if (std::chrono::steady_clock::now() < FStalledUntil) return false;
  TPortalSession::TImpl& portal = *FSession->F;
  try {
    sdbus::MethodCall call = portal.portal->createMethodCall(kRemoteDesktop, method);
    call << sdbus::ObjectPath(portal.session) << TVardict{};
    TCall c{call, FNode};
    arguments(c);
    // Waited for: sent without waiting from this thread while the bus's thread took
    // messages, events were now and then lost on their way to the desktop.
    portal.portal->callMethod(call, kCallWait);
    return true;
  } catch (const sdbus::Error& e) {
    if (e.getName().find("Timeout") != std::string::npos || e.getName().find("NoReply") != std::string::npos)
      FStalledUntil = std::chrono::steady_clock::now() + kStalledPause;
    Failed(generation, method, e.getName() + ": " + e.getMessage());
    return false;
  }
}

void TPortalInputLink::WakeDevices() {
  // Mutter makes a session's devices at their first event, and the programs of the
  // desktop take up the new keyboard only some moments later: keys before that are lost.
  // So a motion of nothing, and a Shift pressed and let go after those moments (a release
  // sent at once may be lost while the press reaches a program inside the keyboard's
  // enter, leaving Shift held there; a release alone makes no keyboard).
  Send(kPortalPointer, "NotifyPointerMotion", [](TCall& c) { c.Call << 0.0 << 0.0; });
  if (KeyboardKeycode(KEY_LEFTSHIFT, true)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    KeyboardKeycode(KEY_LEFTSHIFT, false);
  }
}

bool TPortalInputLink::PointerMotionAbsolute(double x, double y) {
  // In the stream's coordinates: the screen the viewer sees.
  return Send(kPortalPointer, "NotifyPointerMotionAbsolute", [&](TCall& c) { c.Call << c.Node << x << y; });
}

bool TPortalInputLink::PointerButton(int32_t evdevButton, bool down) {
  return Send(kPortalPointer, "NotifyPointerButton",
              [&](TCall& c) { c.Call << evdevButton << static_cast<uint32_t>(down ? 1 : 0); });
}

bool TPortalInputLink::PointerAxisDiscrete(uint32_t axis, int32_t steps) {
  return Send(kPortalPointer, "NotifyPointerAxisDiscrete", [&](TCall& c) { c.Call << axis << steps; });
}

bool TPortalInputLink::KeyboardKeycode(int32_t evdevKeycode, bool down) {
  return Send(kPortalKeyboard, "NotifyKeyboardKeycode",
              [&](TCall& c) { c.Call << evdevKeycode << static_cast<uint32_t>(down ? 1 : 0); });
}

bool TPortalInputLink::KeyboardKeysym(int32_t keysym, bool down) {
  return Send(kPortalKeyboard, "NotifyKeyboardKeysym",
              [&](TCall& c) { c.Call << keysym << static_cast<uint32_t>(down ? 1 : 0); });
}

}  // namespace zorvex
