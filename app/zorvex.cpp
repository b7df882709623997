// zorvex: the viewer client. Starts the application, creates the main window and runs the
// message loop in the main thread until the main window closes.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"
#include "ZorvexVersion.h"

namespace {

// Window stations: a Windows program started outside the interactive desktop attaches
// itself to the first visible station and returns to its own at exit. A Linux program
// runs in the session that started it and talks to the display that session names, so
// there is nothing to attach to; this step stays as the place where it would happen.
struct TWindowStation {
  TWindowStation() {}
  ~TWindowStation() {}
};

void PrintHelp() {
  std::fputs(
      "Usage: zorvex [--help] [--version] [Qt options]\n"
      "Show the screen of a remote computer and chat with the person at it.\n"
      "\n"
      "      --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "\n"
      "Qt's own options (such as -platform or -style) are passed on to Qt.\n"
      "The gateway and its secure key are read from the first of these files:\n"
      "  zorvex.conf next to the program,\n"
      "  $XDG_CONFIG_HOME/zorvex/zorvex.conf (~/.config/zorvex/zorvex.conf),\n"
      "  /etc/zorvex/zorvex.conf.\n"
      "See zorvex(1).\n",
      stdout);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      zorvex::PrintVersion("zorvex");
      return 0;
    }
  }
  const TWindowStation station;
  if (!HasDisplay()) {
    std::fputs("zorvex: no display to show the window on (DISPLAY is not set).\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString());  // the application's title stays empty
  // The desktop entry and icon the packages install (zorvex.desktop, icon "zorvex"); the
  // icon is empty where the program is not installed.
  QGuiApplication::setDesktopFileName(QStringLiteral("zorvex"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zorvex")));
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
