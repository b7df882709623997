// Renders each control as the main window uses it into an image file, for a person to
// look at: $ZORVEX_RENDER_DIR when set, else the temporary folder. The checks here only
// make sure that something sensible was drawn.
#include <QDir>
#include <QImage>
#include <QPainter>

#include "Dymki.h"
#include "NaglowekVel.h"
#include "QtTestApp.h"
#include "WDExtEdit.h"

namespace zorvex {
namespace {

using ControlsRenderTest = QtWidgetTest;

QString RenderDir() {
  QString dir = qEnvironmentVariable("ZORVEX_RENDER_DIR");
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/zorvex-controls-render");
  QDir().mkpath(dir);
  return dir;
}

TEST_F(ControlsRenderTest, MainWindowControlsAsImages) {
  const QString dir = RenderDir();

  // Header bar and user box on a form of the main window's size.
  QWidget form;
  form.resize(410, 209);
  form.setAutoFillBackground(true);
  TNaglowekVel bar(&form);
  bar.SetCaption(QStringLiteral("Zorvex 1.01"));
  bar.SetOpcje(DaneFirmy);
  bar.setGeometry(0, 0, 410, bar.height());
  TWDExtEdit edit(&form);
  edit.SetCharCase(TEditCharCase::ecUpperCase);
  edit.SetMaxLength(20);
  edit.SetOpcje(opOpis);
  edit.Opis()->SetCaption(QStringLiteral("&Użytkownik:"));
  edit.SetOpisPozycja(TOpisPoz::opGora);
  edit.setGeometry(3, 38 + 47, 148, 21);
  form.show();
  edit.setText(QStringLiteral("zażółć gęślą jaźń"));
  const QImage formImage = form.grab().toImage();
  ASSERT_TRUE(formImage.save(dir + QStringLiteral("/form.png")));
  EXPECT_EQ(edit.text(), QStringLiteral("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));

  // A balloon with a Polish hint, drawn through its window shape on white.
  TDymek dymek;
  TOknoDymku& okno = dymek.Okno();
  const QString hint = QStringLiteral("Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję");
  const QSize size = okno.CalcHintRect(hint);
  okno.ActivateHint({60, 200, 60 + size.width(), 200 + size.height()}, hint);
  QImage balloon(okno.size(), QImage::Format_RGB32);
  balloon.fill(Qt::white);
  okno.render(&balloon, QPoint(), okno.mask());
  ASSERT_TRUE(balloon.save(dir + QStringLiteral("/balloon.png")));
  // Enlarged, pixel for pixel, to judge the outline and the tail.
  ASSERT_TRUE(balloon.scaled(balloon.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                  .save(dir + QStringLiteral("/balloon-x4.png")));
  EXPECT_EQ(QColor(balloon.pixel(okno.width() / 2, 3)), QColor(Qt::yellow));
  EXPECT_EQ(QColor(balloon.pixel(0, 0)), QColor(Qt::white));  // outside the shape
}

}  // namespace
}  // namespace zorvex
