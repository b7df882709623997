// Main-thread synchronisation through Qt's event loop.
#pragma once

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "MainThreadSync.h"

class QObject;
class QEventLoop;

namespace zorvex {

// A call from another thread is posted as a queued invocation into the GUI thread and
// runs there inside whatever event processing the GUI thread does (its main loop, a modal
// loop, or WaitWhileServing); the caller waits on its own condition instead of Qt's
// BlockingQueuedConnection, so Shutdown can release callers that would otherwise hang.
// Needs a QCoreApplication; the main thread is the application's thread, which must
// create and destroy this object. Threads: see TMainThreadSync.
class TQtMainThreadSync final : public TMainThreadSync {
 public:
  TQtMainThreadSync();
  ~TQtMainThreadSync() override;

  bool IsMainThread() const override;
  void Sync(const std::function<void()>& handler) override;
  // Runs the Qt event loop (all events, user input included, as a message-processing wait
  // does) until done() holds, the time-out passes or the object is shut down.
  bool WaitWhileServing(const std::function<bool()>& done, std::chrono::milliseconds timeout) override;
  void Wake() override;
  void Shutdown() override;

 private:
  struct Call;
  void Serve(const std::shared_ptr<Call>& call);
  void QuitWaits();  // main thread

  std::unique_ptr<QObject> FReceiver;  // lives in the main thread; queued calls target it
  std::mutex FLock;
  std::condition_variable FChanged;
  std::list<std::shared_ptr<Call>> FWaiting;  // posted, not started
  size_t FCallersInside = 0;
  bool FShutDown = false;
  std::vector<QEventLoop*> FWaitLoops;  // main thread only: loops of running waits
};

}  // namespace zorvex
