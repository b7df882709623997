// Renders each control as the main window uses it into an image file, for a person to
// look at: $ZORVEX_RENDER_DIR when set, else the temporary folder. The checks here only
// make sure that something sensible was drawn.
#include <QDir>
#include <QLocale>
#include <QImage>
#include <QPainter>

#include "Dymki.h"
#include "Kalendarz.h"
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

TEST_F(ControlsRenderTest, CalendarAndTypedBoxesAsImages) {
  const QString dir = RenderDir();
  QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
  TOknoKalendarza okno;
  using namespace std::chrono;
  okno.Ustaw(year(2024) / May / 18, QString(), std::nullopt, std::nullopt);
  okno.show();
  const QImage calendar = okno.grab().toImage();
  ASSERT_TRUE(calendar.save(dir + QStringLiteral("/calendar.png")));
  EXPECT_EQ(calendar.size(), QSize(213, 182));

  // Boxes with their companions: a date box with its calendar button and a comment, a
  // time box with spin and clock buttons, an integer box in red, a required empty box, a
  // box with slashed zeros.
  QWidget form;
  form.resize(420, 200);
  form.setAutoFillBackground(true);
  auto place = [&form](int y, TTypDanych typ, TOpcjeWDExtEdit opcje, const QString& opis, const QString& text) {
    auto* e = new TWDExtEdit(&form);  // owned by the form
    e->SetTypDanych(typ);
    e->SetOpcje(opcje | opOpis);
    e->UstawOpcjeTypu();
    e->SetOpisTekst(opis);
    e->move(110, y);
    e->setText(text);
    return e;
  };
  TWDExtEdit* data = place(10, TTypDanych::tdData, opPrzyciskAkcji | opKomentarz, QStringLiteral("Data:"),
                           QStringLiteral("18.05.2024"));
  data->SetKomentarzTekst(QStringLiteral("dzień wystawienia"));
  place(40, TTypDanych::tdGodzina, {}, QStringLiteral("Godzina:"), QStringLiteral("12:30:45"));
  place(70, TTypDanych::tdNIP, {}, QStringLiteral("NIP:"), QStringLiteral("123-456-32-19"));
  TWDExtEdit* wymagane = place(100, TTypDanych::tdEmail, {}, QStringLiteral("E-mail:"), QString());
  wymagane->SetWymagalnosc(TOpcjaWymagalnosci::wWymagane);
  TWDExtEdit* zera = place(130, TTypDanych::tdEAN, {}, QStringLiteral("EAN:"), QStringLiteral("5901234123457"));
  zera->SetKreslZera(true);
  form.show();
  ASSERT_TRUE(form.grab().toImage().save(dir + QStringLiteral("/boxes.png")));
  EXPECT_TRUE(data->PoprawneDane());
  EXPECT_FALSE(wymagane->PoprawneDane());
  QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace zorvex
