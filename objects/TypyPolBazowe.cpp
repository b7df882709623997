// Typed fields: the class references, the field base and the value classes.
#include "TypyPolBazowe.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "TypyPolBazowe_strumienie.h"
#include "rtcConv.h"

namespace zorvex {

// Turns a failed check into an EWDAssertion exception whose text carries the line number. Code
// after a failed check therefore never continues.
void BladAsercji(const RtcString& tekst, int linia) {
  throw EWDAssertion(tekst + " (TypyPolBazowe, line " + std::to_string(linia) + ")");
}

// Boolean text comes from these two strings. PobierzTekst keeps only their first letter, T or N.
RtcString TekstNie() { return "Nie"; }
RtcString TekstTak() { return "Tak"; }

// ---------------------------------------------------------------- class references

bool TKlasaPola::DziedziczyPo(const TKlasaPola& klasa) const noexcept {
  // Walks the ancestor chain from this class up to the root, whose ancestor is null. A class
  // counts as inheriting from itself. For example, TPoleInteger reaches TPoleCalkowitoliczbowe,
  // then TPoleNumeryczne, then TPole.
  for (const TKlasaPola* k = this; k; k = k->FPrzodek)
    if (k == &klasa) return true;
  return false;
}

std::unique_ptr<TPole> TKlasaPola::Utworz(TObiektBazowy* wlasciciel) const {
  // A null factory marks an abstract class such as TPoleNumeryczne. Creating one raises an
  // assertion instead of calling through null.
  if (!FUtworz) WD_ASERCJA(RtcString(FNazwa) + PL(": klasa abstrakcyjna"));
  std::unique_ptr<TPole> p = FUtworz(wlasciciel);
  // The PoUtworzeniu hook runs only after construction completes, so it sees the full derived
  // type. Plain fields skip it.
  if (auto* o = (p.get())->JakoObiekt()) o->PoUtworzeniu();
  return p;
}

TWlasciwoscOpublikowana Wlasciwosc(const char* nazwa, int indeks, TTypWlasciwosci typ, TAkcesor akcesor,
                                   const char* nazwaTypu) {
  // The same accessor is used for reading and writing. There is no class pointer, since only
  // WlasciwoscKlasy properties carry one. A null type name becomes empty text.
  return {nazwa, indeks, typ, nazwaTypu ? nazwaTypu : "", akcesor, akcesor, nullptr};
}

TWlasciwoscOpublikowana WlasciwoscKlasy(const char* nazwa, int indeks, const TKlasaPola& klasa, TAkcesor pobierz,
                                        TAkcesor ustaw) {
  return {nazwa, indeks, TTypWlasciwosci::Klasa, klasa.Nazwa(), pobierz, ustaw, &klasa};
}

// Each field class names its ancestor and its factory. constinit makes these references ready
// before any dynamic initialisation, so descriptors built at startup can point at them. Null
// factories mark the abstract classes TPole, TPoleNumeryczne, TPoleCalkowitoliczbowe,
// TPoleZmiennoprzecinkowe and TPoleDateTimeBazowe.
constinit const TKlasaPola TPole::Klasa{"TPole", nullptr, nullptr};
constinit const TKlasaPola TPoleString::Klasa{"TPoleString", &TPole::Klasa, &UtworzPole<TPoleString>};
constinit const TKlasaPola TPoleWideString::Klasa{"TPoleWideString", &TPole::Klasa, &UtworzPole<TPoleWideString>};
constinit const TKlasaPola TPoleBoolean::Klasa{"TPoleBoolean", &TPole::Klasa, &UtworzPole<TPoleBoolean>};
constinit const TKlasaPola TPoleNumeryczne::Klasa{"TPoleNumeryczne", &TPole::Klasa, nullptr};
constinit const TKlasaPola TPoleCalkowitoliczbowe::Klasa{"TPoleCalkowitoliczbowe", &TPoleNumeryczne::Klasa, nullptr};
constinit const TKlasaPola TPoleZmiennoprzecinkowe::Klasa{"TPoleZmiennoprzecinkowe", &TPoleNumeryczne::Klasa, nullptr};
constinit const TKlasaPola TPoleByte::Klasa{"TPoleByte", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleByte>};
constinit const TKlasaPola TPoleSmallint::Klasa{"TPoleSmallint", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleSmallint>};
constinit const TKlasaPola TPoleWord::Klasa{"TPoleWord", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleWord>};
constinit const TKlasaPola TPoleInteger::Klasa{"TPoleInteger", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleInteger>};
constinit const TKlasaPola TPoleCardinal::Klasa{"TPoleCardinal", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleCardinal>};
constinit const TKlasaPola TPoleInt64::Klasa{"TPoleInt64", &TPoleCalkowitoliczbowe::Klasa, &UtworzPole<TPoleInt64>};
constinit const TKlasaPola TPoleDouble::Klasa{"TPoleDouble", &TPoleZmiennoprzecinkowe::Klasa, &UtworzPole<TPoleDouble>};
constinit const TKlasaPola TPoleDateTimeBazowe::Klasa{"TPoleDateTimeBazowe", &TPole::Klasa, nullptr};
constinit const TKlasaPola TPoleDate::Klasa{"TPoleDate", &TPoleDateTimeBazowe::Klasa, &UtworzPole<TPoleDate>};
constinit const TKlasaPola TPoleTime::Klasa{"TPoleTime", &TPoleDateTimeBazowe::Klasa, &UtworzPole<TPoleTime>};
constinit const TKlasaPola TPoleDateTime::Klasa{"TPoleDateTime", &TPoleDateTimeBazowe::Klasa, &UtworzPole<TPoleDateTime>};
constinit const TKlasaPola TPoleWskObiektu::Klasa{"TPoleWskObiektu", &TPole::Klasa, &UtworzPole<TPoleWskObiektu>};
constinit const TKlasaPola TPoleRefObiektu::Klasa{"TPoleRefObiektu", &TPoleWskObiektu::Klasa, &UtworzPole<TPoleRefObiektu>};

// ---------------------------------------------------------------- TPole

namespace {
// Three-way sign of a comparison, giving -1, 0 or 1. It uses two less-than tests rather than
// subtraction, which could overflow at the int64 extremes.
int Znak(int64_t a, int64_t b) { return a < b ? -1 : (b < a ? 1 : 0); }
// If either side is NaN, the result is 0, because both tests are false.
int ZnakD(double a, double b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Copy compatibility holds when either field is of the other's class, or when one is a pointer
// list and the other is any list. This lets pointer lists and general lists copy both ways.
bool Pokrewne(const TPole& a, const TPole& b) {
  if (a.JestKlasy(b.KlasaObiektu()) || b.JestKlasy(a.KlasaObiektu())) return true;
  const TKlasaPola& wsk = TListaWskObiektow::KlasaOpis();
  const TKlasaPola& lista = TListaBazowa::KlasaOpis();
  return (a.JestKlasy(wsk) && b.JestKlasy(lista)) || (a.JestKlasy(lista) && b.JestKlasy(wsk));
}

// The source as the class that holds the value (in ancestor mode no class check ran).
template <class T>
const T& Zrodlo(const TPole* zrodlo, const TPole& cel) {
  // dynamic_cast is needed here because ancestor mode skips Pokrewne, so the source may be of any
  // field class.
  auto* z = dynamic_cast<const T*>(zrodlo);
  if (!z)
    WD_ASERCJA(PL("Błąd kopiowania w ") + cel.NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  return *z;
}

// Writes the low n bytes of v, least significant first. For example, v=0x1234 with n=2 writes 0x34
// and then 0x12. n must be between 1 and 8.
void ZapiszLE(TStrumien& s, uint64_t v, int n) {
  uint8_t b[8];
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  s.ZapiszDokladnie(b, static_cast<size_t>(n));
}

uint64_t CzytajLE(TStrumien& s, int n) {
  uint8_t b[8];
  s.CzytajDokladnie(b, static_cast<size_t>(n));
  uint64_t v = 0;
  // Reassembles the bytes in the same little-endian order. Bytes above n stay zero, so the caller
  // must sign-extend signed values.
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

// The double's bit pattern is written as an 8-byte little-endian integer, so the stored form does
// not depend on the host's byte order.
void ZapiszDouble(TStrumien& s, double v) { ZapiszLE(s, std::bit_cast<uint64_t>(v), 8); }
double CzytajDouble(TStrumien& s) { return std::bit_cast<double>(CzytajLE(s, 8)); }
}  // namespace

// The base ignores the format and returns the plain text. Subclasses override this to use the
// format.
RtcString TPole::Formatuj(const char* /*format*/) const { return PobierzTekst(); }

void TPole::SprawdzKopiowanie(const TPole* zrodlo, TKopierDanych* kontekst) {
  if (!zrodlo) WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("brak danych do skopiowania"));
  // Ancestor mode (trPrzodek) skips the relatedness check. The null check above runs in every
  // mode.
  if (!(kontekst && kontekst->Tryb == TKopierDanych::trPrzodek) && !Pokrewne(*this, *zrodlo))
    WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + zrodlo->NazwaKlasy());
  // Each checked copy is recorded in the context, so that PoprawWskazniki can later remap objects
  // and pointer holders.
  if (kontekst) kontekst->Zapamietaj(zrodlo, this);
}

void TPole::SprawdzPorownanie(const TPole* inne, const char* metoda) const {
  const RtcString naglowek = PL("Błąd porównania w ") + NazwaKlasy() + "." + metoda + ":\r";
  if (!inne) WD_ASERCJA(naglowek + PL("brak danych do porównania"));
  // inne must be of this field's class or a descendant of it. The subclass overrides rely on this
  // before their static_cast.
  if (!inne->JestKlasy(KlasaObiektu())) WD_ASERCJA(naglowek + PL("porównywane dane są typu ") + inne->NazwaKlasy());
}

// The base copy only checks and records. The value classes copy their own data after the same
// check.
void TPole::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) { SprawdzKopiowanie(zrodlo, kontekst); }

// The base has no data of its own, so any valid pair of base fields compares equal.
int TPole::Porownaj(const TPole* inne, TPorownywaczDanych* /*kontekst*/) const {
  SprawdzPorownanie(inne);
  return 0;
}

bool TPole::Edytuj(void* kontekst, bool flaga) {
  // The edit function is looked up in the class core by this field's class. A class without one
  // raises an assertion rather than doing nothing.
  const TFunkcjaEdycji f = DajJadro().ZnajdzFunkcjeEdycji(KlasaObiektu());
  if (!f) WD_ASERCJA(PL("Brak funkcji edycji typu ") + NazwaKlasy());
  return f(*this, flaga, kontekst);
}

void TPole::OdczytajDane(TStrumien& /*s*/, TOdczytywaczDanych* o) {
  // Every override calls this first, so the reader learns of each field before its bytes are
  // consumed.
  if (o) o->ZarejestrujPole(*this);
}

// ---------------------------------------------------------------- strings

RtcString TPoleString::Formatuj(const char* format) const {
  // A null format gives the raw value. Otherwise FormatTekstu shapes it.
  return format ? FormatTekstu(format, Wartosc) : Wartosc;
}

void TPoleString::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  Wartosc = Zrodlo<TPoleString>(zrodlo, *this).Wartosc;
}

int TPoleString::Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const {
  SprawdzPorownanie(inne);
  // The static_cast relies on SprawdzPorownanie having confirmed inne's class.
  const RtcString& b = static_cast<const TPoleString*>(inne)->Wartosc;
  // The comparison is case-sensitive only when a context asks for it. With no context, case is
  // ignored.
  const int c = kontekst && kontekst->WielkoscLiter ? Wartosc.compare(b) : CompareNoCase(Wartosc, b);
  return Znak(c, 0);
}

void TPoleString::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const { ZapiszNapisBinarny(s, Wartosc); }

void TPoleString::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  Wartosc = CzytajNapisBinarny(s);
}

// The wide value is converted to UTF-8 text for display, parsing and streams. Its stored bytes
// therefore use the same binary string form as TPoleString.
RtcString TPoleWideString::PobierzTekst() const { return WideToUtf8(Wartosc); }
void TPoleWideString::UstawTekst(std::string_view utf8) { Wartosc = Utf8ToWide(utf8); }

RtcString TPoleWideString::Formatuj(const char* format) const {
  return format ? FormatTekstu(format, PobierzTekst()) : PobierzTekst();
}

void TPoleWideString::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  Wartosc = Zrodlo<TPoleWideString>(zrodlo, *this).Wartosc;
}

int TPoleWideString::Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const {
  SprawdzPorownanie(inne);
  const RtcWideString& b = static_cast<const TPoleWideString*>(inne)->Wartosc;
  if (kontekst && kontekst->WielkoscLiter) return Znak(Wartosc.compare(b), 0);
  // Case folding covers only ASCII a to z; other characters compare by code unit. For example,
  // "abc" against "ABD" folds c to C, and C < D gives -1.
  const auto duza = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
  for (size_t i = 0; i < Wartosc.size() && i < b.size(); ++i) {
    const char16_t x = duza(Wartosc[i]), y = duza(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the common prefix is equal, the shorter string orders first: "ab" against "abc" gives -1.
  return Znak(static_cast<int64_t>(Wartosc.size()), static_cast<int64_t>(b.size()));
}

void TPoleWideString::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const { ZapiszNapisBinarny(s, PobierzTekst()); }

void TPoleWideString::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  UstawTekst(CzytajNapisBinarny(s));
}

// ---------------------------------------------------------------- Boolean

RtcString TPoleBoolean::PobierzTekst() const { return (Wartosc ? TekstTak() : TekstNie()).substr(0, 1); }

// Only an exact "T" or "1" yields true. Anything else, including "t" or "Tak", sets false. This
// matches what PobierzTekst produces, so the text round-trips.
void TPoleBoolean::UstawTekst(std::string_view tekst) { Wartosc = tekst == "T" || tekst == "1"; }

RtcString TPoleBoolean::Formatuj(const char* format) const {
  if (!format) return PobierzTekst();
  const std::string_view f = format;
  const size_t k = f.find(';');
  // A format "a;b" gives a for true and b for false. Without a semicolon, the whole format is
  // shown for true and empty text for false. For example, "on;off" with false gives "off".
  if (k == std::string_view::npos) return Wartosc ? RtcString(f) : RtcString();
  return RtcString(Wartosc ? f.substr(0, k) : f.substr(k + 1));
}

void TPoleBoolean::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  Wartosc = Zrodlo<TPoleBoolean>(zrodlo, *this).Wartosc;
}

int TPoleBoolean::Porownaj(const TPole* inne, TPorownywaczDanych*) const {
  SprawdzPorownanie(inne);
  return Znak(Wartosc, static_cast<const TPoleBoolean*>(inne)->Wartosc);
}

// Stored as a single byte, 0 or 1. Reading treats any nonzero byte as true.
void TPoleBoolean::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const { ZapiszLE(s, Wartosc ? 1 : 0, 1); }

void TPoleBoolean::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  Wartosc = CzytajLE(s, 1) != 0;
}

// ---------------------------------------------------------------- integers

void TPoleCalkowitoliczbowe::UstawWariant(const TWariant& w) {
  // Only integer-like and string variants are accepted. JakoInt64 below converts the string
  // variants.
  switch (w.Typ()) {
    case varInteger: case varString: case varSmallint: case varOleStr: case varShortInt:
    case varByte: case varWord: case varLongWord: case varInt64: case varStrArg:
      break;
    default:
      WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": Błędny typ Variant = ") + TWariant::NazwaTypu(w.Typ()));
  }
  const int64_t v = w.JakoInt64();
  // The range is checked before storing, so UstawLiczbeWZakresie only ever receives values within
  // Minimum..Maksimum. The error shows the variant's text, or "?" if that text is empty.
  if (v < Minimum() || v > Maksimum()) {
    RtcString t = w.JakoTekst();
    WD_ASERCJA(RtcString(NazwaKlasy()) + PL(": wartość poza zakresem = ") + (t.empty() ? RtcString("?") : t));
  }
  UstawLiczbeWZakresie(v);
}

void TPoleCalkowitoliczbowe::UstawTekst(std::string_view tekst) {
  int64_t v = 0;
  // Unless the subclass allows 64-bit text (Tekst64), the parsed value must also fit int32 before
  // the class range is checked.
  const bool ok = TextToInt64(tekst, v) && (Tekst64() || (v >= INT32_MIN && v <= INT32_MAX)) && v >= Minimum() &&
                  v <= Maksimum();
  if (!ok) throw EConvertError("'" + RtcString(tekst) + "' is not a valid integer value");
  UstawLiczbeWZakresie(v);
}

RtcString TPoleCalkowitoliczbowe::Formatuj(const char* format) const {
  if (!format) return PobierzTekst();
  const std::string_view f = format;
  const int64_t v = PobierzLiczbe();
  // A pick-list format "?a;b;c" selects the entry whose position equals the value. 0 gives "a" and
  // 2 gives "c", while 3 or any negative value gives empty text.
  if (ListaWyboru() && !f.empty() && f[0] == '?') {
    if (v < 0) return RtcString();
    size_t start = 1;
    for (int64_t i = 0;; ++i) {
      const size_t k = f.find(';', start);
      if (i == v) return RtcString(f.substr(start, k == std::string_view::npos ? std::string_view::npos : k - start));
      if (k == std::string_view::npos) return RtcString();
      start = k + 1;
    }
  }
  // Any other format is applied as a numeric pattern to the value as a double. Integers stay exact
  // only up to 2^53.
  return FormatFloat(f, static_cast<double>(v), DajJadro().UstawieniaJadra());
}

void TPoleCalkowitoliczbowe::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  const auto& z = Zrodlo<TPoleCalkowitoliczbowe>(zrodlo, *this);
  // Unlike the other value classes, integers require the exact same class. For example, a
  // TPoleInt64 source is rejected by a TPoleByte field even in ancestor mode.
  if (&z.KlasaObiektu() != &KlasaObiektu())
    WD_ASERCJA(PL("Błąd kopiowania w ") + NazwaKlasy() + ":\r" + PL("źródło danych jest typu ") + z.NazwaKlasy());
  UstawLiczbeWZakresie(z.PobierzLiczbe());
}

int TPoleCalkowitoliczbowe::Porownaj(const TPole* inne, TPorownywaczDanych*) const {
  SprawdzPorownanie(inne);
  return Znak(PobierzLiczbe(), static_cast<const TPoleCalkowitoliczbowe*>(inne)->PobierzLiczbe());
}

void TPoleCalkowitoliczbowe::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const {
  // Writes Rozmiar() bytes. Negative values keep the low bytes of their two's-complement form.
  ZapiszLE(s, static_cast<uint64_t>(PobierzLiczbe()), Rozmiar());
}

void TPoleCalkowitoliczbowe::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  const int n = Rozmiar();
  uint64_t v = CzytajLE(s, n);
  // Sign-extends for signed classes narrower than 8 bytes. With n=2 and bytes FF FF, bit 15 is
  // set, so the upper bits are filled and the result is -1.
  if (Minimum() < 0 && n < 8 && (v >> (8 * n - 1) & 1)) v |= ~uint64_t{0} << (8 * n);  // sign
  UstawLiczbeWZakresie(static_cast<int64_t>(v));
}

// ---------------------------------------------------------------- floats

RtcString TPoleDouble::PobierzTekst() const { return FloatToStr(Wartosc, UstawieniaSystemowe()); }

void TPoleDouble::UstawTekst(std::string_view tekst) {
  double v = 0;
  // Parsing uses the core's format settings. On failure it raises EConvertError and leaves Wartosc
  // unchanged.
  if (!CzytajFloatZZastepstwem(tekst, v, DajJadro().UstawieniaJadra()))
    throw EConvertError("'" + RtcString(tekst) + PL("' nie jest poprawną liczbą zmiennoprzecinkową"));
  Wartosc = v;
}

RtcString TPoleDouble::Formatuj(const char* format) const {
  return format ? FormatFloat(format, Wartosc, DajJadro().UstawieniaJadra()) : PobierzTekst();
}

void TPoleDouble::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  Wartosc = Zrodlo<TPoleDouble>(zrodlo, *this).Wartosc;
}

int TPoleDouble::Porownaj(const TPole* inne, TPorownywaczDanych*) const {
  SprawdzPorownanie(inne);
  return ZnakD(Wartosc, static_cast<const TPoleDouble*>(inne)->Wartosc);
}

void TPoleDouble::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const { ZapiszDouble(s, Wartosc); }

void TPoleDouble::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  Wartosc = CzytajDouble(s);
}

// ---------------------------------------------------------------- dates and times

namespace {
// Returns the fractional part as a nonnegative time of day: 2.75 and -2.75 both give 0.75.
double CzescCzasu(double v) { return std::fabs(v - std::trunc(v)); }

double ZWariantuDaty(const TWariant& w) {
  // A non-text variant is taken as a date number directly. Text is parsed with the system
  // settings.
  if (!w.JestTekstem()) return w.JakoDouble();
  double v = 0;
  const RtcString t = w.JakoTekst();
  if (!TryStrToDateTime(t, v, UstawieniaSystemowe()))
    throw EConvertError("'" + t + "' is not a valid date and time");
  return v;
}

double ZTekstuSystemowego(std::string_view t) {
  double v = 0;
  if (!TryStrToDateTime(t, v, UstawieniaSystemowe()))
    throw EConvertError("'" + RtcString(t) + "' is not a valid date and time");
  return v;
}
}  // namespace

// Goes through Ustaw so that each subclass trims the value: dates drop the fraction, and times
// keep only the fraction.
void TPoleDateTimeBazowe::UstawWariant(const TWariant& w) { Ustaw(ZWariantuDaty(w)); }

RtcString TPoleDateTimeBazowe::Formatuj(const char* format) const {
  return format ? FormatDateTime(format, Wartosc, DajJadro().UstawieniaJadra()) : PobierzTekst();
}

void TPoleDateTimeBazowe::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  // Copies the stored number directly, without Ustaw's trimming.
  Wartosc = Zrodlo<TPoleDateTimeBazowe>(zrodlo, *this).Wartosc;
}

int TPoleDateTimeBazowe::Porownaj(const TPole* inne, TPorownywaczDanych*) const {
  SprawdzPorownanie(inne);
  return ZnakD(Wartosc, static_cast<const TPoleDateTimeBazowe*>(inne)->Wartosc);
}

void TPoleDateTimeBazowe::ZapiszDane(TStrumien& s, TZapisywaczDanych*) const { ZapiszDouble(s, Wartosc); }

void TPoleDateTimeBazowe::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  // Values read from a stream pass through Ustaw, so a date field that loads 2.5 stores 2.
  Ustaw(CzytajDouble(s));
}

void TPoleDate::Ustaw(double v) { Wartosc = std::trunc(v); }
void TPoleTime::Ustaw(double v) { Wartosc = CzescCzasu(v); }

RtcString TPoleDate::PobierzTekst() const {
  const TUstawieniaFormatu& u = UstawieniaSystemowe();
  return FormatDateTime(u.KrotkiFormatDaty, Wartosc, u);
}
RtcString TPoleTime::PobierzTekst() const {
  const TUstawieniaFormatu& u = UstawieniaSystemowe();
  return FormatDateTime(u.DlugiFormatCzasu, Wartosc, u);
}
RtcString TPoleDateTime::PobierzTekst() const {
  const TUstawieniaFormatu& u = UstawieniaSystemowe();
  // A whole number shows as a date only. A value with a fraction that is at least 1 uses the
  // combined "c" format, and a value below 1 shows only the time. For example, 0.5 shows as a time
  // and 3.5 as a date and time.
  if (Wartosc == std::trunc(Wartosc)) return FormatDateTime(u.KrotkiFormatDaty, Wartosc, u);
  if (Wartosc >= 1) return FormatDateTime("c", Wartosc, u);
  return FormatDateTime(u.DlugiFormatCzasu, Wartosc, u);
}

void TPoleDate::UstawTekst(std::string_view tekst) { Ustaw(ZTekstuSystemowego(tekst)); }
void TPoleTime::UstawTekst(std::string_view tekst) { Ustaw(ZTekstuSystemowego(tekst)); }
void TPoleDateTime::UstawTekst(std::string_view tekst) { Ustaw(ZTekstuSystemowego(tekst)); }

// ---------------------------------------------------------------- pointers

TPoleWskObiektu::~TPoleWskObiektu() { FCel = nullptr; }

TWariant TPoleWskObiektu::PobierzWariant() const {
  // The target appears as its handle narrowed to int32. No target gives 0.
  return TWariant::Calkowita(FCel ? static_cast<int32_t>(FCel->Uchwyt()) : 0, varInteger);
}

void TPoleWskObiektu::UstawWariant(const TWariant& w) {
  const int64_t u = w.JakoInt64();
  // Handle 0 clears the target. Any other handle must name a living object, or EConvertError is
  // raised.
  if (u == 0) return UstawCel(nullptr);
  TObiektBazowy* cel = TObiektBazowy::ZUchwytu(static_cast<uint32_t>(u));
  if (!cel) throw EConvertError("No living object has the handle " + std::to_string(u));
  UstawCel(cel);
}

RtcString TPoleWskObiektu::PobierzTekst() const {
  return std::to_string(FCel ? static_cast<int32_t>(FCel->Uchwyt()) : 0);
}

void TPoleWskObiektu::UstawTekst(std::string_view tekst) {
  int64_t v = 0;
  if (!TextToInt64(tekst, v)) throw EConvertError("'" + RtcString(tekst) + "' is not a valid integer value");
  UstawWariant(TWariant::Calkowita(v));
}

// Formatting is delegated to the target. Without a target the result is empty.
RtcString TPoleWskObiektu::Formatuj(const char* format) const { return FCel ? FCel->Formatuj(format) : RtcString(); }

void TPoleWskObiektu::Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) {
  SprawdzKopiowanie(zrodlo, kontekst);
  UstawCel(Zrodlo<TPoleWskObiektu>(zrodlo, *this).Cel());
}

int TPoleWskObiektu::Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const {
  SprawdzPorownanie(inne);
  const TObiektBazowy* b = static_cast<const TPoleWskObiektu*>(inne)->Cel();
  // The same field, or the same target (including both null), is equal before any deeper work is
  // done.
  if (inne == this || FCel == b) return 0;
  if (kontekst && kontekst->WskaznikiWgSciezki) {
    // Path mode compares where each target sits under its own root, so equal structures under
    // different roots compare equal. A missing target gives an empty path.
    const RtcString x = FCel ? FCel->SciezkaWzgledem(kontekst->Korzen1) : RtcString();
    const RtcString y = b ? b->SciezkaWzgledem(kontekst->Korzen2) : RtcString();
    return Znak(x.compare(y), 0);
  }
  if (!FCel || !b) return FCel ? 1 : -1;  // no target orders first
  // Targets already under comparison count as equal, so cycles of pointers end.
  if (!kontekst) {
    // With no context, a local comparer seeded with this pair is used, so a cycle leading back to
    // it stops.
    TPorownywaczDanych wlasny(FCel, b);
    wlasny.ParaPorownywana(FCel, b);
    return FCel->Porownaj(b, &wlasny);
  }
  if (kontekst->ParaPorownywana(FCel, b)) return 0;
  return FCel->Porownaj(b, kontekst);
}

void TPoleWskObiektu::ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const {
  // Only targets the writer accepts are stored, as the writer's object number in 24 bits. Other
  // targets, and any write without a writer, store 0.
  ZapiszLiczbe24(s, static_cast<uint32_t>(z && z->Wskazywalny(FCel) ? z->NumerObiektu(FCel) : 0));
}

void TPoleWskObiektu::OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) {
  TPole::OdczytajDane(s, o);
  // The 24-bit number is kept raw through UstawSurowy rather than being turned into a target here.
  UstawSurowy(CzytajLiczbe24(s));
}

TPoleRefObiektu::~TPoleRefObiektu() { UstawCel(nullptr); }

// Clearing FSurowy first means that setting a target drops any pending raw number, even when the
// target is unchanged. The back-reference then moves from the old target to the new one.
void TPoleRefObiektu::UstawCel(TObiektBazowy* cel) {
  FSurowy = 0;
  if (cel == FCel) return;
  if (FCel) FCel->UsunOdwolujacy(this);
  FCel = cel;
  if (cel) cel->DodajOdwolujacy(this);
}

void TPoleRefObiektu::ZwolnionoObiekt(TObiektBazowy* obiekt) {
  // When a referenced object is freed, the field simply forgets it and does not call back into
  // that object.
  if (obiekt == FCel) FCel = nullptr;
}

// ---------------------------------------------------------------- contexts

void TKopierDanych::Zapamietaj(const TPole* zrodlo, TPole* kopia) {
  // Maps each copied object's source to its copy, so Kopia can look it up later.
  if (auto* o = (kopia)->JakoObiekt()) FKopie[static_cast<const TObiektBazowy*>(zrodlo)] = o;
  // Pointer fields and pointer lists are queued here and fixed once the whole copy is done.
  if ((kopia)->JakoWskaznik() || (kopia)->JakoListaWsk()) FPosiadacze.push_back(kopia);
}

TObiektBazowy* TKopierDanych::Kopia(const TObiektBazowy* zrodlo) const {
  const auto it = FKopie.find(zrodlo);
  return it == FKopie.end() ? nullptr : it->second;
}

// Run after a deep copy: pointers whose targets were also copied are redirected to those copies,
// and targets outside the copied set stay as they are. The queue is cleared afterwards, so a
// second call does nothing.
void TKopierDanych::PoprawWskazniki() {
  for (TPole* p : FPosiadacze) {
    if (auto* w = (p)->JakoWskaznik()) {
      if (TObiektBazowy* k = Kopia(w->Cel())) w->UstawCel(k);
    } else if (auto* l = (p)->JakoListaWsk()) {
      for (int i = 0; i < l->Liczba(); ++i)
        if (TObiektBazowy* k = Kopia(l->Element(i))) l->UstawElement(i, k);
    }
  }
  FPosiadacze.clear();
}

// Searches the pairs seen so far in order. A new ordered pair is recorded and reported as not yet
// compared, so asking again for the same (a, b) returns true.
bool TPorownywaczDanych::ParaPorownywana(const TPole* a, const TPole* b) {
  for (const auto& p : FPary)
    if (p.first == a && p.second == b) return true;
  FPary.emplace_back(a, b);
  return false;
}

}  // namespace zorvex
