// zorvex: the viewer client. Starts the application, creates the main window and runs the
// message loop in the main thread until the main window closes.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"

namespace {

// Window stations: a Windows program started outside the interactive desktop attaches
// itself to the first visible station and returns to its own at exit. A Linux program
// runs in the session that started it and talks to the display that session names, so
// there is nothing to attach to; this step stays as the place where it would happen.
struct TWindowStation {
  TWindowStation() {}
  ~TWindowStation() {}
};

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const TWindowStation station;
  if (!HasDisplay()) {
    std::fputs("zorvex: no display to show the window on (DISPLAY is not set).\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString());  // the application's title stays empty
  const std::unique_ptr<zorvex::TMainThreadSync> sync = zorvex::CreateMainThreadSync();
  int result = 0;
  {
    zorvex::TMainForm form(*sync);
    form.show();
    result = QApplication::exec();
  }
  sync->Shutdown();
  return result;
}
