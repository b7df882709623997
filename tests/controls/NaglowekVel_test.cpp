#include "NaglowekVel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "QtTestApp.h"

namespace zorvex {
namespace {

using NaglowekVelTest = QtWidgetTest;

// How many pixels of a region are close to white (the company block's text colour).
int WhitePixels(const QImage& image, const QRect& region) {
  int n = 0;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if (QColor(image.pixel(x, y)).lightness() > 200) ++n;
  return n;
}

TEST_F(NaglowekVelTest, DefaultsAndTheMainWindowsSettings) {
  TNaglowekVel bar;
  EXPECT_EQ(bar.Caption(), QStringLiteral("Nagłówek"));
  EXPECT_EQ(bar.height(), 38);
  EXPECT_EQ(bar.Color(), clNavy);
  EXPECT_EQ(bar.EndColor(), kNaglowekEndColor);
  EXPECT_EQ(bar.CaptionExtent(), 135);
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  bar.SetOpcje(DaneFirmy);
  EXPECT_EQ(bar.height(), 38);  // the fallback font and the company block keep 38
  bar.resize(410, bar.height());
  const QImage image = bar.grab().toImage();
  EXPECT_GT(bar.CaptionExtent(), 25);
  EXPECT_LT(bar.CaptionExtent(), 410 - kDaneFirmyWidth);
  // Left edge: the first stripe of the gradient; right edge: the end colour.
  EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(0, 1, 128));
  EXPECT_EQ(QColor(image.pixel(409, 36)), QColor(16, 132, 208));
  // The last row keeps the start colour.
  EXPECT_EQ(QColor(image.pixel(300, 37)), QColor(0, 0, 128));
  // The company block is drawn in white right of the caption.
  EXPECT_GT(WhitePixels(image, QRect(410 - 235, 1, 230, 34)), 50);
}

TEST_F(NaglowekVelTest, CompanyBlockOnlyWhenAskedAndWhenItFits) {
  TNaglowekVel bar;
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  bar.resize(410, bar.height());
  EXPECT_EQ(WhitePixels(bar.grab().toImage(), QRect(410 - 235 + 60, 1, 170, 34)), 0);
  bar.SetOpcje(DaneFirmy);
  bar.SetCaption(QStringLiteral("Bardzo długi nagłówek okna programu"));
  const QImage image = bar.grab().toImage();
  EXPECT_GE(bar.CaptionExtent(), 410 - kDaneFirmyWidth);  // no room: block left out
  // The caption, shortened, reaches into the block's place; the block's lower right
  // lines (below the caption's letters) stay empty.
  EXPECT_EQ(WhitePixels(image, QRect(410 - 128, 34, 120, 3)), 0);
}

TEST_F(NaglowekVelTest, GlassStyleUsesItsOwnColours) {
  TNaglowekVel bar;
  bar.SetCaption(QString());
  bar.SetTloNaglowka(TTloNaglowkaVel::ttSzklo);
  bar.resize(200, bar.height());
  const QImage image = bar.grab().toImage();
  const TColor top = ScaleColor(kSzkloBase, 60);
  EXPECT_EQ(QColor(image.pixel(150, 0)), QColor(RedOf(top), GreenOf(top), BlueOf(top)));
  const TColor bottom = ScaleColor(kSzkloEnd, 60);
  EXPECT_EQ(QColor(image.pixel(150, 37)), QColor(RedOf(bottom), GreenOf(bottom), BlueOf(bottom)));
}


QColor Q(TColor c) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// The colour of each row of a band list, painted in order.
std::vector<TColor> RowsOf(const std::vector<TBand>& bands, int height) {
  std::vector<TColor> rows(static_cast<size_t>(height), 0);
  for (const TBand& b : bands)
    for (int y = b.Row0; y <= b.Row1; ++y) rows[static_cast<size_t>(y)] = b.Color;
  return rows;
}

TEST_F(NaglowekVelTest, GradientPixelsFollowTheStripes) {
  struct Row {
    const char* name;
    TColor from, to;
    int width;
  };
  const Row rows[] = {
      {"default colours", clNavy, kNaglowekEndColor, 410},
      {"black to white", clBlack, clWhite, 300},
      {"a narrow bar", RGBColor(200, 10, 0), RGBColor(0, 10, 200), 57},
      {"one colour", RGBColor(10, 20, 30), RGBColor(10, 20, 30), 100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TNaglowekVel bar;
    bar.SetCaption(QString());  // nothing drawn over the band
    bar.SetColor(r.from);
    bar.SetEndColor(r.to);
    bar.resize(r.width, bar.height());
    const QImage image = bar.grab().toImage();
    std::vector<TColor> column(static_cast<size_t>(r.width), r.from);
    for (const TStripe& s : GradientStripes(r.from, r.to, r.width))
      for (int x = s.X0; x < s.X1; ++x) column[static_cast<size_t>(x)] = s.Color;
    int wrong = 0;
    for (int x = 0; x < r.width; ++x) {
      for (int y = 0; y < bar.height() - 1; ++y) wrong += QColor(image.pixel(x, y)) != Q(column[static_cast<size_t>(x)]);
      wrong += QColor(image.pixel(x, bar.height() - 1)) != Q(r.from);  // the last row keeps Color
    }
    EXPECT_EQ(wrong, 0);
  }
  // ttDomyslne paints as ttGradient.
  TNaglowekVel a, b;
  for (TNaglowekVel* bar : {&a, &b}) {
    bar->SetCaption(QString());
    bar->resize(200, bar->height());
  }
  b.SetTloNaglowka(TTloNaglowkaVel::ttGradient);
  EXPECT_EQ(a.grab().toImage(), b.grab().toImage());
}

TEST_F(NaglowekVelTest, GlassPixelsFollowTheBandsAndTheBoxesGetTheirBorders) {
  TNaglowekVel bar;
  bar.SetCaption(QString());
  bar.SetTloNaglowka(TTloNaglowkaVel::ttSzklo);
  bar.SetOpcje(Prostokaty);
  bar.resize(300, bar.height());
  const int h = bar.height();
  const QImage image = bar.grab().toImage();
  const std::vector<TColor> rows = RowsOf(GlassBands(clNavy, kNaglowekEndColor, h), h);
  for (int y = 0; y < h; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(QColor(image.pixel(250, y)), Q(rows[static_cast<size_t>(y)]));
  }
  // The boxes start at the caption extent (empty caption: 25), 18 apart, 15 wide.
  const int k = (h - 2) * 10 / 28;
  const TColor colours[3] = {bar.Color1(), bar.Color2(), bar.Color3()};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const int x = 25 + 18 * i;
    EXPECT_EQ(QColor(image.pixel(x + 5, 8)), Q(AddToColor(colours[i], 32)));  // lighter upper part
    EXPECT_EQ(QColor(image.pixel(x + 5, k + 2)), Q(AddToColor(colours[i], 32)));
    EXPECT_EQ(QColor(image.pixel(x + 5, k + 3)), Q(colours[i]));
    EXPECT_EQ(QColor(image.pixel(x + 14, 20)), Q(kSzkloBase));  // right edge in the base colour
    EXPECT_EQ(QColor(image.pixel(x + 5, h - 8)), Q(kSzkloBase));  // bottom row
    EXPECT_EQ(QColor(image.pixel(x + 15, 20)), Q(rows[20]));      // the gap between boxes
  }
  // In the gradient style the boxes are plain.
  bar.SetTloNaglowka(TTloNaglowkaVel::ttGradient);
  const QImage plain = bar.grab().toImage();
  EXPECT_EQ(QColor(plain.pixel(25 + 5, 8)), Q(colours[0]));
  EXPECT_EQ(QColor(plain.pixel(25 + 14, 20)), Q(colours[0]));
}

TEST_F(NaglowekVelTest, HeightAndCaptionExtent) {
  QWidget form;
  TNaglowekVel bar(&form);
  EXPECT_EQ(bar.height(), 38);
  // A small font of its own: "Mg" plus 5, and at least 38 with the company block.
  QFont small;
  small.setFamilies({QStringLiteral("DejaVu Sans")});
  small.setPixelSize(10);
  bar.SetCaptionFont(small, clWhite);
  const int mg = QFontMetrics(small).boundingRect(QStringLiteral("Mg")).height();
  EXPECT_EQ(bar.height(), mg + 5);
  bar.SetOpcje(DaneFirmy);
  EXPECT_EQ(bar.height(), 38);
  // A caption change repaints the caption's strip only while the bar shows nothing else.
  bar.SetOpcje({});
  bar.SetCaption(QStringLiteral("Zorvex"));
  EXPECT_EQ(bar.CaptionExtent(), QFontMetrics(small).horizontalAdvance(QStringLiteral("Zorvex")) + 25);
  bar.SetOpcje(LogoFirmy);
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  EXPECT_EQ(bar.CaptionExtent(), 0);
}

TEST_F(NaglowekVelTest, LogoLeftOfTheCompanyBlockWhenItFits) {
  TNaglowekVel bar;
  bar.SetCaption(QStringLiteral("Z"));
  bar.SetOpcje(LogoFirmy | DaneFirmy);
  bar.resize(410, bar.height());
  const QImage logo = TNaglowekVel::Logo(true);
  const QImage image = bar.grab().toImage();
  const int x = 410 - kDaneFirmyWidth - logo.width() - 6;
  // The white logo's opaque pixels are where it is drawn at (x, 2).
  int matching = 0, opaque = 0;
  for (int ly = 0; ly < logo.height(); ++ly)
    for (int lx = 0; lx < logo.width(); ++lx)
      if (qAlpha(logo.pixel(lx, ly)) == 255) {
        ++opaque;
        matching += QColor(image.pixel(x + lx, 2 + ly)) == QColor(Qt::white);
      }
  EXPECT_GT(opaque, 20);
  EXPECT_EQ(matching, opaque);
  // The black logo on request.
  bar.SetBialeLogo(false);
  const QImage black = bar.grab().toImage();
  EXPECT_NE(black, image);
}

// The bar on a form with a label, a tool button and an edit box below it.
class NaglowekFormTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    FForm = std::make_unique<QWidget>();
    FForm->setObjectName(QStringLiteral("MainForm"));
    FForm->setWindowTitle(QStringLiteral("Zorvex"));
    FForm->setGeometry(100, 100, 410, 209);
    FBar = new TNaglowekVel(FForm.get());  // the widgets are owned by the form
    FBar->setGeometry(0, 0, 410, FBar->height());
    FLabel = new QLabel(QStringLiteral("Maj"), FForm.get());
    FLabel->setGeometry(57, 13, 40, 14);
    FTool = new QToolButton(FForm.get());
    FTool->setGeometry(200, 5, 25, 25);
    FEdit = new QLineEdit(FForm.get());
    FEdit->setObjectName(QStringLiteral("edUser"));
    FEdit->setGeometry(3, 85, 148, 21);
    FForm->show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  }
  void TearDown() override {
    FForm.reset();
    TNaglowekVel::SetHelpJump({});
    TNaglowekVel::SetInputQuery({});
    QtWidgetTest::TearDown();
  }

  std::unique_ptr<QWidget> FForm;
  TNaglowekVel* FBar = nullptr;
  QLabel* FLabel = nullptr;
  QToolButton* FTool = nullptr;
  QLineEdit* FEdit = nullptr;
};

TEST_F(NaglowekFormTest, DragArea) {
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  EXPECT_TRUE(FBar->HitTest(QPoint(300, 20), none));
  EXPECT_TRUE(FBar->HitTest(FLabel->geometry().center(), none));   // a label is part of the band
  EXPECT_FALSE(FBar->HitTest(FTool->geometry().center(), none));   // a speed button stays clickable
  FTool->setEnabled(false);
  EXPECT_FALSE(FBar->HitTest(FTool->geometry().center(), none));   // disabled ones included
  EXPECT_FALSE(FBar->HitTest(QPoint(300, 38), none));              // below the bar
  EXPECT_FALSE(FBar->HitTest(QPoint(3, 3), ctrlShift));            // the inspection corner
  EXPECT_TRUE(FBar->HitTest(QPoint(3, 3), none));
  EXPECT_TRUE(FBar->HitTest(QPoint(20, 3), ctrlShift));
  // OnHitTest decides alone when it is set.
  FBar->OnHitTest = [this](QObject* sender, QPoint p, bool& pomin) {
    EXPECT_EQ(sender, FBar);
    pomin = FLabel->geometry().contains(p);
  };
  EXPECT_FALSE(FBar->HitTest(FLabel->geometry().center(), none));
  EXPECT_TRUE(FBar->HitTest(FTool->geometry().center(), none));
}

TEST_F(NaglowekFormTest, DraggingTheBandOrALabelOnItMovesTheWindow) {
  for (QWidget* grip : {static_cast<QWidget*>(FBar), static_cast<QWidget*>(FLabel)}) {
    SCOPED_TRACE(grip == FBar ? "bar" : "label");
    const QPoint start = FForm->pos();
    const QPoint at = grip == FBar ? QPoint(300, 20) : QPoint(5, 5);
    QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(grip, at + QPoint(30, 15));
    QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, at + QPoint(30, 15));
    EXPECT_EQ(FForm->pos(), start + QPoint(30, 15));
  }
  // A press on the edit box below moves nothing.
  const QPoint start = FForm->pos();
  QTest::mousePress(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QTest::mouseMove(FEdit, QPoint(40, 20));
  QTest::mouseRelease(FEdit, Qt::LeftButton, Qt::NoModifier, QPoint(40, 20));
  EXPECT_EQ(FForm->pos(), start);
}

TEST_F(NaglowekFormTest, InspectionToolShowsPathsAndTogglesGlass) {
  const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  // Press and release in the corner: glass on, then off again; the caption stays.
  QTest::mousePress(FBar, Qt::LeftButton, ctrlShift, QPoint(3, 3));
  EXPECT_TRUE(FBar->Inspecting());
  QTest::mouseRelease(FBar, Qt::LeftButton, ctrlShift, QPoint(3, 3));
  EXPECT_FALSE(FBar->Inspecting());
  EXPECT_EQ(FBar->TloNaglowka(), TTloNaglowkaVel::ttSzklo);
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Zorvex"));
  QTest::mousePress(FBar, Qt::LeftButton, ctrlShift, QPoint(3, 3));
  QTest::mouseRelease(FBar, Qt::LeftButton, ctrlShift, QPoint(3, 3));
  EXPECT_EQ(FBar->TloNaglowka(), TTloNaglowkaVel::ttGradient);

  // Moving over a control shows its path in the caption; releasing there offers it.
  std::vector<QString> asked;
  TNaglowekVel::SetInputQuery([&](QWidget*, const QString& title, const QString& prompt, const QString& text) {
    asked = {title, prompt, text};
    return std::optional<QString>(text + QStringLiteral("!"));
  });
  const QPoint overEdit = FBar->mapFrom(FForm.get(), FEdit->geometry().center());
  QTest::mousePress(FBar, Qt::LeftButton, ctrlShift, QPoint(3, 3));
  QTest::mouseMove(FBar, overEdit);
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("MainForm.edUser"));
  QTest::mouseRelease(FBar, Qt::LeftButton, ctrlShift, overEdit);
  EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Zorvex"));
  EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Kod komponentu :"), QString(), QStringLiteral("MainForm.edUser")}));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("MainForm.edUser!"));
  EXPECT_EQ(FBar->TloNaglowka(), TTloNaglowkaVel::ttGradient);
}

TEST_F(NaglowekFormTest, ComponentPathsFollowOwners) {
  EXPECT_EQ(TNaglowekVel::ComponentPath(FEdit), QStringLiteral("MainForm.edUser"));
  EXPECT_EQ(TNaglowekVel::ComponentPath(FForm.get()), QStringLiteral("MainForm"));
  // Panels between are not owners; a frame marked as one is.
  auto* panel = new QWidget(FForm.get());
  panel->setObjectName(QStringLiteral("pMaster"));
  auto* frame = new QWidget(panel);
  frame->setObjectName(QStringLiteral("frAdres"));
  frame->setProperty("zorvexOwner", true);
  auto* inner = new QLineEdit(frame);
  inner->setObjectName(QStringLiteral("edUlica"));
  EXPECT_EQ(TNaglowekVel::ComponentPath(inner), QStringLiteral("MainForm.frAdres.edUlica"));
  EXPECT_EQ(TNaglowekVel::ComponentPath(nullptr), QString());
}

TEST_F(NaglowekFormTest, F1AsksTheHelpSystemAboutTheFocusedControl) {
  QString asked;
  TNaglowekVel::SetHelpJump([&](const QString& keyword) { asked = keyword; });
  FEdit->setFocus();
  QTest::keyClick(FEdit, Qt::Key_F1);
  EXPECT_EQ(asked, QStringLiteral("MainForm.edUser"));
}

TEST_F(NaglowekFormTest, DroppedFilesReachTheEventInOrder) {
  EXPECT_FALSE(FForm->acceptDrops());
  QStringList got;
  FBar->SetOnDropFiles([&](QObject* sender, const QStringList& files) {
    EXPECT_EQ(sender, FBar);
    got = files;
  });
  EXPECT_TRUE(FForm->acceptDrops());
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")), QUrl(QStringLiteral("https://example.com/x")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/a żółw.txt"))});
  QDragEnterEvent enter(QPoint(50, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FForm.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(FForm.get(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(got, (QStringList{QStringLiteral("/tmp/b.txt"), QStringLiteral("/tmp/a żółw.txt")}));
  FBar->SetOnDropFiles({});
  EXPECT_FALSE(FForm->acceptDrops());
}

TEST_F(NaglowekFormTest, FirstActivationOnceAndModalTimersStop) {
  int loads = 0;
  QDialog dialog;
  auto* bar = new TNaglowekVel(&dialog);  // owned by the dialog
  bar->AfterPlugLoad = [&](QObject*) { ++loads; };
  QTimer timer(&dialog);
  timer.start(60000);
  dialog.setModal(true);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  FForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(loads, 1);
  EXPECT_TRUE(timer.isActive());
  dialog.accept();  // the modal window closes: its timers stop
  EXPECT_FALSE(timer.isActive());
  // BezPluginow keeps the event from firing.
  QDialog other;
  auto* quiet = new TNaglowekVel(&other);
  quiet->BezPluginow = true;
  quiet->AfterPlugLoad = [&](QObject*) { ++loads; };
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(loads, 1);
}

}  // namespace
}  // namespace zorvex
