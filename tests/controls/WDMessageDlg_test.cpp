#include "WDMessageDlg.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <thread>
#include <vector>

#include "QtTestApp.h"
#include "WDFunGUIQt.h"

namespace zorvex {
namespace {

class WDMessageDlgTest : public QtWidgetTest {
 protected:
  void TearDown() override {
    SetWDMessageDlgReplacement({});
    QtWidgetTest::TearDown();
  }

  static void SendKey(QWidget* to, QEvent::Type type, int key, bool autoRepeat) {
    QKeyEvent e(type, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString(), autoRepeat);
    QApplication::sendEvent(to, &e);
  }
  // Runs what once the box is up (the box is the active modal widget).
  static void WhenBoxUp(std::function<void(QMessageBox&)> what) {
    QTimer::singleShot(0, [what] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      what(*box);
    });
  }
};

TEST_F(WDMessageDlgTest, ReplacementSeesEveryArgument) {
  struct Call {
    QString text;
    TMsgDlgType kind;
    TMsgDlgButtons buttons;
    int help;
  };
  std::vector<Call> calls;
  SetWDMessageDlgReplacement([&](const QString& t, TMsgDlgType k, TMsgDlgButtons b, int h) {
    calls.push_back({t, k, b, h});
    return int(mrNo);
  });
  EXPECT_EQ(WDMessageDlg(QStringLiteral("Czy?"), TMsgDlgType::mtConfirmation, mbYes | mbNo, 7), mrNo);
  EXPECT_EQ(WDMessageDlg(QStringLiteral("Uwaga")), mrNo);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].kind, TMsgDlgType::mtConfirmation);
  EXPECT_EQ(calls[0].buttons, mbYes | mbNo);
  EXPECT_EQ(calls[0].help, 7);
  // The short form: the custom kind with one OK button.
  EXPECT_EQ(calls[1].text, QStringLiteral("Uwaga"));
  EXPECT_EQ(calls[1].kind, TMsgDlgType::mtCustom);
  EXPECT_EQ(calls[1].buttons, TMsgDlgButtons(mbOK));
  // A replacement that takes only the text; it answers from any thread.
  SetWDMessageDlgReplacement([](const QString&) { return int(mrOk); });
  int fromThread = -1;
  std::thread([&] { fromThread = WDMessageDlg(QStringLiteral("x")); }).join();
  EXPECT_EQ(fromThread, mrOk);
}

TEST_F(WDMessageDlgTest, OnlyTheMainThreadMayShowTheBox) {
  std::string message;
  std::thread([&] {
    try {
      WDMessageDlg(QStringLiteral("x"));
    } catch (const EAssertionFailed& e) {
      message = e.what();
    }
  }).join();
  EXPECT_EQ(message, "WDMessageDlg poza głównym wątkiem (WDFunGUI)");
}

TEST_F(WDMessageDlgTest, TextIsPlainAndButtonsGiveTheirResults) {
  WhenBoxUp([](QMessageBox& box) {
    EXPECT_EQ(box.textFormat(), Qt::PlainText);
    EXPECT_EQ(box.text(), QStringLiteral("<b>Ala</b>"));
    ASSERT_NE(box.button(QMessageBox::No), nullptr);
    box.button(QMessageBox::No)->click();
  });
  EXPECT_EQ(WDMessageDlg(QStringLiteral("<b>Ala</b>"), TMsgDlgType::mtWarning, mbYes | mbNo | mbCancel, 0), mrNo);
  WhenBoxUp([](QMessageBox& box) {
    EXPECT_EQ(box.text(), QStringLiteral("Uwaga!\nData\ndwa"));  // CR and CR LF break lines
    box.reject();  // closed with Esc or the window's cross
  });
  EXPECT_EQ(WDMessageDlg(QStringLiteral("Uwaga!\rData\r\ndwa"), TMsgDlgType::mtError, mbOK | mbCancel, 0), mrCancel);
}

// The custom box takes the application's title; with none (the viewer leaves it empty)
// the program's name, never an empty title bar.
TEST_F(WDMessageDlgTest, CustomBoxIsTitledAfterTheApplication) {
  const QString oldDisplay = QApplication::applicationDisplayName();
  const QString oldName = QApplication::applicationName();
  QApplication::setApplicationName(QStringLiteral("zorvex"));
  const std::pair<QString, QString> rows[] = {{QStringLiteral("Zorvex 1.01"), QStringLiteral("Zorvex 1.01")},
                                              {QString(), QStringLiteral("zorvex")}};
  for (const auto& [display, title] : rows) {
    SCOPED_TRACE(display.toStdString());
    QApplication::setApplicationDisplayName(display);
    QString seen;
    WhenBoxUp([&seen](QMessageBox& box) {
      seen = box.windowTitle();
      box.accept();
    });
    WDMessageDlg(QStringLiteral("Pomoc"));
    EXPECT_EQ(seen, title);
  }
  QApplication::setApplicationDisplayName(oldDisplay);
  QApplication::setApplicationName(oldName);
}

TEST_F(WDMessageDlgTest, AHeldEnterNeitherClosesTheBoxNorReachesTheNextControl) {
  QWidget form;
  auto* edit = new QLineEdit(&form);  // owned by the form
  form.show();
  std::vector<std::pair<QEvent::Type, bool>> reached;  // key events of Enter the edit saw
  struct Spy : QObject {
    std::vector<std::pair<QEvent::Type, bool>>* seen;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return) seen->push_back({e->type(), k->isAutoRepeat()});
      }
      return false;
    }
  } spy;
  spy.seen = &reached;
  edit->installEventFilter(&spy);

  bool stillUp = false;
  WhenBoxUp([&stillUp](QMessageBox& box) {
    // The Enter that opened the box is still held: its repeats and release do nothing.
    SendKey(&box, QEvent::KeyPress, Qt::Key_Return, true);
    SendKey(&box, QEvent::KeyPress, Qt::Key_Return, true);
    SendKey(&box, QEvent::KeyRelease, Qt::Key_Return, false);
    stillUp = box.isVisible();
    // A fresh press closes it.
    SendKey(&box, QEvent::KeyPress, Qt::Key_Return, false);
  });
  EXPECT_EQ(WDMessageDlg(QStringLiteral("Wprowadź nazwę użytkownika.")), mrOk);
  EXPECT_TRUE(stillUp);
  // That Enter is held on: its repeats and its release never reach the edit box.
  SendKey(edit, QEvent::KeyPress, Qt::Key_Return, true);
  SendKey(edit, QEvent::KeyRelease, Qt::Key_Return, true);
  SendKey(edit, QEvent::KeyRelease, Qt::Key_Return, false);
  EXPECT_TRUE(reached.empty());
  // Once let go, Enter works again.
  SendKey(edit, QEvent::KeyPress, Qt::Key_Return, false);
  EXPECT_EQ(reached, (std::vector<std::pair<QEvent::Type, bool>>{{QEvent::KeyPress, false}}));
}

TEST_F(WDMessageDlgTest, AfterAClickTheNextKeyPassesAtOnce) {
  QLineEdit edit;
  edit.show();
  WhenBoxUp([](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); });
  WDMessageDlg(QStringLiteral("x"));
  Type(&edit, QStringLiteral("ab"));
  EXPECT_EQ(edit.text(), QStringLiteral("ab"));
}

TEST_F(WDMessageDlgTest, ClassNamesAndCursors) {
  QLineEdit edit;
  EXPECT_TRUE(ClassIs(&edit, "QLineEdit"));
  EXPECT_TRUE(ClassIs(&edit, "qwidget"));
  EXPECT_TRUE(ClassIs(&edit, "QObject"));
  EXPECT_FALSE(ClassIs(&edit, "QLabel"));
  EXPECT_FALSE(ClassIs(nullptr, "QObject"));
  for (int n = crRaczka; n <= crZakres; ++n) {
    SCOPED_TRACE(n);
    const QCursor c = WDCursor(n);
    EXPECT_NE(c.shape(), Qt::ArrowCursor);
  }
  EXPECT_EQ(WDCursor(crPalec).shape(), Qt::PointingHandCursor);
  EXPECT_EQ(WDCursor(crLupka).shape(), Qt::BitmapCursor);
  EXPECT_EQ(WDCursor(crLupka).hotSpot(), QPoint(11, 11));
  EXPECT_EQ(WDCursor(0).shape(), Qt::ArrowCursor);
  EXPECT_EQ(WDCursor(6).shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace zorvex
