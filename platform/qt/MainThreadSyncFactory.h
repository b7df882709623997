// The one place that chooses how handlers reach the main thread.
#pragma once

#include <memory>

#include "MainThreadSync.h"

namespace zorvex {

// With a QCoreApplication (the GUI program): the Qt implementation, called from the
// application's thread. Without one (tools, tests, the host's headless mode): the
// headless implementation, whose main thread is the caller and which the caller pumps.
std::unique_ptr<TMainThreadSync> CreateMainThreadSync();

}  // namespace zorvex
