// zorvex: the viewer client. Starts the application, creates the main window and runs the
// message loop in the main thread until the main window closes.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "MainThreadSyncFactory.h"
#include "RecordingPlayerWindow.h"
#include "RtcControlForm.h"
#include "StartOptions.h"
#include "Translations.h"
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
      "Usage: zorvex [--user NAME [--open-desktop | --full-screen] [--control]] [--help] [--version] [Qt options]\n"
      "       zorvex --play FILE [Qt options]\n"
      "Show the screen of a remote computer and chat with the person at it.\n"
      "\n"
      "      --user NAME     log in under NAME at start\n"
      "      --open-desktop  once logged in, open the host's desktop window as soon as\n"
      "                      the host is there\n"
      "      --full-screen   the same, with the desktop window in scaled full screen\n"
      "      --control       that window starts in control of the host, where the host\n"
      "                      allows it ([Win+C] or its menu switches it)\n"
      "      --play FILE     play the session recording FILE (no log-in; a recording still\n"
      "                      being written plays on as it grows)\n"
      "      --help          show this help and exit\n"
      "      --version       show the version and exit\n"
      "\n"
      "Qt's own options (such as -platform or -style) are passed on to Qt.\n"
      "The gateway and its secure key are read from the first of these files:\n"
      "  zorvex.conf next to the program,\n"
      "  $XDG_CONFIG_HOME/zorvex/zorvex.conf (~/.config/zorvex/zorvex.conf),\n"
      "  /etc/zorvex/zorvex.conf.\n"
      "See zorvex(1).\n",
      stdout);
}

// SIGTERM and SIGINT (a session ending, Ctrl+C) close the main window as the user would,
// so the viewer logs out and its desktop sessions end at the gateway at once instead of
// holding the host's pictures until the gateway gives the log-in up. The handler only
// writes a byte; the main thread reads it.
int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// --play FILE (or --play=FILE), taken out of args: the recording to play; empty when not
// asked. Exception when the file is missing.
std::string TakePlay(std::vector<std::string>& args) {
  std::string file;
  for (size_t i = 1; i < args.size();) {
    if (args[i] == "--play") {
      if (i + 1 >= args.size()) throw std::runtime_error("--play needs a recording's file name");
      file = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    } else if (args[i].rfind("--play=", 0) == 0) {
      file = args[i].substr(7);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  return file;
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
  std::vector<std::string> args(argv, argv + argc);
  zorvex::TStartOptions options;
  std::string play;
  try {
    play = TakePlay(args);
    options = zorvex::TakeStartOptions(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvex: %s\nTry 'zorvex --help'.\n", e.what());
    return 2;
  }
  const TWindowStation station;
  if (!HasDisplay()) {
    std::fputs("zorvex: no display to show the window on (DISPLAY is not set).\n", stderr);
    return 1;
  }
  // Qt sees the rest; the strings live as long as the application.
  std::vector<char*> qtArgv;
  for (std::string& a : args) qtArgv.push_back(a.data());
  qtArgv.push_back(nullptr);
  int qtArgc = static_cast<int>(args.size());
  QApplication app(qtArgc, qtArgv.data());
  QApplication::setApplicationDisplayName(QString());  // the application's title stays empty
  // The desktop entry and icon the packages install (zorvex.desktop, icon "zorvex"); the
  // icon is empty where the program is not installed.
  QGuiApplication::setDesktopFileName(QStringLiteral("zorvex"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zorvex")));
  // Every window in the locale's language: Polish, or English where the locale names
  // another language (LC_ALL, LC_MESSAGES, LANG).
  const zorvex::TInterfaceTranslations translations(zorvex::SystemInterfaceLanguage());
  if (!play.empty()) {
    // Only the player: its window's end is the program's.
    QString error;
    const std::unique_ptr<zorvex::TRecordingPlayerWindow> player = zorvex::TRecordingPlayerWindow::Open(play, error);
    if (!player) {
      std::fprintf(stderr, "zorvex: %s\n", error.toLocal8Bit().constData());
      return 1;
    }
    player->show();
    return QApplication::exec();
  }
  const std::unique_ptr<zorvex::TMainThreadSync> sync = zorvex::CreateMainThreadSync();
  int result = 0;
  {
    zorvex::TMainForm form(*sync);
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
      stopNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
      QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &form, [&form] {
        char c;
        while (::read(gSignalPipe[0], &c, 1) > 0) {
        }
        form.close();
      });
      struct sigaction sa {};
      sa.sa_handler = OnStopSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGTERM, &sa, nullptr);
      sigaction(SIGINT, &sa, nullptr);
    }
    form.show();
    form.Start(options);
    result = QApplication::exec();
  }
  sync->Shutdown();
  return result;
}
