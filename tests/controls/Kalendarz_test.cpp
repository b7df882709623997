// The calendar window on the offscreen platform.
#include "Kalendarz.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#include "BitBtnVel.h"
#include "NaglowekVel.h"
#include "QtTestApp.h"
#include "WDMessageDlg.h"

namespace zorvex {
namespace {

using namespace std::chrono;

// Sets the Polish locale for month names and the short date format, and replaces the message
// dialog with one that records each text instead of showing it, checking that it is an information
// box with only OK.
class KalendarzTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    SetWDMessageDlgReplacement([this](const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons, int) {
      FMessages.push_back(text);
      EXPECT_EQ(kind, TMsgDlgType::mtInformation);
      EXPECT_EQ(buttons, TMsgDlgButtons(mbOK));
      return int(mrOk);
    });
  }
  // Both are undone so later tests see the C locale and the usual dialog.
  void TearDown() override {
    SetWDMessageDlgReplacement({});
    QLocale::setDefault(QLocale::c());
    QtWidgetTest::TearDown();
  }
  // Runs what once the calendar is up.
  static void WhenUp(std::function<void(TOknoKalendarza&)> what) {
    // A zero-delay timer fires once the event loop turns, which happens inside the modal window
    // that the following WybierzDate or AkcjaPolaDaty call opens; so WhenUp must come before that
    // call.
    QTimer::singleShot(0, [what] {
      // A failed ASSERT here only leaves this lambda.
      auto* okno = qobject_cast<TOknoKalendarza*>(QApplication::activeModalWidget());
      ASSERT_NE(okno, nullptr);
      what(*okno);
    });
  }
  static void KeyInGrid(TOknoKalendarza& okno, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Keys go to the calendar's focus proxy when it has one, otherwise to the calendar itself.
    QTest::keyClick(okno.calKalendarz->focusProxy() ? okno.calKalendarz->focusProxy() : okno.calKalendarz, key, mods);
  }

  std::vector<QString> FMessages;
};

TEST_F(KalendarzTest, PartsSitWhereTheWindowHasThem) {
  TOknoKalendarza okno;
  // Positions are in window coordinates, and the arrow buttons abut in pairs: 5 + 24 = 29 and 164
  // + 19 = 183; the grid starts at y 38, the header's height.
  EXPECT_EQ(okno.size(), QSize(213, 182));
  EXPECT_EQ(okno.Naglowek->Caption(), QStringLiteral(" "));
  EXPECT_EQ(okno.Naglowek->geometry(), QRect(0, 0, 213, 38));
  EXPECT_EQ(okno.sbtPoprzRok->geometry(), QRect(5, 7, 24, 25));
  EXPECT_EQ(okno.sbtPoprzedni->geometry(), QRect(29, 7, 19, 25));
  EXPECT_EQ(okno.sbtNastepny->geometry(), QRect(164, 7, 19, 25));
  EXPECT_EQ(okno.sbtNastRok->geometry(), QRect(183, 7, 24, 25));
  EXPECT_EQ(okno.calKalendarz->geometry(), QRect(2, 38, 209, 105));
  EXPECT_EQ(okno.calKalendarz->firstDayOfWeek(), Qt::Monday);
  EXPECT_EQ(okno.butUstawDzisiaj->text(), QStringLiteral("ustaw &dzisiejszą datę"));
  EXPECT_EQ(okno.butOk->geometry(), QRect(2, 162, 105, 19));
  EXPECT_EQ(okno.butAnuluj->geometry(), QRect(107, 162, 105, 19));
  EXPECT_EQ(okno.labMiesiac->pos(), QPoint(57, 13));
  EXPECT_EQ(okno.labMiesiac->cursor().shape(), Qt::PointingHandCursor);  // cursor 4, "PALEC"
  // One item per month; each item's data is the month number counted from 1, so item 9 carries 10.
  ASSERT_EQ(okno.pmMiesiace->actions().size(), 12);
  EXPECT_EQ(okno.pmMiesiace->actions()[9]->text(), QStringLiteral("Październik"));
  EXPECT_EQ(okno.pmMiesiace->actions()[9]->data().toInt(), 10);
}

TEST_F(KalendarzTest, LabelsAndCaptionFollowTheGrid) {
  TOknoKalendarza okno;
  // An empty title makes the window title follow the selected date.
  okno.Ustaw(year(2024) / March / 31, QString(), std::nullopt, std::nullopt);
  EXPECT_EQ(okno.labMiesiac->text(), QStringLiteral("Marzec"));
  EXPECT_EQ(okno.labRok->text(), QStringLiteral("2024"));
  EXPECT_EQ(okno.windowTitle(), QStringLiteral("Wybrana data: 2024-03-31"));
  // "Luty" from the month menu: the 31st becomes the 29th of a leap year.
  okno.pmMiesiace->actions()[1]->trigger();
  EXPECT_EQ(okno.Data(), year(2024) / February / 29);
  EXPECT_EQ(okno.labMiesiac->text(), QStringLiteral("Luty"));
  // A year on from 29 February: the 28th.
  okno.sbtNastRok->click();
  EXPECT_EQ(okno.Data(), year(2025) / February / 28);
  // Traced: 2025-02-28 back a month is 2025-01-28, back a year 2024-01-28, on a month 2024-02-28;
  // the 28th fits every step, so the day stays.
  okno.sbtPoprzedni->click();
  EXPECT_EQ(okno.Data(), year(2025) / January / 28);
  okno.sbtPoprzRok->click();
  okno.sbtNastepny->click();
  EXPECT_EQ(okno.Data(), year(2024) / February / 28);
  EXPECT_EQ(okno.windowTitle(), QStringLiteral("Wybrana data: 2024-02-28"));
  okno.butUstawDzisiaj->click();
  const QDate today = QDate::currentDate();
  // The today button reads the clock, so the expected value is read the same way.
  EXPECT_EQ(okno.Data(), year(today.year()) / today.month() / today.day());
  // A title given stays.
  TOknoKalendarza titled;
  titled.Ustaw(year(2024) / March / 31, QStringLiteral("Data dokumentu"), std::nullopt, std::nullopt);
  titled.sbtNastepny->click();
  EXPECT_EQ(titled.windowTitle(), QStringLiteral("Data dokumentu"));
}

TEST_F(KalendarzTest, KeysInTheGrid) {
  TData date = year(2024) / May / 18;
  WhenUp([](TOknoKalendarza& okno) {
    // Alt+Right twice and Alt+Left once make one month on, 18 June; plain Right then adds a day,
    // 19 June, and Return confirms.
    KeyInGrid(okno, Qt::Key_Right, Qt::AltModifier);  // a month on
    KeyInGrid(okno, Qt::Key_Right, Qt::AltModifier);
    KeyInGrid(okno, Qt::Key_Left, Qt::AltModifier);
    KeyInGrid(okno, Qt::Key_Right);  // the grid moves the selection a day on
    KeyInGrid(okno, Qt::Key_Return);
  });
  ASSERT_TRUE(WybierzDate(date));
  EXPECT_EQ(date, year(2024) / June / 19);
  // Esc: nothing changes.
  WhenUp([](TOknoKalendarza& okno) {
    KeyInGrid(okno, Qt::Key_Right, Qt::AltModifier);
    KeyInGrid(okno, Qt::Key_Escape);
  });
  // Cancelling returns false and leaves the passed date unchanged.
  EXPECT_FALSE(WybierzDate(date));
  EXPECT_EQ(date, year(2024) / June / 19);
  // "Anuluj" likewise.
  WhenUp([](TOknoKalendarza& okno) { okno.butAnuluj->click(); });
  EXPECT_FALSE(WybierzDate(date));
}

TEST_F(KalendarzTest, ADateOutsideTheLimitsCannotBeConfirmed) {
  TData date = year(2025) / January / 5;
  int attempts = 0;
  // attempts counts how often the window was still visible after OK; each refused date adds one
  // and yields one message.
  WhenUp([&attempts](TOknoKalendarza& okno) {
    okno.butOk->click();  // later than the latest: stays open
    attempts += okno.isVisible();
    okno.SetData(year(2023) / December / 31);
    okno.butOk->click();  // earlier than the earliest
    attempts += okno.isVisible();
    okno.SetData(year(2024) / June / 1);
    okno.butOk->click();
  });
  // WybierzDate returns true only after the third OK, whose date lies inside both limits.
  ASSERT_TRUE(WybierzDate(date, QString(), year(2024) / January / 1, year(2024) / December / 31));
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(date, year(2024) / June / 1);
  ASSERT_EQ(FMessages.size(), 2u);
  EXPECT_EQ(FMessages[0], QStringLiteral("Uwaga!\rData nie może być późniejsza niż 2024-12-31"));
  EXPECT_EQ(FMessages[1], QStringLiteral("Uwaga!\rData nie może być wcześniejsza niż 2024-01-01"));
}

TEST_F(KalendarzTest, DateTextsAndTheDateBoxAction) {
  QString text = QStringLiteral("nie data");
  TData shown{};
  // The window's date is taken before OK so the test can see where it opened.
  WhenUp([&shown](TOknoKalendarza& okno) {
    shown = okno.Data();
    okno.butOk->click();
  });
  ASSERT_TRUE(WybierzDateTekst(text));
  const QDate today = QDate::currentDate();
  EXPECT_EQ(shown, year(today.year()) / today.month() / today.day());  // not a date: today
  // On OK the text is rewritten in the locale's short date format.
  EXPECT_EQ(text, QLocale().toString(today, QLocale::ShortFormat));

  QWidget form;
  QLineEdit box(&form), next(&form);
  form.show();
  box.setText(QStringLiteral("03.02.2024"));
  // The window opens on the date read from the box; a year on gives 3 February 2025.
  WhenUp([](TOknoKalendarza& okno) {
    EXPECT_EQ(okno.Data(), year(2024) / February / 3);
    okno.sbtNastRok->click();
    okno.butOk->click();
  });
  ASSERT_TRUE(AkcjaPolaDaty(box, &next));
  const QString chosen = QLocale().toString(QDate(2025, 2, 3), QLocale::ShortFormat);  // "3.02.2025"
  EXPECT_EQ(box.text(), chosen);
  // Confirming moves focus to the control passed as next.
  EXPECT_EQ(form.focusWidget(), &next);
  WhenUp([](TOknoKalendarza& okno) { okno.reject(); });
  // Rejecting returns false and leaves the box's text unchanged.
  EXPECT_FALSE(AkcjaPolaDaty(box, &next));
  EXPECT_EQ(box.text(), chosen);
}

TEST_F(KalendarzTest, TheMonthLabelStaysClickableOnTheBar) {
  TOknoKalendarza okno;
  okno.show();
  okno.Ustaw(year(2024) / May / 18, QString(), std::nullopt, std::nullopt);
  const QPoint onLabel = okno.labMiesiac->geometry().center();
  // HitTest tells whether a point on the header drags the window: not over the month label, so the
  // label still gets its click, but yes over the free band and over the year label.
  EXPECT_FALSE(okno.Naglowek->HitTest(onLabel, Qt::NoModifier));
  EXPECT_TRUE(okno.Naglowek->HitTest(QPoint(100, 30), Qt::NoModifier));  // the band drags
  EXPECT_TRUE(okno.Naglowek->HitTest(okno.labRok->geometry().center(), Qt::NoModifier));
  // A click on the label opens the month menu under it.
  QTest::mouseClick(okno.labMiesiac, Qt::LeftButton);
  EXPECT_TRUE(okno.pmMiesiace->isVisible());
  // The menu opens at x 57, the label's left edge, 3 pixels below the label's bottom, mapped to
  // screen coordinates.
  EXPECT_EQ(okno.pmMiesiace->pos(), okno.mapToGlobal(QPoint(57, okno.labMiesiac->geometry().bottom() + 3)));
  okno.pmMiesiace->hide();
}

}  // namespace
}  // namespace zorvex
