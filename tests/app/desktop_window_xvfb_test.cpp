// The remote desktop window as real X11 windows on a private Xvfb display, opened from
// the main window against the real zorvex-gateway and the test host: what the X server
// shows is the host's picture to the pixel at 100%, a plain pixel reduction when shrunk,
// with the host's cursor combined into it; a host gone leaves the last picture under the
// reconnecting panel until Cancel; logging out closes the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <set>
#include <thread>

#include "GatewayProcess.h"
#include "LogIn.h"
#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"
#include "TempDir.h"
#include "TestHost.h"
#include "TestProcess.h"
#include "WDExtEdit.h"
#include "WatchProcess.h"
#include "rdDesktopView.h"
#include "rdSessionPanel.h"
#include "rtcConv.h"

// Qt's X11 platform asks the session's D-Bus for desktop settings; libdbus keeps a buffer
// of a failed connection for the whole process. Not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace zorvex {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 320, kHeight = 200, kCursorX = 100, kCursorY = 60;

class DesktopWindowXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    // Xvfb picks a free display number and says which.
    xvfb_ = std::make_unique<testing::TestProcess>(std::vector<std::string>{
        "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    const std::string number = xvfb_->ReadLine(20s);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
    savedProgram_ = ProgramFileName();
    SetProgramFileName(dir / "zorvex");  // placement and log files go to the test's folder
    gateway_ = std::make_unique<testing::GatewayProcess>(ZORVEX_GATEWAY_PROGRAM, dir);
    ASSERT_TRUE(gateway_->Start());
    ::setenv("XDG_CONFIG_HOME", gateway_->WriteClientSettings(dir / "xdg").c_str(), 1);
    host_ = std::make_unique<testing::WatchProcess>(
        ZORVEX_TEST_HOST_PROGRAM,
        std::vector<std::string>{"--frames", "1", "--width", std::to_string(kWidth), "--height",
                                 std::to_string(kHeight), "--cursor",
                                 std::to_string(kCursorX) + "," + std::to_string(kCursorY)},
        "");
    ASSERT_TRUE(host_->WaitForLine("ready"));
    x11_ = std::make_unique<testing::XcbApplication>();
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  }
  void TearDown() override {
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    x11_.reset();
    host_.reset();
    gateway_.reset();
    SetProgramFileName(savedProgram_);
    ::unsetenv("XDG_CONFIG_HOME");
  }

  static bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return testing::AwaitQt(done, timeout);
  }

  // Logs in as JAN, clicks "&Podgląd" and waits for the window's first screen.
  TrdDesktopViewer* OpenDesktop() {
    form = std::make_unique<TMainForm>(x11_->Sync());
    form->xSmoothView->setChecked(false);  // the shrunk picture's pixels are the host's own
    return testing::OpenDesktopWindow(*form, QStringLiteral("JAN"));
  }

  // What the X server shows of the desktop window's picture.
  static QImage OnScreen(TrdDesktopViewer* d) {
    const QPoint at = d->pImage->mapTo(d, QPoint(0, 0));
    return d->screen()
        ->grabWindow(d->winId(), at.x(), at.y(), d->pImage->width(), d->pImage->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // The host's input ends: it logs out.
  void EndHost() { host_->CloseAndReadRest(); }

  testing::TempDir dir;
  std::unique_ptr<TMainForm> form;

 private:
  std::unique_ptr<testing::TestProcess> xvfb_;
  std::string display_;
  std::unique_ptr<testing::GatewayProcess> gateway_;
  std::unique_ptr<testing::WatchProcess> host_;
  std::string savedProgram_;
  std::unique_ptr<testing::XcbApplication> x11_;
};

TEST_F(DesktopWindowXvfbTest, ShowsTheHostsPictureExactlyAtFullSizeAndWhenShrunk) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  const std::unique_ptr<TDib> picture = testing::TestPicture(kWidth, kHeight, 32, 0);
  const uint32_t kMaroon = 0x800000, kRed = 0xFF0000;

  // At 100%: the host's cursor (moved by the host: its dot too) and the picture around it.
  const QRect cursor(kCursorX - testing::kTestCursorHotX, kCursorY - testing::kTestCursorHotY,
                     testing::kTestCursorSide, testing::kTestCursorSide);
  const QRect dot(kCursorX - 4, kCursorY - 4, 9, 9);
  auto wrongAtFullSize = [&](const QImage& shot) {
    if (shot.size() != QSize(kWidth, kHeight)) return -1;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        if (dot.contains(x, y)) continue;
        const uint32_t screen = picture->PixelRgb(x, y), got = shot.pixel(x, y) & 0xFFFFFF;
        uint32_t want = screen;
        if (cursor.contains(x, y)) {
          const bool right = x - cursor.left() >= 8, lower = y - cursor.top() >= 8;
          want = !right && !lower  ? 0xFFFFFF
                 : right && !lower ? ~screen & 0xFFFFFF
                 : !right          ? 0
                                   : screen;
        }
        wrong += got != want;
      }
    return wrong;
  };
  EXPECT_TRUE(Await([&] { return wrongAtFullSize(OnScreen(desktop)) == 0; }, 15s))
      << wrongAtFullSize(OnScreen(desktop)) << " pixels differ";
  const QImage full = OnScreen(desktop);
  EXPECT_EQ(full.pixel(kCursorX, kCursorY - 1) & 0xFFFFFF, kMaroon);
  EXPECT_EQ(full.pixel(kCursorX - 3, kCursorY) & 0xFFFFFF, kRed);

  // Shrunk without smoothing: every pixel is a pixel of the host's picture near its place.
  desktop->SetToolbarWanted(false);  // the window is the picture alone
  desktop->resize(kWidth / 2, kHeight / 2);
  ASSERT_TRUE(Await([&] { return desktop->myUI.Scale() == 0.5; }));
  const QRect marks(kCursorX / 2 - 8, kCursorY / 2 - 8, 32, 32);
  auto foreign = [&](const QImage& shot) {
    if (shot.size() != QSize(kWidth / 2, kHeight / 2)) return -1;
    int n = 0;
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        if (marks.contains(x, y)) continue;
        std::set<uint32_t> near;
        for (int dy = -1; dy <= 2; ++dy)
          for (int dx = -1; dx <= 2; ++dx)
            near.insert(picture->PixelRgb(std::clamp(2 * x + dx, 0, kWidth - 1),
                                          std::clamp(2 * y + dy, 0, kHeight - 1)));
        n += !near.count(shot.pixel(x, y) & 0xFFFFFF);
      }
    return n;
  };
  EXPECT_TRUE(Await([&] { return foreign(OnScreen(desktop)) == 0; }, 15s))
      << foreign(OnScreen(desktop));
  // The cursor keeps its own size at any scale: its black quarter is whole.
  const QImage shrunk = OnScreen(desktop);
  const QPoint corner(kCursorX / 2 - testing::kTestCursorHotX,
                      kCursorY / 2 - testing::kTestCursorHotY);
  EXPECT_EQ(shrunk.pixel(corner + QPoint(1, 14)) & 0xFFFFFF, 0u);
  EXPECT_EQ(shrunk.pixel(corner + QPoint(6, 9)) & 0xFFFFFF, 0u);
}

TEST_F(DesktopWindowXvfbTest, ShowsWhyTheSessionEndedAndNothingOfTheLastPictureOnceReconnectingIsCancelled) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  EndHost();  // the host logs out: its groups go
  // The window waits for the host to come back, over the last picture; Cancel gives up.
  ASSERT_TRUE(Await([&] { return desktop->Watch().State() == TSessionWatch::TState::Reconnecting; }));
  EXPECT_TRUE(desktop->pSession->isVisible());
  EXPECT_EQ(desktop->pSession->Picture().size(), QSize(kWidth, kHeight));
  desktop->pSession->btnCancel->click();
  ASSERT_TRUE(Await([&] { return !desktop->sStatus->isHidden(); }));
  EXPECT_EQ(desktop->sStatus->text(), TrdDesktopViewer::kClosedByHost);
  EXPECT_EQ(desktop->windowTitle(), "ZORVEX - Desktop Control - Closed by Host");
  // Below the text the window is one plain colour on the screen.
  auto colours = [&] {
    const QImage shot = desktop->screen()->grabWindow(desktop->winId(), 0, 50, 400, 40).toImage();
    std::set<QRgb> c;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) c.insert(shot.pixel(x, y));
    return c.size();
  };
  EXPECT_TRUE(Await([&] { return colours() == 1; }, 10s)) << colours() << " colours";
  EXPECT_TRUE(desktop->isVisible());
}

TEST_F(DesktopWindowXvfbTest, ClosesWhenTheUserLogsOut) {
  QPointer<TrdDesktopViewer> desktop = OpenDesktop();
  ASSERT_FALSE(desktop.isNull());
  EXPECT_TRUE(desktop->isVisible());
  form->btnLogout->click();
  EXPECT_TRUE(Await([&] { return desktop.isNull(); }));
  EXPECT_EQ(form->StatusText(), "Wylogowany");
}

}  // namespace
}  // namespace zorvex
