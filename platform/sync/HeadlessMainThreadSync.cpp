/*
 * Runs handlers from other threads on the thread that built the object. Each caller keeps its Call
 * on its own stack, queues its address in FPending and sleeps on FChanged until the main thread
 * marks it finished. FLock guards the queue, the flags, FWakes and FCallersInside. Shutdown fails
 * the queued calls, and the destructor waits until FCallersInside reaches zero, so no caller is
 * still using the mutex.
 */
#include "HeadlessMainThreadSync.h"

#include "rtcThreadCheck.h"

namespace zorvex {

THeadlessMainThreadSync::THeadlessMainThreadSync() : FMainThread(std::this_thread::get_id()) {}

THeadlessMainThreadSync::~THeadlessMainThreadSync() {
  ZORVEX_ASSERT_THREAD(IsMainThread(), "THeadlessMainThreadSync: destroyed by its main thread only");
  Shutdown();
  // Failed callers still touch FLock on their way out.
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FCallersInside == 0; });
}

bool THeadlessMainThreadSync::IsMainThread() const { return std::this_thread::get_id() == FMainThread; }

void THeadlessMainThreadSync::Sync(const std::function<void()>& handler) {
  if (IsMainThread()) {
    handler();
    return;
  }
  // The Call's address stays valid while it is queued, because this thread does not leave until
  // finished is set under FLock.
  Call call{&handler, nullptr};
  {
    std::unique_lock lock(FLock);
    if (FShutDown) throw ESyncShutdown();
    ++FCallersInside;
    FPending.push_back(&call);
    // Wakes a main thread waiting in WaitWhileServing, whose predicate returns true on a non-empty
    // FPending.
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return call.finished; });
    --FCallersInside;
    // The last caller to leave notifies, so the destructor's wait can end.
    if (FCallersInside == 0) FChanged.notify_all();
  }
  if (call.error) std::rethrow_exception(call.error);
}

size_t THeadlessMainThreadSync::ProcessPending() {
  ZORVEX_ASSERT_THREAD(IsMainThread(), "ProcessPending: main thread only");
  std::deque<Call*> batch;
  {
    std::lock_guard lock(FLock);
    // Takes the whole queue at once. Calls that arrive while this batch runs go into the now-empty
    // FPending.
    batch.swap(FPending);
  }
  for (Call* call : batch) {
    {
      // A handler of this batch may have shut us down: the rest are refused, not run.
      std::lock_guard lock(FLock);
      if (FShutDown) {
        call->error = std::make_exception_ptr(ESyncShutdown());
        call->finished = true;
        FChanged.notify_all();
        continue;
      }
    }
    // Runs without FLock, so a handler may call Wake or Shutdown, which take the non-recursive
    // mutex themselves.
    const std::exception_ptr error = RunCaught(*call->handler);
    std::lock_guard lock(FLock);
    call->error = error;
    call->finished = true;
    FChanged.notify_all();
  }
  return batch.size();
}

size_t THeadlessMainThreadSync::PendingCount() const {
  std::lock_guard lock(FLock);
  return FPending.size();
}

bool THeadlessMainThreadSync::WaitWhileServing(const std::function<bool()>& done,
                                               std::chrono::milliseconds timeout) {
  ZORVEX_ASSERT_THREAD(IsMainThread(), "WaitWhileServing: main thread only");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    uint64_t wakes;
    {
      std::lock_guard lock(FLock);
      // The wake counter is read before done() is checked. A Wake during the check then moves
      // FWakes, for example from 3 to 4, and the wait below returns at once instead of missing it.
      wakes = FWakes;
    }
    if (IsMainThread()) ProcessPending();
    // The condition is read outside our lock: it may take locks of its own. A change
    // after this check is followed by a Wake, which the wait below sees.
    if (done()) return true;
    std::unique_lock lock(FLock);
    const bool woken = FChanged.wait_until(lock, deadline, [&] {
      return FWakes != wakes || FShutDown || (IsMainThread() && !FPending.empty());
    });
    // On time-out or shutdown, done() is asked once more, without the lock, and its latest answer
    // is returned.
    if (!woken || FShutDown) {
      lock.unlock();
      return done();
    }
  }
}

void THeadlessMainThreadSync::Wake() {
  std::lock_guard lock(FLock);
  ++FWakes;
  FChanged.notify_all();
}

void THeadlessMainThreadSync::Shutdown() {
  std::lock_guard lock(FLock);
  FShutDown = true;
  // Every queued caller wakes, leaves Sync and rethrows ESyncShutdown.
  for (Call* call : FPending) {
    call->error = std::make_exception_ptr(ESyncShutdown());
    call->finished = true;
  }
  FPending.clear();
  FChanged.notify_all();
}

}  // namespace zorvex
