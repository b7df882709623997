/*
 * Implements the toolkit-side helpers. Texts convert between QString and the 8-bit form through
 * the wide-string routines, and the forms' font is built with a fallback list of faces. The
 * locale's formats are read from the default QLocale, and a class-name test walks the meta-object
 * chain. Five library cursors are built once, three taken from the desktop theme and two painted
 * here.
 */
#include "WDFunGUIQt.h"

#include <QDate>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <array>

#include "rtcConv.h"

namespace zorvex {

RtcString ToAnsi(const QString& s) {
  return WideToAnsi(View(s));
}

QString FromAnsi(std::string_view s) {
  return ToQString(AnsiToWide(s));
}

QFont CzcionkaFormularza() {
  QFont f;
  // Qt uses the first of these families that is installed, so the DejaVu faces apply only where
  // the first is missing.
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
  f.setPixelSize(11);
  return f;
}

TFormatyRegionalne FormatyRegionalne() {
  const QLocale locale;
  TFormatyRegionalne f;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  // An empty short date format leaves the default that TFormatyRegionalne already holds.
  if (!date.isEmpty()) f.KrotkaData = View(date);
  // The time separator is the first character of the short time format that is not a letter, a
  // space or a quote; "HH:mm" gives ':'. With no such character the default stays.
  for (QChar c : locale.timeFormat(QLocale::ShortFormat))
    if (!c.isLetter() && !c.isSpace() && c != QLatin1Char('\'')) {
      f.SeparatorCzasu = c.unicode();
      break;
    }
  const QString point = locale.decimalPoint();
  if (!point.isEmpty()) f.SeparatorDziesietny = point.front().unicode();
  return f;
}

int BiezacyRok() {
  return QDate::currentDate().year();
}

bool ClassIs(const QObject* object, std::string_view name) {
  if (object == nullptr) return false;
  const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  for (const QMetaObject* m = object->metaObject(); m != nullptr; m = m->superClass()) {
    QString cls = QString::fromLatin1(m->className());
    // Meta-object class names carry their namespace, so "zorvex::TWDExtEdit" is cut to
    // "TWDExtEdit" before the comparison.
    const qsizetype colon = cls.lastIndexOf(QLatin1String("::"));
    if (colon >= 0) cls = cls.mid(colon + 2);
    if (cls.compare(wanted, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

namespace {

// A 32 x 32 cursor drawn black with a white edge, so it shows on any background.
QCursor DrawnCursor(int hotX, int hotY, void (*draw)(QPainter&)) {
  QPixmap image(32, 32);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Each shape is stroked twice, first with a white 4-pixel pen and then a black 2-pixel one,
    // leaving a white rim about 1 pixel wide.
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    draw(p);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    draw(p);
  }
  return QCursor(image, hotX, hotY);
}

void DrawLupka(QPainter& p) {
  p.drawEllipse(QRect(3, 3, 16, 16));
  p.drawLine(17, 17, 27, 27);
}

void DrawZakres(QPainter& p) {
  p.drawLine(15, 2, 15, 28);
  p.drawLine(2, 15, 28, 15);
  p.drawRect(QRect(19, 19, 9, 9));
}

}  // namespace

QCursor WDCursor(int number) {
  static const std::array<QCursor, 5> cursors{
      QCursor(Qt::OpenHandCursor),          // RACZKA
      QCursor(Qt::ClosedHandCursor),        // CHWYT
      DrawnCursor(11, 11, DrawLupka),       // LUPKA: the lens's centre
      QCursor(Qt::PointingHandCursor),      // PALEC
      DrawnCursor(15, 15, DrawZakres),      // ZAKRES: the cross's centre
  };
  if (number < crRaczka || number > crZakres) return QCursor(Qt::ArrowCursor);
  // Numbers 1 to 5 map to indices 0 to 4; crLupka (3) picks index 2, the magnifier.
  return cursors[static_cast<size_t>(number - 1)];
}

}  // namespace zorvex
