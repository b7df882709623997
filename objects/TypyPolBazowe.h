// TypyPolBazowe: the object framework. Persistent objects made of typed fields by index,
// object lists, string lists, the class core with its class descriptions, and the copy
// and comparison contexts.
//
// Ownership: a TObiekt owns its fields; an owning list (TListaZObiektami) owns its items;
// pointer fields, reference fields and pointer lists never own their targets. A reference
// field registers itself with its target, which clears it when the target is destroyed;
// a plain pointer field or pointer list entry whose target is destroyed is left stale.
//
// Threads: an object tree belongs to one thread at a time (Zablokuj/Odblokuj are the hooks
// for classes that guard themselves; here they do nothing). The class core is shared and
// guards its descriptions with its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TypyPolBazowe_format.h"
#include "TypyPolBazowe_pula.h"
#include "rtcTypes.h"

namespace zorvex {

class TObiektBazowy;
class TObiekt;
class TPole;
class TPoleRefObiektu;
class TPoleWskObiektu;
class TListaWskObiektow;
class TListaObiektow;
class TKlasaObiektu;
class TStrumien;
class TZapisywaczDanych;
class TOdczytywaczDanych;
class TZapisywaczTekstu;
class TOdczytywaczTekstu;
class TZapisywaczXML;
class TOdczytywaczXML;
class TKopierDanych;
class TPorownywaczDanych;
struct TMigawkaOpisu;

// ---------------------------------------------------------------- exceptions

// Assertion failures of the framework: the message ends with " (TypyPolBazowe, line N)".
class EWDAssertion : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// Data-driven errors of the framework (paths, designators, formats).
class WDException : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "WDException"; }
};

// A stream gave fewer bytes than asked for, or took fewer than given.
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream read error") {}
  const char* ClassName() const noexcept override { return "EReadError"; }
};
class EWriteError : public Exception {
 public:
  EWriteError() : Exception("Stream write error") {}
  const char* ClassName() const noexcept override { return "EWriteError"; }
};

// Raises EWDAssertion with the message and the source line.
[[noreturn]] void BladAsercji(const RtcString& tekst, int linia);
#define WD_ASERCJA(tekst) ::zorvex::BladAsercji((tekst), __LINE__)

// ---------------------------------------------------------------- class references

using TUtworzPole = std::unique_ptr<TPole> (*)(TObiektBazowy* wlasciciel);

// A class of the framework (what a class reference names): its name, its parent and its
// virtual constructor. Value-field classes have one constant descriptor each; persistent
// classes have a TKlasaObiektu. Descriptors live for the whole program.
class TKlasaPola {
 public:
  constexpr TKlasaPola(const char* nazwa, const TKlasaPola* przodek, TUtworzPole utworz)
      : FNazwa(nazwa), FPrzodek(przodek), FUtworz(utworz) {}
  TKlasaPola(const TKlasaPola&) = delete;
  TKlasaPola& operator=(const TKlasaPola&) = delete;

  const char* Nazwa() const noexcept { return FNazwa; }
  const TKlasaPola* Przodek() const noexcept { return FPrzodek; }
  bool Abstrakcyjna() const noexcept { return !FUtworz; }
  // This class is klasa or descends from it.
  bool DziedziczyPo(const TKlasaPola& klasa) const noexcept;
  // A new instance with the given owner (the virtual constructor); persistent objects then
  // run PoUtworzeniu. An abstract class is an assertion failure.
  std::unique_ptr<TPole> Utworz(TObiektBazowy* wlasciciel) const;
  // The persistent class's operations, or none for a value-field class.
  virtual const TKlasaObiektu* JakoKlasaObiektu() const noexcept { return nullptr; }

 private:
  const char* FNazwa;
  const TKlasaPola* FPrzodek;
  TUtworzPole FUtworz;
};

template <class T>
std::unique_ptr<TPole> UtworzPole(TObiektBazowy* wlasciciel) {
  return std::make_unique<T>(wlasciciel);
}

// ---------------------------------------------------------------- published properties

// What a class publishes, declared once in a table next to the class; the class core
// derives its description from it by the acceptance rule (TJadroKlas).
enum class TTypWlasciwosci : uint8_t {
  ShortInt, Byte, Smallint, Word, Integer, Cardinal, Wyliczenie, Float, String, WideString, Int64, Klasa, Inny
};
// The framework's typed accessor pairs a property's getter or setter can be.
enum class TAkcesor : uint8_t {
  Brak,  // anything else (a plain member, a routine of the class's own)
  Byte, Smallint, Word, Integer, Cardinal, Boolean, Double, Date, Time, DateTime,
  String, String2, WideString, Int64, StrList, WideStrList, Wskaznik, Referencja, Obiekt
};
struct TWlasciwoscOpublikowana {
  const char* Nazwa;
  int Indeks;  // -1: the property has no index
  TTypWlasciwosci Typ;
  const char* NazwaTypu;  // "Boolean", "TDateTime", "Double", the class name, ...
  TAkcesor Pobierz;
  TAkcesor Ustaw;
  const TKlasaPola* Klasa = nullptr;  // class-typed properties
};

// A property of a simple type whose getter and setter are the accessor pair.
TWlasciwoscOpublikowana Wlasciwosc(const char* nazwa, int indeks, TTypWlasciwosci typ, TAkcesor akcesor,
                                   const char* nazwaTypu = nullptr);
// A class-typed property.
TWlasciwoscOpublikowana WlasciwoscKlasy(const char* nazwa, int indeks, const TKlasaPola& klasa,
                                        TAkcesor pobierz = TAkcesor::Obiekt, TAkcesor ustaw = TAkcesor::Obiekt);

// The class operations of a persistent class (objects, lists, string lists): callable
// without an instance. A class that declares fields by code derives from this and
// overrides, falling back to the parent's operation for other indexes; the defaults go
// through the class core's description of the class the operation is asked of.
// Descriptors are function-local statics (X::KlasaOpis()), alive until the program ends.
class TKlasaObiektu : public TKlasaPola {
 public:
  TKlasaObiektu(const char* nazwa, const TKlasaPola* przodek, TUtworzPole utworz,
                std::vector<TWlasciwoscOpublikowana> opublikowane = {},
                const TKlasaObiektu& (*klasaElementu)() = nullptr)
      : TKlasaPola(nazwa, przodek, utworz), FOpublikowane(std::move(opublikowane)), FKlasaElementu(klasaElementu) {}

  const TKlasaObiektu* JakoKlasaObiektu() const noexcept override { return this; }
  const TKlasaObiektu* PrzodekObiektu() const noexcept {
    return Przodek() ? Przodek()->JakoKlasaObiektu() : nullptr;
  }
  // The properties this class itself publishes (its parents' come first in a description).
  const std::vector<TWlasciwoscOpublikowana>& Opublikowane() const noexcept { return FOpublikowane; }
  // Item class of an object list (none for other classes). Given as a function, so that a
  // class and the list of it may name each other.
  const TKlasaObiektu* KlasaElementu() const {
    for (const TKlasaObiektu* k = this; k; k = k->PrzodekObiektu())
      if (k->FKlasaElementu) return &k->FKlasaElementu();
    return nullptr;
  }

  virtual const TKlasaPola* KlasaPola(int indeks) const;
  // 0: no limit; for -1 the highest declared index.
  virtual int MaksDlugoscPola(int indeks) const;
  // -1 gives the class name without its leading "T"; other negative indexes "".
  virtual RtcString NazwaPola(int indeks) const;
  virtual RtcString NazwaPolaXML(int indeks) const { return NazwaPola(indeks); }
  // Case-insensitive; -1 when unknown.
  virtual int IndeksPola(std::string_view nazwa) const;
  virtual int IndeksPolaZastepczy(std::string_view /*nazwa*/) const { return -1; }
  virtual bool PoleZapisywane(int /*indeks*/) const { return true; }
  virtual bool PomijanePrzyZapisieXML(int /*indeks*/) const { return false; }
  virtual bool PoleJakoAtrybut(int /*indeks*/) const { return false; }
  // The XML field order, or none (empty).
  virtual std::span<const int> KolejnoscPolXML() const { return {}; }
  // The display form of NazwaPola.
  virtual RtcString NazwaWyswietlana(int indeks) const;
  // The highest declared index (MaksDlugoscPola(-1)).
  int NajwyzszyIndeks() const { return MaksDlugoscPola(-1); }

 private:
  friend class TJadroKlas;
  std::vector<TWlasciwoscOpublikowana> FOpublikowane;
  const TKlasaObiektu& (*FKlasaElementu)();
  // The core's description as arrays, published once it is built (read without a lock).
  mutable std::atomic<const TMigawkaOpisu*> FMigawka{nullptr};
  const TMigawkaOpisu& Migawka() const;
};

// ---------------------------------------------------------------- fields

// One value of a persistent object. A field does not know its name or index; the owning
// object supplies both. Created through its class's virtual constructor.
class TPole {
 public:
  static const TKlasaPola Klasa;

  TPole() = default;
  TPole(const TPole&) = delete;
  TPole& operator=(const TPole&) = delete;
  virtual ~TPole() = default;
  // Fields and objects come from small-block pools (TypyPolBazowe_pula.h): a stream read
  // makes and frees them by the hundred thousand.
  static void* operator new(size_t n);
  static void operator delete(void* p, size_t n) noexcept;

  virtual const TKlasaPola& KlasaObiektu() const noexcept = 0;
  const char* NazwaKlasy() const noexcept { return KlasaObiektu().Nazwa(); }
  bool JestKlasy(const TKlasaPola& klasa) const noexcept { return KlasaObiektu().DziedziczyPo(klasa); }

  // An object is being destroyed (reference fields let go of it).
  virtual void ZwolnionoObiekt(TObiektBazowy* /*obiekt*/) {}
  virtual TWariant PobierzWariant() const = 0;
  virtual void UstawWariant(const TWariant& w) = 0;
  // The text form (code page 1250; the machine's settings where the class says so).
  virtual RtcString PobierzTekst() const = 0;
  // EConvertError for a text that is no value; the value is then unchanged.
  virtual void UstawTekst(std::string_view tekst) = 0;
  // Sets the empty value of the class.
  virtual void Wyczysc() = 0;
  // The value under a format (nullptr: no format, the text form).
  virtual RtcString Formatuj(const char* format) const;
  // Copies the source's value; checks the source first (EWDAssertion).
  virtual void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst);
  // -1, 0 or 1: the sign of this value minus the other's; checks the other first.
  virtual int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const;
  // Runs the edit routine registered for this class (EWDAssertion when none is).
  virtual bool Edytuj(void* kontekst, bool flaga);

  // Stream forms. Readers first register the field with the reader.
  virtual void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const = 0;
  virtual void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o);
  virtual void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const = 0;
  virtual void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o);
  virtual void ZapiszXML(TStrumien& s, TZapisywaczXML* z) const;
  virtual void OdczytajXML(TStrumien& s, TOdczytywaczXML* o);

  // The value is the empty value of its class for the comparison of objects (Word, Date
  // and Time never count as empty).
  virtual bool PustaWartosc() const { return false; }

  // What kind of field this is, without the cost of a dynamic_cast on the hot paths.
  virtual TObiektBazowy* JakoObiekt() noexcept { return nullptr; }
  virtual const TObiektBazowy* JakoObiekt() const noexcept { return nullptr; }
  virtual TPoleWskObiektu* JakoWskaznik() noexcept { return nullptr; }
  virtual const TPoleWskObiektu* JakoWskaznik() const noexcept { return nullptr; }
  virtual TListaWskObiektow* JakoListaWsk() noexcept { return nullptr; }
  virtual TListaObiektow* JakoListaObiektow() noexcept { return nullptr; }

 protected:
  // The checks every Kopiuj runs first; records the pair with the context.
  void SprawdzKopiowanie(const TPole* zrodlo, TKopierDanych* kontekst);
  // The checks every Porownaj runs first.
  void SprawdzPorownanie(const TPole* inne, const char* metoda = "Porownaj") const;
};

// Framework Boolean texts; their first letters "N" and "T" are the Boolean's text form.
RtcString TekstNie();
RtcString TekstTak();

class TPoleString : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleString(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  TWariant PobierzWariant() const override { return TWariant::Tekst(Wartosc); }
  void UstawWariant(const TWariant& w) override { Wartosc = w.JakoTekst(); }
  RtcString PobierzTekst() const override { return Wartosc; }
  void UstawTekst(std::string_view tekst) override { Wartosc.assign(tekst); }
  void Wyczysc() override { Wartosc.clear(); }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void OdczytajXML(TStrumien& s, TOdczytywaczXML* o) override;
  bool PustaWartosc() const override { return Wartosc.empty(); }

  RtcString Wartosc;
};

class TPoleWideString : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleWideString(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  TWariant PobierzWariant() const override { return TWariant::Szeroki(Wartosc); }
  void UstawWariant(const TWariant& w) override { Wartosc = w.JakoSzeroki(); }
  // UTF-8.
  RtcString PobierzTekst() const override;
  void UstawTekst(std::string_view utf8) override;
  void Wyczysc() override { Wartosc.clear(); }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void ZapiszXML(TStrumien& s, TZapisywaczXML* z) const override;
  void OdczytajXML(TStrumien& s, TOdczytywaczXML* o) override;
  bool PustaWartosc() const override { return Wartosc.empty(); }

  RtcWideString Wartosc;
};

class TPoleBoolean : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleBoolean(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  TWariant PobierzWariant() const override { return TWariant::Logiczna(Wartosc); }
  void UstawWariant(const TWariant& w) override { Wartosc = w.JakoBoolean(); }
  // "N" or "T".
  RtcString PobierzTekst() const override;
  // True exactly for "T" or "1" (case-sensitive).
  void UstawTekst(std::string_view tekst) override;
  void Wyczysc() override { Wartosc = false; }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void ZapiszXML(TStrumien& s, TZapisywaczXML* z) const override;
  bool PustaWartosc() const override { return !Wartosc; }

  bool Wartosc = false;
};

class TPoleNumeryczne : public TPole {
 public:
  static const TKlasaPola Klasa;
};

// The integer classes share everything but their range and size.
class TPoleCalkowitoliczbowe : public TPoleNumeryczne {
 public:
  static const TKlasaPola Klasa;
  virtual int64_t PobierzLiczbe() const = 0;
  // Stores a value known to lie in the class's range.
  virtual void UstawLiczbeWZakresie(int64_t v) = 0;
  virtual int64_t Minimum() const = 0;
  virtual int64_t Maksimum() const = 0;
  virtual uint16_t TypWariantu() const = 0;
  virtual int Rozmiar() const = 0;  // bytes in the binary form

  TWariant PobierzWariant() const override { return TWariant::Calkowita(PobierzLiczbe(), TypWariantu()); }
  // Checked: the variant's type and the class's range (EWDAssertion).
  void UstawWariant(const TWariant& w) override;
  RtcString PobierzTekst() const override { return std::to_string(PobierzLiczbe()); }
  // Decimal, or hexadecimal after "$"; a value outside the range is a conversion error.
  void UstawTekst(std::string_view tekst) override;
  void Wyczysc() override { UstawLiczbeWZakresie(0); }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  bool PustaWartosc() const override { return PobierzLiczbe() == 0; }

 protected:
  // Formats with a choice list ("?a;b;c").
  virtual bool ListaWyboru() const { return true; }
  // UstawTekst parses 32-bit (Cardinal) or 64-bit (Int64) numbers.
  virtual bool Tekst64() const { return false; }
};

template <class T, class Klasa_>
class TPoleCalkowiteT : public TPoleCalkowitoliczbowe {
 public:
  int64_t PobierzLiczbe() const override { return static_cast<int64_t>(Wartosc); }
  void UstawLiczbeWZakresie(int64_t v) override { Wartosc = static_cast<T>(v); }
  int64_t Minimum() const override { return static_cast<int64_t>(std::numeric_limits<T>::min()); }
  int64_t Maksimum() const override {
    return std::numeric_limits<T>::max() > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                            : static_cast<int64_t>(std::numeric_limits<T>::max());
  }
  int Rozmiar() const override { return sizeof(T); }
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa_::Klasa; }

  T Wartosc = 0;
};

class TPoleByte : public TPoleCalkowiteT<uint8_t, TPoleByte> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleByte(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varByte; }
  bool PustaWartosc() const override { return Wartosc == 0; }
};
class TPoleSmallint : public TPoleCalkowiteT<int16_t, TPoleSmallint> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleSmallint(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varSmallint; }
};
class TPoleWord : public TPoleCalkowiteT<uint16_t, TPoleWord> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleWord(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varWord; }
  bool PustaWartosc() const override { return false; }  // a Word 0 still counts
};
class TPoleInteger : public TPoleCalkowiteT<int32_t, TPoleInteger> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleInteger(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varInteger; }
};
class TPoleCardinal : public TPoleCalkowiteT<uint32_t, TPoleCardinal> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleCardinal(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varInt64; }

 protected:
  bool ListaWyboru() const override { return false; }
};
class TPoleInt64 : public TPoleCalkowiteT<int64_t, TPoleInt64> {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleInt64(TObiektBazowy* = nullptr) {}
  uint16_t TypWariantu() const override { return varInt64; }

 protected:
  bool ListaWyboru() const override { return false; }
  bool Tekst64() const override { return true; }
};

class TPoleZmiennoprzecinkowe : public TPoleNumeryczne {
 public:
  static const TKlasaPola Klasa;
};

class TPoleDouble : public TPoleZmiennoprzecinkowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleDouble(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  TWariant PobierzWariant() const override { return TWariant::Zmienna(Wartosc); }
  void UstawWariant(const TWariant& w) override { Wartosc = w.JakoDouble(); }
  // General format, 15 digits, the machine's decimal separator.
  RtcString PobierzTekst() const override;
  // The framework's parse with its fallback; EConvertError.
  void UstawTekst(std::string_view tekst) override;
  void Wyczysc() override { Wartosc = 0; }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  bool PustaWartosc() const override { return Wartosc == 0; }

  double Wartosc = 0;
};

// Dates and times: days since 1899-12-30, the fraction being the time of day.
class TPoleDateTimeBazowe : public TPole {
 public:
  static const TKlasaPola Klasa;
  TWariant PobierzWariant() const override { return TWariant::Data(Wartosc); }
  // A text variant is read as a date and time of the machine's settings.
  void UstawWariant(const TWariant& w) override;
  void Wyczysc() override { Wartosc = 0; }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void ZapiszXML(TStrumien& s, TZapisywaczXML* z) const override;
  void OdczytajXML(TStrumien& s, TOdczytywaczXML* o) override;
  // The form of the text and XML streams ("yyyy-MM-dd", "hh:mm:ss", both), and back.
  virtual RtcString TekstStrumienia() const = 0;
  virtual void UstawZTekstuStrumienia(std::string_view tekst) = 0;
  // The value from an XML text (ISO-like forms).
  virtual void UstawXML(std::string_view tekst) = 0;
  // Stores a value the way the class keeps it (date part, time part, both).
  virtual void Ustaw(double v) = 0;

  double Wartosc = 0;
};

class TPoleDate : public TPoleDateTimeBazowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleDate(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  RtcString PobierzTekst() const override;
  void UstawTekst(std::string_view tekst) override;
  void Ustaw(double v) override;
  RtcString TekstStrumienia() const override;
  void UstawZTekstuStrumienia(std::string_view tekst) override;
  void UstawXML(std::string_view tekst) override;
};

class TPoleTime : public TPoleDateTimeBazowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleTime(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  RtcString PobierzTekst() const override;
  void UstawTekst(std::string_view tekst) override;
  void Ustaw(double v) override;
  RtcString TekstStrumienia() const override;
  void UstawZTekstuStrumienia(std::string_view tekst) override;
  void UstawXML(std::string_view tekst) override;
};

class TPoleDateTime : public TPoleDateTimeBazowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleDateTime(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  RtcString PobierzTekst() const override;
  void UstawTekst(std::string_view tekst) override;
  void Ustaw(double v) override { Wartosc = v; }
  RtcString TekstStrumienia() const override;
  void UstawZTekstuStrumienia(std::string_view tekst) override;
  void UstawXML(std::string_view tekst) override;
  bool PustaWartosc() const override { return Wartosc == 0; }
};

// A non-owning pointer to a persistent object. Its variant and text forms carry the
// target's identity handle (TObiektBazowy::Uchwyt); setting one looks the handle up among
// living objects (EConvertError when none has it).
class TPoleWskObiektu : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleWskObiektu(TObiektBazowy* = nullptr) {}
  ~TPoleWskObiektu() override;
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }

  TObiektBazowy* Cel() const noexcept { return FCel; }
  TPoleWskObiektu* JakoWskaznik() noexcept override { return this; }
  const TPoleWskObiektu* JakoWskaznik() const noexcept override { return this; }
  // Points at cel (reference fields move their registration).
  virtual void UstawCel(TObiektBazowy* cel) { FCel = cel, FSurowy = 0; }

  TWariant PobierzWariant() const override;
  void UstawWariant(const TWariant& w) override;
  RtcString PobierzTekst() const override;
  void UstawTekst(std::string_view tekst) override;
  void Wyczysc() override { UstawCel(nullptr); }
  RtcString Formatuj(const char* format) const override;
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void OdczytajXML(TStrumien& s, TOdczytywaczXML* o) override;

  // The object number read from a stream, kept until the reader's fix-up.
  int64_t Surowy() const noexcept { return FSurowy; }
  void UstawSurowy(int64_t n) {
    UstawCel(nullptr);
    FSurowy = n;
  }

 protected:
  TObiektBazowy* FCel = nullptr;
  int64_t FSurowy = 0;
};

// A pointer that registers itself with its target, which clears it when destroyed.
class TPoleRefObiektu : public TPoleWskObiektu {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleRefObiektu(TObiektBazowy* = nullptr) {}
  ~TPoleRefObiektu() override;
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  void UstawCel(TObiektBazowy* cel) override;
  void ZwolnionoObiekt(TObiektBazowy* obiekt) override;
};

// ---------------------------------------------------------------- persistent objects

// Base of persistent objects, lists and string lists: every one of them is a field too.
// owner: the object or list holding this one (not owned); none for a root object.
class TObiektBazowy : public TPole {
 public:
  static const TKlasaObiektu& KlasaOpis();
  explicit TObiektBazowy(TObiektBazowy* wlasciciel = nullptr) : FWlasciciel(wlasciciel) {}
  // Tells every referrer (last first), then unregisters the identity handle.
  ~TObiektBazowy() override;

  const TKlasaPola& KlasaObiektu() const noexcept final { return Opisowa(); }
  // The class operations of this object's class.
  virtual const TKlasaObiektu& Opisowa() const noexcept = 0;

  TObiektBazowy* Wlasciciel() const noexcept { return FWlasciciel; }
  TObiektBazowy* JakoObiekt() noexcept override { return this; }
  const TObiektBazowy* JakoObiekt() const noexcept override { return this; }
  void UstawWlasciciela(TObiektBazowy* wlasciciel) noexcept { FWlasciciel = wlasciciel; }
  // The reference fields pointing here, sorted by identity, no duplicates.
  const std::vector<TPoleRefObiektu*>& Odwolujace() const noexcept { return FOdwolujace; }
  void DodajOdwolujacy(TPoleRefObiektu* pole);
  void UsunOdwolujacy(TPoleRefObiektu* pole);
  // A process-local 32-bit identity handle (made on first request), and the living
  // object that has one.
  uint32_t Uchwyt() const;
  static TObiektBazowy* ZUchwytu(uint32_t uchwyt);

  // --- as a field
  TWariant PobierzWariant() const override { return TWariant::Tekst(PobierzTekst()); }
  void UstawWariant(const TWariant& w) override { UstawTekst(w.JakoTekst()); }
  // The whole object in the text form ("object", class name, ..., "end") when assigned.
  RtcString PobierzTekst() const override;
  // An empty text clears; otherwise the text form is read (root class check included).
  void UstawTekst(std::string_view tekst) override;
  RtcString Formatuj(const char* /*format*/) const override { return Opis(); }
  void Kopiuj(const TPole* zrodlo, TKopierDanych* kontekst) override;
  // As Kopiuj without the class check: only the fields of the nearest common ancestor.
  virtual void KopiujWgPrzodka(const TPole* zrodlo, TKopierDanych* kontekst);
  int Porownaj(const TPole* inne, TPorownywaczDanych* kontekst) const override;
  void ZapiszDane(TStrumien& s, TZapisywaczDanych* z) const override;
  void OdczytajDane(TStrumien& s, TOdczytywaczDanych* o) override;
  void ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const override;
  void OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) override;
  void ZapiszXML(TStrumien& s, TZapisywaczXML* z) const override;
  void OdczytajXML(TStrumien& s, TOdczytywaczXML* o) override;
  bool PustaWartosc() const override { return !MaWartosc(-1); }

  // --- hooks
  virtual void PoUtworzeniu() {}
  virtual void Zablokuj() const {}
  virtual void Odblokuj() const {}

  // --- queries and conditions
  virtual bool PoleRowneWartosci(int indeks, const TStala& wartosc, bool bezWielkosci) const;
  virtual bool SciezkaRownaWartosci(std::string_view sciezka, const TStala& wartosc, bool bezWielkosci) const;
  virtual void WyczyscSciezke(std::string_view sciezka);
  // Assigned: -1 asks for any field.
  virtual bool MaWartosc(int indeks) const = 0;
  virtual bool MaWartoscDoZapisu(int indeks) const { return MaWartosc(indeks); }
  virtual void UstawMaWartosc(int indeks, bool wartosc) = 0;
  virtual int WykonajPorownWgPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci) const;
  virtual int WykonajPorownOproczPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci,
                                     const TPorownywaczDanych* kontekst = nullptr) const;
  virtual void WyczyscPola(const TStale& pola);
  virtual void WyczyscPolaOprocz(const TStale& pola);
  // The object holding the field at the path and the field's index (-1: the object
  // itself), or none.
  virtual TObiektBazowy* ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz);
  // The object (negative index) or the field at the path, or none.
  TPole* PoleWgSciezki(std::string_view sciezka, bool utworz);
  virtual void PrzytnijTeksty(bool przycinaj) { (void)przycinaj; }
  virtual void UsunSpacje(bool gleboko) { (void)gleboko; }
  virtual bool SpelniaWarunki(const TStale& pola, const TStale& wartosci, bool bezWielkosci) const;
  virtual int PorownajZWartosciami(const TStale& pola, const TStale& wartosci, bool bezWielkosci) const;
  // Does a class name read from a stream fit this object.
  virtual bool PasujeNazwaKlasy(std::string_view nazwa) const;
  virtual int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const = 0;
  virtual void WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) = 0;
  // Appends this object and its written sub-objects to the writer, in writing order.
  virtual void RejestrujDoZapisu(TZapisywaczDanych& z) const;
  // Whether this object, written as a sub-object, reads back holding something whatever
  // else is written (a value, an item, a line). When not, the written objects it rests
  // on (sub-objects, pointer targets) are appended to podpory: it reads back holding
  // something while any of them does.
  virtual bool PelnyWZapisie(const TZapisywaczDanych& z, std::vector<const TObiektBazowy*>& podpory) const;
  virtual void WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const = 0;
  virtual void WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) = 0;
  virtual void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const = 0;
  virtual void WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) = 0;
  virtual void WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const = 0;
  virtual void WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) = 0;
  // "?" here; TObiekt lists its assigned fields.
  virtual RtcString Opis() const { return "?"; }
  RtcWideString OpisUnicode() const;
  // The text form with indentation on (step 2 when 0) and line breaks.
  RtcString TekstZWcieciami(int krok) const;
  // Reads the root object from zlib-compressed text-form data (a resource of the
  // program); a bad resource is an exception, never a partial read left unnoticed.
  void WczytajZZasobu(std::string_view skompresowane);

  // The path of this object relative to korzen ("Self" for korzen itself, "" outside it).
  RtcString SciezkaWzgledem(const TObiektBazowy* korzen) const;
  // The name of this object within its owner ("" for none).
  RtcString NazwaWWlascicielu() const;
  // korzen is this object or one of its owners.
  bool LezyW(const TObiektBazowy* korzen) const noexcept;

 protected:
  // "Self" and "^": true when handled (wynik and indeks set).
  bool SciezkaWspolna(std::string_view sciezka, int& indeks, bool utworz, TObiektBazowy*& wynik);
  // Tells the referrers that this object goes away; the most derived destructor calls it
  // so that reference fields never see a half-destroyed object.
  void PowiadomOdwolujace() noexcept;

 private:
  TObiektBazowy* FWlasciciel;
  std::vector<TPoleRefObiektu*> FOdwolujace;
  mutable uint32_t FUchwyt = 0;
};

// A persistent object: typed fields addressed by index, created when first needed, with a
// mark per value field telling whether it is assigned. An unassigned field reads as the
// empty value of its class.
class TObiekt : public TObiektBazowy {
 public:
  static const TKlasaObiektu& KlasaOpis();

  explicit TObiekt(TObiektBazowy* wlasciciel = nullptr) : TObiektBazowy(wlasciciel) {}
  ~TObiekt() override;

  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  // Frees every field (highest index first) and every mark.
  void Wyczysc() override;
  bool MaWartosc(int indeks) const override;
  bool MaWartoscDoZapisu(int indeks) const override;
  void UstawMaWartosc(int indeks, bool wartosc) override;
  RtcString Opis() const override;

  bool PoleRowneWartosci(int indeks, const TStala& wartosc, bool bezWielkosci) const override;
  bool SciezkaRownaWartosci(std::string_view sciezka, const TStala& wartosc, bool bezWielkosci) const override;
  void WyczyscSciezke(std::string_view sciezka) override;
  int WykonajPorownWgPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci) const override;
  int WykonajPorownOproczPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci,
                             const TPorownywaczDanych* kontekst = nullptr) const override;
  void WyczyscPola(const TStale& pola) override;
  void WyczyscPolaOprocz(const TStale& pola) override;
  TObiektBazowy* ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz) override;
  void PrzytnijTeksty(bool przycinaj) override;
  void UsunSpacje(bool gleboko) override;
  int PorownajZWartosciami(const TStale& pola, const TStale& wartosci, bool bezWielkosci) const override;
  int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const override;
  void WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) override;
  void RejestrujDoZapisu(TZapisywaczDanych& z) const override;
  bool PelnyWZapisie(const TZapisywaczDanych& z, std::vector<const TObiektBazowy*>& podpory) const override;
  void WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const override;
  void WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) override;
  void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const override;
  void WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) override;
  void WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const override;
  void WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) override;

  // The index of a name (IndeksPola; -1 when unknown), then SprawdzPole with create as
  // given: whether the field exists now.
  virtual bool ZnajdzPole(std::string_view nazwa, int& indeks, bool utworz);
  // The same for XML names: substitute names, then a namespace prefix dropped and "-"
  // read as "_".
  virtual bool ZnajdzPoleXML(std::string_view nazwa, int& indeks, bool utworz);
  virtual void PoUtworzeniuPola(int /*indeks*/) {}
  virtual void PoZmianiePola(int /*indeks*/) {}

  // Class operations, asked of this object's class.
  const TKlasaPola* KlasaPola(int indeks) const { return Opisowa().KlasaPola(indeks); }
  RtcString NazwaPola(int indeks) const { return Opisowa().NazwaPola(indeks); }
  int IndeksPola(std::string_view nazwa) const { return Opisowa().IndeksPola(nazwa); }

  // When the field exists: true (an expected class other than its own is an assertion
  // failure). When missing and create is set and the index is not negative: created from
  // the expected class or KlasaPola(index), true. Otherwise false.
  bool SprawdzPole(int indeks, const TKlasaPola* oczekiwana, bool utworz);
  // The field at index, created when needed; none when it cannot be.
  TPole* PoleObiektu(int indeks);
  // The field if it exists, without creating it.
  const TPole* IstniejacePole(int indeks) const;
  TPole* IstniejacePole(int indeks);
  // The highest index that has a field object (-1 when none).
  int NajwyzszyIndeks() const noexcept { return static_cast<int>(FPola.size()) - 1; }

  // The field's text when assigned, else "". A non-empty text creates the field and
  // marks it assigned; an empty text unassigns it.
  RtcString TekstPola(int indeks) const;
  void UstawTekstPola(int indeks, std::string_view tekst);
  // The field's variant when assigned, else an empty variant.
  TWariant WariantPola(int indeks) const;
  // At a path: empty for nothing, Opis for an object, else the field's variant.
  TWariant WartoscWgSciezki(std::string_view sciezka) const;

  // --- typed accessors by index
  RtcString PobierzString(int indeks) const;
  void UstawString(int indeks, std::string_view wartosc);
  RtcString PobierzString2(int indeks) const { return PobierzString(indeks); }
  void UstawString2(int indeks, std::string_view wartosc) { UstawString(indeks, wartosc); }
  RtcWideString PobierzWideString(int indeks) const;
  void UstawWideString(int indeks, std::u16string_view wartosc);
  bool PobierzBoolean(int indeks) const;
  void UstawBoolean(int indeks, bool wartosc);
  // The same with a raw byte: a value other than 0 or 1 is an assertion failure.
  void UstawBooleanBajt(int indeks, uint8_t wartosc);
  uint8_t PobierzByte(int indeks) const;
  void UstawByte(int indeks, uint8_t wartosc);
  int16_t PobierzSmallint(int indeks) const;
  void UstawSmallint(int indeks, int16_t wartosc);
  uint16_t PobierzWord(int indeks) const;
  void UstawWord(int indeks, uint16_t wartosc);
  int32_t PobierzInteger(int indeks) const;
  void UstawInteger(int indeks, int32_t wartosc);
  uint32_t PobierzCardinal(int indeks) const;
  void UstawCardinal(int indeks, uint32_t wartosc);
  int64_t PobierzInt64(int indeks) const;
  void UstawInt64(int indeks, int64_t wartosc);
  double PobierzDouble(int indeks) const;
  void UstawDouble(int indeks, double wartosc);
  double PobierzDate(int indeks) const;
  void UstawDate(int indeks, double wartosc);
  double PobierzTime(int indeks) const;
  void UstawTime(int indeks, double wartosc);
  double PobierzDateTime(int indeks) const;
  void UstawDateTime(int indeks, double wartosc);
  TObiektBazowy* PobierzWskaznik(int indeks) const;
  void UstawWskaznik(int indeks, TObiektBazowy* cel);
  TObiektBazowy* PobierzReferencje(int indeks) const;
  void UstawReferencje(int indeks, TObiektBazowy* cel);
  // The string list field (created when missing).
  class TPoleStrList& PobierzStrList(int indeks);
  class TPoleWideStrList& PobierzWideStrList(int indeks);
  // A sub-object field of class T (created when missing).
  template <class T>
  T& Podobiekt(int indeks) {
    auto* p = dynamic_cast<T*>(PoleObiektu(indeks));
    if (!p) BladPodobiektu(indeks);
    return *p;
  }

 private:
  template <class Pole>
  const Pole* PoleDoOdczytu(int indeks) const;
  template <class Pole>
  Pole& PoleDoZapisu(int indeks);
  template <class Pole, class T>
  void UstawWartosc(int indeks, T wartosc, bool zaznacz);
  [[noreturn]] void BladPodobiektu(int indeks) const;
  void UstawBit(int indeks, bool wartosc);
  bool Bit(int indeks) const;
  // Fields that the binary and text bodies write (assigned, stored or passing the
  // writer's filter, pointers only to targets the writer can point at).
  bool PoleWZapisie(const TZapisywaczDanych& z, int indeks) const;

  // The field array comes from the small-block pools too.
  std::vector<std::unique_ptr<TPole>, TAlokatorBlokow<std::unique_ptr<TPole>>> FPola;
  // Bit i is bit i mod 8 of byte i div 8; the first eight bytes live in the object itself.
  uint64_t FMaWartoscMale = 0;
  std::vector<uint8_t> FMaWartoscDalsze;
};

// ---------------------------------------------------------------- string lists

// A field holding lines of text (8-bit for TPoleStrList, UTF-16 for TPoleWideStrList).
// Assigned when it has a line. It keeps no owner.
template <class TTekst>
class TPoleListaTekstow : public TObiektBazowy {
 public:
  TPoleListaTekstow() : TObiektBazowy(nullptr) {}
  ~TPoleListaTekstow() override { PowiadomOdwolujace(); }

  void Wyczysc() override { Linie.clear(); }
  bool MaWartosc(int indeks) const override;
  void UstawMaWartosc(int indeks, bool wartosc) override;
  void WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) override;
  void WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const override;
  void WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) override;
  void WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) override;
  void WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const override;
  void WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) override;
  // The text, blanks at both ends removed, line feeds dropped, carriage returns as
  // spaces, runs of spaces as one.
  RtcString Opis() const override;
  void UsunSpacje(bool gleboko) override;
  void PrzytnijTeksty(bool przycinaj) override;

  // Lines joined by CR LF (UTF-8 for the wide list), and back.
  virtual RtcString Tekst() const = 0;
  virtual void UstawTekstLinii(std::string_view tekst) = 0;
  // The text the text form writes: as Tekst, with one more CR LF when the last line is
  // empty, since a break at the end of a text makes no line when it is read.
  RtcString TekstDoZapisu() const;
  // One line in the 8-bit stream form (UTF-8 for the wide list), and back.
  virtual RtcString LiniaNaBajty(size_t i) const = 0;
  virtual void DodajZBajtow(std::string_view bajty) = 0;

  std::vector<TTekst> Linie;
};

class TPoleStrList : public TPoleListaTekstow<RtcString> {
 public:
  static const TKlasaObiektu& KlasaOpis();
  explicit TPoleStrList(TObiektBazowy* = nullptr) {}
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  RtcString PobierzTekst() const override { return Tekst(); }
  void UstawTekst(std::string_view tekst) override { UstawTekstLinii(tekst); }
  int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const override;
  void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const override;
  RtcString Tekst() const override;
  void UstawTekstLinii(std::string_view tekst) override;
  RtcString LiniaNaBajty(size_t i) const override { return Linie[i]; }
  void DodajZBajtow(std::string_view bajty) override { Linie.emplace_back(bajty); }
};

class TPoleWideStrList : public TPoleListaTekstow<RtcWideString> {
 public:
  static const TKlasaObiektu& KlasaOpis();
  explicit TPoleWideStrList(TObiektBazowy* = nullptr) {}
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  RtcString PobierzTekst() const override { return Tekst(); }
  void UstawTekst(std::string_view utf8) override { UstawTekstLinii(utf8); }
  int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const override;
  void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const override;
  RtcString Tekst() const override;
  void UstawTekstLinii(std::string_view utf8) override;
  RtcString LiniaNaBajty(size_t i) const override;
  void DodajZBajtow(std::string_view utf8) override;
};

// ---------------------------------------------------------------- object lists

// A comparison routine for Sortuj: the ordering of (item, pivot).
using TPorownanieElementow = int16_t (*)(const TObiektBazowy* element, const TObiektBazowy* wzor, void* dane);

// Array mechanics of the object lists: an array of item pointers with a count and a
// capacity that follows the growth and shrink rules.
class TListaBazowa : public TObiektBazowy {
 public:
  static const TKlasaObiektu& KlasaOpis();
  explicit TListaBazowa(TObiektBazowy* wlasciciel = nullptr) : TObiektBazowy(wlasciciel) {}
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  int Liczba() const noexcept { return static_cast<int>(FElementy.size()); }
  // The item at index; none outside 0..count-1.
  TObiektBazowy* Element(int indeks) const noexcept;
  int Pojemnosc() const noexcept { return FPojemnosc; }
  // Below the count is an assertion failure.
  void UstawPojemnosc(int pojemnosc);
  // Searched from the last item back; -1 when absent.
  int IndeksElementu(const TObiektBazowy* element) const noexcept;
  // Removes empty entries, keeping order.
  void Upakuj(bool zachowajPojemnosc);
  // Hoare quicksort with the middle item as pivot; none = PorownajDoSortowania. True when
  // any swap happened.
  bool Sortuj(TPorownanieElementow porownanie = nullptr, void* dane = nullptr);
  // Item's Porownaj with the key, no context.
  virtual int PorownajDoSortowania(const TObiektBazowy* element, const TObiektBazowy* klucz) const;

  // Searches: from start (2147483647: the first item forward, the last backward), in a
  // direction (1 forward, 0 backward); the index found or -1.
  bool ZnajdzWgWarunkow(const TStale& pola, const TStale& wartosci, bool bezWielkosci, int start, int kierunek,
                        int& indeks) const;
  bool ZnajdzWgPol(const TObiektBazowy* wzor, const TStale& pola, bool bezWielkosci, int start, int kierunek,
                   int& indeks) const;
  bool ZnajdzRowny(const TObiektBazowy* wzor, TPorownywaczDanych* kontekst, int start, int kierunek, int& indeks) const;

  // Removes the entry at index (nothing outside 0..count-1); owning lists free the item.
  // Without the keep flag the capacity shrinks by the rules.
  void Usun(int indeks, bool zachowajPojemnosc = false);
  // A smaller count cuts the list (owning lists free the cut items, last first); without
  // the keep flag the capacity becomes the count.
  virtual void UstawLiczbe(int liczba, bool zachowajPojemnosc);
  virtual void WyrownajDo(const TListaBazowa& inna);
  virtual void PrzeniesZListy(TListaBazowa& zrodlo, int indeks, int indeksCelu);
  virtual void PrzeniesDane(TListaBazowa& zrodlo, bool zachowajPojemnosc);
  virtual void PrzeniesObiektyWgCech(TListaBazowa& zrodlo, const TStale& pola, const TStale& wartosci, bool chciane,
                                     bool bezWielkosci);
  virtual void PrzeniesObiektyGdyBrak(TListaBazowa& zrodlo, const TStale& pola, bool bezWielkosci, int tryb);
  virtual void UsunSpelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) = 0;
  virtual void UsunNiespelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) = 0;
  // Owning lists own their items.
  virtual bool Wlasna() const noexcept { return false; }

  // --- as an object
  void Wyczysc() override;
  bool MaWartosc(int indeks) const override;
  bool MaWartoscDoZapisu(int indeks) const override;
  void UstawMaWartosc(int indeks, bool wartosc) override;
  RtcString Formatuj(const char* format) const override;
  RtcString Opis() const override;
  bool PoleRowneWartosci(int indeks, const TStala& wartosc, bool bezWielkosci) const override;
  bool SciezkaRownaWartosci(std::string_view sciezka, const TStala& wartosc, bool bezWielkosci) const override;
  void WyczyscSciezke(std::string_view sciezka) override;
  void WyczyscPola(const TStale& pola) override;
  void WyczyscPolaOprocz(const TStale& pola) override;
  void PrzytnijTeksty(bool przycinaj) override;
  void UsunSpacje(bool gleboko) override;
  int WykonajPorownWgPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci) const override;
  int WykonajPorownOproczPol(const TObiektBazowy* inne, const TStale& pola, bool bezWielkosci,
                             const TPorownywaczDanych* kontekst = nullptr) const override;
  TObiektBazowy* ZnajdzWgSciezki(std::string_view sciezka, int& indeks, bool utworz) override;
  void RejestrujDoZapisu(TZapisywaczDanych& z) const override;

 protected:
  // Array insert (index above the count appends, negative inserts at 0), growing the
  // capacity by the rules. Ownership is the caller's business.
  void WstawWewn(TObiektBazowy* element, int indeks);
  // Takes the entry out without freeing; shrinks unless asked to keep the capacity.
  TObiektBazowy* WyjmijWewn(int indeks, bool zachowajPojemnosc);
  void ZmniejszPojemnosc();
  // Frees an owned item (owning lists); nothing for pointer lists.
  virtual void ZwolnijElement(TObiektBazowy* element) noexcept { (void)element; }
  // Called after items from the first index on were taken over from another list.
  virtual void PoPrzejeciu(TListaBazowa& zrodlo, int pierwszy) = 0;
  // Checks before a move (assertion failures); none in the base.
  virtual void SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int indeks) const;
  // Selector in brackets: "[Max]", "[n]", "[path=value]", "[?]" (with dowolny).
  bool Selektor(std::string_view sciezka, std::string_view& wnetrze, std::string_view& reszta) const;
  int ElementWgSelektora(std::string_view wnetrze) const;
  void Szukaj(int start, int kierunek, int& indeks, const std::function<bool(const TObiektBazowy*)>& warunek) const;

  std::vector<TObiektBazowy*> FElementy;
  int FPojemnosc = 0;
};

// A list that owns its items; each item's owner is the list.
class TListaZObiektami : public TListaBazowa {
 public:
  static const TKlasaObiektu& KlasaOpis();
  using TListaBazowa::TListaBazowa;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  ~TListaZObiektami() override;

  bool Wlasna() const noexcept override { return true; }
  // Takes the item over: clears its owner, then inserts at the end / at index. An item
  // that still sits in a list, or belongs to a non-list owner, is an assertion failure
  // (and is freed, as nobody else owns it any more).
  virtual TObiektBazowy* Dodaj(std::unique_ptr<TObiektBazowy> element);
  virtual TObiektBazowy* Wstaw(std::unique_ptr<TObiektBazowy> element, int indeks);
  // Inserts a copy of the source (lists of one item class make a new item that copies).
  virtual TObiektBazowy* WstawKopie(const TObiektBazowy* zrodlo, int indeks);
  // Takes the item at index out without freeing it: it has no owner until inserted
  // elsewhere. None outside 0..count-1.
  std::unique_ptr<TObiektBazowy> Wyjmij(int indeks, bool zachowajPojemnosc = false);
  void UsunSpelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) override;
  void UsunNiespelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) override;

 protected:
  void ZwolnijElement(TObiektBazowy* element) noexcept override;
  void PoPrzejeciu(TListaBazowa& zrodlo, int pierwszy) override;
  // Ownership checks before an item is inserted.
  virtual void SprawdzWstawiany(const TObiektBazowy* element) const;
};

// A list owning items all exactly of the class KlasaElementu.
class TListaObiektow : public TListaZObiektami {
 public:
  static const TKlasaObiektu& KlasaOpis();
  using TListaZObiektami::TListaZObiektami;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  TListaObiektow* JakoListaObiektow() noexcept override { return this; }
  // The item class (from the list's class description).
  const TKlasaObiektu& KlasaElementu() const;
  // A new item of the item class at the end / at index.
  TObiektBazowy* Dodaj() { return Wstaw(nullptr, Liczba()); }
  TObiektBazowy* Dodaj(std::unique_ptr<TObiektBazowy> element) override;
  // No item: a new one of the item class; an item of another class is an assertion failure.
  TObiektBazowy* Wstaw(std::unique_ptr<TObiektBazowy> element, int indeks) override;
  TObiektBazowy* WstawKopie(const TObiektBazowy* zrodlo, int indeks) override;
  void WyrownajDo(const TListaBazowa& inna) override;
  int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const override;
  void WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) override;
  void WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const override;
  void WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) override;
  void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const override;
  void WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) override;
  void WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const override;
  void WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) override;

 protected:
  void SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int indeks) const override;
};

// Pointers to objects owned elsewhere; never frees them.
class TListaWskObiektow : public TListaBazowa {
 public:
  static const TKlasaObiektu& KlasaOpis();
  using TListaBazowa::TListaBazowa;
  ~TListaWskObiektow() override;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  TListaWskObiektow* JakoListaWsk() noexcept override { return this; }
  TObiektBazowy* Dodaj(TObiektBazowy* element) { return Wstaw(element, Liczba()); }
  TObiektBazowy* Wstaw(TObiektBazowy* element, int indeks);
  void UstawElement(int indeks, TObiektBazowy* element);
  // Takes the entry at index out (none outside 0..count-1).
  TObiektBazowy* Wyjmij(int indeks, bool zachowajPojemnosc = false) { return WyjmijWewn(indeks, zachowajPojemnosc); }
  void WyrownajDo(const TListaBazowa& inna) override;
  void UsunSpelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) override;
  void UsunNiespelniajace(const TStale& pola, const TStale& wartosci, bool bezWielkosci) override;
  int WykonajPorownanie(const TObiektBazowy* inne, TPorownywaczDanych& kontekst) const override;
  void WykonajKopiowanie(const TObiektBazowy* zrodlo, TKopierDanych& kontekst) override;
  bool PelnyWZapisie(const TZapisywaczDanych& z, std::vector<const TObiektBazowy*>& podpory) const override;
  void WykonajZapisDanych(TStrumien& s, TZapisywaczDanych& z) const override;
  void WykonajOdczytDanych(TStrumien& s, TOdczytywaczDanych& o) override;
  void WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const override;
  void WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) override;
  void WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const override;
  void WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) override;

  // Raw entries read from a stream (object numbers), kept until the reader's fix-up.
  std::vector<int64_t> Surowe;

 protected:
  void PoPrzejeciu(TListaBazowa&, int) override {}
  void SprawdzPrzeniesienie(const TListaBazowa* zrodlo, const char* metoda, int indeks) const override;
};

// ---------------------------------------------------------------- copy and comparison

// The pairs of one copy operation: source objects and their copies, and the pointer
// holders inside the copy, for the fix-up that redirects pointers into the copied tree.
// Belongs to one operation on one thread.
class TKopierDanych {
 public:
  enum { trNormalny = 0, trPrzodek = 1 };
  int Tryb = trNormalny;

  // Called by every Kopiuj with a context.
  void Zapamietaj(const TPole* zrodlo, TPole* kopia);
  // The copy of a recorded source, or none.
  TObiektBazowy* Kopia(const TObiektBazowy* zrodlo) const;
  // Redirects pointers whose targets were copied along to the copies.
  void PoprawWskazniki();

 private:
  std::unordered_map<const TObiektBazowy*, TObiektBazowy*> FKopie;
  std::vector<TPole*> FPosiadacze;
};

// The state of one comparison: the two roots, the pointer-list pairs under comparison
// (so cyclic graphs end) and the options.
class TPorownywaczDanych {
 public:
  TPorownywaczDanych(const TObiektBazowy* korzen1, const TObiektBazowy* korzen2) : Korzen1(korzen1), Korzen2(korzen2) {}
  const TObiektBazowy* Korzen1;
  const TObiektBazowy* Korzen2;
  bool TylkoZapisywane = false;
  bool WskaznikiWgSciezki = false;
  bool WielkoscLiter = false;

  // True when the pair (two pointer lists, or two targets reached through pointer fields)
  // is already under comparison; otherwise records it.
  bool ParaPorownywana(const TPole* a, const TPole* b);

 private:
  std::vector<std::pair<const TPole*, const TPole*>> FPary;
};

// ---------------------------------------------------------------- class core

class TWlasciwosc;
class TOpisKlasy;
class TListaWlasciwosci;
class TListaOpisowKlas;

// An edit routine: field, flag, context; the Boolean result of Edytuj.
using TFunkcjaEdycji = bool (*)(TPole& pole, bool flaga, void* kontekst);

// The framework's one shared service: class descriptions derived from the published
// properties, the table of class names, the edit routines and the format settings.
// Descriptions are built and looked up under the core's lock (any thread); the class
// table changes only under it.
class TJadroKlas : public TObiekt {
 public:
  static const TKlasaObiektu& KlasaOpis();
  TJadroKlas();
  ~TJadroKlas() override;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }

  // The description of a class, built on the first request.
  const TOpisKlasy& ZnajdzOpisKlasy(const TKlasaObiektu& klasa);
  // The description's field class at index, none for a missing or empty entry.
  const TKlasaPola* KlasaPolaOpisu(const TKlasaObiektu& klasa, int indeks);
  RtcString NazwaPolaOpisu(const TKlasaObiektu& klasa, int indeks);
  int MaksIndeksOpisu(const TKlasaObiektu& klasa);
  int IndeksPolaOpisu(const TKlasaObiektu& klasa, std::string_view nazwa);

  // The first class registered under a name keeps it.
  void ZarejestrujKlase(const TKlasaObiektu& klasa);
  // Case-insensitive; none when unknown.
  const TKlasaObiektu* ZnajdzKlase(std::string_view nazwa) const;
  std::vector<const TKlasaObiektu*> Klasy() const;

  void ZarejestrujFunkcjeEdycji(std::string_view nazwaKlasy, TFunkcjaEdycji funkcja);
  TFunkcjaEdycji ZnajdzFunkcjeEdycji(const TKlasaPola& klasa) const;
  // Interfaces registered with the core (nothing in this system registers one).
  void ZarejestrujInterfejs(std::string_view nazwa);
  void WyrejestrujInterfejs(std::string_view nazwa);
  // The leftover report of the program's end: empty when nothing is left.
  RtcString RaportPozostalosci() const;

  const TUstawieniaFormatu& UstawieniaJadra() const noexcept { return FUstawienia; }
  // The handle of a class reference (ReferencjaTypu), and back.
  int32_t UchwytKlasy(const TKlasaPola& klasa);
  const TKlasaPola* KlasaZUchwytu(int32_t uchwyt) const;
  // How many descriptions were built (each class once).
  int ZbudowaneOpisy() const noexcept { return FZbudowane; }
  // The class's description as arrays of field classes and names by index: built once
  // under the lock, then read without it (the default class operations use it).
  const TMigawkaOpisu& Migawka(const TKlasaObiektu& klasa);

 private:
  TListaOpisowKlas& Opisy();
  std::unique_ptr<TOpisKlasy> ZbudujOpis(const TKlasaObiektu& klasa);

  mutable std::recursive_mutex FBlokada;
  std::vector<std::pair<RtcString, const TKlasaObiektu*>> FKlasy;  // sorted by upper-case name
  std::vector<std::pair<RtcString, TFunkcjaEdycji>> FFunkcjeEdycji;
  std::vector<RtcString> FInterfejsy;
  std::vector<const TKlasaPola*> FUchwytyKlas;
  std::vector<std::unique_ptr<TMigawkaOpisu>> FMigawki;
  TUstawieniaFormatu FUstawienia;
  int FZbudowane = 0;
};

// The core (a private one, made on the first call and kept until the program ends).
TJadroKlas& DajJadro();
// The display form of a field name: "AdresSerwera" gives "Adres serwera".
RtcString NazwaDoWyswietlenia(std::string_view nazwa);

// The description of one published field.
class TWlasciwosc : public TObiekt {
 public:
  enum { pNazwa = 0, pReferencjaTypu = 1 };
  static const TKlasaObiektu& KlasaOpis();
  using TObiekt::TObiekt;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  RtcString Nazwa() const { return PobierzString(pNazwa); }
  void SetNazwa(std::string_view v) { UstawString(pNazwa, v); }
  int32_t ReferencjaTypu() const { return PobierzInteger(pReferencjaTypu); }
  void SetReferencjaTypu(int32_t v) { UstawInteger(pReferencjaTypu, v); }
};

// Field descriptions at the position equal to the field index; positions without a field
// are empty entries. Clearing first drops the empty entries.
class TListaWlasciwosci : public TListaObiektow {
 public:
  static const TKlasaObiektu& KlasaOpis();
  using TListaObiektow::TListaObiektow;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  void Wyczysc() override;
  TWlasciwosc* Wlasciwosc(int i) const { return static_cast<TWlasciwosc*>(Element(i)); }
  // Puts a description at a position, growing the list with empty entries.
  void Umiesc(std::unique_ptr<TWlasciwosc> w, int pozycja);
};

class TOpisKlasy : public TObiekt {
 public:
  enum { pNazwa = 0, pListaWlasciwosci = 1 };
  static const TKlasaObiektu& KlasaOpis();
  using TObiekt::TObiekt;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  RtcString Nazwa() const { return PobierzString(pNazwa); }
  void SetNazwa(std::string_view v) { UstawString(pNazwa, v); }
  TListaWlasciwosci& ListaWlasciwosci() { return Podobiekt<TListaWlasciwosci>(pListaWlasciwosci); }
  const TListaWlasciwosci* ListaWlasciwosciJesliJest() const {
    return static_cast<const TListaWlasciwosci*>(IstniejacePole(pListaWlasciwosci));
  }
};

// Descriptions sorted by class name; remembers the position of the last hit.
class TListaOpisowKlas : public TListaObiektow {
 public:
  static const TKlasaObiektu& KlasaOpis();
  using TListaObiektow::TListaObiektow;
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  TOpisKlasy* OpisKlasy(int i) const { return static_cast<TOpisKlasy*>(Element(i)); }
  // The position of the name, or where it belongs (found false).
  int Szukaj(std::string_view nazwa, bool& znaleziony);

 private:
  int FOstatni = -1;
};

}  // namespace zorvex
