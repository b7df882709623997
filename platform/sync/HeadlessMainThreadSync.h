// Main-thread synchronisation without a toolkit: the main thread pumps explicitly.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "MainThreadSync.h"

namespace zorvex {

// For tools and tests: calls from other threads wait in a queue until the main thread
// calls ProcessPending or waits in WaitWhileServing. Threads: see TMainThreadSync;
// ProcessPending is main thread only.
class THeadlessMainThreadSync final : public TMainThreadSync {
 public:
  THeadlessMainThreadSync();
  ~THeadlessMainThreadSync() override;

  bool IsMainThread() const override;
  void Sync(const std::function<void()>& handler) override;
  bool WaitWhileServing(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  void Wake() override;
  void Shutdown() override;

  // Main thread: runs the calls waiting now, in the order they arrived, and returns how
  // many it took (a handler that shuts down makes the rest be refused, not run). Calls
  // arriving meanwhile wait for the next pump.
  size_t ProcessPending();

  // Number of calls waiting to be served (any thread; a snapshot).
  size_t PendingCount() const;

 private:
  struct Call {
    const std::function<void()>* handler;
    std::exception_ptr error;
    bool finished = false;
  };

  const std::thread::id FMainThread;
  mutable std::mutex FLock;
  std::condition_variable FChanged;  // a call arrived or finished, a wake, a shutdown
  std::deque<Call*> FPending;        // calls live on their callers' stacks
  uint64_t FWakes = 0;
  size_t FCallersInside = 0;
  bool FShutDown = false;
};

}  // namespace zorvex
