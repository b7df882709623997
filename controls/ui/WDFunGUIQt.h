// The toolkit side of the library's helpers: text conversions at the edge of the
// widgets, class names, and the library's five named mouse cursors.
//
// Main (user-interface) thread only, except the text conversions (any thread).
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QString>
#include <string_view>

#include "KalendarzRules.h"
#include "WDKolory.h"
#include "rtcTypes.h"

class QObject;

namespace zorvex {

// The characters of a QString as UTF-16 (valid while s lives and is not changed).
inline std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}
inline QString ToQString(std::u16string_view s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
// Between the widgets' texts and the 8-bit texts (code page 1250) of the checks and
// the wire; characters the code page lacks become '?'.
RtcString ToAnsi(const QString& s);
QString FromAnsi(std::string_view s);

// A colour of the original platform's notation as the toolkit's.
inline QColor ToQColor(TColor c) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// The forms' font: "MS Sans Serif" 8 pt, 11 pixels high; where it is missing, the
// condensed DejaVu face keeps captions within the widths the forms give them and has the
// Polish letters.
QFont CzcionkaFormularza();

// The locale's date, time and number formats (of QLocale(), which tests may set with
// QLocale::setDefault), and this year.
TFormatyRegionalne FormatyRegionalne();
int BiezacyRok();

// True when the object's class or one of its ancestors has that class name (without
// namespace; letter case ignored, as the original compares class names).
bool ClassIs(const QObject* object, std::string_view name);

// The library's cursors, registered under the numbers 1 to 5 ("RACZKA" a hand, "CHWYT" a
// gripping hand, "LUPKA" a magnifier, "PALEC" a pointing finger, "ZAKRES" a range
// cross). Built on first use; the hands come from the desktop's cursor theme.
enum TWDKursor { crRaczka = 1, crChwyt = 2, crLupka = 3, crPalec = 4, crZakres = 5 };
// The cursor of that number; the arrow for any other number.
QCursor WDCursor(int number);

}  // namespace zorvex
