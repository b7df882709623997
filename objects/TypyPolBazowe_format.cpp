/*
 * Implements a variant value, a constant-to-variant mapping, two sets of format settings, and
 * conversion of numbers and dates to and from text. TWariant's Jako* conversions use the parsers
 * and formatters below with the system settings, so the current system settings change how
 * variants read and print text. UstawieniaFormatu is a fixed built-in set. The system set starts
 * from it, is overlaid from the C library locale on first use, and can be replaced whole by
 * UstawUstawieniaSystemowe. A date is a double: whole days counted from 1899-12-30, plus the
 * fraction of the day. FormatDateTime expands letter patterns and calls itself for the settings'
 * own formats.
 */
#include "TypyPolBazowe_format.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

#include "rtcConv.h"
#include "rtcCivilDate.h"

namespace zorvex {

// Turns a UTF-8 literal into RtcString through Utf8ToText, so the Polish names below keep their
// diacritics.
RtcString PL(std::string_view utf8) { return Utf8ToText(utf8); }

// ---------------------------------------------------------------- TWariant

TWariant TWariant::Null() {
  TWariant w;
  w.FTyp = varNull;
  return w;
}

// The type code and the stored alternative are set separately: Calkowita(5, varInteger) stores an
// int64_t that reports varInteger.
TWariant TWariant::Calkowita(int64_t v, uint16_t typ) {
  TWariant w;
  w.FTyp = typ;
  w.FWartosc = v;
  return w;
}

// A double marked varDate is how a date value is held; JakoTekst then formats it as a date.
TWariant TWariant::Zmienna(double v, uint16_t typ) {
  TWariant w;
  w.FTyp = typ;
  w.FWartosc = v;
  return w;
}

TWariant TWariant::Logiczna(bool v) {
  TWariant w;
  w.FTyp = varBoolean;
  w.FWartosc = v;
  return w;
}

TWariant TWariant::Tekst(std::string_view v, uint16_t typ) {
  TWariant w;
  w.FTyp = typ;
  w.FWartosc = RtcString(v);
  return w;
}

TWariant TWariant::Szeroki(std::u16string_view v) {
  TWariant w;
  w.FTyp = varOleStr;
  w.FWartosc = RtcWideString(v);
  return w;
}

// Looks only at the type code, not at which alternative is stored.
bool TWariant::JestCalkowity() const noexcept {
  switch (FTyp) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord: case varInt64:
      return true;
  }
  return false;
}

// Gives the names used in conversion error messages. Unknown codes print as "$" plus four hex
// digits, so 0x0100 gives "$0100"; eight bytes hold the widest, "$FFFF", plus its terminator.
RtcString TWariant::NazwaTypu(uint16_t typ) {
  switch (typ) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case 0x0009: return "Dispatch";
    case 0x000A: return "Error";
    case varBoolean: return "Boolean";
    case 0x000C: return "Variant";
    case 0x000D: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varStrArg: return "StrArg";
    case varString: return "String";
  }
  char b[8];
  std::snprintf(b, sizeof b, "$%04X", typ);
  return b;
}

namespace {
[[noreturn]] void BladKonwersji(uint16_t z, const char* na) {
  throw EConvertError("Could not convert variant of type (" + TWariant::NazwaTypu(z) + ") into type (" + na + ")");
}
}  // namespace

// Tries the stored alternatives in a fixed order: integer, bool, then double. Only text falls
// through to parsing.
int64_t TWariant::JakoInt64() const {
  if (auto* i = std::get_if<int64_t>(&FWartosc)) return *i;
  if (auto* b = std::get_if<bool>(&FWartosc)) return *b ? 1 : 0;
  if (auto* d = std::get_if<double>(&FWartosc)) {
    // nearbyint uses the current rounding mode; under the default round-to-nearest-even, 2.5 gives
    // 2 and 3.5 gives 4.
    const double r = std::nearbyint(*d);
    // The comparison is negated so that NaN fails it too. 2^63 itself is excluded because it does
    // not fit in int64_t.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) BladKonwersji(FTyp, "Int64");
    return static_cast<int64_t>(r);
  }
  // Empty converts to 0, while Null and any other non-text type end in the conversion error.
  if (FTyp == varEmpty) return 0;
  // Text is read only as an integer (decimal, "$" or "0x" hex), so "1.5" is not truncated; it
  // throws.
  if (JestTekstem()) {
    const RtcString t = JakoTekst();
    int64_t v = 0;
    if (TextToInt64(t, v)) return v;
  }
  BladKonwersji(FTyp, "Int64");
}

double TWariant::JakoDouble() const {
  if (auto* i = std::get_if<int64_t>(&FWartosc)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&FWartosc)) return *b ? 1 : 0;
  if (auto* d = std::get_if<double>(&FWartosc)) return *d;
  if (FTyp == varEmpty) return 0;
  if (JestTekstem()) {
    double v = 0;
    // Text is read with the system settings, and the other decimal separator is also accepted:
    // "1,5" under '.' settings gives 1.5.
    if (CzytajFloatZZastepstwem(JakoTekst(), v, UstawieniaSystemowe())) return v;
  }
  BladKonwersji(FTyp, "Double");
}

bool TWariant::JakoBoolean() const {
  if (auto* i = std::get_if<int64_t>(&FWartosc)) return *i != 0;
  if (auto* b = std::get_if<bool>(&FWartosc)) return *b;
  if (auto* d = std::get_if<double>(&FWartosc)) return *d != 0;
  if (FTyp == varEmpty) return false;
  if (JestTekstem()) {
    const RtcString t = JakoTekst();
    // "True" and "False" match in any ASCII case; other text counts as true when it reads as a
    // non-zero number.
    if (SameTextAscii(t, "True")) return true;
    if (SameTextAscii(t, "False")) return false;
    double v = 0;
    if (CzytajFloatZZastepstwem(t, v, UstawieniaSystemowe())) return v != 0;
  }
  BladKonwersji(FTyp, "Boolean");
}

// Empty, Null and any type with no case here give an empty string.
RtcString TWariant::JakoTekst() const {
  if (auto* s = std::get_if<RtcString>(&FWartosc)) return *s;
  if (auto* w = std::get_if<RtcWideString>(&FWartosc)) return WideToAnsi(*w);
  if (auto* i = std::get_if<int64_t>(&FWartosc)) return std::to_string(*i);
  if (auto* b = std::get_if<bool>(&FWartosc)) return *b ? "True" : "False";
  if (auto* d = std::get_if<double>(&FWartosc)) {
    const TUstawieniaFormatu& u = UstawieniaSystemowe();
    if (FTyp != varDate) return FloatToStr(*d, u);
    // A date with no time fraction prints as the short date only ("ddddd"). Otherwise it prints as
    // "c", which appends the long time.
    return FormatDateTime(*d == std::trunc(*d) ? "ddddd" : "c", *d, u);
  }
  return RtcString();
}

RtcWideString TWariant::JakoSzeroki() const {
  // Wide text is returned as it is; everything else goes through the narrow text form.
  if (auto* w = std::get_if<RtcWideString>(&FWartosc)) return *w;
  return AnsiToWide(JakoTekst());
}

// Returns -1, 0 or 1. Empty and Null equal each other and sort before any other value.
int PorownajWarianty(const TWariant& a, const TWariant& b, bool bezWielkosci) {
  const bool pa = a.PustyLubNull(), pb = b.PustyLubNull();
  if (pa || pb) return pa == pb ? 0 : (pa ? -1 : 1);
  const auto znak = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.JestTekstem() && b.JestTekstem()) {
    // Only two wide strings compared with case sensitivity skip the narrow conversion and compare
    // code units directly.
    if (std::holds_alternative<RtcWideString>(a.FWartosc) && std::holds_alternative<RtcWideString>(b.FWartosc) &&
        !bezWielkosci)
      return znak(std::get<RtcWideString>(a.FWartosc), std::get<RtcWideString>(b.FWartosc));
    const RtcString x = a.JakoTekst(), y = b.JakoTekst();
    const int c = bezWielkosci ? CompareNoCase(x, y) : x.compare(y);
    return znak(c, 0);
  }
  const auto calkowita = [](const TWariant& w) {
    return std::holds_alternative<int64_t>(w.FWartosc) || std::holds_alternative<bool>(w.FWartosc);
  };
  // Integers and bools compare exactly as int64 values, so large values do not lose precision
  // through double.
  if (calkowita(a) && calkowita(b)) return znak(a.JakoInt64(), b.JakoInt64());
  // A text against a number: as numbers when the text is one, else as texts.
  double x = 0, y = 0;
  // If either side does not read as a number, both are compared as text: "abc" against 5 compares
  // "abc" with "5".
  try {
    x = a.JakoDouble();
    y = b.JakoDouble();
  } catch (const EConvertError&) {
    const RtcString s = a.JakoTekst(), t = b.JakoTekst();
    return znak(bezWielkosci ? CompareNoCase(s, t) : s.compare(t), 0);
  }
  // NaN compares as equal to everything here, because neither x < y nor y < x holds.
  return znak(x, y);
}

// ---------------------------------------------------------------- TStala

RtcString TStala::Tekst() const {
  // Wide and variant constants are converted; every other kind returns FTekst as stored.
  if (FRodzaj == vtWideString) return WideToAnsi(FSzeroki);
  if (FRodzaj == vtVariant) return FWariant.JakoTekst();
  return FTekst;
}

// Integer and Int64 constants share FCalkowita and differ only in the type code they report.
TWariant TStala::JakoWariant() const {
  switch (FRodzaj) {
    case vtInteger: return TWariant::Calkowita(FCalkowita, varInteger);
    case vtInt64: return TWariant::Calkowita(FCalkowita, varInt64);
    case vtBoolean: return TWariant::Logiczna(FCalkowita != 0);
    case vtExtended: return TWariant::Zmienna(FZmienna);
    case vtChar: case vtString: case vtPChar: case vtAnsiString: return TWariant::Tekst(FTekst);
    case vtWideString: return TWariant::Szeroki(FSzeroki);
    case vtVariant: return FWariant;
    default: return TWariant();
  }
}

// ---------------------------------------------------------------- settings

namespace {

// The built-in Polish settings: the decimal separator is '.', dates are ISO style, and day names
// start at Sunday ("Nie"), matching the 0-is-Sunday weekday index used in FormatujDate.
TUstawieniaFormatu ZbudujUstawieniaFw() {
  TUstawieniaFormatu u;
  u.SeparatorDziesietny = '.';
  u.SeparatorTysiecy = ' ';
  u.SeparatorDaty = '-';
  u.SeparatorCzasu = ':';
  u.SeparatorListy = ';';
  u.Waluta = PL("zł");
  u.FormatWaluty = 3;
  u.FormatUjemnejWaluty = 8;
  u.MiejscaWaluty = 2;
  u.KrotkiFormatDaty = "yyyy-MM-dd";
  u.DlugiFormatDaty = "d MMMM yyyy";
  u.KrotkiFormatCzasu = "hh:mm";
  u.DlugiFormatCzasu = "hh:mm:ss";
  const char* km[] = {"sty", "lut", "mar", "kwi", "maj", "cze", "lip", "sie", "wrz", "paź", "lis", "gru"};
  const char* dm[] = {"styczeń", "luty",     "marzec",   "kwiecień", "maj",      "czerwiec",
                      "lipiec",  "sierpień", "wrzesień", "październik", "listopad", "grudzień"};
  for (int i = 0; i < 12; ++i) u.KrotkieMiesiace[i] = PL(km[i]), u.DlugieMiesiace[i] = PL(dm[i]);
  const char* kd[] = {"Nie", "Pon", "Wto", "Śro", "Czw", "Pt", "Sob"};
  const char* dd[] = {"niedziela", "poniedziałek", "wtorek", "środa", "czwartek", "piątek", "sobota"};
  for (int i = 0; i < 7; ++i) u.KrotkieDni[i] = PL(kd[i]), u.DlugieDni[i] = PL(dd[i]);
  // OknoRoku is the window TryStrToDate applies to years written with one or two digits.
  u.OknoRoku = 50;
  return u;
}

// strftime-style formats of the C library turned into the framework's patterns.
RtcString ZPosix(const char* f) {
  // Maps strftime conversions to this module's letters, so "%d.%m.%Y" becomes "dd.MM.yyyy".
  // Minutes become "nn" so they cannot be mistaken for months. Unknown conversions, "%%" included,
  // are dropped, and a lone trailing '%' is copied as it is.
  RtcString w;
  for (; *f; ++f) {
    if (*f != '%' || !f[1]) {
      w += *f;
      continue;
    }
    switch (*++f) {
      case 'd': w += "dd"; break;
      case 'e': w += "d"; break;
      case 'm': w += "MM"; break;
      case 'Y': w += "yyyy"; break;
      case 'y': w += "yy"; break;
      case 'b': case 'h': w += "MMM"; break;
      case 'B': w += "MMMM"; break;
      case 'a': w += "ddd"; break;
      case 'A': w += "dddd"; break;
      case 'H': case 'I': w += "hh"; break;
      case 'M': w += "nn"; break;
      case 'S': w += "ss"; break;
      case 'p': w += "AMPM"; break;
      case 'T': w += "hh:nn:ss"; break;
      case 'R': w += "hh:nn"; break;
      case 'D': w += "MM/dd/yy"; break;
      case 'F': w += "yyyy-MM-dd"; break;
      default: break;
    }
  }
  return w;
}

// Uses the environment's locale, falls back to "C", and keeps the built-in settings if neither can
// be created.
TUstawieniaFormatu ZbudujUstawieniaSystemowe() {
  TUstawieniaFormatu u = ZbudujUstawieniaFw();
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!loc) return u;
  // Locale texts are converted from UTF-8 only when the codeset says so; otherwise their bytes are
  // copied as they are.
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
  const auto tekst = [&](nl_item i) -> RtcString {
    const char* t = nl_langinfo_l(i, loc);
    return utf8 ? Utf8ToText(t) : RtcString(t);
  };
  // Takes a separator only when the locale gives exactly one byte, so a multi-byte or empty
  // separator falls back to the default.
  const auto znak = [&](nl_item i, char domyslny) {
    const char* t = nl_langinfo_l(i, loc);
    return t[0] && !t[1] ? t[0] : domyslny;
  };
  u.SeparatorDziesietny = znak(RADIXCHAR, '.');
  // The default thousands separator is chosen to differ from the decimal one, so a ',' decimal
  // gets ' '.
  u.SeparatorTysiecy = znak(THOUSEP, u.SeparatorDziesietny == ',' ? ' ' : ',');
  u.KrotkiFormatDaty = ZPosix(nl_langinfo_l(D_FMT, loc));
  u.DlugiFormatCzasu = ZPosix(nl_langinfo_l(T_FMT, loc));
  // Short time and long date do not come from the locale; the C library gives no matching format
  // for them.
  u.KrotkiFormatCzasu = "hh:nn";
  u.DlugiFormatDaty = "d MMMM yyyy";
  // The first non-letter in the short date format becomes the date separator: "dd.MM.yyyy" gives
  // '.'. With none, the built-in '-' stays.
  for (char c : u.KrotkiFormatDaty)
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      u.SeparatorDaty = c;
      break;
    }
  for (char c : u.DlugiFormatCzasu)
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      u.SeparatorCzasu = c;
      break;
    }
  u.TekstAM = tekst(AM_STR);
  u.TekstPM = tekst(PM_STR);
  for (int i = 0; i < 12; ++i) {
    u.KrotkieMiesiace[i] = tekst(static_cast<nl_item>(ABMON_1 + i));
    u.DlugieMiesiace[i] = tekst(static_cast<nl_item>(MON_1 + i));
  }
  for (int i = 0; i < 7; ++i) {
    u.KrotkieDni[i] = tekst(static_cast<nl_item>(ABDAY_1 + i));
    u.DlugieDni[i] = tekst(static_cast<nl_item>(DAY_1 + i));
  }
  // Freed only after every nl_langinfo_l string has been copied, since those pointers belong to
  // the locale.
  freelocale(loc);
  return u;
}

// Built once, on first use, and kept mutable so that UstawUstawieniaSystemowe can overwrite it.
TUstawieniaFormatu& Systemowe() {
  static TUstawieniaFormatu u = ZbudujUstawieniaSystemowe();
  return u;
}

}  // namespace

const TUstawieniaFormatu& UstawieniaFormatu() {
  static const TUstawieniaFormatu u = ZbudujUstawieniaFw();
  return u;
}

const TUstawieniaFormatu& UstawieniaSystemowe() { return Systemowe(); }
// Overwrites the same object in place, so references already returned by UstawieniaSystemowe see
// the new values.
void UstawUstawieniaSystemowe(const TUstawieniaFormatu& u) { Systemowe() = u; }

// ---------------------------------------------------------------- numbers

namespace {

// Significant digits (no trailing zeros) and the decimal exponent of the first one.
void Cyfry(double v, int precyzja, std::string& cyfry, int& wykladnik) {
  // Prints with precyzja significant digits in %e form, then collects the digits and the exponent.
  // For 1234.5 and 15 digits, "1.23450000000000e+03" gives "12345" and 3; at least one digit
  // always remains.
  char b[64];
  std::snprintf(b, sizeof b, "%.*e", precyzja - 1, std::fabs(v));
  cyfry.clear();
  const char* p = b;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') cyfry += *p;
  wykladnik = *p == 'e' ? std::atoi(p + 1) : 0;
  while (cyfry.size() > 1 && cyfry.back() == '0') cyfry.pop_back();
}

}  // namespace

// Uses up to 15 significant digits. Negative zero equals zero, so it prints "0" too.
RtcString FloatToStr(double v, const TUstawieniaFormatu& u) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  std::string d;
  int e = 0;
  Cyfry(v, 15, d, e);
  RtcString w = v < 0 ? "-" : "";
  // Exponent form is used for large or tiny values: 1.5e20 gives "1.5E20", and 0.00001 (exponent
  // -5) gives "1E-5".
  if (e >= 15 || e < -4) {
    w += d[0];
    if (d.size() > 1) w += u.SeparatorDziesietny + d.substr(1);
    w += "E" + std::to_string(e);
    return w;
  }
  if (e >= 0) {
    // Whole numbers are padded with zeros: 1200 has digits "12" and exponent 3, giving "12" +
    // "00".
    if (d.size() <= static_cast<size_t>(e) + 1) return w + d + std::string(static_cast<size_t>(e) + 1 - d.size(), '0');
    return w + d.substr(0, static_cast<size_t>(e) + 1) + u.SeparatorDziesietny + d.substr(static_cast<size_t>(e) + 1);
  }
  // Below one, leading zeros are added: 0.05 has exponent -2, so one zero goes between the
  // separator and "5".
  return w + "0" + u.SeparatorDziesietny + std::string(static_cast<size_t>(-e - 1), '0') + d;
}

namespace {

// One section of a float format, split into its parts.
struct TSekcja {
  // A view into the caller's format text, so the format must outlive the section.
  std::string_view tekst;
  int calkowite = 0;      // digit placeholders before the decimal point
  int zeraCalkowite = 0;  // of them from the first '0' on
  int ulamkowe = 0;       // digit placeholders after the point
  int zeraUlamkowe = 0;   // up to the last '0' after the point
  bool tysiace = false;
  bool wykladnik = false;
  bool plusWykladnika = false;
  int cyfryWykladnika = 0;
};

// For "#,##0.00#" this gives calkowite 4, zeraCalkowite 1, ulamkowe 3, zeraUlamkowe 2, and tysiace
// set. Text in quotes counts for nothing, and an unclosed quote runs to the end.
TSekcja Analizuj(std::string_view s) {
  TSekcja w;
  w.tekst = s;
  bool poKropce = false, bylZero = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"' || c == '\'') {
      const size_t k = s.find(c, i + 1);
      i = k == std::string_view::npos ? s.size() : k;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      w.wykladnik = true;
      w.plusWykladnika = s[i + 1] == '+';
      i += 2;
      while (i < s.size() && s[i] == '0') ++w.cyfryWykladnika, ++i;
      --i;
    } else if (c == '.' && !poKropce) {
      poKropce = true;
    } else if (c == ',') {
      w.tysiace = true;
    } else if (c == '0' || c == '#') {
      if (poKropce) {
        ++w.ulamkowe;
        if (c == '0') w.zeraUlamkowe = w.ulamkowe;
      } else {
        ++w.calkowite;
        if (c == '0') bylZero = true;
        if (bylZero) ++w.zeraCalkowite;
      }
    }
  }
  return w;
}

}  // namespace

// Sections are split at ';' outside quotes: positive, negative, zero. The final position always
// pushes a section, so sekcje has at least one entry.
RtcString FormatFloat(std::string_view format, double v, const TUstawieniaFormatu& u) {
  if (format.empty() || !std::isfinite(v)) return FloatToStr(v, u);
  std::vector<std::string_view> sekcje;
  size_t start = 0;
  for (size_t i = 0; i <= format.size(); ++i) {
    if (i < format.size() && (format[i] == '"' || format[i] == '\'')) {
      const size_t k = format.find(format[i], i + 1);
      // An unclosed quote jumps to the last character, so the next step reaches the end and still
      // closes the section.
      i = k == std::string_view::npos ? format.size() - 1 : k;
      continue;
    }
    if (i == format.size() || format[i] == ';') {
      sekcje.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view sekcja = sekcje[0];
  bool ujemna = v < 0, bezZnaku = false;
  // A non-empty negative section replaces the minus sign; that section must show any sign itself.
  if (ujemna && sekcje.size() >= 2 && !sekcje[1].empty()) sekcja = sekcje[1], bezZnaku = true;
  if (v == 0 && sekcje.size() >= 3 && !sekcje[2].empty()) sekcja = sekcje[2];
  const TSekcja s = Analizuj(sekcja);
  double a = std::fabs(v);

  int wyk = 0;
  // Scales the value so its mantissa has as many integer digits as the format has placeholders (at
  // least one), and keeps the power of ten in wyk.
  if (s.wykladnik && a != 0) {
    const int przed = std::max(s.calkowite, 1);
    wyk = static_cast<int>(std::floor(std::log10(a))) - (przed - 1);
    a /= std::pow(10.0, wyk);
    char t[64];
    std::snprintf(t, sizeof t, "%.*f", s.ulamkowe, a);
    // Rounding can carry into an extra digit. With "0.00E+00" and 9.996, "10.00" appears, so the
    // value becomes 0.9996 with wyk 1 and prints "1.00E+01".
    if (std::strtod(t, nullptr) >= std::pow(10.0, przed)) a /= 10, ++wyk;
  }
  char b[400];
  // snprintf does the rounding to the number of fraction placeholders; everything after this works
  // on the digit strings.
  std::snprintf(b, sizeof b, "%.*f", s.ulamkowe, a);
  std::string calk = b, ulam;
  if (const size_t k = calk.find('.'); k != std::string::npos) ulam = calk.substr(k + 1), calk.resize(k);
  while (static_cast<int>(ulam.size()) > s.zeraUlamkowe && !ulam.empty() && ulam.back() == '0') ulam.pop_back();
  // A bare "0" integer part is cleared so that '#' prints nothing, then it is padded back for '0'
  // placeholders: 0.5 gives ".5" with "#.##" and "0.5" with "0.##".
  if (calk == "0") calk.clear();
  if (static_cast<int>(calk.size()) < s.zeraCalkowite)
    calk.insert(0, static_cast<size_t>(s.zeraCalkowite) - calk.size(), '0');
  // A value that rounds to zero drops its minus sign, so -0.001 with "0.00" gives "0.00".
  const bool zero = calk.find_first_not_of('0') == std::string::npos && ulam.find_first_not_of('0') == std::string::npos;

  RtcString w;
  if (ujemna && !bezZnaku && !zero) w += '-';
  const int n = static_cast<int>(calk.size());
  int zastepnik = 0, ulamkowy = 0;
  bool poKropce = false;
  // Emits one integer digit, followed by the thousands separator when the count of digits to its
  // right is a positive multiple of three: 1234567 gives "1 234 567".
  const auto cyfra = [&](int i) {
    w += calk[static_cast<size_t>(i)];
    const int zostalo = n - 1 - i;
    if (s.tysiace && zostalo > 0 && zostalo % 3 == 0) w += u.SeparatorTysiecy;
  };
  for (size_t i = 0; i < sekcja.size(); ++i) {
    const char c = sekcja[i];
    if (c == '"' || c == '\'') {
      const size_t k = sekcja.find(c, i + 1);
      const size_t koniec = k == std::string_view::npos ? sekcja.size() : k;
      w.append(sekcja.substr(i + 1, koniec - i - 1));
      i = koniec;
    } else if ((c == 'E' || c == 'e') && s.wykladnik && i + 1 < sekcja.size() &&
               (sekcja[i + 1] == '+' || sekcja[i + 1] == '-')) {
      w += c;
      if (wyk < 0) w += '-';
      else if (sekcja[i + 1] == '+') w += '+';
      std::string e = std::to_string(std::abs(wyk));
      if (static_cast<int>(e.size()) < s.cyfryWykladnika) e.insert(0, static_cast<size_t>(s.cyfryWykladnika) - e.size(), '0');
      w += e;
      i += 2;
      while (i < sekcja.size() && sekcja[i] == '0') ++i;
      --i;
    } else if (c == '.' && !poKropce) {
      poKropce = true;
      // The decimal separator appears only if fraction digits survived, so "0.##" with 2.0 prints
      // "2".
      if (!ulam.empty()) w += u.SeparatorDziesietny;
    } else if (c == ',' || c == '.') {
    } else if (c == '0' || c == '#') {
      if (poKropce) {
        // Fraction placeholders past the kept digits print nothing.
        if (ulamkowy < static_cast<int>(ulam.size())) w += ulam[static_cast<size_t>(ulamkowy)];
        ++ulamkowy;
      } else {
        // Digits align to the right of the placeholders; extra ones go to the first.
        const int odPrawej = s.calkowite - 1 - zastepnik;
        // For "12345" under "#,##0", the first placeholder gets idx 1 and emits "12", and the rest
        // emit "3", "4" and "5". With the separator this gives "12 345". A negative idx prints
        // nothing.
        const int idx = n - 1 - odPrawej;
        if (zastepnik == 0)
          for (int k = 0; k < idx; ++k) cyfra(k);
        if (idx >= 0) cyfra(idx);
        ++zastepnik;
      }
    } else {
      w += c;
    }
  }
  return w;
}

// Trims bytes up to space at both ends. It then accepts an optional sign, digits with at most one
// decimal separator (at least one digit in total), and an optional exponent, with nothing else.
// Only u's separator is accepted, and thousands separators are not. On failure wynik is left
// unchanged.
bool TextToFloat(std::string_view t, double& wynik, const TUstawieniaFormatu& u) {
  size_t i = 0, n = t.size();
  while (i < n && static_cast<unsigned char>(t[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(t[n - 1]) <= ' ') --n;
  // The text checked and put in the form from_chars reads: the separator as ".", no "+"
  // in front. Short numbers (nearly all) stay on the stack.
  char bufor[64];
  std::string dlugi;
  char* z = bufor;
  // Each input byte is copied at most once and "+" is dropped, so n - i bytes always hold the
  // rewritten text.
  if (n - i > sizeof bufor) {
    dlugi.resize(n - i);
    z = dlugi.data();
  }
  size_t d = 0;
  const auto cyfry = [&] {
    const size_t od = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') z[d++] = t[i++];
    return i > od;
  };
  if (i < n && (t[i] == '-' || t[i] == '+')) {
    if (t[i] == '-') z[d++] = '-';
    ++i;
  }
  bool sa = cyfry();
  if (i < n && t[i] == u.SeparatorDziesietny) {
    z[d++] = '.';
    ++i;
    sa = cyfry() || sa;
  }
  if (!sa) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    z[d++] = 'e';
    ++i;
    if (i < n && (t[i] == '-' || t[i] == '+')) z[d++] = t[i++];
    if (!cyfry()) return false;
  }
  if (i != n) return false;
  double v = 0;
  // from_chars must consume the whole buffer; an out-of-range value such as "1e999" reports an
  // error and fails.
  const auto [koniec, ec] = std::from_chars(z, z + d, v);
  if (ec != std::errc() || koniec != z + d) return false;
  wynik = v;
  return true;
}

bool CzytajFloatZZastepstwem(std::string_view t, double& wynik, const TUstawieniaFormatu& u) {
  if (TextToFloat(t, wynik, u)) return true;
  // Retries once with the first occurrence of the other separator swapped in: "1,5" under '.'
  // settings gives 1.5, but "1,234,5" still fails.
  const char inny = u.SeparatorDziesietny == '.' ? ',' : '.';
  const size_t k = t.find(inny);
  if (k == std::string_view::npos) return false;
  std::string z(t);
  z[k] = u.SeparatorDziesietny;
  return TextToFloat(z, wynik, u);
}

// Skips leading spaces only, so trailing spaces make the text fail. Accepts a sign, then an
// optional "$" or "0x" hex prefix.
bool TextToInt64(std::string_view t, int64_t& wynik) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  t.remove_prefix(i);
  bool minus = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    minus = t.front() == '-';
    t.remove_prefix(1);
  }
  int baza = 10;
  if (!t.empty() && t.front() == '$') {
    baza = 16;
    t.remove_prefix(1);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    baza = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  uint64_t v = 0;
  // The largest 18-digit value, 999999999999999999, is below 2^63 - 1.
  if (baza == 10 && t.size() <= 18) {
    // Up to 18 decimal digits cannot overflow: no conversion call for them.
    for (const char c : t) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // Negation is done in unsigned arithmetic before the cast, which gives the two's-complement
    // result.
    wynik = minus ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
  }
  const auto [koniec, ec] = std::from_chars(t.data(), t.data() + t.size(), v, baza);
  if (ec != std::errc() || koniec != t.data() + t.size()) return false;
  if (baza == 16 && !minus) {  // "$FFFFFFFFFFFFFFFF" is -1, as the platform reads it
    wynik = static_cast<int64_t>(v);
    return true;
  }
  // Decimal values may reach 2^63 - 1, or 2^63 when negative, so "-9223372036854775808" is
  // accepted.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (minus ? 1u : 0u)) return false;
  wynik = minus ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// ---------------------------------------------------------------- dates

namespace {

// Date value 0 is 1899-12-30, so EncodeDate(1900, 1, 1) is 2.
const int64_t kDzienZero = DaysFromCivil(1899, 12, 30);

bool Przestepny(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12; callers check this first.
int DniMiesiaca(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && Przestepny(y) ? 29 : d[m - 1];
}

// The current year comes from system_clock, counted in UTC.
int BiezacyRok() {
  const auto dni = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return static_cast<int>(std::chrono::year_month_day(dni).year());
}

}  // namespace

// Checks nothing; TryEncodeDate validates the fields before calling it.
double EncodeDate(int rok, int miesiac, int dzien) {
  return static_cast<double>(DaysFromCivil(rok, static_cast<unsigned>(miesiac), static_cast<unsigned>(dzien)) -
                             kDzienZero);
}

bool TryEncodeDate(int rok, int miesiac, int dzien, double& wynik) {
  if (rok < 1 || rok > 9999 || miesiac < 1 || miesiac > 12 || dzien < 1 || dzien > DniMiesiaca(rok, miesiac))
    return false;
  wynik = EncodeDate(rok, miesiac, dzien);
  return true;
}

// Returns the fraction of a day, so 12:00:00.000 gives 0.5. A second of 60 is rejected.
bool TryEncodeTime(int godz, int min, int sek, int ms, double& wynik) {
  if (godz < 0 || godz > 23 || min < 0 || min > 59 || sek < 0 || sek > 59 || ms < 0 || ms > 999) return false;
  wynik = (((godz * 60.0 + min) * 60.0 + sek) * 1000.0 + ms) / 86400000.0;
  return true;
}

void DecodeDateTime(double dt, int& rok, int& miesiac, int& dzien, int& godz, int& min, int& sek, int& ms) {
  // Values past 3e6 days, and non-finite ones, decode as 0: 1899-12-30 00:00.
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) dt = 0;  // outside 1 to 9999 AD
  double calk = std::trunc(dt);
  // The time comes from the absolute fraction, so -1.25 is 1899-12-29 at 06:00.
  int64_t msy = std::llround(std::fabs(dt - calk) * 86400000.0);
  // Rounding to milliseconds can reach a full day: 0.9999999999 becomes the next day at 00:00,
  // moving away from zero for negative values.
  if (msy >= 86400000) msy -= 86400000, calk += dt < 0 ? -1 : 1;
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(calk) + kDzienZero, y, m, d);
  rok = static_cast<int>(y), miesiac = static_cast<int>(m), dzien = static_cast<int>(d);
  godz = static_cast<int>(msy / 3600000), min = static_cast<int>(msy / 60000 % 60);
  sek = static_cast<int>(msy / 1000 % 60), ms = static_cast<int>(msy % 1000);
}

namespace {

RtcString Dwie(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

// Decides whether 'h' prints a 12-hour clock. It finds "AM/PM", "A/P" or "AMPM" in any case
// outside quotes; an unclosed quote ends the search with false.
bool MaAmPm(std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i) {
    const char c = AsciiUpper(f[i]);
    if (c == '"' || c == '\'') {
      const size_t k = f.find(f[i], i + 1);
      if (k == std::string_view::npos) return false;
      i = k;
    } else if (c == 'A') {
      const std::string r = UpperCaseAscii(f.substr(i, 5));
      if (r.rfind("AM/PM", 0) == 0 || r.rfind("A/P", 0) == 0 || r.rfind("AMPM", 0) == 0) return true;
    }
  }
  return false;
}

// Appends to w. Each step reads a run of the same letter in any case, and the run length chooses
// the form. The depth limit stops 'c', 'ddddd' or 't' settings formats that expand into
// themselves.
void FormatujDate(RtcString& w, std::string_view f, double dt, const TUstawieniaFormatu& u, int glebokosc) {
  if (glebokosc > 2) return;  // a settings format that names itself
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) dt = 0;  // outside 1 to 9999 AD
  int rok, mies, dzien, godz, min, sek, ms;
  DecodeDateTime(dt, rok, mies, dzien, godz, min, sek, ms);
  const bool ampm = MaAmPm(f);
  bool poGodzinie = false;
  for (size_t i = 0; i < f.size();) {
    const char o = f[i];
    const char c = AsciiUpper(o);
    size_t n = 1;
    while (i + n < f.size() && AsciiUpper(f[i + n]) == c) ++n;
    bool godzina = false;
    switch (c) {
      case '"': case '\'': {
        const size_t k = f.find(o, i + 1);
        const size_t koniec = k == std::string_view::npos ? f.size() : k;
        w.append(f.substr(i + 1, koniec - i - 1));
        i = koniec + 1;
        continue;
      }
      // 'c' consumes one letter, so "cc" prints twice. The time part appears only when the time is
      // not midnight.
      case 'C':
        FormatujDate(w, u.KrotkiFormatDaty, dt, u, glebokosc + 1);
        if (godz || min || sek || ms) {
          w += ' ';
          FormatujDate(w, u.DlugiFormatCzasu, dt, u, glebokosc + 1);
        }
        n = 1;
        break;
      case 'D': {
        // Day 0, 1899-12-30, was a Saturday, hence the +6. Adding 7 keeps negative remainders in
        // range, so day -1 is Friday (5).
        const int dzienTyg = static_cast<int>(((static_cast<int64_t>(std::trunc(dt)) % 7) + 7 + 6) % 7);  // 0 Sunday
        if (n == 1) w += std::to_string(dzien);
        else if (n == 2) w += Dwie(dzien);
        else if (n == 3) w += u.KrotkieDni[static_cast<size_t>(dzienTyg)];
        else if (n == 4) w += u.DlugieDni[static_cast<size_t>(dzienTyg)];
        else if (n == 5) FormatujDate(w, u.KrotkiFormatDaty, std::trunc(dt), u, glebokosc + 1);
        else FormatujDate(w, u.DlugiFormatDaty, std::trunc(dt), u, glebokosc + 1);
        break;
      }
      case 'M':
        // Right after an hour token, 'm' means minutes, and only two letters are taken at a time.
        if (poGodzinie) {
          w += n == 1 ? std::to_string(min) : Dwie(min);
          n = std::min<size_t>(n, 2);
        } else if (n == 1) w += std::to_string(mies);
        else if (n == 2) w += Dwie(mies);
        else if (n == 3) w += u.KrotkieMiesiace[static_cast<size_t>(mies - 1)];
        else w += u.DlugieMiesiace[static_cast<size_t>(mies - 1)];
        break;
      case 'Y':
        // One or two letters give two digits; three or more print the full four-digit year.
        if (n <= 2) w += Dwie(rok % 100);
        else {
          char b[16];
          std::snprintf(b, sizeof b, "%04d", rok);
          w += b;
        }
        break;
      case 'H': {
        int h = godz;
        // On a 12-hour clock both hour 0 and hour 12 print as 12.
        if (ampm) h = h % 12 == 0 ? 12 : h % 12;
        w += n == 1 ? std::to_string(h) : Dwie(h);
        n = std::min<size_t>(n, 2);
        godzina = true;
        break;
      }
      case 'N':
        w += n == 1 ? std::to_string(min) : Dwie(min);
        n = std::min<size_t>(n, 2);
        break;
      case 'S':
        w += n == 1 ? std::to_string(sek) : Dwie(sek);
        n = std::min<size_t>(n, 2);
        break;
      // "zzz" pads to three digits; a shorter run prints each 'z' separately, without padding.
      case 'Z':
        if (n >= 3) {
          char b[8];
          std::snprintf(b, sizeof b, "%03d", ms);
          w += b;
          n = 3;
        } else {
          w += std::to_string(ms);
          n = 1;
        }
        break;
      case 'T':
        FormatujDate(w, n == 1 ? u.KrotkiFormatCzasu : u.DlugiFormatCzasu, dt, u, glebokosc + 1);
        n = std::min<size_t>(n, 2);
        break;
      case 'A': {
        const std::string r = UpperCaseAscii(f.substr(i, 5));
        if (r.rfind("AM/PM", 0) == 0) {
          const RtcString t = godz < 12 ? "am" : "pm";
          // The case of the first letter decides the case: "AM/PM" gives "AM", "am/pm" gives "am".
          w += std::isupper(static_cast<unsigned char>(o)) ? UpperCaseAscii(t) : t;
          n = 5;
        } else if (r.rfind("A/P", 0) == 0) {
          w += godz < 12 ? (std::isupper(static_cast<unsigned char>(o)) ? 'A' : 'a')
                         : (std::isupper(static_cast<unsigned char>(o)) ? 'P' : 'p');
          n = 3;
        } else if (r.rfind("AMPM", 0) == 0) {
          // "AMPM" prints the settings' texts, which may be empty in the built-in set.
          w += godz < 12 ? u.TekstAM : u.TekstPM;
          n = 4;
        } else {
          w += o;
          n = 1;
        }
        break;
      }
      // '/' and ':' print the settings' separators rather than themselves.
      case '/': w += u.SeparatorDaty; i += 1; continue;
      case ':': w += u.SeparatorCzasu; i += 1; continue;
      default:
        w += o;
        i += 1;
        continue;  // a literal keeps the hour context
    }
    // Only an hour token sets this. Literals take the continue paths above and leave it unchanged,
    // which is why "hh:mm" reads minutes.
    poGodzinie = godzina;
    i += n;
  }
}

// Digits only; false for an empty or non-digit text, or more than 9 digits.
bool Liczba(std::string_view t, int& w) {
  // Nine digits at most keep w within int.
  if (t.empty() || t.size() > 9) return false;
  w = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    w = w * 10 + (c - '0');
  }
  return true;
}

std::string_view Przytnij(std::string_view t) {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  return t;
}

}  // namespace

RtcString FormatDateTime(std::string_view format, double dt, const TUstawieniaFormatu& u) {
  RtcString w;
  // An empty format prints as "c".
  FormatujDate(w, format.empty() ? std::string_view("c") : format, dt, u, 0);
  return w;
}

// Reads numeric parts separated by the date separator, in the order the short date format gives:
// "dd.MM.yyyy" gives "DMY". Two parts mean month and day of the current year.
bool TryStrToDate(std::string_view t, double& wynik, const TUstawieniaFormatu& u) {
  t = Przytnij(t);
  // The order of year, month and day follows the short date format.
  std::string kolejnosc;
  for (char c : u.KrotkiFormatDaty) {
    const char g = AsciiUpper(c);
    if ((g == 'Y' || g == 'M' || g == 'D') && kolejnosc.find(g) == std::string::npos) kolejnosc += g;
  }
  // If the format lacks one of the three letters, the order falls back to year, month, day.
  if (kolejnosc.size() != 3) kolejnosc = "YMD";
  std::vector<std::string_view> czesci;
  size_t start = 0;
  for (size_t i = 0; i <= t.size(); ++i)
    if (i == t.size() || t[i] == u.SeparatorDaty) {
      czesci.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  int rok = 0, mies = 0, dzien = 0;
  bool krotkiRok = false;
  if (czesci.size() == 3) {
    for (size_t k = 0; k < 3; ++k) {
      int v;
      if (!Liczba(czesci[k], v)) return false;
      if (kolejnosc[k] == 'Y') rok = v, krotkiRok = czesci[k].size() <= 2;
      else if (kolejnosc[k] == 'M') mies = v;
      else dzien = v;
    }
  } else if (czesci.size() == 2) {  // no year: this year
    // Drops the year from the order: "DMY" gives "DM", and "YMD" gives "MD".
    const std::string md = kolejnosc.substr(0, 1) == "Y" ? kolejnosc.substr(1) : kolejnosc.substr(0, 2);
    for (size_t k = 0; k < 2; ++k) {
      int v;
      if (!Liczba(czesci[k], v)) return false;
      (md[k] == 'M' ? mies : dzien) = v;
    }
    rok = BiezacyRok();
  } else {
    return false;
  }
  // Only years written with one or two digits are shifted; "025" stays year 25. The current
  // century is added, plus 100 when the result lies more than OknoRoku years before the current
  // year.
  if (krotkiRok) {
    const int biezacy = BiezacyRok();
    rok += biezacy - biezacy % 100;
    if (u.OknoRoku > 0 && rok < biezacy - u.OknoRoku) rok += 100;
  }
  return TryEncodeDate(rok, mies, dzien, wynik);
}

// Strips a trailing "AM"/"PM" or the settings' texts in any case; the first match wins, and empty
// texts never match. Parts are split on the time separator, and a '.' after the second part starts
// milliseconds. "10:20:30.5" gives 5 ms, not 500.
bool TryStrToTime(std::string_view t, double& wynik, const TUstawieniaFormatu& u) {
  t = Przytnij(t);
  int pora = 0;  // 1 AM, 2 PM
  const auto konczySie = [&](std::string_view s) {
    return !s.empty() && t.size() >= s.size() && SameTextAscii(t.substr(t.size() - s.size()), s);
  };
  for (const auto& [s, p] : {std::pair<std::string_view, int>{"AM", 1}, {"PM", 2}, {u.TekstAM, 1}, {u.TekstPM, 2}})
    if (!pora && konczySie(s)) {
      pora = p;
      t = Przytnij(t.substr(0, t.size() - s.size()));
    }
  int v[4] = {0, 0, 0, 0};
  size_t k = 0, start = 0;
  for (size_t i = 0; i <= t.size(); ++i) {
    const bool koniec = i == t.size();
    const bool kropka = !koniec && t[i] == '.' && k == 2;
    if (koniec || t[i] == u.SeparatorCzasu || kropka) {
      if (k >= 4 || !Liczba(t.substr(start, i - start), v[k])) return false;
      ++k;
      start = i + 1;
      if (kropka && k != 3) return false;
    }
  }
  // At least an hour and a minute are needed.
  if (k < 2) return false;
  if (pora) {
    // With a marker the hour must be 1 to 12: 12 AM becomes 0, and 1 to 11 PM get 12 added.
    if (v[0] > 12 || v[0] == 0) return false;
    if (pora == 1 && v[0] == 12) v[0] = 0;
    if (pora == 2 && v[0] < 12) v[0] += 12;
  }
  return TryEncodeTime(v[0], v[1], v[2], v[3], wynik);
}

// Tries a whole date, then a bare time (day 0), then a date and a time split at the first space.
bool TryStrToDateTime(std::string_view t, double& wynik, const TUstawieniaFormatu& u) {
  t = Przytnij(t);
  if (TryStrToDate(t, wynik, u)) return true;
  const size_t spacja = t.find(' ');
  if (spacja == std::string_view::npos) return TryStrToTime(t, wynik, u);
  double d = 0, c = 0;
  if (!TryStrToDate(t.substr(0, spacja), d, u) || !TryStrToTime(t.substr(spacja + 1), c, u)) return false;
  // For negative dates the time is subtracted, so the fraction's magnitude still holds the time,
  // as DecodeDateTime reads it.
  wynik = d < 0 ? d - c : d + c;
  return true;
}

// Reads with the built-in settings, not the system ones. It retries with '.' replaced by '-', so
// "yyyy.MM.dd" is accepted.
double CzytajDate(std::string_view t) {
  const TUstawieniaFormatu& fw = UstawieniaFormatu();
  double w = 0;
  if (TryStrToDate(t, w, fw)) return w;
  std::string z(t);
  for (char& c : z)
    if (c == '.') c = '-';
  if (TryStrToDate(z, w, fw)) return w;
  const auto blad = [&] { return EConvertError("'" + RtcString(t) + PL("' nie jest poprawną datą")); };
  // Also reads "dd-MON-yyyy" with English month abbreviations in any case, where the year takes up
  // to four characters.
  if (t.size() >= 9 && t[2] == '-' && t[6] == '-') {
    int dzien = 0;
    if (!Liczba(t.substr(0, 2), dzien) || dzien < 1 || dzien > 31) throw blad();
    int64_t rok = 0;
    if (!TextToInt64(t.substr(7, 4), rok) || rok < 0) throw blad();
    static const char* kMiesiace[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const std::string m = UpperCaseAscii(t.substr(3, 3));
    int mies = 0;
    for (int i = 0; i < 12; ++i)
      if (m == kMiesiace[i]) mies = i + 1;
    if (!mies) throw blad();
    // A year of up to two digits is taken as 2000 plus that year, so "05-MAR-24" is 5 March 2024.
    if (rok <= 99) rok += 2000;
    if (!TryEncodeDate(static_cast<int>(rok), mies, dzien, w)) throw blad();
    return w;
  }
  // Anything else throws EConvertError with a Polish message.
  throw blad();
}

// Supports only %s with a single argument, plus "%%". A trailing '%' or any other conversion
// throws.
RtcString FormatTekstu(std::string_view format, std::string_view argument) {
  const auto blad = [&] { return EConvertError("Format '" + RtcString(format) + "' invalid or incompatible with argument"); };
  RtcString w;
  bool uzyty = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      w += format[i];
      continue;
    }
    if (++i >= format.size()) throw blad();
    if (format[i] == '%') {
      w += '%';
      continue;
    }
    // [index:] [-] [width] [.precision] s
    size_t j = i;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    // The only index allowed is "0:". It lets the argument be used again; without an index, a
    // second %s throws.
    if (j < format.size() && format[j] == ':') {
      if (format.substr(i, j - i) != "0") throw blad();
      uzyty = false;
      i = j + 1;
    }
    const bool doLewej = i < format.size() && format[i] == '-';
    if (doLewej) ++i;
    int szerokosc = 0, precyzja = -1;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') szerokosc = std::min(szerokosc * 10 + (format[i++] - '0'), 100000);
    if (i < format.size() && format[i] == '.') {
      precyzja = 0;
      ++i;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') precyzja = std::min(precyzja * 10 + (format[i++] - '0'), 100000);
    }
    if (i >= format.size() || AsciiUpper(format[i]) != 'S' || uzyty) throw blad();
    uzyty = true;
    std::string_view a = argument;
    // Precision truncates and width pads with spaces, on the left unless '-' is given: "[%-5.2s]"
    // with "abcdef" gives "[ab   ]".
    if (precyzja >= 0 && a.size() > static_cast<size_t>(precyzja)) a = a.substr(0, static_cast<size_t>(precyzja));
    const size_t wypelnienie = a.size() < static_cast<size_t>(szerokosc) ? static_cast<size_t>(szerokosc) - a.size() : 0;
    if (!doLewej) w.append(wypelnienie, ' ');
    w.append(a);
    if (doLewej) w.append(wypelnienie, ' ');
  }
  return w;
}

}  // namespace zorvex
