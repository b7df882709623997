// The desktop window over a lost session, as real X11 windows: the real zorvex-host on a
// private Xvfb display of its own, the real gateway, the viewer's windows on another
// display. A killed host is shown as stalled within seconds and its picture comes back
// when it is started again; a restarted gateway the same, the main window logging in again
// by itself. In between the window keeps the last picture under the reconnecting panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GatewayProcess.h"
#include "LogIn.h"
#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"
#include "TempDir.h"
#include "TestProcess.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"
#include "rdDesktopView.h"
#include "rdSessionPanel.h"
#include "rtcConv.h"

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using TState = TSessionWatch::TState;

// zorvex-host runs on when its input ends: SIGTERM ends it, SIGKILL kills it.
struct HostProcess : testing::WatchProcess {
  using WatchProcess::WatchProcess;
  ~HostProcess() { Signal(SIGTERM); }
};

class DesktopReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(hostX_.started() && viewerX_.started());
    ::setenv("DISPLAY", viewerX_.display().c_str(), 1);
    savedProgram_ = ProgramFileName();
    SetProgramFileName(dir / "zorvex");
    ASSERT_TRUE(gateway_.Start());
    ::setenv("XDG_CONFIG_HOME", gateway_.WriteClientSettings(dir / "xdg").c_str(), 1);
    StartHost();
    app_ = std::make_unique<QApplication>(argc_, argv_);
    sync_ = CreateMainThreadSync();
  }
  void TearDown() override {
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (sync_) sync_->Shutdown();
    sync_.reset();
    app_.reset();
    host_.reset();
    gateway_.Stop();
    SetProgramFileName(savedProgram_);
    ::unsetenv("XDG_CONFIG_HOME");
  }

  void StartHost() {
    host_ = std::make_unique<HostProcess>(ZORVEX_HOST_PROGRAM, std::vector<std::string>{"--display", hostX_.display()},
                                          "", /*errorsToo=*/true);
  }
  void KillHost() {
    host_->Kill();
    host_.reset();
  }
  void RestartGateway() {
    const int port = gateway_.port();
    gateway_.Stop();
    ASSERT_TRUE(gateway_.Start(port));
  }

  static bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return testing::AwaitQt(done, timeout);
  }

  TrdDesktopViewer* OpenDesktop() {
    form = std::make_unique<TMainForm>(*sync_);
    if (!testing::LogInAndAwaitHost(*form, QStringLiteral("JAN"), 60s)) return nullptr;
    form->btnDesktopView->click();
    TrdDesktopViewer* desktop = nullptr;
    Await([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TrdDesktopViewer*>(w)) desktop = d;
      return desktop && desktop->myUI.ScreenReady() && desktop->sStatus->isHidden();
    });
    if (desktop && !QTest::qWaitForWindowExposed(desktop)) return nullptr;
    return desktop;
  }

  // The picture is live again: no panel, a ready screen of the host display's size, and
  // updates coming (the host sends its cursor at least once a second).
  static bool Live(TrdDesktopViewer* d) {
    return d->Watch().State() == TState::Live && d->pSession->isHidden() && d->myUI.ScreenReady() &&
           d->myUI.ScreenWidth() == kWidth && d->myUI.ScreenHeight() == kHeight;
  }

  static constexpr int kWidth = 320, kHeight = 200;
  testing::TempDir dir;
  std::unique_ptr<TMainForm> form;

 private:
  testing::XvfbProcess hostX_{kWidth, kHeight, 24};
  testing::XvfbProcess viewerX_{1024, 768, 24};
  testing::GatewayProcess gateway_{ZORVEX_GATEWAY_PROGRAM, dir};
  std::unique_ptr<HostProcess> host_;
  std::string savedProgram_;
  int argc_ = 3;
  char name_[16] = "app_xvfb";
  char option_[16] = "-platform";
  char platform_[8] = "xcb";
  char* argv_[4] = {name_, option_, platform_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TMainThreadSync> sync_;
};

TEST_F(DesktopReconnectTest, AKilledHostIsShownStalledAndItsPictureComesBackWhenItIsStartedAgain) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  // A still screen stays live: the host sends its cursor meanwhile.
  QTest::qWait(4500);
  EXPECT_TRUE(Live(desktop)) << desktop->pSession->Text().toStdString();

  const auto killed = std::chrono::steady_clock::now();
  KillHost();
  ASSERT_TRUE(Await([&] { return desktop->pSession->isVisible(); }, 10s));
  EXPECT_LE(std::chrono::steady_clock::now() - killed, 5s);
  EXPECT_EQ(desktop->Watch().State(), TState::Stalled);
  EXPECT_TRUE(desktop->pSession->Text().startsWith("Host not responding")) << desktop->pSession->Text().toStdString();

  StartHost();
  // The gateway hands the name over once the dead log-in is no longer live.
  EXPECT_TRUE(Await([&] { return Live(desktop); }, 90s))
      << int(desktop->Watch().State()) << " " << desktop->pSession->Text().toStdString();
  EXPECT_TRUE(desktop->isVisible());
  EXPECT_TRUE(desktop->windowTitle().endsWith(QString::fromUtf8(TrdDesktopViewer::kControlOff)))
      << desktop->windowTitle().toStdString();
}

TEST_F(DesktopReconnectTest, ARestartedGatewayIsShownWithinSecondsAndThePictureComesBackByItself) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));

  const auto stopped = std::chrono::steady_clock::now();
  RestartGateway();
  ASSERT_TRUE(Await([&] { return desktop->pSession->isVisible(); }, 10s));
  EXPECT_LE(std::chrono::steady_clock::now() - stopped, 5s);
  // Lost: the last picture under the panel, with a countdown and Cancel.
  ASSERT_TRUE(Await([&] { return desktop->Watch().State() == TState::Reconnecting; }, 30s));
  EXPECT_EQ(desktop->pSession->Picture().size(), QSize(kWidth, kHeight));
  EXPECT_TRUE(desktop->pSession->btnCancel->isVisible());
  EXPECT_TRUE(desktop->pSession->Text().startsWith("Reconnecting")) << desktop->pSession->Text().toStdString();

  EXPECT_TRUE(Await([&] { return Live(desktop); }, 90s))
      << int(desktop->Watch().State()) << " " << desktop->pSession->Text().toStdString() << " / "
      << form->StatusText().toStdString();
  EXPECT_TRUE(form->Relogging());
}

TEST_F(DesktopReconnectTest, CancelShowsWhyTheSessionEnded) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  RestartGateway();
  ASSERT_TRUE(Await([&] { return desktop->Watch().State() == TState::Reconnecting; }, 30s));
  desktop->pSession->btnCancel->click();
  EXPECT_EQ(desktop->Watch().State(), TState::Ended);
  EXPECT_TRUE(desktop->pSession->isHidden());
  EXPECT_FALSE(desktop->sStatus->isHidden());
  EXPECT_TRUE(desktop->windowTitle().contains(" - ")) << desktop->windowTitle().toStdString();
  // Nothing opens it again: the window stays as it is.
  QTest::qWait(7000);
  EXPECT_EQ(desktop->Watch().State(), TState::Ended);
  EXPECT_FALSE(desktop->sStatus->isHidden());
}

}  // namespace
}  // namespace zorvex
