// Shows the main window, logs it in under a name and waits until the host "ZORVEX" is
// there ("&Podgląd" enabled): the start of the screenshot programs and the window tests;
// then "&Podgląd" and the desktop window with its first screen.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <memory>

#include "QtAwait.h"
#include "MainThreadSync.h"
#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"
#include "rdDesktopView.h"
#include "WDExtEdit.h"

namespace zorvex::testing {

// Qt on the X11 platform (of DISPLAY) and the main thread's synchronisation, for windows
// on a private Xvfb display; the synchronisation ends before the application. Windows go
// before this does.
class XcbApplication {
 public:
  XcbApplication() : FApp(FArgc, FArgv), FSync(CreateMainThreadSync()) {}
  ~XcbApplication() { FSync->Shutdown(); }
  XcbApplication(const XcbApplication&) = delete;
  XcbApplication& operator=(const XcbApplication&) = delete;
  TMainThreadSync& Sync() noexcept { return *FSync; }

 private:
  int FArgc = 3;
  char FName[16] = "app_xvfb";
  char FOption[16] = "-platform";
  char FPlatform[8] = "xcb";
  char* FArgv[4] = {FName, FOption, FPlatform, nullptr};
  QApplication FApp;
  std::unique_ptr<TMainThreadSync> FSync;
};

inline bool LogInAndAwaitHost(TMainForm& form, const QString& user,
                              std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  form.edUser->setText(user);
  form.btnLogin->click();
  return AwaitQt([&] { return form.btnDesktopView->isEnabled(); }, timeout);
}

// Logs in as LogInAndAwaitHost does, clicks "&Podgląd" and waits for the desktop window's
// first screen, shown on the display; none when any step did not come.
inline TrdDesktopViewer* OpenDesktopWindow(TMainForm& form, const QString& user,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
  if (!LogInAndAwaitHost(form, user, timeout)) return nullptr;
  form.btnDesktopView->click();
  TrdDesktopViewer* desktop = nullptr;
  AwaitQt(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<TrdDesktopViewer*>(w)) desktop = d;
        return desktop && desktop->myUI.ScreenReady() && desktop->sStatus->isHidden();
      },
      std::chrono::seconds(30));
  if (desktop && !QTest::qWaitForWindowExposed(desktop)) return nullptr;
  return desktop;
}

}  // namespace zorvex::testing
