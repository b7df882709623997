// Running handlers in the main thread on behalf of other threads.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <thread>

namespace zorvex {

// A call into the main thread could not run because the main thread is shutting down.
class ESyncShutdown : public std::runtime_error {
 public:
  ESyncShutdown() : std::runtime_error("Main thread call refused: the main thread is shutting down.") {}
};

// Runs a handler in the main thread while the calling thread waits: the connection
// threads' synchronised events. The main thread is the thread that created the object.
//
// The main thread must never block on a thread that may be waiting for it; it waits
// through WaitWhileServing, which keeps serving calls.
//
// Sync, Wake and IsMainThread: any thread. WaitWhileServing, Shutdown and destruction:
// the main thread. The object must outlive every thread that may call Sync, or be shut
// down first; the destructor shuts down and waits until callers still inside Sync leave.
class TMainThreadSync {
 public:
  virtual ~TMainThreadSync() = default;
  TMainThreadSync(const TMainThreadSync&) = delete;
  TMainThreadSync& operator=(const TMainThreadSync&) = delete;

  virtual bool IsMainThread() const = 0;

  // Runs handler in the main thread and returns when it has run. From the main thread it
  // runs at once. An exception thrown by the handler is rethrown here, in the caller's
  // thread. From another thread, throws ESyncShutdown when the object is shut down
  // before the handler started.
  virtual void Sync(const std::function<void()>& handler) = 0;

  // Main thread: waits until done() returns true, serving pending calls meanwhile (and,
  // in a toolkit implementation, the toolkit's events). done() is checked after every
  // served call and after every Wake. Returns done()'s last answer: false on time-out or
  // shutdown.
  virtual bool WaitWhileServing(const std::function<bool()>& done, std::chrono::milliseconds timeout) = 0;

  // Any thread: makes a WaitWhileServing check its condition again. Whoever changes a
  // condition the main thread may be waiting on calls this after the change.
  virtual void Wake() = 0;

  // Refuses every later call from other threads and fails those still waiting to start
  // with ESyncShutdown. A handler already running finishes normally. Idempotent.
  virtual void Shutdown() = 0;

 protected:
  TMainThreadSync() = default;

  // Main thread: runs a handler of Sync and returns what it threw (null when nothing),
  // for the calling thread to rethrow.
  static std::exception_ptr RunCaught(const std::function<void()>& handler) {
    try {
      handler();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
};

// Ends thread, which may be waiting in Sync for the main thread: stop is requested, and
// on the main thread the pending calls are served until finished() says the thread is
// past its last Sync; then it is joined. Elsewhere it is simply joined.
inline void StopServing(TMainThreadSync* sync, std::jthread& thread, const std::function<bool()>& finished) {
  if (!thread.joinable()) return;
  thread.request_stop();
  if (sync && sync->IsMainThread()) sync->WaitWhileServing(finished, std::chrono::hours(1));
  thread.join();
}

}  // namespace zorvex
