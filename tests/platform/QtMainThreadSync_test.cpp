/*
 * Tests check that TQtMainThreadSync runs a worker thread's Sync calls in the GUI thread. Those
 * calls are served either by WaitWhileServing or by the application's own exec loop. They also
 * check that a handler's exception is rethrown in the worker, that a wait with no progress times
 * out, and that destroying the object releases a blocked caller with ESyncShutdown without running
 * its handler. CreateMainThreadSync must pick the Qt variant while a QCoreApplication exists and
 * the headless one otherwise. Each fixture test makes a fresh application in SetUp, and workers
 * set their done flag before calling Wake.
 */
#include "QtMainThreadSync.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "HeadlessMainThreadSync.h"
#include "MainThreadSyncFactory.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 20s;  // reached only when something is broken

// A distinct exception type lets the worker's catch prove that the exact type, not just a
// std::runtime_error, came back across threads.
struct HandlerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class QtMainThreadSyncTest : public ::testing::Test {
 protected:
  void SetUp() override { FApp = std::make_unique<QCoreApplication>(FArgc, FArgv); }
  // FApp is reset here, before the members are destroyed, because QCoreApplication keeps referring
  // to FArgc and FArgv, which are declared after FApp and would be destroyed first.
  void TearDown() override { FApp.reset(); }

  std::unique_ptr<QCoreApplication> FApp;

 private:
  // QCoreApplication takes argc by reference and requires argc and argv to stay valid for its
  // whole lifetime, so they are members rather than locals in SetUp.
  int FArgc = 1;
  char FName[16] = "qt_sync_test";
  char* FArgv[2] = {FName, nullptr};
};

TEST_F(QtMainThreadSyncTest, WorkerCallRunsInTheGuiThreadServedByAWait) {
  TQtMainThreadSync sync;
  // The thread that constructed the object counts as main; the worker below must see false.
  EXPECT_TRUE(sync.IsMainThread());
  std::atomic<bool> workerDone{false};
  QThread* ranIn = nullptr;
  bool workerSawMain = true;
  std::thread worker([&] {
    workerSawMain = sync.IsMainThread();
    // Sync blocks the worker until the GUI thread has run the lambda, so ranIn is written before
    // workerDone becomes true.
    sync.Sync([&] { ranIn = QThread::currentThread(); });
    workerDone = true;
    sync.Wake();
  });
  // While waiting, this thread runs the worker's queued call; without that serving, Sync would
  // never return and the wait would run into kLong.
  EXPECT_TRUE(sync.WaitWhileServing([&] { return workerDone.load(); }, kLong));
  worker.join();
  EXPECT_FALSE(workerSawMain);
  EXPECT_EQ(ranIn, FApp->thread());
}

TEST_F(QtMainThreadSyncTest, WorkerCallsAreServedByTheApplicationsOwnEventLoop) {
  TQtMainThreadSync sync;
  int served = 0;  // GUI thread only
  std::thread worker;
  // The worker is started from inside exec, so its calls can only be served by the running event
  // loop, not by any wait.
  QTimer::singleShot(0, [&] {
    worker = std::thread([&] {
      for (int i = 0; i < 50; ++i) sync.Sync([&] { ++served; });
      // The last call quits the loop from the GUI thread, so exec returns 0; the kLong timer would
      // end it with 1 instead.
      sync.Sync([] { QCoreApplication::quit(); });
    });
  });
  QTimer::singleShot(kLong, [] { QCoreApplication::exit(1); });  // only if broken
  EXPECT_EQ(FApp->exec(), 0);
  // Joining after exec is safe: the worker's final Sync returned once quit had run.
  worker.join();
  EXPECT_EQ(served, 50);
}

TEST_F(QtMainThreadSyncTest, HandlerExceptionIsRethrownInTheCallingThread) {
  TQtMainThreadSync sync;
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      // The handler throws in the GUI thread during the serving wait; Sync must carry the
      // exception back to this thread.
      sync.Sync([] { throw HandlerError("handler failed"); });
    } catch (const HandlerError& e) {
      caught = e.what();
    }
    done = true;
    sync.Wake();
  });
  EXPECT_TRUE(sync.WaitWhileServing([&] { return done.load(); }, kLong));
  worker.join();
  EXPECT_EQ(caught, "handler failed");
}

TEST_F(QtMainThreadSyncTest, WaitTimesOutWhenNothingHappens) {
  TQtMainThreadSync sync;
  // A predicate that never holds must make the wait give up after 20 ms and return false.
  EXPECT_FALSE(sync.WaitWhileServing([] { return false; }, 20ms));
}

TEST_F(QtMainThreadSyncTest, ShutdownReleasesAWaitingCallerWithoutRunningIt) {
  // Held by pointer so it can be destroyed while the worker is still blocked inside Sync.
  auto sync = std::make_unique<TQtMainThreadSync>();
  std::atomic<bool> entering{false};
  bool handlerRan = false, refused = false;
  std::thread worker([&, s = sync.get()] {
    entering = true;
    try {
      s->Sync([&] { handlerRan = true; });
    } catch (const ESyncShutdown&) {
      refused = true;
    }
  });
  while (!entering) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);  // the call is queued or refused: either way it must not run
  // Destroying it without having processed any event means the posted call cannot have run, so
  // Sync must throw ESyncShutdown.
  sync.reset();                        // no event was processed since the call was posted
  worker.join();
  QCoreApplication::processEvents();   // the queued invocation is gone with its receiver
  EXPECT_TRUE(refused);
  EXPECT_FALSE(handlerRan);
}

TEST_F(QtMainThreadSyncTest, FactoryChoosesQtWhenAnApplicationExists) {
  auto sync = CreateMainThreadSync();
  EXPECT_NE(dynamic_cast<TQtMainThreadSync*>(sync.get()), nullptr);
}

// No fixture here, so no application exists; the assertion guards against one being left over from
// earlier tests.
TEST(MainThreadSyncFactory, ChoosesHeadlessWithoutAnApplication) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  auto sync = CreateMainThreadSync();
  EXPECT_NE(dynamic_cast<THeadlessMainThreadSync*>(sync.get()), nullptr);
}

}  // namespace
}  // namespace zorvex
