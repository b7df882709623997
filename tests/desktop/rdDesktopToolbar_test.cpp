// The desktop window's toolbar on Qt's offscreen platform: above the picture without
// taking from it, the control switch with Ctrl+Alt+Del and the named keys (sent only in
// control), the scales, full screen with the bar dropping down at the top edge, hiding
// it, and disconnect.
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest/QTest>

#include "DesktopWindowUiTest.h"
#include "rdDesktopToolbar.h"

namespace zorvex {
namespace {

using testing::PlacePicture;

class DesktopToolbarTest : public testing::DesktopWindowUiTest {
 protected:
  DesktopToolbarTest() : DesktopWindowUiTest(/*toolbar=*/true) {}
  static std::string Special(const char* name) {
    TRtcFunctionInfo fn("key");
    fn.SetString("s", name);
    return testing::RecordingPortal::To("host", fn);
  }
};

TEST_F(DesktopToolbarTest, SitsAboveTheWholePictureAndOnlyOnceThereIsOne) {
  TrdDesktopToolbar* bar = form->tbTools;
  EXPECT_TRUE(bar->isHidden()) << "not over the small waiting window";
  FirstScreen(800, 600);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(form->pImage->size(), QSize(800, 600));
  EXPECT_EQ(form->myUI.Scale(), 1.0);
  EXPECT_EQ(form->height(), 600 + bar->height());
  EXPECT_EQ(form->pImage->mapTo(form.data(), QPoint(0, 0)), QPoint(0, bar->height()));

  // Hidden from the bar itself, back from the context menu.
  bar->aHide->trigger();
  Settle();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(form->ToolbarWanted());
  form->pMenu->aboutToShow();
  EXPECT_FALSE(form->miToolbar->isChecked());
  form->miToolbar->trigger();
  Settle();
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(DesktopToolbarTest, NamedKeysGoToTheHostOnlyInControl) {
  FirstScreen(300, 200);
  TrdDesktopToolbar* bar = form->tbTools;
  EXPECT_FALSE(bar->aControl->isChecked());
  EXPECT_FALSE(bar->aCtrlAltDel->isEnabled());
  form->SendNamedKey("CAD");
  EXPECT_TRUE(Sent().empty()) << "view only: nothing goes";

  bar->aControl->trigger();
  EXPECT_TRUE(form->Control());
  EXPECT_TRUE(form->windowTitle().endsWith(QString::fromUtf8(TrdDesktopViewer::kControlOn)));
  EXPECT_TRUE(bar->aCtrlAltDel->isEnabled());
  // The host hears at once that control is wanted.
  EXPECT_EQ(Sent(), std::vector<std::string>{testing::RecordingPortal::To("host", TRtcFunctionInfo("ctrl"))});
  bar->aCtrlAltDel->trigger();
  EXPECT_EQ(Sent(), std::vector<std::string>{Special("CAD")});
  struct Row {
    const char* caption;
    const char* name;
  } rows[] = {{"Alt+Tab", "AT"}, {"Shift+Alt+Tab", "SAT"}, {"Ctrl+Alt+Tab", "CAT"},
              {"Shift+Ctrl+Alt+Tab", "SCAT"}, {"Win", "WIN"}, {"Prawy Win", "RWIN"},
              {"Ctrl+Win", "HDESK"}, {"Shift+Ctrl+Win", "SDESK"}, {"Ctrl+Alt+C", "COPY"}};
  ASSERT_EQ(bar->mKeys->actions().size(), static_cast<qsizetype>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].caption);
    QAction* a = bar->mKeys->actions()[static_cast<qsizetype>(i)];
    EXPECT_EQ(a->text(), rows[i].caption);
    a->trigger();
    EXPECT_EQ(Sent(), std::vector<std::string>{Special(rows[i].name)});
  }
  bar->aControl->trigger();  // off again: the keys too
  EXPECT_FALSE(form->Control());
  EXPECT_FALSE(bar->aKeys->isEnabled());
}

// A host that refuses control: the window goes back to view only and says why at once.
TEST_F(DesktopToolbarTest, AHostThatRefusesControlSwitchesTheWindowBackToViewOnly) {
  FirstScreen(300, 200);
  TrdDesktopToolbar* bar = form->tbTools;
  bar->aControl->trigger();
  ASSERT_TRUE(form->Control());
  Sent();
  EXPECT_TRUE(form->sNotice->isHidden());
  TRtcFunctionInfo refused("nctrl");
  refused.SetString("r", "rules");
  module.PortalData(nullptr, "host", refused);
  Settle();
  EXPECT_FALSE(form->Control());
  EXPECT_FALSE(bar->aControl->isChecked());
  EXPECT_FALSE(bar->aCtrlAltDel->isEnabled());
  EXPECT_TRUE(form->windowTitle().endsWith(QString::fromUtf8(TrdDesktopViewer::kControlOff)));
  EXPECT_TRUE(form->sNotice->isVisible());
  EXPECT_EQ(form->sNotice->text(), QStringLiteral("Host nie pozwala na sterowanie"));
  EXPECT_EQ(form->myUI.ControlRefusal(), "rules");
  // Switching control on again takes the notice away (and asks the host again).
  bar->aControl->trigger();
  EXPECT_TRUE(form->sNotice->isHidden());
  EXPECT_EQ(Sent(), std::vector<std::string>{testing::RecordingPortal::To("host", TRtcFunctionInfo("ctrl"))});
}

TEST_F(DesktopToolbarTest, ScalesFitFixedStepsAndSmoothing) {
  FirstScreen(800, 600);
  TrdDesktopToolbar* bar = form->tbTools;
  auto choose = [&](int percent) {
    for (QAction* a : bar->mScale->actions())
      if (TrdDesktopToolbar::ScaleOf(a) == percent) a->trigger();
    Settle();
  };
  struct Row {
    int percent;
    QSize image;
    double scale;
  } rows[] = {{50, {400, 300}, 0.5}, {200, {1600, 1200}, 2.0}, {75, {600, 450}, 0.75}, {100, {800, 600}, 1.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.percent);
    choose(r.percent);
    EXPECT_EQ(form->ScalePercent(), r.percent);
    EXPECT_FALSE(form->ImageFillsWindow());
    EXPECT_EQ(form->pImage->size(), r.image);
    EXPECT_EQ(form->myUI.Scale(), r.scale);
    EXPECT_EQ(form->Scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  }
  choose(0);  // fit: the picture follows the window
  EXPECT_TRUE(form->ImageFillsWindow());
  form->resize(400, 300 + bar->height());
  Settle();
  EXPECT_EQ(form->myUI.Scale(), 0.5);
  // Smoothing comes from the link and goes back to it.
  form->myUI.SetSmoothScale(true);
  bar->mScale->aboutToShow();
  EXPECT_TRUE(bar->aSmooth->isChecked());
  bar->aSmooth->trigger();
  EXPECT_FALSE(form->myUI.SmoothScale());
}

TEST_F(DesktopToolbarTest, FullScreenCentresTheFittedPictureOnBlackAndTheBarDropsDownAtTheTop) {
  FirstScreen(1600, 1000);
  TrdDesktopToolbar* bar = form->tbTools;
  bar->aFullScreen->trigger();
  Settle();
  ASSERT_TRUE(form->FullScreen());
  EXPECT_TRUE(bar->aFullScreen->isChecked());
  // 1600 x 1000 on 1280 x 1024: 0.8, 1280 x 800, with black above and below, not beside.
  EXPECT_EQ(form->pImage->geometry(), QRect(0, 112, 1280, 800));
  EXPECT_EQ(form->myUI.Scale(), 0.8);
  EXPECT_EQ(form->Scroll->viewport()->palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_TRUE(bar->isHidden());

  auto move = [&](QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, form->pImage->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->pImage, &e);
  };
  move(QPoint(600, 300));
  EXPECT_TRUE(bar->isHidden());
  move(QPoint(600, -112));  // the screen's top edge
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->y(), 0);
  EXPECT_EQ(bar->x(), (1280 - bar->width()) / 2);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(bar, &leave);
  EXPECT_TRUE(bar->isHidden());

  bar->aFullScreen->trigger();  // back to the window, the bar above the picture again
  Settle();
  EXPECT_FALSE(form->FullScreen());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(form->pImage->mapTo(form.data(), QPoint(0, 0)), QPoint(0, bar->height()));
}

TEST_F(DesktopToolbarTest, DisconnectLeavesTheHostsGroupsAndClosesTheWindow) {
  FirstScreen(300, 200);
  form->tbTools->aDisconnect->trigger();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"begin", "leave host desk", "leave host idesk", "end"}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
}

}  // namespace
}  // namespace zorvex
