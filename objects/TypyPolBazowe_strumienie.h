// TypyPolBazowe (streams): the byte streams the framework writes and reads, the binary
// number forms, and the data writer and reader that number objects and turn numbers back
// into pointers.
//
// Writers, readers and streams belong to one operation on one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TypyPolBazowe.h"

namespace zorvex {

// A byte stream: reads and writes at a position, moves relative to it.
class TStrumien {
 public:
  TStrumien() = default;
  TStrumien(const TStrumien&) = delete;
  TStrumien& operator=(const TStrumien&) = delete;
  virtual ~TStrumien() = default;

  // Up to n bytes; fewer only at the end of the data (0 there).
  virtual size_t Czytaj(void* bufor, size_t n) = 0;
  // How many of the n bytes were taken.
  virtual size_t Zapisz(const void* dane, size_t n) = 0;
  // Moves the position by a signed amount; the new position.
  virtual int64_t Przesun(int64_t oIle) = 0;
  // Streams that inflate as they read cannot move back.
  virtual bool Dekompresujacy() const noexcept { return false; }

  // EReadError / EWriteError when short.
  void CzytajDokladnie(void* bufor, size_t n);
  void ZapiszDokladnie(const void* dane, size_t n);
  void ZapiszTekst(std::string_view t) { ZapiszDokladnie(t.data(), t.size()); }
};

// A stream over bytes in memory.
class TStrumienPamieci : public TStrumien {
 public:
  explicit TStrumienPamieci(RtcString dane = {}) : FDane(std::move(dane)) {}
  size_t Czytaj(void* bufor, size_t n) override;
  size_t Zapisz(const void* dane, size_t n) override;
  int64_t Przesun(int64_t oIle) override;

  const RtcString& Dane() const noexcept { return FDane; }
  RtcString&& WezDane() noexcept { return std::move(FDane); }
  size_t Pozycja() const noexcept { return FPozycja; }
  void UstawPozycje(size_t p) noexcept { FPozycja = std::min(p, FDane.size()); }

 private:
  RtcString FDane;
  size_t FPozycja = 0;
};

// --- binary number forms
// 1-2 length: 0..0x7FFF; below 0x80 one byte, else two big-endian with the top bit set.
void ZapiszDlugosc12(TStrumien& s, uint32_t v);
uint32_t CzytajDlugosc12(TStrumien& s);
// 1-2-4 length: 0..0x3FFFFFFF; one byte below 0x80, two up to 0x3FFF, else four:
// (v shr 24) or 0xC0, (v shr 16) and 0xFF, then the low 16 bits little-endian.
void ZapiszDlugosc124(TStrumien& s, uint32_t v);
uint32_t CzytajDlugosc124(TStrumien& s);
// 2-4 count: 0..0x7FFFFFFF; below 0x8000 one 16-bit little-endian word, else two:
// (v shr 16) or 0x8000 first, then the low 16 bits.
void ZapiszLiczbe24(TStrumien& s, uint32_t v);
uint32_t CzytajLiczbe24(TStrumien& s);
// A text as its 1-2-4 length and its bytes; longer than 0x3FFFFFFF bytes: WDException.
void ZapiszNapisBinarny(TStrumien& s, std::string_view t);
// Reads in pieces, so a length the data cannot back allocates no more than was read.
RtcString CzytajNapisBinarny(TStrumien& s);

// The base data writer: the registration list (objects in writing order; NumerObiektu is
// the 1-based position) and the identity index that answers object numbers in log n.
class TZapisywaczDanych {
 public:
  TZapisywaczDanych() = default;
  TZapisywaczDanych(const TZapisywaczDanych&) = delete;
  TZapisywaczDanych& operator=(const TZapisywaczDanych&) = delete;
  virtual ~TZapisywaczDanych() = default;

  void Zarejestruj(const TObiektBazowy* obiekt) { FRejestracja.push_back(obiekt); }
  // Sorts the positions by object identity and finds the registered objects that read
  // back empty (see Wskazywalny); call after the registration.
  void ZbudujIndeks();
  // The registration position, or -1; remembers the last question.
  int ZnajdzNumer(const TObiektBazowy* obiekt) const;
  // Position + 1; 0 for an unregistered object.
  int NumerObiektu(const TObiektBazowy* obiekt) const { return ZnajdzNumer(obiekt) + 1; }
  bool Zarejestrowany(const TObiektBazowy* obiekt) const { return obiekt && ZnajdzNumer(obiekt) >= 0; }
  // A registered object that reads back as an object the next save writes again; pointers
  // are written only to these. A written object can read back empty (a pointer list whose
  // targets are not written, an object holding only such pointers): a pointer to it would
  // be lost one save later, and whatever rested on that pointer another save after that.
  bool Wskazywalny(const TObiektBazowy* obiekt) const;
  const std::vector<const TObiektBazowy*>& Rejestracja() const noexcept { return FRejestracja; }

  // Writes fields even when their class marks them not stored.
  bool IgnorujZapisywane = false;
  // When set, decides which fields are written.
  std::function<bool(const TObiektBazowy& obiekt, int indeks)> Filtr;

 private:
  void UstalPuste();

  std::vector<const TObiektBazowy*> FRejestracja;
  std::vector<int> FIndeks;
  // By registration position: written, but reads back empty.
  std::vector<bool> FPuste;
  mutable const TObiektBazowy* FOstatni = nullptr;
  mutable int FOstatniWynik = -1;
};

// The base data reader: the objects read in registration order (empty placeholders for
// skipped ones) and the pointer holders awaiting the fix-up.
class TOdczytywaczDanych {
 public:
  TOdczytywaczDanych() = default;
  TOdczytywaczDanych(const TOdczytywaczDanych&) = delete;
  TOdczytywaczDanych& operator=(const TOdczytywaczDanych&) = delete;
  virtual ~TOdczytywaczDanych() = default;

  // A persistent object joins the objects read; a pointer field, reference field or
  // pointer list joins the holders.
  virtual void ZarejestrujPole(TPole& pole);
  void ZarejestrujZaslepke() { FObiekty.push_back(nullptr); }
  // Numbers become the objects read: reference fields register with their targets, a
  // placeholder gives an empty pointer, pointer lists drop their empty entries. A number
  // that names no object read is a WDException.
  virtual void RozwiazOdwolania();
  // Clears every collected pointer (after a failed read).
  virtual void WyczyscPosiadaczy() noexcept;
  // Objects nest at most this deep in what is read (the stack stays bounded).
  static constexpr int kMaksGlebokosc = 256;
  // One level deeper for the life of the guard; too deep is an error of the reader.
  class TPoziom {
   public:
    explicit TPoziom(TOdczytywaczDanych& o) : FO(o) {
      if (++FO.FGlebokosc > kMaksGlebokosc) {
        --FO.FGlebokosc;
        FO.BladGlebokosci();
      }
    }
    ~TPoziom() { --FO.FGlebokosc; }
    TPoziom(const TPoziom&) = delete;
    TPoziom& operator=(const TPoziom&) = delete;

   private:
    TOdczytywaczDanych& FO;
  };

 protected:
  [[noreturn]] virtual void BladGlebokosci();

  std::vector<TObiektBazowy*> FObiekty;
  int FGlebokosc = 0;
  std::vector<TPole*> FPosiadacze;
  std::unordered_set<const TPole*> FZnaniPosiadacze;
};

}  // namespace zorvex
