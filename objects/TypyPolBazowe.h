// TypyPolBazowe: the object framework's typed fields and persistent objects.
//
// This is the framework's base: field classes with their text forms, and TObiekt, whose
// classes declare their fields by index through class operations and keep them in a
// lazily filled array with assigned marks. Persistence formats, copying, comparison and
// paths build on this base.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "rtcTypes.h"

namespace zorvex {

class TObiektBazowy;
class TPole;

// A field class: what a class reference of the framework names. Fields are created
// through it (the virtual constructor, taking the owning object). Descriptors are static
// and live for the whole program.
struct TKlasaPola {
  const char* Nazwa;
  const TKlasaPola* Przodek;
  // Null for the abstract classes.
  std::unique_ptr<TPole> (*Utworz)(TObiektBazowy* wlasciciel);

  // This class is klasa or descends from it.
  bool DziedziczyPo(const TKlasaPola& klasa) const noexcept;
};

// Assertion failures of the framework ("Assertion failure", "błędna wartość ...").
class EWDAssertion : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EAssertionFailed"; }
};

// One value of a persistent object. Fields do not know their name or index; the owning
// object supplies both. Threads: whoever holds the owning object, one thread at a time.
class TPole {
 public:
  static const TKlasaPola Klasa;

  TPole() = default;
  TPole(const TPole&) = delete;
  TPole& operator=(const TPole&) = delete;
  virtual ~TPole() = default;

  virtual const TKlasaPola& KlasaObiektu() const noexcept = 0;
  // The text form of the value (code page 1250).
  virtual RtcString PobierzTekst() const = 0;
  // Sets the value from its text form; EConvertError for a text that is no value.
  virtual void UstawTekst(std::string_view tekst) = 0;
  // Sets the empty value of the class.
  virtual void Wyczysc() = 0;
  // The value holds the empty value of its class (for comparisons of assigned fields).
  virtual bool JestPuste() const = 0;
};

// Framework Boolean letters: the first letters of "Nie" and "Tak".
inline constexpr const char* kTekstNie = "Nie";
inline constexpr const char* kTekstTak = "Tak";

class TPoleString : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleString(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  RtcString PobierzTekst() const override { return Wartosc; }
  void UstawTekst(std::string_view tekst) override { Wartosc.assign(tekst); }
  void Wyczysc() override { Wartosc.clear(); }
  bool JestPuste() const override { return Wartosc.empty(); }

  RtcString Wartosc;
};

class TPoleBoolean : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleBoolean(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  // "N" or "T".
  RtcString PobierzTekst() const override;
  // True exactly for "T" or "1" (case-sensitive).
  void UstawTekst(std::string_view tekst) override;
  void Wyczysc() override { Wartosc = false; }
  bool JestPuste() const override { return !Wartosc; }

  bool Wartosc = false;
};

class TPoleNumeryczne : public TPole {
 public:
  static const TKlasaPola Klasa;
};

class TPoleCalkowitoliczbowe : public TPoleNumeryczne {
 public:
  static const TKlasaPola Klasa;
  // The value widened; integer classes share their text forms through it.
  virtual int64_t PobierzLiczbe() const = 0;
  // EConvertError when the value is outside the class's range.
  virtual void UstawLiczbe(int64_t wartosc) = 0;
  RtcString PobierzTekst() const override;
  // A decimal integer, or hexadecimal after "$"; the letters "N" and "T" read as 0 and 1.
  void UstawTekst(std::string_view tekst) override;
  bool JestPuste() const override { return PobierzLiczbe() == 0; }
};

class TPoleSmallint : public TPoleCalkowitoliczbowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleSmallint(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  int64_t PobierzLiczbe() const override { return Wartosc; }
  void UstawLiczbe(int64_t wartosc) override;
  void Wyczysc() override { Wartosc = 0; }

  int16_t Wartosc = 0;
};

class TPoleInteger : public TPoleCalkowitoliczbowe {
 public:
  static const TKlasaPola Klasa;
  explicit TPoleInteger(TObiektBazowy* = nullptr) {}
  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  int64_t PobierzLiczbe() const override { return Wartosc; }
  void UstawLiczbe(int64_t wartosc) override;
  void Wyczysc() override { Wartosc = 0; }

  int32_t Wartosc = 0;
};

class TObiekt;

// The class operations of a persistent class: callable without an instance. Each
// persistent class has one static descriptor deriving from this and overriding what it
// declares; an index it does not declare falls back to its parent's descriptor.
class TKlasaObiektu {
 public:
  constexpr TKlasaObiektu(const char* nazwa, const TKlasaObiektu* przodek) : FNazwa(nazwa), FPrzodek(przodek) {}
  TKlasaObiektu(const TKlasaObiektu&) = delete;
  TKlasaObiektu& operator=(const TKlasaObiektu&) = delete;

  const char* Nazwa() const noexcept { return FNazwa; }
  const TKlasaObiektu* Przodek() const noexcept { return FPrzodek; }
  bool DziedziczyPo(const TKlasaObiektu& klasa) const noexcept;

  // The field class at index; none when the class declares no field there.
  virtual const TKlasaPola* KlasaPola(int indeks) const;
  // The field name at index; -1 gives the class name without its leading "T", other
  // undeclared indexes "".
  virtual RtcString NazwaPola(int indeks) const;
  // Longest text of a string field (0: no limit); -1 gives the highest declared index.
  virtual int MaksDlugoscPola(int indeks) const;
  // The index of a field name, compared without regard to ASCII case; -1 when unknown.
  int IndeksPola(std::string_view nazwa) const;
  // Highest declared index (-1 when none): the descriptor's own and its parents'.
  virtual int NajwyzszyIndeks() const { return FPrzodek ? FPrzodek->NajwyzszyIndeks() : -1; }

 protected:
  ~TKlasaObiektu() = default;

 private:
  const char* FNazwa;
  const TKlasaObiektu* FPrzodek;
};

// Base of persistent objects, lists and string lists: every one of them is a field too.
// owner: the object or list holding this one (not owned); none for a root object.
class TObiektBazowy : public TPole {
 public:
  static const TKlasaPola Klasa;
  explicit TObiektBazowy(TObiektBazowy* wlasciciel = nullptr) : FWlasciciel(wlasciciel) {}

  TObiektBazowy* Wlasciciel() const noexcept { return FWlasciciel; }
  void UstawWlasciciela(TObiektBazowy* wlasciciel) noexcept { FWlasciciel = wlasciciel; }

  // Assigned: -1 asks for any field.
  virtual bool MaWartosc(int indeks) const = 0;
  virtual void UstawMaWartosc(int indeks, bool wartosc) = 0;
  // "?" here; TObiekt lists its assigned fields.
  virtual RtcString Opis() const { return "?"; }

  bool JestPuste() const override { return !MaWartosc(-1); }

 private:
  TObiektBazowy* FWlasciciel;
};

// A persistent object: typed fields addressed by index, created when first needed, with a
// mark per value field telling whether it is assigned. An unassigned field reads as the
// empty value of its class.
//
// Threads: one thread at a time (Zablokuj/Odblokuj are the hooks for classes that guard
// themselves; here they do nothing).
class TObiekt : public TObiektBazowy {
 public:
  static const TKlasaPola Klasa;
  static const TKlasaObiektu& KlasaOpis();

  explicit TObiekt(TObiektBazowy* wlasciciel = nullptr) : TObiektBazowy(wlasciciel) {}
  ~TObiekt() override;

  const TKlasaPola& KlasaObiektu() const noexcept override { return Klasa; }
  // The class operations of this object's class.
  virtual const TKlasaObiektu& Opisowa() const noexcept { return KlasaOpis(); }

  // --- as a field: the description text (the text persistence form comes with its
  // writer); an empty text clears the object.
  RtcString PobierzTekst() const override { return MaWartosc(-1) ? Opis() : RtcString(); }
  void UstawTekst(std::string_view tekst) override;
  // Frees every field (highest index first) and every mark.
  void Wyczysc() override;

  bool MaWartosc(int indeks) const override;
  void UstawMaWartosc(int indeks, bool wartosc) override;
  RtcString Opis() const override;

  virtual void Zablokuj() const {}
  virtual void Odblokuj() const {}
  virtual void PoUtworzeniuPola(int /*indeks*/) {}
  virtual void PoZmianiePola(int /*indeks*/) {}

  // When the field exists: true (an expected class other than its own is an assertion
  // failure). When missing and create is set and the index is not negative: created from
  // the expected class or KlasaPola(index), true. Otherwise false.
  bool SprawdzPole(int indeks, const TKlasaPola* oczekiwana, bool utworz);
  // The field at index, created when needed; none when it cannot be.
  TPole* PoleObiektu(int indeks);
  // The field if it exists, without creating it.
  const TPole* IstniejacePole(int indeks) const;

  // The field's text when assigned, else "". A non-empty text creates the field and
  // marks it assigned; an empty text unassigns it.
  RtcString TekstPola(int indeks) const;
  void UstawTekstPola(int indeks, std::string_view tekst);

  // Typed accessors by index.
  RtcString PobierzString(int indeks) const;
  void UstawString(int indeks, std::string_view wartosc);
  bool PobierzBoolean(int indeks) const;
  void UstawBoolean(int indeks, bool wartosc);
  int16_t PobierzSmallint(int indeks) const;
  void UstawSmallint(int indeks, int16_t wartosc);
  int32_t PobierzInteger(int indeks) const;
  void UstawInteger(int indeks, int32_t wartosc);

 private:
  template <class Pole>
  const Pole* PoleDoOdczytu(int indeks) const;
  template <class Pole>
  Pole& PoleDoZapisu(int indeks);
  void UstawBit(int indeks, bool wartosc);
  bool Bit(int indeks) const;

  std::vector<std::unique_ptr<TPole>> FPola;
  // Bit i is bit i mod 8 of byte i div 8.
  std::vector<uint8_t> FMaWartosc;
};

}  // namespace zorvex
