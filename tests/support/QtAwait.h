// Waiting in a Qt program's main thread for what its event loop brings about (tests and the
// screenshot programs).
#pragma once

#include <QCoreApplication>
#include <chrono>
#include <functional>
#include <thread>

namespace zorvex::testing {

// Runs the event loop until done() is true; false when timeout passes first.
inline bool AwaitQt(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zorvex::testing
