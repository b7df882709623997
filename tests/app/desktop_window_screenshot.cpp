// Logs the main window in as a user, opens the host's desktop with "&Podgląd" and saves a
// picture of the remote desktop window once the first screen is shown:
//   desktop_window_screenshot USER FILE.png
// Run by scripts/screenshot.sh under Xvfb, with a local gateway and the test host as
// "ZORVEX" (the settings through XDG_CONFIG_HOME).
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>

#include "LogIn.h"
#include "MainThreadSyncFactory.h"
#include "rdDesktopView.h"

namespace {

zorvex::TrdDesktopViewer* DesktopWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<zorvex::TrdDesktopViewer*>(w)) return d;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: desktop_window_screenshot USER FILE.png\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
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
    const QPixmap shot = desktop->screen()->grabWindow(desktop->winId());
    if (!shot.save(QString::fromLocal8Bit(argv[2])))
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
    else
      result = 0;
    form.close();
  }
  sync->Shutdown();
  return result;
}
