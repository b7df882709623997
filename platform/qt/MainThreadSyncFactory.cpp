/*
 * Picks how handlers reach the main thread at run time: the Qt implementation when a
 * QCoreApplication exists, else the headless one.
 */
#include "MainThreadSyncFactory.h"

#include <QCoreApplication>

#include "HeadlessMainThreadSync.h"
#include "QtMainThreadSync.h"

namespace zorvex {

std::unique_ptr<TMainThreadSync> CreateMainThreadSync() {
  if (QCoreApplication::instance()) return std::make_unique<TQtMainThreadSync>();
  return std::make_unique<THeadlessMainThreadSync>();
}

}  // namespace zorvex
