// The remote desktop window on Qt's offscreen platform (a 1280 x 1024 screen), linked to
// the real desktop module: waiting, fitting to the remote screen, the display modes and
// their keys, the end-of-session texts, closing, the control switch, and keys in control.
#include "rdDesktopView.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "DesktopMessages.h"
#include "DesktopWindowUiTest.h"
#include "QtCursorTable.h"
#include "rdSessionPanel.h"

namespace zorvex {
namespace {

using testing::PlacePicture;

// Without the toolbar: the window's own geometry (the toolbar has its tests).
class DesktopWindowTest : public testing::DesktopWindowUiTest {
 protected:
  void Keys(std::initializer_list<std::pair<QEvent::Type, Qt::Key>> keys) {
    for (const auto& [type, key] : keys) {
      QKeyEvent e(type, key, Qt::NoModifier);
      QApplication::sendEvent(form.data(), &e);
    }
    Settle();
  }
  void WinAnd(Qt::Key key) {
    Keys({{QEvent::KeyPress, Qt::Key_Super_L},
          {QEvent::KeyPress, key},
          {QEvent::KeyRelease, key},
          {QEvent::KeyRelease, Qt::Key_Super_L}});
  }
};

TEST_F(DesktopWindowTest, WaitsForTheFirstScreenThenFitsItself) {
  struct Row {
    QSize remote;
    bool maximised;
    QRect geometry;
    double scale;
  } rows[] = {
      {{800, 600}, false, {240, 212, 800, 600}, 1.0},  // centred, unscaled
      {{1600, 1200},
       true,
       {0, 0, testing::kScreenWidth, testing::kScreenHeight},
       0.8},  // maximised, scaled
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.remote.width());
    OpenSession();
    Settle();
    EXPECT_EQ(form->windowTitle(), "host - Desktop Control - Tylko podgląd");
    EXPECT_FALSE(form->sStatus->isHidden());
    EXPECT_EQ(form->sStatus->text(), TrdDesktopViewer::kWaiting);
    EXPECT_EQ(form->sStatus->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(form->size(), QSize(400, 90));

    SendFull(*PlacePicture(r.remote.width(), r.remote.height()));
    Settle();
    EXPECT_TRUE(form->sStatus->isHidden());
    EXPECT_EQ(form->isMaximized(), r.maximised);
    EXPECT_EQ(form->geometry(), r.geometry);
    EXPECT_EQ(form->myUI.Scale(), r.scale);
    EXPECT_TRUE(form->ImageFillsWindow());
    module.PortalLeftUsersGroup(nullptr, "desk", "host");
    Settle();
    form->CancelReconnect();  // the next row is a new session, not the same one again
  }
}

TEST_F(DesktopWindowTest, WinWSwitchesTo100PercentFullScreenAndBack) {
  FirstScreen(800, 600);
  WinAnd(Qt::Key_S);  // fits the screen: full screen at 100%, never enlarged, centred
  EXPECT_TRUE(form->FullScreen());
  EXPECT_EQ(form->pImage->geometry(), QRect(240, 212, 800, 600));
  EXPECT_EQ(form->myUI.Scale(), 1.0);
  EXPECT_EQ(form->Scroll->viewport()->palette().color(QPalette::Window), QColor(Qt::black));
  WinAnd(Qt::Key_S);
  EXPECT_FALSE(form->FullScreen());
  EXPECT_EQ(form->geometry(), QRect(240, 212, 800, 600));

  WinAnd(Qt::Key_W);
  EXPECT_TRUE(form->FullScreen());
  EXPECT_TRUE(form->isFullScreen());
  EXPECT_FALSE(form->ImageFillsWindow());
  EXPECT_EQ(form->pImage->geometry(), QRect(240, 212, 800, 600));  // centred on the screen
  EXPECT_EQ(form->myUI.Scale(), 1.0);

  WinAnd(Qt::Key_W);  // back: a window with the picture at 100%, scrollable
  EXPECT_FALSE(form->FullScreen());
  EXPECT_FALSE(form->isFullScreen());
  EXPECT_EQ(form->geometry(), QRect(240, 212, 800, 600));
  EXPECT_EQ(form->pImage->size(), QSize(800, 600));
  EXPECT_EQ(form->Scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_TRUE(Sent().empty());  // without control no key reaches the host
}

TEST_F(DesktopWindowTest, WinSSwitchesALargeScreenToScaledFullScreenAndBack) {
  FirstScreen(1600, 1200);
  WinAnd(Qt::Key_S);
  EXPECT_TRUE(form->FullScreen());
  EXPECT_TRUE(form->ImageFillsWindow());
  EXPECT_EQ(form->geometry(), QRect(0, 0, testing::kScreenWidth, testing::kScreenHeight));
  EXPECT_EQ(form->myUI.Scale(), 0.8);
  // The context menu holds the same toggle, for desktops that keep the Super key.
  form->pMenu->aboutToShow();
  EXPECT_TRUE(form->miFullScreenScaled->isChecked());
  form->miFullScreenScaled->trigger();
  Settle();
  EXPECT_FALSE(form->FullScreen());
  EXPECT_TRUE(form->isMaximized());
  form->miFullScreen100->trigger();
  Settle();
  EXPECT_TRUE(form->FullScreen());
  EXPECT_EQ(form->pImage->size(), QSize(1600, 1200));
  EXPECT_EQ(form->Scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DesktopWindowTest, EndOfSessionShowsItsReasonInRedAndLogOutCloses) {
  struct Row {
    const char* what;
    std::function<void(TRtcPDesktopControl&)> end;
    QString caption, text;
  } rows[] = {
      {"closed by the host",
       [](TRtcPDesktopControl& m) { m.PortalLeftUsersGroup(nullptr, "desk", "host"); },
       "host - Desktop Control - Closed by Host", TrdDesktopViewer::kClosedByHost},
      {"connection failed",
       [](TRtcPDesktopControl& m) {
         TRtcValue v;
         m.PortalError(nullptr, v);
       },
       "host - Desktop Control - Disconnected", TrdDesktopViewer::kTerminated},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    FirstScreen(800, 600);
    WinAnd(Qt::Key_W);
    r.end(module);
    Settle();
    // First the window waits for the host again, as it was, over the last picture.
    EXPECT_EQ(form->Watch().State(), TSessionWatch::TState::Reconnecting);
    EXPECT_TRUE(form->pSession->isVisible());
    EXPECT_EQ(form->pSession->Picture().size(), QSize(800, 600));
    EXPECT_TRUE(form->FullScreen());
    form->pSession->btnCancel->click();  // then it gives up and says why
    EXPECT_EQ(form->windowTitle(), r.caption);
    EXPECT_FALSE(form->sStatus->isHidden());
    EXPECT_EQ(form->sStatus->text(), r.text);
    EXPECT_EQ(form->sStatus->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form->size(), QSize(400, 90));
    EXPECT_FALSE(form->FullScreen());
    EXPECT_TRUE(form->isVisible());  // it stays until the user closes it
    EXPECT_FALSE(form->myUI.ScreenReady());
    // The viewer shows nothing: what is behind it shows through.
    EXPECT_FALSE(form->pImage->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(form->pImage->CursorNumber(), kPointCursor);
  }
  module.PortalLogOut(nullptr);  // the link stayed registered: log-out still closes it
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

// A lost session names what is missing: the host, or the gateway when the client cannot
// reach it; in a small window the text wraps inside the panel instead of being cut off.
TEST_F(DesktopWindowTest, ALostSessionSaysWhatIsMissingWholeInASmallWindow) {
  bool gatewayLost = false;
  form->GatewayLost = [&] { return gatewayLost; };
  const struct {
    const char* what;
    bool gateway;
    QString text;
  } rows[] = {
      {"the host", false, QStringLiteral("Reconnecting in 3 s ...")},
      {"the gateway", true, QString::fromUtf8("Brak połączenia z bramą. Ponowna próba za 3 s ...")},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    gatewayLost = r.gateway;
    FirstScreen(320, 200);
    module.PortalLeftUsersGroup(nullptr, "desk", "host");
    Settle();
    ASSERT_EQ(form->Watch().State(), TSessionWatch::TState::Reconnecting);
    TrdSessionPanel* panel = form->pSession;
    EXPECT_EQ(panel->Text(), r.text);
    const QRect text = panel->TextRect();
    EXPECT_TRUE(panel->rect().contains(text)) << panel->width() << "x" << panel->height();
    const QFontMetrics m(panel->font());
    const QRect needed =
        m.boundingRect(QRect(0, 0, text.width(), 1 << 20), Qt::AlignCenter | Qt::TextWordWrap, panel->Text());
    EXPECT_LE(needed.height(), text.height());
    EXPECT_LE(needed.width(), text.width());
    EXPECT_FALSE(text.intersects(panel->btnCancel->geometry()));
    panel->btnCancel->click();
  }
}

TEST_F(DesktopWindowTest, ClosingLeavesTheHostsGroupsAndFreesTheWindow) {
  FirstScreen(300, 200);
  form->close();
  EXPECT_EQ(Sent(),
            (std::vector<std::string>{"begin", "leave host desk", "leave host idesk", "end"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(module.FindUI("host"), nullptr);
}

std::string Key(const char* field, int key) {
  TRtcFunctionInfo fn("key");
  fn.SetInteger(field, key);
  return testing::RecordingPortal::To("host", fn);
}

// Mouse and keys reach the host only while the switch is on; the title always says which.
TEST_F(DesktopWindowTest, WinCAndTheMenuSwitchControlAndTheTitleShowsIt) {
  FirstScreen(300, 200);
  auto click = [&] {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(10, 20), QPointF(10, 20), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(form->pImage, &e);
    }
    Keys({{QEvent::KeyPress, Qt::Key_A}, {QEvent::KeyRelease, Qt::Key_A}});
    return Sent();
  };
  auto has = [](const std::vector<std::string>& sent, const std::string& what) {
    return std::find(sent.begin(), sent.end(), what) != sent.end();
  };
  const std::string off = "host - Desktop Control - Tylko podgląd", on = "host - Desktop Control - Sterowanie";
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(off));
  EXPECT_TRUE(click().empty());

  WinAnd(Qt::Key_C);
  EXPECT_TRUE(form->Control());
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(on));
  std::vector<std::string> sent = click();
  EXPECT_TRUE(has(sent, Key("d", 65)) && has(sent, Key("u", 65))) << ::testing::PrintToString(sent);
  EXPECT_GE(sent.size(), 4u) << "the click went too";

  // Off: Ctrl held on the host is let go of, and nothing more goes.
  Keys({{QEvent::KeyPress, Qt::Key_Control}});
  Sent();
  WinAnd(Qt::Key_C);
  EXPECT_FALSE(form->Control());
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(off));
  EXPECT_TRUE(has(Sent(), Key("u", 17)));
  EXPECT_TRUE(click().empty());

  // The context menu's item switches it on too.
  form->pMenu->aboutToShow();
  EXPECT_FALSE(form->miControl->isChecked());
  form->miControl->trigger();
  EXPECT_TRUE(form->Control());
  EXPECT_EQ(form->windowTitle(), QString::fromStdString(on));
  EXPECT_FALSE(click().empty());
}

TEST_F(DesktopWindowTest, AClipboardOverTheLimitIsSaidInANoticeEitherWay) {
  FirstScreen(300, 200);
  module.SetClipboardLimit(4 * 1024);
  EXPECT_TRUE(form->sNotice->isHidden());
  WinAnd(Qt::Key_C);
  Sent();
  // The viewer's own copy, 5 KiB: not sent.
  clipboard->Blocks = {{1, RtcString(), std::string(5 * 1024, 'x') + '\0'}};
  QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
  Settle();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(form->sNotice->isHidden());
  EXPECT_EQ(form->sNotice->text(),
            QString::fromUtf8("Schowek nie został wysłany: 5 KiB, więcej niż limit 4 KiB (clipboard_max_kib)."));
  // The host's, 4 KiB and a byte: not taken.
  TRtcFunctionInfo in("cbrd");
  in.SetString("s", desktop_protocol::ClipboardCodeFromBlocks({{1, "", std::string(4 * 1024 + 1, 'y') + '\0'}}));
  module.PortalData(nullptr, "host", in);
  Settle();
  EXPECT_EQ(form->sNotice->text(),
            QString::fromUtf8("Schowek hosta nie został przyjęty: 5 KiB, więcej niż limit 4 KiB (clipboard_max_kib)."));
  EXPECT_EQ(clipboard->Blocks[0].Data.size(), 5 * 1024 + 1u);  // the viewer's own stays
}

TEST_F(DesktopWindowTest, InControlKeysGoToTheHostAndLosingFocusLetsGoOfThem) {
  FirstScreen(300, 200);
  // Copied here after the desktop opened (which emptied the clipboard): it goes first.
  const std::vector<TClipboardBlock> copied{{cfText, "", std::string("copied\0", 7)}};
  clipboard->Write(copied);
  module.ChangeUISetting(21);  // manual control
  Keys({{QEvent::KeyPress, Qt::Key_Tab},
        {QEvent::KeyRelease, Qt::Key_Tab}});  // Tab: both with the release
  Keys({{QEvent::KeyPress, Qt::Key_A},
        {QEvent::KeyRelease, Qt::Key_A},
        {QEvent::KeyPress, Qt::Key_Alt}});
  TRtcFunctionInfo cbrdCall("cbrd");
  cbrdCall.SetString("s", desktop_protocol::ClipboardCodeFromBlocks(copied));
  const std::string cbrd = testing::RecordingPortal::To("host", cbrdCall);
  EXPECT_EQ(Sent(), (std::vector<std::string>{cbrd, Key("d", 9), Key("u", 9), Key("d", 65),
                                              Key("u", 65), Key("d", 18)}));
  // [Win+S] switches the window and reaches the host only as the Windows key.
  WinAnd(Qt::Key_S);
  EXPECT_TRUE(Sent().empty());  // a lone Windows key without Shift sends nothing
  form->hide();                 // the window loses the focus
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        Key("u", 18), Key("d", 18), Key("u", 18),
                        testing::RecordingPortal::To("host", TRtcFunctionInfo("gcbrd"))}));
  EXPECT_FALSE(form->myUI.KeyboardControl());
  EXPECT_FALSE(form->LeftWinDown());
}

}  // namespace
}  // namespace zorvex
