// The desktop window end to end, as real X11 windows: the real zorvex-host on a private
// Xvfb display of its own, the real gateway, the viewer's windows on another display.
// Control switched on from the toolbar moves the host's pointer, clicks and types into a
// program there (xev reports what arrives), the clipboard goes both ways (xclip on the
// host's display), Ctrl+Alt+Del arrives as that combination. A killed host is shown as
// stalled within seconds and its picture comes back when it is started again; a restarted
// gateway the same, the main window logging in again by itself. In between the window
// keeps the last picture under the reconnecting panel. Keys typed on the viewer's display
// under Polish and French layouts reach the host as the letters they make there (AltGr's,
// the dead keys').
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "GatewayProcess.h"
#include "LogIn.h"
#include "MainThreadSyncFactory.h"
#include "RtcControlForm.h"
#include "TempDir.h"
#include "ViewerSettings.h"
#include "TestProcess.h"
#include "WatchProcess.h"
#include "XvfbProcess.h"
#include "rdDesktopToolbar.h"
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

class DesktopWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(hostX_.started() && viewerX_.started());
    ::setenv("DISPLAY", viewerX_.display().c_str(), 1);
    savedProgram_ = ProgramFileName();
    SetProgramFileName(dir / "zorvex");
    ASSERT_TRUE(gateway_.Start());
    const std::string xdg = gateway_.WriteClientSettings(dir / "xdg");
    std::ofstream(xdg + "/zorvex/zorvex.conf", std::ios::app) << "allow_control = yes\n";
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    StartHost();
    x11_ = std::make_unique<testing::XcbApplication>();
  }
  void TearDown() override {
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    x11_.reset();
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
  void StopGateway() { gateway_.Stop(); }
  void StartGatewayAgain() { ASSERT_TRUE(gateway_.Start(gateway_.port())); }

  static bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    return testing::AwaitQt(done, timeout);
  }

  TrdDesktopViewer* OpenDesktop() {
    form = std::make_unique<TMainForm>(x11_->Sync());
    return testing::OpenDesktopWindow(*form, QStringLiteral("JAN"), 60s);
  }

  // The picture is live again: no panel, a ready screen of the host display's size, and
  // updates coming (the host sends its cursor at least once a second).
  static bool Live(TrdDesktopViewer* d) {
    return d->Watch().State() == TState::Live && d->pSession->isHidden() && d->myUI.ScreenReady() &&
           d->myUI.ScreenWidth() == kWidth && d->myUI.ScreenHeight() == kHeight;
  }

  // What the host's display has in its clipboard ("" when nothing or no owner answers).
  std::string HostClipboard() const {
    return testing::RunAndRead({"timeout", "5", "xclip", "-o", "-selection", "clipboard", "-display", hostX_.display()});
  }

  static constexpr int kWidth = 320, kHeight = 200;
  testing::TempDir dir;
  std::unique_ptr<TMainForm> form;
  testing::XvfbProcess hostX_{kWidth, kHeight, 24};
  std::unique_ptr<testing::XcbApplication> x11_;

 private:
  testing::XvfbProcess viewerX_{1024, 768, 24};
  testing::GatewayProcess gateway_{ZORVEX_GATEWAY_PROGRAM, dir};
  std::unique_ptr<HostProcess> host_;
  std::string savedProgram_;
};

TEST_F(DesktopWindowE2E, AKilledHostIsShownStalledAndItsPictureComesBackWhenItIsStartedAgain) {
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

TEST_F(DesktopWindowE2E, ARestartedGatewayIsShownWithinSecondsAndThePictureComesBackByItself) {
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
  // While the client is logged out of the gateway that forgot it, the gateway is named.
  EXPECT_TRUE(desktop->pSession->Text().startsWith("Reconnecting") ||
              desktop->pSession->Text().startsWith(QString::fromUtf8("Brak połączenia z bramą")))
      << desktop->pSession->Text().toStdString();

  EXPECT_TRUE(Await([&] { return Live(desktop); }, 90s))
      << int(desktop->Watch().State()) << " " << desktop->pSession->Text().toStdString() << " / "
      << form->StatusText().toStdString();
  EXPECT_TRUE(form->Relogging());
}

// A gateway that went away is said as such, never as the host's silence, and the
// countdown to the next try counts down; the picture comes back when the gateway does.
TEST_F(DesktopWindowE2E, AGatewayThatWentAwayIsSaidAsSuchAndTheCountdownCountsDown) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  StopGateway();
  ASSERT_TRUE(Await([&] { return desktop->pSession->isVisible(); }, 10s));
  // Every text the panel shows until two different countdowns were seen.
  const QString gatewayLost = QString::fromUtf8("Brak połączenia z bramą");
  std::set<QString> texts, countdowns;
  const bool counted = Await(
      [&] {
        const QString t = desktop->pSession->Text();
        if (desktop->pSession->isVisible()) texts.insert(t);
        if (desktop->Watch().State() == TState::Reconnecting && t.contains(QString::fromUtf8("Ponowna próba za")))
          countdowns.insert(t);
        return countdowns.size() >= 2;
      },
      40s);
  for (const QString& t : texts) {
    SCOPED_TRACE(t.toStdString());
    EXPECT_FALSE(t.startsWith("Host not responding"));
    EXPECT_TRUE(t.startsWith(gatewayLost) || t == QString::fromLatin1(TrdDesktopViewer::kReconnectingNow));
  }
  EXPECT_TRUE(counted) << "the countdown stood still at " << (countdowns.empty() ? "" : countdowns.begin()->toStdString());
  EXPECT_TRUE(form->StatusText().contains("Ponowne logowanie")) << form->StatusText().toStdString();

  StartGatewayAgain();
  EXPECT_TRUE(Await([&] { return Live(desktop); }, 90s))
      << int(desktop->Watch().State()) << " " << desktop->pSession->Text().toStdString() << " / "
      << form->StatusText().toStdString();
}

// zorvex --user JAN --open-desktop started before the gateway (a desktop shortcut at log-in):
// the first log-in is tried again until the gateway is up, and the desktop opens once the
// host is there.
TEST_F(DesktopWindowE2E, OpenDesktopWaitsForAGatewayStartedLate) {
  StopGateway();
  form = std::make_unique<TMainForm>(x11_->Sync());
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  TStartOptions options;
  options.User = "JAN";
  options.OpenDesktop = true;
  form->Start(options);
  ASSERT_TRUE(Await([&] { return form->StatusText().contains("Ponowne logowanie za"); }, 30s))
      << form->StatusText().toStdString();
  StartGatewayAgain();
  TrdDesktopViewer* desktop = nullptr;
  EXPECT_TRUE(Await(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* d = qobject_cast<TrdDesktopViewer*>(w)) desktop = d;
        return desktop && Live(desktop);
      },
      90s))
      << form->StatusText().toStdString();
}

// The scale chosen in a desktop window is the next run's.
TEST_F(DesktopWindowE2E, TheScaleChosenIsTheNextRunsScale) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  QAction* half = nullptr;
  for (QAction* a : desktop->tbTools->mScale->actions())
    if (TrdDesktopToolbar::ScaleOf(a) == 50) half = a;
  ASSERT_NE(half, nullptr);
  half->trigger();
  EXPECT_EQ(desktop->ScalePercent(), 50);
  EXPECT_EQ(TViewerSettings::Load().Scale, 50);
  // The next run of the program: its first desktop window opens at that scale.
  form.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TrdDesktopViewer* again = OpenDesktop();
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(Await([&] { return Live(again); }, 10s));
  EXPECT_EQ(again->ScalePercent(), 50);
  EXPECT_EQ(again->pImage->size(), QSize(kWidth / 2, kHeight / 2));
}

TEST_F(DesktopWindowE2E, CancelShowsWhyTheSessionEnded) {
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

TEST_F(DesktopWindowE2E, ControlFromTheToolbarMovesClicksTypesCopiesAndSendsCtrlAltDel) {
  HostProcess xev("/usr/bin/xev", {"-display", hostX_.display(), "-geometry", "200x150+10+10"}, "");
  ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  TrdDesktopToolbar* bar = desktop->tbTools;
  ASSERT_TRUE(bar->isVisible());
  EXPECT_FALSE(bar->aCtrlAltDel->isEnabled()) << "view only";

  // What the viewer's clipboard holds goes to the host as control begins.
  const QString text = QString::fromUtf8("Zażółć gęślą jaźń");
  QGuiApplication::clipboard()->setText(text);
  bar->aControl->trigger();
  ASSERT_TRUE(desktop->Control());
  EXPECT_TRUE(desktop->windowTitle().endsWith(QString::fromUtf8(TrdDesktopViewer::kControlOn)));
  auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, desktop->pImage->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(desktop->pImage, &e);
  };
  auto key = [&](QEvent::Type type, Qt::Key k, const QString& typed) {
    QKeyEvent e(type, k, Qt::NoModifier, typed);
    QApplication::sendEvent(desktop, &e);
  };
  // xev's window is at 10, 10 of the host's screen: the picture's 60, 50 is its 50, 40.
  mouse(QEvent::MouseMove, {60, 50}, Qt::NoButton, Qt::NoButton);
  EXPECT_NE(xev.WaitForLineContaining("root:(60,50)"), "");
  mouse(QEvent::MouseButtonPress, {60, 50}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {60, 50}, Qt::LeftButton, Qt::NoButton);
  EXPECT_NE(xev.WaitForLineContaining("ButtonPress event"), "");
  EXPECT_NE(xev.WaitForLineContaining("button 1,"), "");
  key(QEvent::KeyPress, Qt::Key_A, QStringLiteral("a"));
  key(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("a"));
  EXPECT_NE(xev.WaitForLineContaining("(keysym 0x61, a)"), "");

  // Focused and in control, the window has the whole keyboard: [Alt+Tab] typed on the
  // viewer's display reaches the host as Alt held and Tab.
  desktop->activateWindow();
  ASSERT_TRUE(Await([&] { return desktop->isActiveWindow(); }, 5s));
  EXPECT_TRUE(desktop->KeyboardGrabbed());
  EXPECT_EQ(QWidget::keyboardGrabber(), desktop);
  // The keys come through the X server and the event loop: counted as the window sees them.
  struct Keys : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      seen += e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
      return false;
    }
  } keys;
  desktop->installEventFilter(&keys);
  testing::RunAndRead({"xdotool", "key", "--delay", "100", "alt+Tab"});
  EXPECT_TRUE(Await([&] { return keys.seen >= 4; }, 5s)) << keys.seen;
  desktop->removeEventFilter(&keys);
  QTest::qWait(200);  // what the keys sent is on its way
  EXPECT_NE(xev.WaitForLineContaining(", Alt_L)"), "");
  EXPECT_NE(xev.WaitForLineContaining(", Tab)"), "");

  std::string got;
  for (auto until = std::chrono::steady_clock::now() + 20s; got.empty() && std::chrono::steady_clock::now() < until;)
    if ((got = HostClipboard()).empty()) QTest::qWait(100);
  EXPECT_EQ(got, text.toStdString());

  // The toolbar's Ctrl+Alt+Del arrives as that combination, in that order.
  ASSERT_TRUE(bar->aCtrlAltDel->isEnabled());
  bar->aCtrlAltDel->trigger();
  for (const char* k : {"Control_L", "Alt_L", "Delete"}) {
    SCOPED_TRACE(k);
    // Each the next key pressed: nothing came between (no stray Tab after the switch).
    EXPECT_NE(xev.WaitForLineContaining("KeyPress event"), "");
    xev.ReadLine();  // where: root window, time, position
    const std::string which = xev.ReadLine();
    EXPECT_NE(which.find(std::string(", ") + k + ")"), std::string::npos) << which;
  }

  // Another program takes the host's clipboard; control switched off asks the host for it.
  testing::RunAndRead({"timeout", "10", "sh", "-c",
                       "printf 'from X' | xclip -i -l 1 -selection clipboard -display " + hostX_.display() +
                           " >/dev/null 2>&1"});
  bar->aControl->trigger();
  EXPECT_FALSE(desktop->Control());
  EXPECT_FALSE(desktop->KeyboardGrabbed()) << "out of control the keyboard is the viewer's again";
  EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
  EXPECT_TRUE(Await([] { return QGuiApplication::clipboard()->text() == QStringLiteral("from X"); }, 20s))
      << QGuiApplication::clipboard()->text().toStdString();
}

TEST_F(DesktopWindowE2E, CopiesOnEitherSideTravelWhileTheWindowKeepsTheFocusAndOneOverTheLimitIsSaid) {
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  desktop->tbTools->aControl->trigger();
  ASSERT_TRUE(desktop->Control());
  desktop->activateWindow();
  ASSERT_TRUE(Await([&] { return desktop->isActiveWindow(); }, 5s));
  const std::string viewerDisplay = std::getenv("DISPLAY");
  // Another program on the viewer's display copies (xclip serves it until replaced).
  auto copyOn = [&](const std::string& display, const std::string& text) {
    const std::string file = dir / "copy.txt";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    testing::RunAndRead({"sh", "-c", "xclip -i -selection clipboard -display " + display + " '" + file + "' >/dev/null 2>&1"});
  };
  const std::string small = "copied on the viewer's side";
  copyOn(viewerDisplay, small);
  EXPECT_TRUE(Await([&] { return HostClipboard() == small; }, 20s));
  const std::string mib(size_t{1} << 20, 'v');
  copyOn(viewerDisplay, mib);
  EXPECT_TRUE(Await([&] { return HostClipboard() == mib; }, 60s));
  EXPECT_TRUE(desktop->isActiveWindow() && desktop->Control()) << "no focus change was needed";

  // The host's display copies: the viewer's clipboard has it, and it does not come back.
  const std::string fromHost = "copied on the host's side";
  copyOn(hostX_.display(), fromHost);
  EXPECT_TRUE(Await([] { return QGuiApplication::clipboard()->text() == QStringLiteral("copied on the host's side"); },
                    20s))
      << QGuiApplication::clipboard()->text().toStdString();

  // Over the limit (4 MiB by default): not sent, the window says so.
  EXPECT_TRUE(desktop->sNotice->isHidden());
  copyOn(viewerDisplay, std::string(size_t{4096} * 1024 + 1, 'w'));
  EXPECT_TRUE(Await([&] { return desktop->sNotice->isVisible(); }, 30s));
  EXPECT_EQ(desktop->sNotice->text(),
            QString::fromUtf8("Schowek nie został wysłany: 4097 KiB, więcej niż limit 4096 KiB (clipboard_max_kib)."));
  EXPECT_EQ(HostClipboard(), fromHost);
}

// The keys that pressed them, as xev on the host's display reports them, up to and
// including the press whose line contains last ("" for each line when nothing came).
std::vector<std::string> KeysPressedUntil(testing::WatchProcess& xev, const std::string& last) {
  std::vector<std::string> pressed;
  for (int i = 0; i < 20; ++i) {
    if (xev.WaitForLineContaining("KeyPress event").empty()) break;
    xev.ReadLine();  // where: root window, time, position
    pressed.push_back(xev.ReadLine());
    if (pressed.back().find(last) != std::string::npos) break;
  }
  return pressed;
}

// Types with xdotool (argv) on the viewer's display and waits until the window has seen
// count key events: they come through the X server and the event loop, which runs here.
bool TypeOnTheViewer(TrdDesktopViewer* desktop, const std::vector<std::string>& argv, int count) {
  struct Keys : QObject {
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      seen += e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
      return false;
    }
  } keys;
  desktop->installEventFilter(&keys);
  testing::RunAndRead(argv);
  const bool seen = testing::AwaitQt([&] { return keys.seen >= count; }, 10s);
  desktop->removeEventFilter(&keys);
  return seen;
}

// A desktop window in control of the host, focused, with the whole keyboard.
TrdDesktopViewer* ControlWithTheKeyboard(TrdDesktopViewer* desktop) {
  desktop->tbTools->aControl->trigger();
  if (!desktop->Control()) return nullptr;
  desktop->activateWindow();
  if (!testing::AwaitQt([&] { return desktop->isActiveWindow() && desktop->KeyboardGrabbed(); }, 5s)) return nullptr;
  return desktop;
}

// Both sides with a Polish keyboard: AltGr's letters reach the host as those letters, not
// as Alt and the plain letter (which a terminal shows as "á"), whether the viewer's window
// system reports AltGr as a key of its own (ISO_Level3_Shift, by that symbol or by the
// right Alt's key code) or as Ctrl+Alt (as Windows does, and Qt on some setups).
TEST_F(DesktopWindowE2E, AltGrLettersReachAPolishHostAsTheLetters) {
  KillHost();
  for (const std::string& display : {hostX_.display(), std::string(std::getenv("DISPLAY"))})
    ASSERT_EQ(std::system(("setxkbmap -display " + display + " -layout pl").c_str()), 0);
  StartHost();
  HostProcess xev("/usr/bin/xev", {"-display", hostX_.display(), "-geometry", "200x150+10+10"}, "");
  ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
  TrdDesktopViewer* desktop = OpenDesktop();
  ASSERT_NE(desktop, nullptr);
  ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
  ASSERT_TRUE(ControlWithTheKeyboard(desktop));

  const struct {
    const char* what;
    std::vector<std::string> xdotool;
    const char* letter;  // xev's name of the key symbol
    int events;          // the key events the window sees
  } rows[] = {
      {"AltGr by its symbol", {"key", "--delay", "100", "ISO_Level3_Shift+a"}, "(keysym 0x1b1, aogonek)", 4},
      {"AltGr by the right Alt's key code", {"keydown", "--delay", "100", "108", "key", "z", "keyup", "108"},
       "(keysym 0x1bf, zabovedot)", 4},
      {"AltGr with Shift", {"key", "--delay", "100", "ISO_Level3_Shift+shift+s"}, "(keysym 0x1a6, Sacute)", 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), r.xdotool.begin(), r.xdotool.end());
    ASSERT_TRUE(TypeOnTheViewer(desktop, argv, r.events));
    const std::vector<std::string> pressed = KeysPressedUntil(xev, r.letter);
    ASSERT_FALSE(pressed.empty());
    EXPECT_NE(pressed.back().find(r.letter), std::string::npos) << pressed.back();
    for (const std::string& k : pressed) EXPECT_EQ(k.find("Alt_L"), std::string::npos) << k;
    // The host's AltGr (Mod5) held for it, nothing else (Shift aside).
    EXPECT_NE(pressed.back().find(std::string(r.letter).find("Sacute") != std::string::npos ? "state 0x81," : "state 0x80,"),
              std::string::npos)
        << pressed.back();
  }

  // AltGr as Ctrl+Alt: the host gets Ctrl and Alt as they are pressed, but the letter
  // typed without them.
  auto key = [&](QEvent::Type type, int k, Qt::KeyboardModifiers mods, const QString& typed = {}) {
    QKeyEvent e(type, k, mods, typed);
    QApplication::sendEvent(desktop, &e);
  };
  const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
  key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  key(QEvent::KeyPress, Qt::Key_Alt, ctrlAlt);
  key(QEvent::KeyPress, Qt::Key_L, ctrlAlt, QString::fromUtf8("ł"));
  key(QEvent::KeyRelease, Qt::Key_L, ctrlAlt, QString::fromUtf8("ł"));
  key(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier);
  key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
  const std::vector<std::string> pressed = KeysPressedUntil(xev, "lstroke");
  ASSERT_GE(pressed.size(), 3U);
  EXPECT_NE(pressed[0].find("Control_L"), std::string::npos) << pressed[0];
  EXPECT_NE(pressed[1].find("Alt_L"), std::string::npos) << pressed[1];
  EXPECT_NE(pressed.back().find("state 0x80, keycode 46 (keysym 0x1b3, lstroke)"), std::string::npos) << pressed.back();
}

// French and German keyboards on the viewer, a US one on the host: the dead keys compose
// on the viewer, and the host gets the accented letters (and AltGr's characters), which no
// key of its own makes.
TEST_F(DesktopWindowE2E, DeadKeysAndAltGrOfFrenchAndGermanViewersReachTheHostAsTheirCharacters) {
  HostProcess xev("/usr/bin/xev", {"-display", hostX_.display(), "-geometry", "200x150+10+10"}, "");
  ASSERT_NE(xev.WaitForLineContaining("MapNotify event"), "");
  const struct {
    const char* layout;
    const char* keys;
    const char* letter;
    int events;  // the key events the window sees (Shift's among them)
  } rows[] = {
      {"fr", "dead_circumflex e", "(keysym 0xea, ecircumflex)", 4},
      {"fr", "dead_diaeresis u", "(keysym 0xfc, udiaeresis)", 6},
      {"fr", "dead_circumflex shift+o", "(keysym 0xd4, Ocircumflex)", 6},
      {"fr", "ISO_Level3_Shift+agrave", "(keysym 0x40, at)", 4},
      {"de", "dead_acute a", "(keysym 0xe1, aacute)", 4},
      {"de", "ISO_Level3_Shift+q", "(keysym 0x40, at)", 4},
      {"de", "ISO_Level3_Shift+e", "(keysym 0x20ac, EuroSign)", 4},
  };
  std::string layout;
  TrdDesktopViewer* desktop = nullptr;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.layout) + ": " + r.keys);
    if (layout != r.layout) {
      // The viewer's layout is read as its main window starts: a new one for each.
      form.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      layout = r.layout;
      ASSERT_EQ(std::system(("setxkbmap -display " + std::string(std::getenv("DISPLAY")) + " -layout " + layout).c_str()), 0);
      desktop = OpenDesktop();
      ASSERT_NE(desktop, nullptr);
      ASSERT_TRUE(Await([&] { return Live(desktop); }, 10s));
      ASSERT_TRUE(ControlWithTheKeyboard(desktop));
    }
    std::vector<std::string> argv{"xdotool", "key", "--delay", "100"};
    for (std::istringstream in(r.keys); in;) {
      std::string k;
      if (in >> k) argv.push_back(k);
    }
    ASSERT_TRUE(TypeOnTheViewer(desktop, argv, r.events));
    const std::vector<std::string> pressed = KeysPressedUntil(xev, r.letter);
    ASSERT_FALSE(pressed.empty());
    EXPECT_NE(pressed.back().find(r.letter), std::string::npos) << pressed.back();
    for (const std::string& k : pressed) {
      EXPECT_EQ(k.find("dead_"), std::string::npos) << k;
      EXPECT_EQ(k.find("Alt_L"), std::string::npos) << k;
    }
  }
}

}  // namespace
}  // namespace zorvex
