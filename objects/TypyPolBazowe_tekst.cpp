// The tokenizer, the text writer and reader, the write buffer and the file stream, and
// the text form of fields, objects and lists.
#include "TypyPolBazowe_tekst.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "rtcConv.h"

namespace zorvex {

// Reads and writes the text form of objects. TWDParser cuts a stream into tokens inside a
// growable, zero-terminated buffer. TOdczytywaczTekstu drives the parser while fields, objects and
// lists take their values from it. TZapisywaczTekstu prints nested "object ... end" blocks of
// name=value lines, and goes through TBuforZapisu when the target is a TStrumienPliku. A root read
// or write goes through TObiektBazowy::OdczytajTekst or ZapiszTekst with a null reader or writer;
// nested calls receive that same reader or writer, so the token position, indent level and object
// numbering are shared by the whole tree.
EWDObcyTypError::EWDObcyTypError(RtcString znaleziony, RtcString oczekiwany)
    : EWDParserError("Obcy typ " + znaleziony + ", spodziewany " + oczekiwany),
      Znaleziony(std::move(znaleziony)),
      Oczekiwany(std::move(oczekiwany)) {}

// ---------------------------------------------------------------- file stream, buffer

TStrumienPliku::TStrumienPliku(const RtcString& nazwa, TTryb tryb) {
  // Reading opens the file as it is; writing creates it or truncates it with mode 0644. O_CLOEXEC
  // keeps the descriptor from passing to programs started with exec.
  FPlik = tryb == doOdczytu ? ::open(nazwa.c_str(), O_RDONLY | O_CLOEXEC)
                            : ::open(nazwa.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A failed open throws at once, so a constructed stream always holds a valid descriptor.
  if (FPlik < 0) throw Exception("Cannot open file \"" + nazwa + "\". " + std::strerror(errno));
}

TStrumienPliku::~TStrumienPliku() {
  if (FPlik >= 0) ::close(FPlik);
}

// Returns the count that read gave, which may be less than n; 0 means end of file. A signal
// interruption (EINTR) is retried, and any other error throws EReadError.
size_t TStrumienPliku::Czytaj(void* bufor, size_t n) {
  for (;;) {
    const ssize_t k = ::read(FPlik, bufor, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) throw EReadError();
  }
}

// Loops until all n bytes are written, because write may accept only part of them. On an error or
// a zero-byte write it stops without throwing and returns the count written so far, which the
// caller compares with n.
size_t TStrumienPliku::Zapisz(const void* dane, size_t n) {
  size_t zapisane = 0;
  while (zapisane < n) {
    const ssize_t k = ::write(FPlik, static_cast<const char*>(dane) + zapisane, n - zapisane);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    zapisane += static_cast<size_t>(k);
  }
  return zapisane;
}

// Moves relative to the current offset and returns lseek's result: the new offset, or -1 on
// failure. It does not throw.
int64_t TStrumienPliku::Przesun(int64_t oIle) { return ::lseek(FPlik, oIle, SEEK_CUR); }

TBuforZapisu::TBuforZapisu(TStrumien& cel, size_t pojemnosc) : FCel(cel), FBlok(pojemnosc) {}

// Destructors must not throw, so any failure of this last flush is dropped.
TBuforZapisu::~TBuforZapisu() {
  try {
    Oproznij();
  } catch (...) {  // the writer that owns it flushed already and saw any failure
  }
}

// The buffer only writes; reading or seeking through it is a usage error.
size_t TBuforZapisu::Czytaj(void*, size_t) { throw WDException("Unexpected call to Read method"); }
int64_t TBuforZapisu::Przesun(int64_t) { throw WDException("Unexpected call to Seek method"); }

// When the data does not fit in the free space, the block is flushed first, so bytes keep their
// order. Data at least as large as the whole block then goes straight to the target. For a
// 65536-byte block holding 60000 bytes, a 10000-byte write flushes and is then copied in; a
// 70000-byte write flushes and is then written directly.
size_t TBuforZapisu::Zapisz(const void* dane, size_t n) {
  if (n > FBlok.size() - FZapelnienie) Oproznij();
  if (n >= FBlok.size()) {
    FCel.ZapiszDokladnie(dane, n);
    return n;
  }
  std::memcpy(FBlok.data() + FZapelnienie, dane, n);
  FZapelnienie += n;
  return n;
}

// The fill count is reset before writing. If ZapiszDokladnie throws, the destructor's flush then
// has nothing left and does not write the same bytes a second time.
void TBuforZapisu::Oproznij() {
  const size_t n = FZapelnienie;
  FZapelnienie = 0;
  FCel.ZapiszDokladnie(FBlok.data(), n);
}

// ---------------------------------------------------------------- tokenizer

namespace {
// The buffer starts at 128 KiB and only grows.
constexpr size_t kBuforPoczatkowy = 131072;

bool Cyfra(unsigned char c) { return c >= '0' && c <= '9'; }
// Digits cannot start a name. Any byte of 128 or more can, so UTF-8 text may begin an identifier.
bool PoczatekNazwy(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128; }

// Byte classes for the scanning loops, so that each loop runs over its bytes with one test.
enum : uint8_t {
  kNazwa = 1,        // a name byte of the normal mode
  kNazwaXML = 2,     // of the XML mode
  kKoniecXML = 4,    // ends an XML string scan: quote, "<", line feed, zero
  kKoniecCzesci = 8, // ends a run of a quoted part: apostrophe, CR, LF, zero
  kCyfra = 16,
  kCyfraHex = 32,
  kUlamek = 64,      // continues a float after its first digits: digits, "+", "-", "E", "e"
};
// The table is built at compile time. The zero byte carries only the two stop classes, so the
// scans in Przejdz stop at the buffer's terminating zero without a bounds check, and the scans in
// PrzejdzDo stop there as well.
constexpr auto kKlasy = [] {
  std::array<uint8_t, 256> k{};
  for (int c = 0; c < 256; ++c) {
    uint8_t& b = k[static_cast<size_t>(c)];
    const bool cyfra = c >= '0' && c <= '9';
    const bool nazwa = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || cyfra || c == '_';
    if (nazwa) b |= kNazwa | kNazwaXML;
    if (c == '-' || c == '.' || c == ':' || c >= 128) b |= kNazwaXML;
    if (c == '"' || c == '<' || c == '\n' || c == 0) b |= kKoniecXML;
    if (c == '\'' || c == '\r' || c == '\n' || c == 0) b |= kKoniecCzesci;
    if (cyfra) b |= kCyfra | kCyfraHex | kUlamek;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) b |= kCyfraHex;
    if (c == '+' || c == '-' || c == 'E' || c == 'e') b |= kUlamek;
  }
  return k;
}();

// The masks 2 and 1 are the values of kNazwaXML and kNazwa.
bool ZnakNazwy(unsigned char c, bool xml) { return (kKlasy[c] & (xml ? 2 : 1)) != 0; }
}  // namespace

// Skips bytes that have any bit of klasa. Callers pass only name, digit or fraction classes, which
// the terminating zero lacks, so the loop ends at FKoniec at the latest.
inline size_t TWDParser::Przejdz(size_t p, uint8_t klasa) const noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(FBufor.data());
  while (kKlasy[b[p]] & klasa) ++p;
  return p;
}

// Stops at the first byte that has a bit of klasa. Both stop classes include zero, so the
// terminating zero also ends this scan.
inline size_t TWDParser::PrzejdzDo(size_t p, uint8_t klasa) const noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(FBufor.data());
  while (!(kKlasy[b[p]] & klasa)) ++p;
  return p;
}

// The sentinel zero is written before any data is read; the first token read meets it and fills
// the buffer from the stream. Reading that first token here means Token() is valid right after
// construction.
TWDParser::TWDParser(TStrumien& strumien, bool xml) : FStrumien(strumien), FXml(xml), FBufor(kBuforPoczatkowy) {
  FBufor[0] = 0;
  NastepnyToken();
}

// Seeks the stream back by the bytes read ahead of the current token, so the stream stands at that
// token's start (FOdrzucone + FStart) and other code can read on from it. Nothing moves at end of
// input or on a decompressing stream.
TWDParser::~TWDParser() {
  if (FToken == tkKoniec || FStrumien.Dekompresujacy()) return;
  try {
    FStrumien.Przesun(-static_cast<int64_t>(FKoniec - FStart));
  } catch (...) {  // a stream that cannot move back stays where it is
  }
}

// Keeps only the bytes from FStart on, shifts every stored offset by the dropped count, and adds
// that count to FPrzesuniecie so callers can shift their own local positions. Returns false once
// the stream has given 0 bytes, and never reads again after that.
bool TWDParser::Doczytaj() {
  if (FKoniecDanych) return false;
  // Everything before the current token's start is done with.
  const size_t odrzuc = FStart;
  const size_t zachowane = FKoniec - odrzuc;
  if (odrzuc > 0) {
    std::memmove(FBufor.data(), FBufor.data() + odrzuc, zachowane);
    // FOdrzucone turns buffer indexes into absolute stream offsets for error positions and for the
    // destructor's seek.
    FOdrzucone += static_cast<int64_t>(odrzuc);
    FStart -= odrzuc;
    FPozycja -= std::min(FPozycja, odrzuc);
    FPoczatekTekstu -= std::min(FPoczatekTekstu, odrzuc);
    FKoniecTekstu -= std::min(FKoniecTekstu, odrzuc);
    FPrzesuniecie += odrzuc;
  }
  // Before reading, the buffer doubles when more than 4/5 of it is still in use. For example, a
  // 110000-byte token kept in a 131072-byte buffer exceeds 104856, so the buffer becomes 262144,
  // and a token longer than the buffer keeps growing it.
  if (zachowane > FBufor.size() / 5 * 4) FBufor.resize(FBufor.size() * 2);
  // One byte stays free for the terminating zero.
  const size_t n = FStrumien.Czytaj(FBufor.data() + zachowane, FBufor.size() - zachowane - 1);
  FKoniec = zachowane + n;
  FBufor[FKoniec] = 0;
  if (n == 0) FKoniecDanych = true;
  return n > 0;
}

// p is the index of the line feed, so the new line starts at the absolute offset of the following
// byte.
void TWDParser::PrzejdzLinie(size_t p) noexcept {
  ++FLinia;
  FPoczatekLinii = FOdrzucone + static_cast<int64_t>(p) + 1;
}

// Always throws. The position is 1-based from the line start to the current token's start: a line
// starting at offset 100 with a token at offset 104 gives position 5.
void TWDParser::Blad(const RtcString& tekst) const {
  const int64_t pozycja = FOdrzucone + static_cast<int64_t>(FStart) - FPoczatekLinii + 1;
  throw EWDParserError(tekst + " w linii " + std::to_string(FLinia) + " na pozycji " + std::to_string(pozycja));
}

// Reads on at the end of the data, shifting p; inside a token the end of input is an error.
#define WD_DOCZYTAJ_W_TOKENIE(p)                                   \
  do {                                                             \
    FPrzesuniecie = 0;                                             \
    const bool jest = Doczytaj();                                  \
    (p) -= FPrzesuniecie;                                          \
    if (!jest) Blad(PL("Nieoczekiwany koniec pliku"));             \
  } while (0)

// A zero byte inside the data (p != FKoniec) ends the run; only the sentinel at FKoniec makes it
// read more.
void TWDParser::Cyfry(size_t& p, bool szesnastkowe) {
  const uint8_t klasa = szesnastkowe ? kCyfraHex : kCyfra;
  for (;;) {
    p = Przejdz(p, klasa);
    if (Bajt(p) != 0 || p != FKoniec) return;
    WD_DOCZYTAJ_W_TOKENIE(p);
  }
}

// An optional minus sign, then digits. A '.', 'E' or 'e' (or ',' in XML mode) turns the token into
// a float, whose rest runs over digits, signs and exponent letters. "12.5e-3" becomes one
// tkUlamek; in "1.2.3" the second '.' starts the next token. In normal mode "12,5" gives 12, ','
// and 5, which TPoleDouble joins.
void TWDParser::Liczba(size_t& p) {
  if (Bajt(p) == '-') ++p;
  Cyfry(p, false);
  const unsigned char c = Bajt(p);
  if (c == '.' || c == 'E' || c == 'e' || (FXml && c == ',')) {
    ++p;
    for (;;) {
      p = Przejdz(p, kUlamek);
      if (Bajt(p) != 0 || p != FKoniec) break;
      WD_DOCZYTAJ_W_TOKENIE(p);
    }
    FToken = tkUlamek;
  } else {
    FToken = tkLiczba;
  }
}

// Decodes a string made of quoted parts and #codes with nothing between them, such as
// 'it'#39's'#10. The decoding is done in place: w trails p, and the decoded text is never longer
// than its source. The result lies at [FPoczatekTekstu, FKoniecTekstu). It begins at FStart, which
// Doczytaj always keeps, so reading more cannot drop it.
void TWDParser::Napis(size_t& p) {
  size_t w = p;
  FPoczatekTekstu = p;
  for (;;) {
    unsigned char c = Bajt(p);
    if (c == 0 && p == FKoniec) {
      // The end of the data after a complete part ends the string.
      FPrzesuniecie = 0;
      const bool jest = Doczytaj();
      p -= FPrzesuniecie, w -= FPrzesuniecie;
      if (!jest) break;
      continue;
    }
    if (c == '\'') {
      ++p;
      for (;;) {
        // A run of ordinary bytes at once; it moves only once a doubled apostrophe or a
        // code has made the text shorter than its source.
        const size_t q = PrzejdzDo(p, kKoniecCzesci);
        if (q != p) {
          if (w != p) std::memmove(FBufor.data() + w, FBufor.data() + p, q - p);
          w += q - p;
          p = q;
        }
        c = Bajt(p);
        if (c == 0 && p == FKoniec) {
          FPrzesuniecie = 0;
          const bool jest = Doczytaj();
          p -= FPrzesuniecie, w -= FPrzesuniecie;
          if (!jest) Blad(PL("Nieoczekiwany koniec pliku"));
          continue;
        }
        if (c == '\r' || c == '\n') Blad(PL("Nieprawidłowa stała tekstowa"));
        if (c == '\'') {
          // An apostrophe at the last byte of the data needs the next byte to tell a doubled
          // apostrophe from a closing one. If no more data comes, the sentinel zero is not an
          // apostrophe, so the part closes.
          if (Bajt(p + 1) == 0 && p + 1 == FKoniec) {
            FPrzesuniecie = 0;
            Doczytaj();
            p -= FPrzesuniecie, w -= FPrzesuniecie;
          }
          if (Bajt(p + 1) != '\'') {
            ++p;
            break;
          }
          // In a doubled apostrophe the first one is skipped and the second is written as one
          // character.
          ++p;
        }
        FBufor[w++] = static_cast<char>(c);
        ++p;
      }
    } else if (c == '#') {
      ++p;
      const size_t cyfry = p;
      Cyfry(p, false);
      if (p == cyfry) Blad(PL("Nieprawidłowa stała tekstowa"));
      unsigned v = 0;
      // The code is taken modulo 256 digit by digit, so #300 yields 44.
      for (size_t i = cyfry; i < p; ++i) v = (v * 10 + (Bajt(i) - '0')) % 256;
      FBufor[w++] = static_cast<char>(v);
    } else {
      break;
    }
  }
  FKoniecTekstu = w;
  FToken = tkTekst;
}

// The text is taken from the buffer as it stands. In attribute mode it runs between the quotes,
// and '<' also ends it. After '>' the opening quote is kept and later quotes do not end the text.
// A '<' stays for the next token, and a closing quote is consumed.
void TWDParser::NapisXML(size_t& p) {
  // After ">" the quote belongs to the text content, which runs up to "<".
  const bool tresc = FPoprzedni == '>';
  FPoczatekTekstu = tresc ? p : p + 1;
  ++p;
  for (;;) {
    p = PrzejdzDo(p, kKoniecXML);
    const unsigned char c = Bajt(p);
    if (c == 0 && p == FKoniec) {
      WD_DOCZYTAJ_W_TOKENIE(p);
      continue;
    }
    if (c == '<' || (c == '"' && !tresc)) break;
    // Line feeds are stop bytes only so that lines are counted; they do not end the text.
    if (c == '\n') PrzejdzLinie(p);
    ++p;
  }
  FKoniecTekstu = p;
  if (Bajt(p) == '"') ++p;
  FToken = tkTekst;
}

// Records the previous token, which NapisXML looks at, then skips every byte up to the space,
// counting lines. Returns the token code: tkKoniec, a number, an identifier, a text, or the byte
// itself for anything else (for example '=' returns 61). FPozycja ends just past the token.
int TWDParser::NastepnyToken() {
  FPoprzedni = FToken;
  size_t p = FPozycja;
  FStart = p;
  for (;;) {
    const unsigned char c = Bajt(p);
    if (c == 0 && p == FKoniec) {
      FPrzesuniecie = 0;
      const bool jest = Doczytaj();
      p -= FPrzesuniecie;
      if (!jest) {
        FPozycja = FStart = p;
        return FToken = tkKoniec;
      }
      continue;
    }
    if (c > ' ') break;
    if (c == '\n') PrzejdzLinie(p);
    // Moving FStart past skipped bytes lets Doczytaj drop them.
    FStart = ++p;
  }
  const unsigned char c = Bajt(p);
  if (c == '$') {
    ++p;
    Cyfry(p, true);
    FToken = tkLiczba;
  } else if (Cyfra(c)) {
    Liczba(p);
  } else if (c == '-') {
    // A '-' as the last byte of the data needs the following byte to choose between a negative
    // number and a lone '-' token.
    if (Bajt(p + 1) == 0 && p + 1 == FKoniec) {
      FPrzesuniecie = 0;
      Doczytaj();
      p -= FPrzesuniecie;
    }
    if (Cyfra(Bajt(p + 1))) {
      Liczba(p);
    } else {
      ++p;
      FToken = '-';
    }
  } else if (PoczatekNazwy(c)) {
    ++p;
    const uint8_t maska = FXml ? 2 : 1;
    for (;;) {
      p = Przejdz(p, maska);
      const unsigned char d = Bajt(p);
      if (d == 0 && p == FKoniec) {
        FPrzesuniecie = 0;
        const bool jest = Doczytaj();
        p -= FPrzesuniecie;
        if (!jest) break;
        continue;
      }
      // Przejdz and ZnakNazwy test the same mask, so this only continues after a refill. Reaching
      // the end of input simply ends the name.
      if (!ZnakNazwy(d, FXml)) break;
      ++p;
    }
    FToken = tkIdentyfikator;
  } else if (!FXml && (c == '\'' || c == '#')) {
    Napis(p);
  } else if (FXml && c == '"') {
    NapisXML(p);
  } else {
    ++p;
    FToken = c;
  }
  FPozycja = p;
  return FToken;
}

#undef WD_DOCZYTAJ_W_TOKENIE

// The view points into FBufor, so it stays valid only until the next call that may read more,
// because Doczytaj moves and resizes the buffer. Copy it before advancing.
std::string_view TWDParser::TekstTokenu() const noexcept {
  if (FToken == tkTekst) return {FBufor.data() + FPoczatekTekstu, FKoniecTekstu - FPoczatekTekstu};
  return {FBufor.data() + FStart, FPozycja - FStart};
}

namespace {
// The texts "N" and "T" count as numbers, and CzytajInt64 reads them as 0 and 1. Without
// wszystkie64 a text must fit in 32 bits, so '3000000000' passes only for 64-bit fields.
bool TekstJakoLiczba(std::string_view t, bool wszystkie64) {
  if (t == "N" || t == "T") return true;
  int64_t v = 0;
  if (!TextToInt64(t, v)) return false;
  return wszystkie64 || (v >= INT32_MIN && v <= INT32_MAX);
}
}  // namespace

// Besides an exact match it accepts conversions: any text for tkSzeroki, numeric text for
// tkLiczba, text or an integer for tkUlamek, and an integer or numeric text for tkInt64. Blad
// always throws, so no case falls through.
void TWDParser::SprawdzToken(int rodzaj) const {
  if (FToken == rodzaj) return;
  switch (rodzaj) {
    case tkIdentyfikator: Blad("Spodziewany identyfikator");
    case tkTekst:
    case tkSzeroki:
      if (FToken == tkTekst) return;
      Blad("Spodziewany tekst");
    case tkLiczba:
      if (FToken == tkTekst && TekstJakoLiczba(TekstTokenu(), false)) return;
      Blad(PL("Spodziewana liczba całkowita"));
    case tkUlamek:
      if (FToken == tkTekst || FToken == tkLiczba) return;
      Blad(PL("Spodziewana liczba ułamkowa"));
    case tkInt64:
      if (FToken == tkLiczba || (FToken == tkTekst && TekstJakoLiczba(TekstTokenu(), true))) return;
      Blad(PL("Spodziewana liczba całkowita"));
    default:
      Blad("Spodziewany znak ''" + RtcString(1, static_cast<char>(rodzaj)) + "''");
  }
}

// Only identifier tokens match, so a quoted 'end' is never taken as the keyword.
bool TWDParser::JestSymbol(std::string_view slowo) const noexcept {
  return FToken == tkIdentyfikator && SameTextAscii(TekstTokenu(), slowo);
}

void TWDParser::SprawdzSymbol(std::string_view slowo) const {
  if (!JestSymbol(slowo)) Blad("Spodziewany symbol " + RtcString(slowo));
}

int64_t TWDParser::CzytajInt64() const {
  const std::string_view t = TekstTokenu();
  if (t == "N") return 0;
  if (t == "T") return 1;
  int64_t v = 0;
  if (!TextToInt64(t, v)) Blad(PL("Spodziewana liczba całkowita"));
  return v;
}

// A bare integer token may use the full 64-bit range. The 32-bit limit applies only to quoted text
// when wszystkie64 is false: 5000000000 passes, but '5000000000' fails.
int64_t TWDParser::CzytajCalkowita(bool wszystkie64) const {
  // The same tokens and texts as SprawdzToken followed by CzytajInt64, parsed once.
  if (FToken != tkLiczba && FToken != tkTekst) Blad(PL("Spodziewana liczba całkowita"));
  const std::string_view t = TekstTokenu();
  if (t == "N") return 0;
  if (t == "T") return 1;
  int64_t v = 0;
  if (!TextToInt64(t, v) || (FToken == tkTekst && !wszystkie64 && (v < INT32_MIN || v > INT32_MAX)))
    Blad(PL("Spodziewana liczba całkowita"));
  return v;
}

double TWDParser::CzytajFloat() const {
  double v = 0;
  if (!CzytajFloatZZastepstwem(TekstTokenu(), v, DajJadro().UstawieniaJadra())) Blad(PL("Spodziewana liczba ułamkowa"));
  return v;
}

// Reads one raw byte past the current token, outside tokenizing, and returns -1 at end of input.
// FToken is left unchanged, and FStart moves so earlier bytes can be dropped.
int TWDParser::CzytajZnak() {
  size_t p = FPozycja;
  FStart = p;
  if (Bajt(p) == 0 && p == FKoniec) {
    FPrzesuniecie = 0;
    const bool jest = Doczytaj();
    p -= FPrzesuniecie;
    if (!jest) return -1;
  }
  const unsigned char c = Bajt(p);
  if (c == '\n') PrzejdzLinie(p);
  FPozycja = p + 1;
  return c;
}

// Stops at the first znak, which is left unconsumed at FPozycja, or at end of input. With zachowaj
// set, FStart stays put so the scanned bytes remain in the buffer for CzytajOdTokenuDoZnaku to
// return.
void TWDParser::Skanuj(char znak, bool zachowaj) {
  size_t p = FPozycja;
  for (;;) {
    const unsigned char c = Bajt(p);
    if (c == 0 && p == FKoniec) {
      FPrzesuniecie = 0;
      const bool jest = Doczytaj();
      p -= FPrzesuniecie;
      if (!jest) break;
      continue;
    }
    if (c == static_cast<unsigned char>(znak)) break;
    if (c == '\n') PrzejdzLinie(p);
    ++p;
    if (!zachowaj) FStart = p;  // skipped bytes need not stay in the buffer
  }
  FPozycja = p;
}

// Returns the text from the current token's start up to, but not including, znak.
RtcString TWDParser::CzytajOdTokenuDoZnaku(char znak) {
  Skanuj(znak, true);
  return RtcString(FBufor.data() + FStart, FPozycja - FStart);
}

RtcString TWDParser::CzytajDoZnaku(char znak) {
  FStart = FPozycja;
  return CzytajOdTokenuDoZnaku(znak);
}

void TWDParser::PominDoZnaku(char znak) {
  FStart = FPozycja;
  Skanuj(znak, false);
}

// Consumes bytes up to and including the last byte of koniec. End of input before a full match is
// an error.
void TWDParser::PominDoTekstu(std::string_view koniec) {
  size_t zgodne = 0;
  while (zgodne < koniec.size()) {
    const int c = CzytajZnak();
    if (c < 0) Blad(PL("Nieoczekiwany koniec pliku"));
    if (c == static_cast<unsigned char>(koniec[zgodne]))
      ++zgodne;
    else
      zgodne = c == static_cast<unsigned char>(koniec[0]) ? 1 : 0;
  }
}

// ---------------------------------------------------------------- text writer

TUstawieniaZapisuTekstu& DomyslneUstawieniaZapisu() {
  // One shared instance. Each writer copies its values when it is constructed, so a change affects
  // only writers created afterwards.
  static TUstawieniaZapisuTekstu u;
  return u;
}

TZapisywaczTekstu::TZapisywaczTekstu(TStrumien& strumien)
    : BezWciec(DomyslneUstawieniaZapisu().BezWciec),
      JednaLinia(DomyslneUstawieniaZapisu().JednaLinia),
      ZnakWciecia(DomyslneUstawieniaZapisu().ZnakWciecia),
      KrokWciecia(DomyslneUstawieniaZapisu().KrokWciecia),
      FWyjscie(&strumien) {
  // Only file streams get a 64 KiB TBuforZapisu, which turns many small writes into few system
  // calls; other streams are written directly.
  if (dynamic_cast<TStrumienPliku*>(&strumien)) {
    FBufor = std::make_unique<TBuforZapisu>(strumien, 65536);
    FWyjscie = FBufor.get();
  }
}

TZapisywaczTekstu::~TZapisywaczTekstu() {
  try {
    Oproznij();
  } catch (...) {  // root-level writes flush before returning and see the failure there
  }
}

void TZapisywaczTekstu::Oproznij() {
  if (FBufor) FBufor->Oproznij();
}

// In one-line mode no line break is written, but the indent characters still are, and they
// separate the items.
void TZapisywaczTekstu::NowaLinia() {
  if (!JednaLinia) ZapiszSurowo("\r\n");
  if (!BezWciec && FWciecie > 0) ZapiszSurowo(RtcString(static_cast<size_t>(FWciecie), ZnakWciecia));
}

// An empty string is written as ''. Control bytes and apostrophes become #codes, each counted as
// 4, and other runs are quoted. After about 4096 text bytes the writer emits " +" and a new line
// one level deeper; CzytajNapis joins those parts back. "it's" followed by a line feed is written
// as 'it'#39's'#10. In one-line mode the limit is never reached.
void TZapisywaczTekstu::ZapiszNapis(std::string_view t) {
  if (t.empty()) return ZapiszSurowo("''");
  const int64_t miejsceLinii = JednaLinia ? 2147483647 : 4096;
  int64_t miejsce = miejsceLinii;
  Wiecej();
  // A string too long for the rest of the line starts on a line of its own.
  if (static_cast<int64_t>(t.size()) > miejsce) NowaLinia();
  RtcString kawalek;
  size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    kawalek.clear();
    if (c < 32 || c == '\'') {
      kawalek = "#" + std::to_string(c);
      miejsce -= 4;
      ++i;
    } else {
      size_t j = i;
      while (j < t.size() && static_cast<int64_t>(j - i) < miejsce) {
        const auto d = static_cast<unsigned char>(t[j]);
        if (d < 32 || d == '\'') break;
        ++j;
      }
      kawalek.reserve(j - i + 2);
      kawalek += '\'';
      kawalek.append(t.substr(i, j - i));
      kawalek += '\'';
      miejsce -= static_cast<int64_t>(j - i);
      i = j;
    }
    ZapiszSurowo(kawalek);
    // A " +" continuation is written only while text remains.
    if (miejsce <= 0 && i < t.size()) {
      ZapiszSurowo(" +");
      NowaLinia();
      miejsce = miejsceLinii;
    }
  }
  Mniej();
}

void TZapisywaczTekstu::ZapiszOdwolanie(const TPoleWskObiektu& pole) {
  if (Wskazywalny(pole.Cel())) ZapiszSurowo(std::to_string(NumerObiektu(pole.Cel())));
}

// Registration and the index come before any output, so the whole tree is known when the first
// field is written. The header defaults to "object" and the class name, and the block closes with
// "end" on a line of its own.
void TZapisywaczTekstu::ZapiszObiekt(const TObiektBazowy& obiekt, std::string_view naglowek) {
  obiekt.RejestrujDoZapisu(*this);
  ZbudujIndeks();
  if (naglowek.empty())
    ZapiszSurowo(RtcString("object ") + obiekt.NazwaKlasy());
  else
    ZapiszSurowo(naglowek);
  obiekt.WykonajZapisTekstu(Strumien(), *this);
  NowaLinia();
  ZapiszSurowo("end");
}

// ---------------------------------------------------------------- text reader

TOdczytywaczTekstu::TOdczytywaczTekstu(TStrumien& strumien, bool xml) : FStrumien(strumien), FParser(strumien, xml) {}

// Requires a text token, then appends every '+'-joined part. Each part is copied out before the
// next token is read, because the views die when the buffer moves. The parser is left on the first
// token after the last part.
RtcString TOdczytywaczTekstu::CzytajNapis() {
  FParser.SprawdzToken(TWDParser::tkTekst);
  RtcString w(FParser.TekstTokenu());
  while (FParser.NastepnyToken() == '+') {
    FParser.NastepnyToken();
    FParser.SprawdzToken(TWDParser::tkTekst);
    const std::string_view dalej = FParser.TekstTokenu();
    if (w.size() + dalej.size() > w.capacity()) {
      // Fourfold up to 256 KiB, then by 1 MiB.
      const size_t pojemnosc = w.capacity() <= (256u << 10) ? w.capacity() * 4 : w.capacity() + (1u << 20);
      w.reserve(std::max(pojemnosc, w.size() + dalej.size()));
    }
    w.append(dalej);
  }
  return w;
}

// Only the raw number is stored here; the root read resolves it later in RozwiazOdwolania. Numeric
// text is accepted as well.
void TOdczytywaczTekstu::CzytajOdwolanie(TPoleWskObiektu& pole) {
  FParser.SprawdzToken(TWDParser::tkLiczba);
  pole.UstawSurowy(FParser.CzytajInt64());
  FParser.NastepnyToken();
}

void TOdczytywaczTekstu::BladGlebokosci() { FParser.Blad(PL("Zbyt głębokie zagnieżdżenie obiektów")); }

// A string is skipped together with its '+' continuations. Any other value is one token, and "-5"
// is already a single number token.
void TOdczytywaczTekstu::PominWartosc() {
  if (FParser.Token() == TWDParser::tkTekst) {
    CzytajNapis();
    return;
  }
  if (FParser.Token() == TWDParser::tkKoniec) FParser.Blad(PL("Nieoczekiwany koniec pliku"));
  FParser.NastepnyToken();
}

// Skips an unknown object body up to its "end", which is left for the caller. Nested "object"
// blocks are skipped recursively, and each is registered as a placeholder. An identifier followed
// by '=' has its value skipped; a lone identifier has already been passed.
void TOdczytywaczTekstu::PominObiekt() {
  const TPoziom poziom(*this);
  ZarejestrujZaslepke();
  for (;;) {
    const int t = FParser.Token();
    if (t == TWDParser::tkKoniec) FParser.Blad(PL("Nieoczekiwany koniec pliku"));
    if (FParser.JestSymbol("end")) return;
    if (FParser.JestSymbol("object")) {
      FParser.NastepnyToken();
      PominObiekt();
      FParser.SprawdzSymbol("end");
      FParser.NastepnyToken();
    } else if (t == TWDParser::tkTekst) {
      CzytajNapis();
    } else if (t == TWDParser::tkIdentyfikator) {
      if (FParser.NastepnyToken() == '=') {
        FParser.NastepnyToken();
        PominWartosc();
      }
    } else {
      FParser.NastepnyToken();
    }
  }
}

// ---------------------------------------------------------------- fields

void TPole::OdczytajTekst(TStrumien&, TOdczytywaczTekstu* o) {
  // The field overrides shown call this first, so the reader registers each field before its value
  // is taken. A null reader registers nothing.
  if (o) o->ZarejestrujPole(*this);
}
// The XML forms reuse the text forms unchanged.
void TPole::ZapiszXML(TStrumien& s, TZapisywaczXML* z) const { ZapiszTekst(s, z); }
void TPole::OdczytajXML(TStrumien& s, TOdczytywaczXML* o) { OdczytajTekst(s, o); }

namespace {
// Non-root field writes and reads require a writer or reader; a null one fails an assertion.
TZapisywaczTekstu& Zapisywacz(TZapisywaczTekstu* z) {
  if (!z) WD_ASERCJA("Assertion failure");
  return *z;
}
TOdczytywaczTekstu& Odczytywacz(TOdczytywaczTekstu* o) {
  if (!o) WD_ASERCJA("Assertion failure");
  return *o;
}
}  // namespace

void TPoleString::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const { Zapisywacz(z).ZapiszNapis(Wartosc); }

// Quoted text may have '+' continuations. Otherwise the raw text of any single token is taken, so
// name=abc reads "abc" and name=12 reads "12".
void TPoleString::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  TWDParser& p = Odczytywacz(o).Parser();
  if (p.Token() == TWDParser::tkTekst) {
    Wartosc = o->CzytajNapis();
  } else {
    Wartosc = p.TekstTokenu();
    p.NastepnyToken();
  }
}

void TPoleWideString::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const { Zapisywacz(z).ZapiszNapis(PobierzTekst()); }

void TPoleWideString::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  UstawTekst(Odczytywacz(o).CzytajNapis());
}

void TPoleBoolean::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const { Zapisywacz(z).ZapiszNapis(PobierzTekst()); }

void TPoleBoolean::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  UstawTekst(Odczytywacz(o).CzytajNapis());
}

void TPoleCalkowitoliczbowe::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const {
  Zapisywacz(z).ZapiszSurowo(std::to_string(PobierzLiczbe()));
}

// The error is raised before advancing, so its position points at the offending value.
void TPoleCalkowitoliczbowe::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  TWDParser& p = Odczytywacz(o).Parser();
  const int64_t v = p.CzytajCalkowita(Tekst64());
  // Every class checks its range: a value that does not fit is never cut silently.
  if (v < Minimum() || v > Maksimum()) p.Blad(PL("za duża wartość: ") + std::to_string(v));
  UstawLiczbeWZakresie(v);
  p.NastepnyToken();
}

void TPoleDouble::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const {
  Zapisywacz(z).ZapiszSurowo(FloatToStr(Wartosc, DajJadro().UstawieniaJadra()));
}

// The next token decides the path. A bare integer followed by ',' is joined with the token after
// the comma: 12 , 5 becomes "12,5" before parsing. Floats and texts are parsed directly.
void TPoleDouble::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  TWDParser& p = Odczytywacz(o).Parser();
  if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Spodziewana liczba ułamkowa"));
  double v = 0;
  if (p.Token() != TWDParser::tkLiczba) {
    // No decimal comma can follow: read in place (a failure names the next token, as below).
    const bool jest = CzytajFloatZZastepstwem(p.TekstTokenu(), v, DajJadro().UstawieniaJadra());
    p.NastepnyToken();
    if (!jest) p.Blad(PL("Spodziewana liczba ułamkowa"));
    Wartosc = v;
    return;
  }
  RtcString t(p.TekstTokenu());
  p.NastepnyToken();
  if (p.Token() == ',') {  // 12,5 written with a decimal comma
    p.NastepnyToken();
    t += "," + RtcString(p.TekstTokenu());
    p.NastepnyToken();
  }
  if (!CzytajFloatZZastepstwem(t, v, DajJadro().UstawieniaJadra())) p.Blad(PL("Spodziewana liczba ułamkowa"));
  Wartosc = v;
}

void TPoleDateTimeBazowe::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const { Zapisywacz(z).ZapiszNapis(TekstStrumienia()); }

void TPoleDateTimeBazowe::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  UstawZTekstuStrumienia(Odczytywacz(o).CzytajNapis());
}

namespace {
double CzasFw(std::string_view t) {
  double v = 0;
  if (!TryStrToTime(t, v, UstawieniaFormatu())) throw EConvertError("'" + RtcString(t) + "' is not a valid time");
  return v;
}
}  // namespace

// Dates are written as quoted text; UstawZTekstuStrumienia reads them back.
RtcString TPoleDate::TekstStrumienia() const { return FormatDateTime("yyyy-MM-dd", Wartosc, UstawieniaFormatu()); }
RtcString TPoleTime::TekstStrumienia() const { return FormatDateTime("hh:mm:ss", Wartosc, UstawieniaFormatu()); }
RtcString TPoleDateTime::TekstStrumienia() const {
  return FormatDateTime("yyyy-MM-dd hh:mm:ss", Wartosc, UstawieniaFormatu());
}

// Takes the part before the first space; with no space, substr takes the whole text.
void TPoleDate::UstawZTekstuStrumienia(std::string_view t) { Ustaw(CzytajDate(t.substr(0, t.find(' ')))); }

// Takes the part after the first space, or the whole text when there is no space.
void TPoleTime::UstawZTekstuStrumienia(std::string_view t) {
  const size_t k = t.find(' ');
  Ustaw(CzasFw(k == std::string_view::npos ? t : t.substr(k + 1)));
}

// For a negative date the time is subtracted: a date of -2 with a time of 0.25 gives -2.25, so the
// fraction moves away from zero either way.
void TPoleDateTime::UstawZTekstuStrumienia(std::string_view t) {
  const size_t k = t.find(' ');
  if (k == std::string_view::npos) return Ustaw(CzytajDate(t));
  const double d = CzytajDate(t.substr(0, k));
  const double c = CzasFw(t.substr(k + 1));
  Ustaw(d < 0 ? d - c : d + c);
}

void TPoleWskObiektu::ZapiszTekst(TStrumien&, TZapisywaczTekstu* z) const { Zapisywacz(z).ZapiszOdwolanie(*this); }

void TPoleWskObiektu::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  TPole::OdczytajTekst(s, o);
  Odczytywacz(o).CzytajOdwolanie(*this);
}

// ---------------------------------------------------------------- objects

void TObiektBazowy::ZapiszTekst(TStrumien& s, TZapisywaczTekstu* z) const {
  if (z) return WykonajZapisTekstu(s, *z);
  Zablokuj();
  try {
    TZapisywaczTekstu w(s);
    w.ZapiszObiekt(*this);
    w.Oproznij();
  } catch (...) {
    Odblokuj();
    throw;
  }
  Odblokuj();
}

// A nested read counts one more nesting level, registers the object and reads its fields. A root
// read clears the object, then requires "object", a matching class name, the fields and "end", and
// finally resolves references. After a failure the fields read before the error keep their values.
void TObiektBazowy::OdczytajTekst(TStrumien& s, TOdczytywaczTekstu* o) {
  if (o) {
    const TOdczytywaczDanych::TPoziom poziom(*o);
    o->ZarejestrujPole(*this);
    return WykonajOdczytTekstu(s, *o);
  }
  TOdczytywaczTekstu r(s);
  TWDParser& p = r.Parser();
  Zablokuj();
  try {
    Wyczysc();
    r.ZarejestrujPole(*this);
    p.SprawdzSymbol("object");
    p.NastepnyToken();
    p.SprawdzToken(TWDParser::tkIdentyfikator);
    if (!PasujeNazwaKlasy(p.TekstTokenu())) throw EWDObcyTypError(RtcString(p.TekstTokenu()), NazwaKlasy());
    p.NastepnyToken();
    WykonajOdczytTekstu(s, r);
    p.SprawdzSymbol("end");
    p.NastepnyToken();
    r.RozwiazOdwolania();
  } catch (...) {
    r.WyczyscPosiadaczy();
    Odblokuj();
    throw;
  }
  Odblokuj();
}

// Returns an empty string when MaWartosc(-1) is false. The inner block destroys the writer before
// WezDane takes the data.
RtcString TObiektBazowy::PobierzTekst() const {
  if (!MaWartosc(-1)) return RtcString();
  TStrumienPamieci s;
  {
    TZapisywaczTekstu w(s);
    w.BezWciec = true;
    w.JednaLinia = false;
    Zablokuj();
    try {
      w.ZapiszObiekt(*this);
    } catch (...) {
      Odblokuj();
      throw;
    }
    Odblokuj();
  }
  return s.WezDane();
}

// Empty text clears the object. Any other text is read as a complete root block, header included.
void TObiektBazowy::UstawTekst(std::string_view tekst) {
  if (tekst.empty()) return Wyczysc();
  TStrumienPamieci s{RtcString(tekst)};
  OdczytajTekst(s, nullptr);
}

// A step of 0 means 2.
RtcString TObiektBazowy::TekstZWcieciami(int krok) const {
  TStrumienPamieci s;
  {
    TZapisywaczTekstu w(s);
    w.BezWciec = false;
    w.JednaLinia = false;
    w.KrokWciecia = krok ? krok : 2;
    w.ZapiszObiekt(*this);
  }
  return s.WezDane();
}

// Inflates the data in 64 KiB steps, up to 64 MiB. Z_BUF_ERROR with no input left means the data
// ended early, so the loop stops and the check after it throws. inflateEnd runs on every path.
void TObiektBazowy::WczytajZZasobu(std::string_view skompresowane) {
  // Resources are the program's own, still a broken one must not grow without bound.
  constexpr size_t kMaks = 64u << 20;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw WDException("Cannot inflate the resource");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(skompresowane.data()));
  z.avail_in = static_cast<uInt>(skompresowane.size());
  RtcString tekst;
  int wynik = Z_OK;
  while (wynik != Z_STREAM_END) {
    const size_t stary = tekst.size();
    tekst.resize(stary + 65536);
    z.next_out = reinterpret_cast<Bytef*>(tekst.data() + stary);
    z.avail_out = 65536;
    wynik = inflate(&z, Z_NO_FLUSH);
    // Shrinks to the bytes actually produced in this step.
    tekst.resize(stary + 65536 - z.avail_out);
    if (wynik == Z_BUF_ERROR && z.avail_in == 0) break;
    if ((wynik != Z_OK && wynik != Z_STREAM_END) || tekst.size() > kMaks) {
      inflateEnd(&z);
      throw WDException("The resource is not valid compressed data");
    }
  }
  inflateEnd(&z);
  if (wynik != Z_STREAM_END) throw WDException("The resource is not valid compressed data");
  TStrumienPamieci s(std::move(tekst));
  OdczytajTekst(s, nullptr);
}

// Fields are taken in index order, one level deeper, and only those that PoleWZapisie selects.
// Object fields become nested "object name ... end" blocks; all others become name=value.
void TObiekt::WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const {
  z.Wiecej();
  for (int i = 0; i <= NajwyzszyIndeks(); ++i) {
    if (!PoleWZapisie(z, i)) continue;
    const TPole* p = IstniejacePole(i);
    z.NowaLinia();
    if (auto* o = (p)->JakoObiekt()) {
      z.ZapiszSurowo("object " + NazwaPola(i));
      o->WykonajZapisTekstu(s, z);
      z.NowaLinia();
      z.ZapiszSurowo("end");
    } else {
      z.ZapiszSurowo(NazwaPola(i) + "=");
      p->ZapiszTekst(s, &z);
    }
  }
  z.Mniej();
}

// Reads until "end", which is left for the caller. An unknown name, or a name given in the wrong
// shape (an object field written as name=, or a plain field as an object block), is skipped, so
// text from other versions of a class still loads. Only plain fields are marked as having a value.
void TObiekt::WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) {
  TWDParser& p = o.Parser();
  while (!p.JestSymbol("end")) {
    if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
    if (p.JestSymbol("object")) {
      p.NastepnyToken();
      p.SprawdzToken(TWDParser::tkIdentyfikator);
      int i = -1;
      TObiektBazowy* podobiekt = nullptr;
      if (ZnajdzPole(p.TekstTokenu(), i, true)) podobiekt = (IstniejacePole(i))->JakoObiekt();
      p.NastepnyToken();
      if (podobiekt)
        podobiekt->OdczytajTekst(s, &o);
      else
        o.PominObiekt();
      p.SprawdzSymbol("end");
      p.NastepnyToken();
      continue;
    }
    p.SprawdzToken(TWDParser::tkIdentyfikator);
    int i = -1;
    TPole* pole = nullptr;
    if (ZnajdzPole(p.TekstTokenu(), i, true)) pole = IstniejacePole(i);
    if (pole && (pole)->JakoObiekt()) pole = nullptr;
    p.NastepnyToken();
    p.SprawdzToken('=');
    p.NastepnyToken();
    if (!pole) {
      o.PominWartosc();
      continue;
    }
    pole->OdczytajTekst(s, &o);
    UstawMaWartosc(i, true);
  }
}

// ---------------------------------------------------------------- lists

void TListaObiektow::WykonajZapisTekstu(TStrumien& s, TZapisywaczTekstu& z) const {
  z.Wiecej();
  for (const TObiektBazowy* e : FElementy) {
    z.NowaLinia();
    z.ZapiszSurowo("object");
    if (e) {
      e->WykonajZapisTekstu(s, z);
    } else {
      std::unique_ptr<TPole> pusty = KlasaElementu().Utworz(nullptr);
      static_cast<TObiektBazowy&>(*pusty).WykonajZapisTekstu(s, z);
    }
    z.NowaLinia();
    z.ZapiszSurowo("end");
  }
  z.Mniej();
}

void TListaObiektow::WykonajOdczytTekstu(TStrumien& s, TOdczytywaczTekstu& o) {
  // Items are appended: a list named twice keeps what it read first (its objects are
  // numbered and may be pointed at).
  TWDParser& p = o.Parser();
  if (!p.JestSymbol("object")) {
    if (p.JestSymbol("end")) return;
    // Content of another shape: skipped, its objects numbered as placeholders.
    while (!p.JestSymbol("end")) {
      if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
      if (p.JestSymbol("object")) {
        p.NastepnyToken();
        o.PominObiekt();
        p.SprawdzSymbol("end");
        p.NastepnyToken();
      } else if (p.Token() == TWDParser::tkTekst) {
        o.CzytajNapis();
      } else {
        p.NastepnyToken();
      }
    }
    return;
  }
  // Stops at the first token that is not "object"; the caller checks the closing "end".
  while (p.JestSymbol("object")) {
    p.NastepnyToken();
    Dodaj()->OdczytajTekst(s, &o);
    p.SprawdzSymbol("end");
    p.NastepnyToken();
  }
}

// Writes the numbers of pointable elements as "(n,n,n)" and omits the others. A line break follows
// once about 64 characters are used: with two-digit numbers the first line holds 22 of them and
// ends in a comma.
void TListaWskObiektow::WykonajZapisTekstu(TStrumien&, TZapisywaczTekstu& z) const {
  z.Wiecej();
  z.NowaLinia();
  RtcString w = "(";
  int licznik = 0;
  bool pierwszy = true;
  for (const TObiektBazowy* e : FElementy) {
    if (!z.Wskazywalny(e)) continue;
    const int n = z.NumerObiektu(e);
    if (!pierwszy) w += ',';
    pierwszy = false;
    if (++licznik > 64) {
      z.ZapiszSurowo(w);
      w.clear();
      z.NowaLinia();
      licznik = 0;
    }
    const std::string liczba = std::to_string(n);
    licznik += static_cast<int>(liczba.size());
    w += liczba;
  }
  w += ')';
  z.ZapiszSurowo(w);
  z.Mniej();
}

// Replaces the whole list. Raw numbers go to Surowe for later resolution. "()" is accepted, and so
// is a trailing comma, as in "(1,)". The parser is left after ')'.
void TListaWskObiektow::WykonajOdczytTekstu(TStrumien&, TOdczytywaczTekstu& o) {
  TWDParser& p = o.Parser();
  UstawLiczbe(0, false);
  Surowe.clear();
  p.SprawdzToken('(');
  p.NastepnyToken();
  while (p.Token() != ')') {
    p.SprawdzToken(TWDParser::tkLiczba);
    Surowe.push_back(p.CzytajInt64());
    p.NastepnyToken();
    if (p.Token() == ')') break;
    p.SprawdzToken(',');
    p.NastepnyToken();
  }
  p.NastepnyToken();
}

// The whole list is one string, '+' continuations included.
template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajOdczytTekstu(TStrumien&, TOdczytywaczTekstu& o) {
  UstawTekstLinii(o.CzytajNapis());
}

// The narrow list goes on a line of its own, one level deeper; the wide list is written in place.
void TPoleStrList::WykonajZapisTekstu(TStrumien&, TZapisywaczTekstu& z) const {
  z.Wiecej();
  z.NowaLinia();
  z.ZapiszNapis(TekstDoZapisu());
  z.Mniej();
}

void TPoleWideStrList::WykonajZapisTekstu(TStrumien&, TZapisywaczTekstu& z) const { z.ZapiszNapis(TekstDoZapisu()); }

// The template is defined here, so both text types are instantiated explicitly.
template void TPoleListaTekstow<RtcString>::WykonajOdczytTekstu(TStrumien&, TOdczytywaczTekstu&);
template void TPoleListaTekstow<RtcWideString>::WykonajOdczytTekstu(TStrumien&, TOdczytywaczTekstu&);

}  // namespace zorvex
