/*
 * Tests of THeadlessMainThreadSync, where the thread that creates the object counts as the main
 * thread. A Sync call from that thread runs its handler at once. A call from another thread is
 * queued and blocks until the main thread runs it through ProcessPending or WaitWhileServing, and
 * any exception from the handler reaches the caller. Wake makes a waiting WaitWhileServing check
 * its predicate again, and Shutdown or destruction refuses queued and later calls with
 * ESyncShutdown. AwaitPending polls PendingCount so that each test knows a worker's call has
 * arrived before it serves it.
 */
#include "HeadlessMainThreadSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorvex {
namespace {

using namespace std::chrono_literals;

// Generous: only reached when something is broken, never a measure of speed.
constexpr auto kLong = 20s;

// A type of its own, so the tests can check that the handler's exact type reaches the caller.
struct HandlerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Spins (politely) until there are n calls waiting to be served.
void AwaitPending(THeadlessMainThreadSync& sync, size_t n) {
  // The deadline only matters when a call never arrives; the assertion then reports how many calls
  // are pending.
  const auto until = std::chrono::steady_clock::now() + kLong;
  while (sync.PendingCount() < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(sync.PendingCount(), n);
}

TEST(HeadlessMainThreadSync, CallFromTheMainThreadRunsAtOnce) {
  THeadlessMainThreadSync sync;
  // The constructing thread is the main thread.
  EXPECT_TRUE(sync.IsMainThread());
  bool ran = false;
  sync.Sync([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(sync.PendingCount(), 0u);
  // On the main thread the handler's exception comes straight out of Sync.
  EXPECT_THROW(sync.Sync([] { throw HandlerError("direct"); }), HandlerError);
}

TEST(HeadlessMainThreadSync, WorkerWaitsUntilTheMainThreadHasRunItsHandler) {
  THeadlessMainThreadSync sync;
  std::atomic<bool> returned{false};
  std::thread::id ranIn;
  std::thread worker([&] {
    EXPECT_FALSE(sync.IsMainThread());
    sync.Sync([&] { ranIn = std::this_thread::get_id(); });
    returned = true;
  });
  AwaitPending(sync, 1);
  EXPECT_FALSE(returned);  // nobody has pumped yet
  EXPECT_EQ(sync.ProcessPending(), 1u);
  worker.join();
  EXPECT_TRUE(returned);
  // The handler ran on the main thread that pumped, not on the worker that asked.
  EXPECT_EQ(ranIn, std::this_thread::get_id());
}

TEST(HeadlessMainThreadSync, PendingCallsRunInTheOrderTheyArrived) {
  THeadlessMainThreadSync sync;
  std::vector<int> order;  // touched only by handlers, i.e. the main thread
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&, i] { sync.Sync([&, i] { order.push_back(i); }); });
    // Waiting for each worker's call before starting the next one fixes the arrival order as 0 to
    // 3.
    AwaitPending(sync, static_cast<size_t>(i) + 1);
  }
  EXPECT_EQ(sync.ProcessPending(), 4u);
  for (auto& w : workers) w.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(HeadlessMainThreadSync, ManyWorkersKeepTheirOwnOrderWhileTheMainThreadWaits) {
  THeadlessMainThreadSync sync;
  constexpr int kWorkers = 4, kCalls = 200;
  std::vector<std::vector<int>> seen(kWorkers);  // main thread only
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      // Each Sync blocks until served, so within one worker the calls arrive in order, while calls
      // from different workers may interleave.
      for (int i = 0; i < kCalls; ++i) sync.Sync([&, w, i] { seen[w].push_back(i); });
      ++finished;
      // finished changes outside any Sync, so Wake makes the waiting main thread test the
      // predicate again.
      sync.Wake();
    });
  // Runs the calls queued by the workers while waiting, and returns true once all four workers
  // have finished.
  EXPECT_TRUE(sync.WaitWhileServing([&] { return finished == kWorkers; }, kLong));
  for (auto& t : workers) t.join();
  for (int w = 0; w < kWorkers; ++w) {
    SCOPED_TRACE("worker " + std::to_string(w));
    ASSERT_EQ(seen[w].size(), static_cast<size_t>(kCalls));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[w][i], i);
  }
}

TEST(HeadlessMainThreadSync, HandlerExceptionIsRethrownInTheCallingThread) {
  THeadlessMainThreadSync sync;
  std::string caught;
  bool afterwards = false;
  std::thread worker([&] {
    try {
      sync.Sync([] { throw HandlerError("handler failed"); });
    } catch (const HandlerError& e) {  // the handler's own type, not a wrapper
      caught = e.what();
    }
    // A handler failure leaves the object usable for the next call.
    sync.Sync([&] { afterwards = true; });  // the object still works
  });
  EXPECT_TRUE(sync.WaitWhileServing([&] { return afterwards; }, kLong));
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST(HeadlessMainThreadSync, WaitReturnsOnWakeAndFalseOnTimeout) {
  THeadlessMainThreadSync sync;
  // A predicate that never holds ends in false when the timeout runs out.
  EXPECT_FALSE(sync.WaitWhileServing([] { return false; }, 20ms));

  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(10ms);
    flag = true;
    // The flag is set outside a Sync call, so only Wake ends the wait early.
    sync.Wake();
  });
  EXPECT_TRUE(sync.WaitWhileServing([&] { return flag.load(); }, kLong));
  setter.join();
}

// The main thread waits for a worker that itself needs the main thread: the wait serves
// the worker's call, so neither blocks the other.
TEST(HeadlessMainThreadSync, MainThreadWaitingOnAWorkerServesItsCalls) {
  THeadlessMainThreadSync sync;
  std::atomic<bool> workerDone{false};
  int value = 0;
  std::thread worker([&] {
    sync.Sync([&] { value = 1; });
    sync.Sync([&] { value += 1; });
    workerDone = true;
    sync.Wake();
  });
  // Without serving inside the wait, the worker's first Sync would never return and workerDone
  // would stay false.
  EXPECT_TRUE(sync.WaitWhileServing([&] { return workerDone.load(); }, kLong));
  worker.join();
  EXPECT_EQ(value, 2);
}

TEST(HeadlessMainThreadSync, ShutdownFailsPendingAndLaterCallsInsteadOfHanging) {
  THeadlessMainThreadSync sync;
  bool handlerRan = false;
  std::string pendingResult, laterResult;
  std::thread worker([&] {
    try {
      sync.Sync([&] { handlerRan = true; });
      pendingResult = "returned";
    } catch (const ESyncShutdown& e) {
      pendingResult = e.what();
    }
    try {
      sync.Sync([&] { handlerRan = true; });
      laterResult = "returned";
    } catch (const ESyncShutdown& e) {
      laterResult = e.what();
    }
  });
  AwaitPending(sync, 1);
  sync.Shutdown();
  worker.join();
  EXPECT_FALSE(handlerRan);
  // A call that was already queued and a call made after shutdown both get the same refusal text.
  EXPECT_EQ(pendingResult, "Main thread call refused: the main thread is shutting down.");
  EXPECT_EQ(laterResult, pendingResult);
  EXPECT_EQ(sync.ProcessPending(), 0u);
  // After shutdown, a wait returns false without waiting for the timeout.
  EXPECT_FALSE(sync.WaitWhileServing([] { return false; }, kLong));  // returns at once
}

TEST(HeadlessMainThreadSync, HandlerThatShutsDownRefusesTheCallsQueuedBehindIt) {
  THeadlessMainThreadSync sync;
  std::string first, second;
  bool secondRan = false;
  std::thread a([&] {
    // This handler shuts the object down from the main thread while b's call is queued behind it.
    sync.Sync([&] { sync.Shutdown(); });
    first = "returned";
  });
  AwaitPending(sync, 1);
  std::thread b([&] {
    try {
      sync.Sync([&] { secondRan = true; });
    } catch (const ESyncShutdown&) {
      second = "refused";
    }
  });
  AwaitPending(sync, 2);
  // The count of 2 includes b's call, which is taken off the queue and refused instead of run.
  EXPECT_EQ(sync.ProcessPending(), 2u);
  a.join();
  b.join();
  EXPECT_EQ(first, "returned");  // the running handler finished normally
  EXPECT_EQ(second, "refused");
  EXPECT_FALSE(secondRan);
}

TEST(HeadlessMainThreadSync, DestroyingTheObjectReleasesAWaitingCaller) {
  // Held by unique_ptr so the object can be destroyed while the worker, using the raw pointer, is
  // blocked inside Sync.
  auto sync = std::make_unique<THeadlessMainThreadSync>();
  bool refused = false;
  std::thread worker([&, s = sync.get()] {
    try {
      s->Sync([] {});
    } catch (const ESyncShutdown&) {
      refused = true;
    }
  });
  AwaitPending(*sync, 1);
  sync.reset();  // waits until the caller has left
  worker.join();
  EXPECT_TRUE(refused);
}

#ifndef NDEBUG
// Debug builds check the thread contracts the headers state.
TEST(ThreadContracts, WaitingWhileServingOutsideTheMainThreadIsCaught) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, because
  // this test starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        THeadlessMainThreadSync sync;
        std::thread other([&] { sync.WaitWhileServing([] { return true; }, 1ms); });
        other.join();
      },
      "thread contract broken: WaitWhileServing: main thread only");
}
#endif

}  // namespace
}  // namespace zorvex
