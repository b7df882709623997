#include "Dymki.h"

#include <QLabel>
#include <QPushButton>

#include "QtTestApp.h"
#include "WDFunGUIQt.h"

namespace zorvex {
namespace {

// The main window's balloon settings on two hinted controls.
class DymekTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    FForm = std::make_unique<QWidget>();
    FForm->setGeometry(300, 300, 410, 209);  // away from the cursor: tests move the mouse
    FProxy = new QPushButton(QStringLiteral("&Proxy"), FForm.get());  // owned by the form
    FProxy->setToolTip(QStringLiteral("Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję"));
    FUser = new QLabel(QStringLiteral("user"), FForm.get());
    FUser->setToolTip(QStringLiteral("Tu wpisz np. swoje nazwisko lub nazwę firmy"));
    FUser->move(0, 60);
    FDymek = std::make_unique<TDymek>(FForm.get());
    FDymek->SetHintWidth(200);
    FDymek->SetPause(500);
    FDymek->SetShortPause(0);
    FDymek->SetHidePause(2500);
    FForm->show();
  }
  void TearDown() override {
    FDymek.reset();
    FForm.reset();
    QtWidgetTest::TearDown();
  }

  std::unique_ptr<QWidget> FForm;
  QPushButton* FProxy = nullptr;
  QLabel* FUser = nullptr;
  std::unique_ptr<TDymek> FDymek;
};

TEST_F(DymekTest, SettingsAreSharedByEveryInstance) {
  TDymek second;
  second.SetPause(777);
  EXPECT_EQ(FDymek->Pause(), 777);
  EXPECT_EQ(FDymek->Color(), QColor(Qt::yellow));
  EXPECT_EQ(FDymek->BorderColor(), QColor(Qt::black));
  EXPECT_EQ(FDymek->HintWidth(), 200);
  EXPECT_EQ(&FDymek->Okno(), &second.Okno());  // one balloon window
}

TEST_F(DymekTest, TimerRunsWithTheConfiguredPauses) {
  FDymek->MouseOver(FProxy);
  EXPECT_TRUE(FDymek->Timer().isActive());
  EXPECT_EQ(FDymek->Timer().interval(), 500);
  EXPECT_FALSE(FDymek->Okno().isVisible());
  // Let the wait end at once: the balloon shows and stays for HidePause.
  FDymek->SetPause(0);
  FDymek->MouseOver(nullptr);
  FDymek->MouseOver(FProxy);
  // (QTest's QTRY macros would return quietly on failure: gtest must see it.)
  ASSERT_TRUE(QTest::qWaitFor([&] { return FDymek->Okno().isVisible(); }, 5000));
  EXPECT_EQ(FDymek->Okno().Text(), FProxy->toolTip());
  EXPECT_EQ(FDymek->Timer().interval(), 2500);
  // On to the next hinted control: the short pause.
  FDymek->SetShortPause(40);
  FDymek->MouseOver(FUser);
  EXPECT_EQ(FDymek->Timer().interval(), 40);
  EXPECT_TRUE(FDymek->Okno().isVisible());  // stays until the next one replaces it
  EXPECT_TRUE(QTest::qWaitFor([&] { return FDymek->Okno().Text() == FUser->toolTip(); }, 5000));
  // Leaving every hinted control hides it.
  FDymek->MouseOver(nullptr);
  EXPECT_FALSE(FDymek->Okno().isVisible());
  EXPECT_FALSE(FDymek->Timer().isActive());
}

TEST_F(DymekTest, AChildOfAHintedControlShowsItsParentsHint) {
  auto* inner = new QWidget(FUser);  // owned by the label
  FDymek->MouseOver(inner);
  EXPECT_TRUE(FDymek->Timer().isActive());
  FDymek->MouseOver(nullptr);
  FDymek->MouseOver(FForm.get());  // no hint anywhere up to the window
  EXPECT_FALSE(FDymek->Timer().isActive());
}

TEST_F(DymekTest, AHintedControlThatGoesStopsItsHint) {
  auto button = std::make_unique<QPushButton>(FForm.get());
  button->setToolTip(QStringLiteral("znika"));
  FDymek->MouseOver(button.get());
  EXPECT_TRUE(FDymek->Timer().isActive());
  button.reset();
  EXPECT_FALSE(FDymek->Timer().isActive());
}

TEST_F(DymekTest, QtsOwnToolTipsAreHeldBack) {
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), FProxy->mapToGlobal(QPoint(1, 1)));
  EXPECT_TRUE(QApplication::sendEvent(FProxy, &tip));  // taken by the balloons
}

TEST_F(DymekTest, BalloonSizeWrapsAtHintWidthAndShowsAmpersandsLiterally) {
  TOknoDymku& okno = FDymek->Okno();
  const QSize one = okno.CalcHintRect(QStringLiteral("Krótki"));
  EXPECT_LE(one.width(), 200 + kHintMarginW);
  const QSize many = okno.CalcHintRect(
      QString(20, QChar(u' ')).replace(QStringLiteral(" "), QStringLiteral("zażółć ")));
  EXPECT_LE(many.width(), 200 + kHintMarginW);
  EXPECT_GT(many.height(), 2 * (one.height() - kHintMarginH));  // several lines
  okno.CalcHintRect(QStringLiteral("A && B & C"));
  EXPECT_EQ(okno.Text(), QStringLiteral("A && B & C"));
  okno.CalcHintRect(QString(QChar(0xFEFF)) + QStringLiteral("☃ ż"));
  EXPECT_EQ(okno.Text(), QStringLiteral("☃ ż"));  // the mark is not shown
  // A hint from an 8-bit text (code page 1250) that is UTF-8 after the byte-order mark
  // shows its characters, also those outside the code page.
  okno.CalcHintRect(FromAnsi("\xEF\xBB\xBF" "\xE2\x98\x83 \xC5\xBC\xC3\xB3\xC5\x82w"));
  EXPECT_EQ(okno.Text(), QStringLiteral("☃ żółw"));
  okno.CalcHintRect(FromAnsi("\xBF\xF3\xB3w"));  // no mark: code page 1250
  EXPECT_EQ(okno.Text(), QStringLiteral("żółw"));
}

TEST_F(DymekTest, BalloonPlacementAndShape) {
  TOknoDymku& okno = FDymek->Okno();
  const QSize size = okno.CalcHintRect(QStringLiteral("Antyaliasing przy skalowaniu"));
  okno.ActivateHint({300, 320, 300 + size.width(), 320 + size.height()}, okno.Text());
  EXPECT_TRUE(okno.isVisible());
  EXPECT_EQ(okno.Rog(), TDymekRog::BottomLeft);
  EXPECT_EQ(okno.geometry(),
            QRect(300, 320 - (size.height() + 1) - 21, size.width(), size.height()));
  // The window's shape leaves out the corners and keeps the tail's tip.
  const QRegion mask = okno.mask();
  EXPECT_FALSE(mask.contains(QPoint(0, 0)));
  EXPECT_TRUE(mask.contains(QPoint(size.width() / 2, 5)));
  EXPECT_TRUE(mask.contains(QPoint(4, size.height() - 4)));
}

TEST_F(DymekTest, ABalloonMovingElsewhereIsHiddenFirst) {
  TOknoDymku& okno = FDymek->Okno();
  struct HideCounter : QObject {
    int hides = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      hides += e->type() == QEvent::Hide;
      return false;
    }
  } counter;
  okno.installEventFilter(&counter);
  const QSize size = okno.CalcHintRect(QStringLiteral("Antyaliasing przy skalowaniu"));
  const TDymekRect first{300, 320, 300 + size.width(), 320 + size.height()};
  okno.ActivateHint(first, okno.Text());
  okno.ActivateHint(first, okno.Text());  // the same place: stays up
  EXPECT_EQ(counter.hides, 0);
  okno.ActivateHint({340, 330, 340 + size.width(), 330 + size.height()}, okno.Text());
  EXPECT_EQ(counter.hides, 1);
  EXPECT_TRUE(okno.isVisible());
  EXPECT_EQ(okno.LastRect().Left, 340);
  okno.removeEventFilter(&counter);
}

}  // namespace
}  // namespace zorvex
