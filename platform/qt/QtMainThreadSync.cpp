#include "QtMainThreadSync.h"

#include "rtcThreadCheck.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace zorvex {

// Shared between the caller and the queued invocation: after a shutdown the caller may
// have left while the invocation is still queued.
struct TQtMainThreadSync::Call {
  enum class State { Waiting, Running, Finished } state = State::Waiting;
  const std::function<void()>* handler;  // valid while state is not Finished
  std::exception_ptr error;
};

TQtMainThreadSync::TQtMainThreadSync() : FReceiver(std::make_unique<QObject>()) {
  if (!QCoreApplication::instance()) throw std::logic_error("TQtMainThreadSync needs a QCoreApplication");
  FReceiver->moveToThread(QCoreApplication::instance()->thread());
}

TQtMainThreadSync::~TQtMainThreadSync() {
  ZORVEX_ASSERT_THREAD(IsMainThread(), "TQtMainThreadSync: destroyed by the application's thread only");
  Shutdown();
  std::unique_lock lock(FLock);
  FChanged.wait(lock, [this] { return FCallersInside == 0; });
  // FReceiver goes with us; Qt drops invocations still queued for it.
}

bool TQtMainThreadSync::IsMainThread() const { return QThread::currentThread() == FReceiver->thread(); }

void TQtMainThreadSync::Sync(const std::function<void()>& handler) {
  if (IsMainThread()) {
    handler();
    return;
  }
  auto call = std::make_shared<Call>();
  call->handler = &handler;
  std::unique_lock lock(FLock);
  if (FShutDown) throw ESyncShutdown();
  FWaiting.push_back(call);
  ++FCallersInside;
  QMetaObject::invokeMethod(FReceiver.get(), [this, call] { Serve(call); }, Qt::QueuedConnection);
  FChanged.wait(lock, [&] { return call->state == Call::State::Finished; });
  --FCallersInside;
  if (FCallersInside == 0) FChanged.notify_all();
  lock.unlock();
  if (call->error) std::rethrow_exception(call->error);
}

void TQtMainThreadSync::Serve(const std::shared_ptr<Call>& call) {
  {
    std::lock_guard lock(FLock);
    if (call->state != Call::State::Waiting) return;  // failed by Shutdown
    call->state = Call::State::Running;
    FWaiting.remove(call);
  }
  const std::exception_ptr error = RunCaught(*call->handler);
  {
    std::lock_guard lock(FLock);
    call->error = error;
    call->state = Call::State::Finished;
    FChanged.notify_all();
  }
  QuitWaits();  // the handler may have changed what a wait is waiting for
}

void TQtMainThreadSync::QuitWaits() {
  for (QEventLoop* loop : FWaitLoops) loop->quit();
}

bool TQtMainThreadSync::WaitWhileServing(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  ZORVEX_ASSERT_THREAD(IsMainThread(), "WaitWhileServing: main thread only");
  if (!IsMainThread()) throw std::logic_error("WaitWhileServing must run in the main thread");
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(std::clamp(timeout, std::chrono::milliseconds(0), std::chrono::milliseconds(INT32_MAX)));
  while (!done()) {
    {
      std::lock_guard lock(FLock);
      if (FShutDown) return done();
    }
    if (!deadline.isActive()) return done();
    // Wake and served calls quit this loop so the condition is checked again; a wake
    // posted before exec() is an event too, so it is not lost.
    QEventLoop loop;
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    FWaitLoops.push_back(&loop);
    loop.exec();
    FWaitLoops.erase(std::find(FWaitLoops.begin(), FWaitLoops.end(), &loop));
  }
  return true;
}

void TQtMainThreadSync::Wake() {
  QMetaObject::invokeMethod(FReceiver.get(), [this] { QuitWaits(); }, Qt::QueuedConnection);
}

void TQtMainThreadSync::Shutdown() {
  {
    std::lock_guard lock(FLock);
    FShutDown = true;
    for (const auto& call : FWaiting) {
      call->error = std::make_exception_ptr(ESyncShutdown());
      call->state = Call::State::Finished;
    }
    FWaiting.clear();
    FChanged.notify_all();
  }
  if (IsMainThread()) QuitWaits();
  else Wake();
}

}  // namespace zorvex
