// TypyPolBazowe (text and XML): the tokenizer, the text and XML writers and readers, the
// write buffer and the file stream.
//
// Writers, readers, the tokenizer and the streams belong to one operation on one thread.
// Every reader of outside input here raises a framework exception for bad input and
// allocates no more than the input holds.
#pragma once

#include <map>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TypyPolBazowe_strumienie.h"

namespace zorvex {

// A parse error: the message ends with " w linii L na pozycji P".
class EWDParserError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EWDParserError"; }
};

// A root object of another class: "Obcy typ %s, spodziewany %s".
class EWDObcyTypError : public EWDParserError {
 public:
  EWDObcyTypError(RtcString znaleziony, RtcString oczekiwany);
  const char* ClassName() const noexcept override { return "EWDObcyTypError"; }
  const RtcString Znaleziony, Oczekiwany;
};

// A file opened for reading, or created for writing, as a stream.
class TStrumienPliku : public TStrumien {
 public:
  enum TTryb { doOdczytu, doZapisu };
  // Exception with the file name when the file cannot be opened.
  TStrumienPliku(const RtcString& nazwa, TTryb tryb);
  ~TStrumienPliku() override;
  size_t Czytaj(void* bufor, size_t n) override;
  size_t Zapisz(const void* dane, size_t n) override;
  int64_t Przesun(int64_t oIle) override;

 private:
  int FPlik = -1;
};

// A write-only stream in front of another: small writes gather in a block, a write of a
// block or more goes straight through. Freeing flushes (a failure there is lost: call
// Oproznij first to see it).
class TBuforZapisu : public TStrumien {
 public:
  TBuforZapisu(TStrumien& cel, size_t pojemnosc = 65536);
  ~TBuforZapisu() override;
  size_t Czytaj(void* bufor, size_t n) override;  // WDException
  size_t Zapisz(const void* dane, size_t n) override;
  int64_t Przesun(int64_t oIle) override;  // WDException
  void Oproznij();

 private:
  TStrumien& FCel;
  std::vector<char> FBlok;
  size_t FZapelnienie = 0;
};

// The tokenizer over a stream: normal mode for the text form, XML mode for the XML form.
// The buffer starts at 128 KiB and doubles when one token needs more; strings are decoded
// in place. Token kinds: 0 end, 1 identifier, 2 string, 3 integer, 4 float, other values a
// one-character token with that code.
class TWDParser {
 public:
  enum : int { tkKoniec = 0, tkIdentyfikator = 1, tkTekst = 2, tkLiczba = 3, tkUlamek = 4, tkSzeroki = 5, tkInt64 = 6 };

  TWDParser(TStrumien& strumien, bool xml = false);
  // Moves the stream back to the first byte of an unconsumed current token, so that the
  // next reader starts there.
  ~TWDParser();
  TWDParser(const TWDParser&) = delete;
  TWDParser& operator=(const TWDParser&) = delete;

  int Token() const noexcept { return FToken; }
  int NastepnyToken();
  void SprawdzToken(int rodzaj) const;
  void SprawdzSymbol(std::string_view slowo) const;
  bool JestSymbol(std::string_view slowo) const noexcept;
  // A string's decoded text, else the token's characters.
  std::string_view TekstTokenu() const noexcept;
  int64_t CzytajInt64() const;
  // SprawdzToken (tkLiczba, or tkInt64 when all 64 bits are allowed) and CzytajInt64 in
  // one pass over the text.
  int64_t CzytajCalkowita(bool wszystkie64) const;
  double CzytajFloat() const;
  int Linia() const noexcept { return FLinia; }
  // EWDParserError "%s w linii %d na pozycji %d".
  [[noreturn]] void Blad(const RtcString& tekst) const;

  // XML mode, raw bytes from the end of the current token: the next byte (-1 at the end),
  // the bytes up to a character (not consumed; the end of input ends it too), skipping.
  int CzytajZnak();
  RtcString CzytajDoZnaku(char znak);
  void PominDoZnaku(char znak);
  // Raw bytes from the start of the current token up to a character (not consumed).
  RtcString CzytajOdTokenuDoZnaku(char znak);
  // Skips raw bytes up to and including a closing text ("-->", "?>", "]]>").
  void PominDoTekstu(std::string_view koniec);

 private:
  bool Doczytaj();           // more data behind the buffer's end; false at the end of input
  unsigned char Bajt(size_t i) noexcept { return static_cast<unsigned char>(FBufor[i]); }
  // The first position from p on whose byte is not of the class (the table's bit); a
  // local loop, so that p need not be stored at every byte.
  size_t Przejdz(size_t p, uint8_t klasa) const noexcept;
  size_t PrzejdzDo(size_t p, uint8_t klasa) const noexcept;  // ... whose byte is of it
  void Cyfry(size_t& p, bool szesnastkowe);
  void Liczba(size_t& p);
  void Napis(size_t& p);
  void NapisXML(size_t& p);
  void PrzejdzLinie(size_t p) noexcept;  // a line feed at p
  // Raw bytes up to a character (not consumed), keeping them in the buffer or not.
  void Skanuj(char znak, bool zachowaj);

  TStrumien& FStrumien;
  bool FXml;
  std::vector<char> FBufor;
  size_t FKoniec = 0;       // end of the data read so far (a zero byte follows)
  int64_t FOdrzucone = 0;   // bytes dropped from the buffer's front
  bool FKoniecDanych = false;
  size_t FPozycja = 0;      // scan position: the end of the current token
  size_t FStart = 0;        // the current token's first byte
  size_t FPoczatekTekstu = 0;  // a string token's text (decoded in place)
  size_t FKoniecTekstu = 0;
  size_t FPrzesuniecie = 0;    // how far the last refill moved the buffer's content
  int64_t FPoczatekLinii = 0;  // absolute offset after the last line feed
  int FLinia = 1;
  int FToken = tkKoniec;
  int FPoprzedni = tkKoniec;
};

// Module-wide defaults of new text writers.
struct TUstawieniaZapisuTekstu {
  bool BezWciec = true;
  char ZnakWciecia = ' ';
  int KrokWciecia = 1;
  bool JednaLinia = false;
};
TUstawieniaZapisuTekstu& DomyslneUstawieniaZapisu();

// The text writer: lines, indentation, quoted strings, references by object number.
class TZapisywaczTekstu : public TZapisywaczDanych {
 public:
  // A file stream gets a 64 KiB block in front of it.
  explicit TZapisywaczTekstu(TStrumien& strumien);
  ~TZapisywaczTekstu() override;

  bool BezWciec, JednaLinia;
  char ZnakWciecia;
  int KrokWciecia;

  // CR LF unless single line, then the indent unless indentation is off.
  void NowaLinia();
  void ZapiszSurowo(std::string_view t) { FWyjscie->ZapiszDokladnie(t.data(), t.size()); }
  void Wiecej() noexcept { FWciecie = static_cast<int16_t>(FWciecie + KrokWciecia); }
  void Mniej() noexcept { FWciecie = static_cast<int16_t>(FWciecie - KrokWciecia); }
  // The quoted form: 'runs' and #codes, lines of at most 4096 joined by " +".
  virtual void ZapiszNapis(std::string_view t);
  // The target's object number; nothing when it is not registered.
  virtual void ZapiszOdwolanie(const TPoleWskObiektu& pole);
  // Registers the tree, then "object <class>" (or the header), the body and "end".
  void ZapiszObiekt(const TObiektBazowy& obiekt, std::string_view naglowek = {});
  // Flushes a block in front of the stream.
  void Oproznij();
  TStrumien& Strumien() noexcept { return *FWyjscie; }

 private:
  std::unique_ptr<TBuforZapisu> FBufor;
  TStrumien* FWyjscie;
  int16_t FWciecie = 0;
};

// The text reader: the tokenizer over the stream, strings with "+" continuations and
// references by object number.
class TOdczytywaczTekstu : public TOdczytywaczDanych {
 public:
  explicit TOdczytywaczTekstu(TStrumien& strumien, bool xml = false);
  TWDParser& Parser() noexcept { return FParser; }
  TStrumien& Strumien() noexcept { return FStrumien; }
  // A string and its "+"-joined continuations; the parser is left on the token after.
  virtual RtcString CzytajNapis();
  virtual void CzytajOdwolanie(TPoleWskObiektu& pole);
  // Skips an unknown object's content up to (not including) its "end", registering an
  // empty placeholder for it and every object inside.
  void PominObiekt();
  // Skips a value after "=": a string with its continuations, or one token.
  void PominWartosc();

 protected:
  [[noreturn]] void BladGlebokosci() override;

 private:
  TStrumien& FStrumien;
  TWDParser FParser;
};

// Module-wide defaults of new XML writers and readers.
struct TUstawieniaXML {
  int Uklad = 2;
  int Kodowanie = 1;
};
TUstawieniaXML& DomyslneUstawieniaXML();

// The XML writer: five layouts, six encodings, IDs for the targets of pointers.
class TZapisywaczXML : public TZapisywaczTekstu {
 public:
  explicit TZapisywaczXML(TStrumien& strumien);
  int UkladXML, KodowanieXML;
  bool SuroweApostrofy = false, PomijajOznaczone = false, ZawszeCzas = false;
  // An attribute prepared by a list for its next item element.
  RtcString Atrybut;
  // UTF-8 written as it is (no transcoding), for the UTF-16 fields.
  bool SuroweUtf8 = false;

  void ZapiszNaglowekXML(std::string_view arkusz = {});
  // Escaped and encoded; nothing for an empty text.
  void ZapiszNapis(std::string_view t) override;
  // A path to the target from the root.
  void ZapiszOdwolanie(const TPoleWskObiektu& pole) override;
  // Gives IDs to the targets of pointers inside the root's tree.
  void ZarejestrujIdentyfikatory(const TObiektBazowy& korzen);
  // The ID of an object, or none.
  const RtcString* Identyfikator(const TObiektBazowy* obiekt) const;
  // The escaped text alone (layout and options applied), and the encoded text.
  RtcString Escapuj(std::string_view t) const;
  RtcString Koduj(std::string_view t) const;

 private:
  void Przejdz(const TObiektBazowy& o, std::unordered_set<const TObiektBazowy*>& pisane,
               std::vector<const TObiektBazowy*>& cele);
  std::map<const TObiektBazowy*, RtcString> FIdentyfikatory;
  const TObiektBazowy* FKorzen = nullptr;
};

// The XML reader: the tokenizer in XML mode, the ID table and the pointers waiting for it.
class TOdczytywaczXML : public TOdczytywaczTekstu {
 public:
  explicit TOdczytywaczXML(TStrumien& strumien);
  int UkladXML, KodowanieXML;
  bool SuroweUtf8 = false;

  void ZarejestrujPole(TPole&) override {}
  RtcString CzytajNapis() override;
  void CzytajOdwolanie(TPoleWskObiektu& pole) override;
  void RozwiazOdwolania() override;
  void WyczyscPosiadaczy() noexcept override;
  // Registers an object under an ID.
  void ZarejestrujId(const RtcString& id, TObiektBazowy* obiekt);
  // A pointer-list entry waiting for an ID, at a position.
  void CzekajNaId(TListaWskObiektow& lista, int pozycja, const RtcString& id);
  // The text up to the next "<", decoded and unescaped (the current token is ">").
  RtcString TekstElementu();
  // The element's content up to and including its closing tag, as raw text.
  RtcString WnetrzeElementu();
  // Skips the rest of an element whose name was read: attributes, content, closing tag.
  void PominElement();
  // Decoding of the encoding, then XML unescaping.
  RtcString Dekoduj(std::string_view t) const;

 private:
  std::map<RtcString, TObiektBazowy*> FId;
  std::vector<std::pair<TPoleWskObiektu*, RtcString>> FCzekajacePola;
  struct TCzekajacaLista {
    TListaWskObiektow* lista;
    std::vector<std::pair<int, RtcString>> wpisy;
  };
  std::vector<TCzekajacaLista> FCzekajaceListy;
};

// Escaping helpers of the XML form.
RtcString EscapujXML(std::string_view t, bool suroweApostrofy, bool pomijajSterujace);
RtcString OdescapujXML(std::string_view t);
RtcString EscapujTylde(std::string_view t);
RtcString OdescapujTylde(std::string_view t);
RtcString Cp1250NaIso88592(std::string_view t);
RtcString Iso88592NaCp1250(std::string_view t);

}  // namespace zorvex
