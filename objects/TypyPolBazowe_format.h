// TypyPolBazowe (format): the framework's small variant and its open-argument value, and the
// fixed format settings with the number and date texts built on them.
//
// Everything here is a value type or a pure function; any thread. The settings of the
// machine ("system") are one process-wide record that tests may replace.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

class TObiektBazowy;

// Variant type codes as the framework names them.
enum : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varBoolean = 0x000B,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varStrArg = 0x0048,
  varString = 0x0100,
};

// A variant: a type code and one value (an integer, a float, a Boolean, an 8-bit text in
// code page 1250 or a UTF-16 text). The code decides how the value reads back.
class TWariant {
 public:
  TWariant() = default;  // varEmpty
  static TWariant Null();
  static TWariant Calkowita(int64_t v, uint16_t typ = varInteger);
  static TWariant Zmienna(double v, uint16_t typ = varDouble);
  static TWariant Data(double v) { return Zmienna(v, varDate); }
  static TWariant Logiczna(bool v);
  static TWariant Tekst(std::string_view v, uint16_t typ = varString);
  static TWariant Szeroki(std::u16string_view v);

  uint16_t Typ() const noexcept { return FTyp; }
  bool Pusty() const noexcept { return FTyp == varEmpty; }
  bool PustyLubNull() const noexcept { return FTyp == varEmpty || FTyp == varNull; }
  bool JestTekstem() const noexcept { return FTyp == varString || FTyp == varOleStr || FTyp == varStrArg; }
  bool JestCalkowity() const noexcept;

  // Conversions; EConvertError "Could not convert variant of type (%s) into type (%s)"
  // where the value has no such form.
  int64_t JakoInt64() const;
  double JakoDouble() const;
  bool JakoBoolean() const;
  RtcString JakoTekst() const;  // code page 1250; Booleans "True"/"False", floats with "."
  RtcWideString JakoSzeroki() const;

  // The platform's names of the type codes ("Integer", "String", "Empty", ...).
  static RtcString NazwaTypu(uint16_t typ);

  // -1, 0, 1, or 2 when the two are not comparable; empty and null sort first. Texts
  // compare ordinally (ignoring ASCII case with bezWielkosci), numbers numerically.
  friend int PorownajWarianty(const TWariant& a, const TWariant& b, bool bezWielkosci);
  friend bool operator==(const TWariant& a, const TWariant& b) { return PorownajWarianty(a, b, false) == 0; }

 private:
  uint16_t FTyp = varEmpty;
  std::variant<std::monostate, int64_t, double, bool, RtcString, RtcWideString> FWartosc;
};

// An open-argument value (the "array of const" of the framework's queries): its kind code
// decides how it is compared and whether it designates a field (integer: an index; text:
// a path).
class TStala {
 public:
  enum TRodzaj : int {
    vtInteger = 0,
    vtBoolean = 1,
    vtChar = 2,
    vtExtended = 3,
    vtString = 4,
    vtPointer = 5,
    vtPChar = 6,
    vtObject = 7,
    vtAnsiString = 11,
    vtVariant = 13,
    vtWideString = 15,
    vtInt64 = 16,
  };
  TStala(int v) : FRodzaj(vtInteger), FCalkowita(v) {}
  TStala(bool v) : FRodzaj(vtBoolean), FCalkowita(v) {}
  TStala(char v) : FRodzaj(vtChar), FTekst(1, v) {}
  TStala(double v) : FRodzaj(vtExtended), FZmienna(v) {}
  TStala(const char* v) : FRodzaj(vtPChar), FTekst(v ? v : "") {}
  TStala(const RtcString& v) : FRodzaj(vtAnsiString), FTekst(v) {}
  TStala(const TWariant& v) : FRodzaj(vtVariant), FWariant(v) {}
  TStala(const RtcWideString& v) : FRodzaj(vtWideString), FSzeroki(v) {}
  TStala(int64_t v) : FRodzaj(vtInt64), FCalkowita(v) {}
  TStala(const TObiektBazowy* v) : FRodzaj(vtObject), FWskaznik(v) {}
  TStala(std::nullptr_t) : FRodzaj(vtPointer) {}

  TRodzaj Rodzaj() const noexcept { return FRodzaj; }
  bool JestIndeksem() const noexcept { return FRodzaj == vtInteger || FRodzaj == vtInt64; }
  bool JestTekstem() const noexcept {
    return FRodzaj == vtString || FRodzaj == vtPChar || FRodzaj == vtAnsiString || FRodzaj == vtWideString;
  }
  int64_t Calkowita() const noexcept { return FCalkowita; }
  double Zmienna() const noexcept { return FZmienna; }
  // Texts in code page 1250 (wide texts narrowed).
  RtcString Tekst() const;
  const RtcWideString& Szeroki() const noexcept { return FSzeroki; }
  const TWariant& Wariant() const noexcept { return FWariant; }
  const TObiektBazowy* Wskaznik() const noexcept { return FWskaznik; }
  // As a variant (pointers: their identity handle).
  TWariant JakoWariant() const;

 private:
  TRodzaj FRodzaj;
  int64_t FCalkowita = 0;
  double FZmienna = 0;
  RtcString FTekst;
  RtcWideString FSzeroki;
  TWariant FWariant;
  const TObiektBazowy* FWskaznik = nullptr;
};
using TStale = std::vector<TStala>;

// Regional settings: the framework's fixed record, or the machine's.
struct TUstawieniaFormatu {
  char SeparatorDziesietny = '.';
  char SeparatorTysiecy = ' ';
  char SeparatorDaty = '-';
  char SeparatorCzasu = ':';
  char SeparatorListy = ';';
  RtcString Waluta;
  int FormatWaluty = 3, FormatUjemnejWaluty = 8, MiejscaWaluty = 2;
  RtcString KrotkiFormatDaty, DlugiFormatDaty, KrotkiFormatCzasu, DlugiFormatCzasu;
  RtcString TekstAM, TekstPM;
  std::array<RtcString, 12> KrotkieMiesiace, DlugieMiesiace;
  std::array<RtcString, 7> KrotkieDni, DlugieDni;  // Sunday first
  int OknoRoku = 50;
};

// The framework's fixed settings (texts in code page 1250).
const TUstawieniaFormatu& UstawieniaFormatu();
// The machine's settings: taken once from the process's locale (LC_ALL and friends);
// tests replace them with UstawUstawieniaSystemowe. Main thread, before other threads use
// them.
const TUstawieniaFormatu& UstawieniaSystemowe();
void UstawUstawieniaSystemowe(const TUstawieniaFormatu& u);

// Texts in code page 1250 from UTF-8 literals of the source.
RtcString PL(std::string_view utf8);

// --- numbers
// General float format with up to 15 significant digits ("1E20", "0.0001", "1.5E-5").
RtcString FloatToStr(double v, const TUstawieniaFormatu& u);
// The float format patterns: sections "pos;neg;zero", 0 # . , E+ E- and quoted literals.
RtcString FormatFloat(std::string_view format, double v, const TUstawieniaFormatu& u);
// A float in the settings' decimal separator; false for anything else.
bool TextToFloat(std::string_view t, double& wynik, const TUstawieniaFormatu& u);
// Float parse with the framework's fallback: the settings' separator, then the other
// separator (',' or '.') replaced once. False when both fail.
bool CzytajFloatZZastepstwem(std::string_view t, double& wynik, const TUstawieniaFormatu& u);
// A decimal integer, or hexadecimal after "$", with an optional sign. No blanks.
bool TextToInt64(std::string_view t, int64_t& wynik);

// --- dates: days since 1899-12-30; the fraction is the time of day.
double EncodeDate(int rok, int miesiac, int dzien);  // no checks
bool TryEncodeDate(int rok, int miesiac, int dzien, double& wynik);
bool TryEncodeTime(int godz, int min, int sek, int ms, double& wynik);
void DecodeDateTime(double dt, int& rok, int& miesiac, int& dzien, int& godz, int& min, int& sek, int& ms);
RtcString FormatDateTime(std::string_view format, double dt, const TUstawieniaFormatu& u);
// The short-date parse of the settings (order of the short date format, its separator).
bool TryStrToDate(std::string_view t, double& wynik, const TUstawieniaFormatu& u);
// h[:m[:s[.zzz]]] with the settings' separator and optional AM/PM.
bool TryStrToTime(std::string_view t, double& wynik, const TUstawieniaFormatu& u);
// A date, a time, or a date, blanks and a time.
bool TryStrToDateTime(std::string_view t, double& wynik, const TUstawieniaFormatu& u);
// The framework's date parse (fw, then "-" and "." unified, then "05-JAN-2007");
// EConvertError "'%s' nie jest poprawną datą".
double CzytajDate(std::string_view t);

// The platform's Format with one text argument: %s with flags, width and precision, %%.
RtcString FormatTekstu(std::string_view format, std::string_view argument);

}  // namespace zorvex
