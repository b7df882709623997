// Logs the main window in as a user and saves a picture of it once the host is present:
//   main_window_screenshot USER FILE.png
// Run by scripts/screenshot.sh under Xvfb through scripts/run.sh, so the window talks to a
// local gateway with the host "ZORVEX" present, as after "make run".
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <thread>

#include "MainThreadSyncFactory.h"
#include "LogIn.h"
#include "RtcControlForm.h"
#include "Translations.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: main_window_screenshot USER FILE.png\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  // In the language the program would speak here, as users see it.
  const zorvex::TInterfaceTranslations translations(zorvex::SystemInterfaceLanguage());
  const auto sync = zorvex::CreateMainThreadSync();
  int result = 1;
  {
    zorvex::TMainForm form(*sync);
    zorvex::testing::LogInAndAwaitHost(form, QString::fromLocal8Bit(argv[1]));
    QTest::qWait(300);  // let the last paint reach the screen
    const QPixmap shot = form.screen()->grabWindow(form.winId());
    if (!form.btnDesktopView->isEnabled())
      std::fprintf(stderr, "the host did not arrive; status: %s\n", form.StatusText().toUtf8().constData());
    else if (!shot.save(QString::fromLocal8Bit(argv[2])))
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
    else
      result = 0;
    form.close();
  }
  sync->Shutdown();
  return result;
}
