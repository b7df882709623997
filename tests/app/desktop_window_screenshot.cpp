// Logs the main window in as a user, opens the host's desktop with "&Podgląd" and saves a
// picture of the remote desktop window once the first screen is shown; with three more
// arguments also one in control (switched on from the toolbar) and one reconnecting after
// the gateway (its process id) was stopped; or, with --refused, one after control was
// switched on and the host refused it (scripts/screenshot-consent.sh):
//   desktop_window_screenshot USER FILE.png [CONTROL.png RECONNECTING.png GATEWAY_PID]
//   desktop_window_screenshot USER FILE.png --refused REFUSED.png
// Run by scripts/screenshot.sh under Xvfb, with a local gateway and the test host as
// "ZORVEX" (the settings through XDG_CONFIG_HOME).
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LogIn.h"
#include "MainThreadSyncFactory.h"
#include "Translations.h"
#include "rdDesktopToolbar.h"
#include "rdDesktopView.h"

namespace {

zorvex::TrdDesktopViewer* DesktopWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<zorvex::TrdDesktopViewer*>(w)) return d;
  return nullptr;
}

bool Save(zorvex::TrdDesktopViewer* desktop, const char* file) {
  const QPixmap shot = desktop->screen()->grabWindow(desktop->winId());
  if (shot.save(QString::fromLocal8Bit(file))) return true;
  std::fprintf(stderr, "cannot write %s\n", file);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool refused = argc == 5 && std::string(argv[3]) == "--refused";
  if (argc != 3 && argc != 6 && !refused) {
    std::fputs("usage: desktop_window_screenshot USER FILE.png [CONTROL.png RECONNECTING.png GATEWAY_PID]\n"
               "       desktop_window_screenshot USER FILE.png --refused REFUSED.png\n",
               stderr);
    return 2;
  }
  QApplication app(argc, argv);
  // In the language the program would speak here, as users see it.
  const zorvex::TInterfaceTranslations translations(zorvex::SystemInterfaceLanguage());
  const auto sync = zorvex::CreateMainThreadSync();
  int result = 1;
  {
    zorvex::TMainForm form(*sync);
    if (!zorvex::testing::LogInAndAwaitHost(form, QString::fromLocal8Bit(argv[1]))) {
      std::fprintf(stderr, "the host did not arrive; status: %s\n",
                   form.StatusText().toUtf8().constData());
      return 1;
    }
    form.btnDesktopView->click();
    zorvex::TrdDesktopViewer* desktop = nullptr;
    if (!zorvex::testing::AwaitQt(
            [&] {
              desktop = DesktopWindow();
              return desktop && desktop->sStatus->isHidden() && desktop->myUI.ScreenReady();
            },
            std::chrono::seconds(40))) {
      std::fputs("the desktop window did not show the host's screen\n", stderr);
      return 1;
    }
    QTest::qWait(1000);  // a few frames of the moving picture, and the last paint
    result = Save(desktop, argv[2]) ? 0 : 1;
    if (result == 0 && refused) {
      // The person at the host's desktop may take a while to say no.
      desktop->tbTools->aControl->trigger();
      if (!zorvex::testing::AwaitQt([&] { return desktop->sNotice->isVisible(); }, std::chrono::seconds(90))) {
        std::fputs("the host did not refuse control\n", stderr);
        result = 1;
      } else {
        QTest::qWait(300);
        if (!Save(desktop, argv[4])) result = 1;
      }
    }
    if (result == 0 && argc == 6) {
      desktop->tbTools->aControl->trigger();
      QTest::qWait(600);
      if (!Save(desktop, argv[3])) result = 1;
      // The gateway goes: the last picture stays under the countdown.
      ::kill(static_cast<pid_t>(std::atoi(argv[5])), SIGTERM);
      if (!zorvex::testing::AwaitQt(
              [&] { return desktop->Watch().State() == zorvex::TSessionWatch::TState::Reconnecting; },
              std::chrono::seconds(20))) {
        std::fputs("the desktop window did not start reconnecting\n", stderr);
        result = 1;
      } else {
        QTest::qWait(1300);
        if (!Save(desktop, argv[4])) result = 1;
      }
    }
    form.close();
  }
  sync->Shutdown();
  return result;
}
