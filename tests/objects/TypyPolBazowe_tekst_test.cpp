// The text form and the tokenizer: worked examples byte for byte, string splitting,
// tokens, error texts with line and position, skipping of unknown content, two objects in
// one stream, refills at every boundary, files through the write buffer.
#include <gtest/gtest.h>

#include <fstream>

#include "KlasyTestowe.h"
#include "TempDir.h"
#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"

namespace zorvex {
namespace {

using testy::Komunikat;
using testy::TAdres;
using testy::TListaOsob;
using testy::TOsoba;
using testy::TPelneDrzewo;

// Writes the object's text form into a memory stream with null options and returns the bytes.
RtcString Tekst(const TObiektBazowy& o) {
  TStrumienPamieci s;
  o.ZapiszTekst(s, nullptr);
  return s.Dane();
}

// Builds a default T and reads it from the text; any parser error passes through to the caller.
template <class T>
std::unique_ptr<T> ZTekstu(const RtcString& t) {
  auto o = std::make_unique<T>();
  TStrumienPamieci s(t);
  o->OdczytajTekst(s, nullptr);
  return o;
}

// A stream that hands out at most a few bytes per read, so every refill boundary is met.
class TStrumienKawalkami : public TStrumienPamieci {
 public:
  TStrumienKawalkami(RtcString d, size_t kawalek) : TStrumienPamieci(std::move(d)), FKawalek(kawalek) {}
  // Caps every read at FKawalek bytes, so the tokenizer has to refill its buffer inside tokens,
  // strings and "+" chains.
  size_t Czytaj(void* b, size_t n) override { return TStrumienPamieci::Czytaj(b, std::min(n, FKawalek)); }

 private:
  size_t FKawalek;
};

// The root line names the class, and list items are written as a bare "object". Each field is
// Name=value on its own line, lines end in CR LF, and nothing follows the last "end".
TEST(TextForm, HintListWorkedExample) {
  TListaDanePodpowiedzi l;
  auto* d = static_cast<TDanePodpowiedzi*>(l.Dodaj());
  d->SetPodpowiedz("Kliknij");
  d->SetMaxSzerOkna(300);
  d->SetPozX(10);
  const RtcString oczekiwany =
      "object TListaDanePodpowiedzi\r\nobject\r\nPodpowiedz='Kliknij'\r\nMaxSzerOkna=300\r\nPozX=10\r\nend\r\nend";
  EXPECT_EQ(Tekst(l), oczekiwany);
  // Any blanks and line breaks, any letter case, strings in "+"-joined pieces.
  const auto m = ZTekstu<TListaDanePodpowiedzi>(
      "  OBJECT   TListaDanePodpowiedzi OBJECT\n podpowiedz = 'Kli' +\n 'k' + #110'ij'\tMAXSZEROKNA=300 pozx=10 End END");
  EXPECT_EQ(Tekst(*m), oczekiwany);
}

// A string of up to 4096 characters is written as one quoted piece. A longer one starts on a new
// line and continues in " +" pieces. Quotes and control characters leave the quotes as #n codes.
// 4095 letters and a tab fit one line, but 4094 letters, two tabs and "b" break after the first
// #9.
TEST(TextForm, StringsSplitAtTheRoomOfALine) {
  struct Row {
    RtcString wartosc;
    RtcString zapis;
  };
  const RtcString a4096(4096, 'a');
  const Row rows[] = {
      {"", "''"},
      {"'", "#39"},
      {"a'b\r\nc", "'a'#39'b'#13#10'c'"},
      {a4096, "'" + a4096 + "'"},
      {a4096 + "b", "\r\n'" + a4096 + "' +\r\n'b'"},
      {RtcString(4095, 'a') + "\t", "'" + RtcString(4095, 'a') + "'#9"},
      {RtcString(4094, 'a') + "\t\tb", "\r\n'" + RtcString(4094, 'a') + "'#9 +\r\n#9'b'"},
      {PL("zażółć"), PL("'zażółć'")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.wartosc.substr(0, 20) + " " + std::to_string(r.wartosc.size()));
    TAdres a;  // assigned even when empty
    static_cast<TPoleString&>(*a.PoleObiektu(TAdres::pUlica)).Wartosc = r.wartosc;
    // Marking the field assigned is what makes an empty street be written as '' instead of being
    // left out.
    a.UstawMaWartosc(TAdres::pUlica, true);
    const RtcString t = Tekst(a);
    EXPECT_EQ(t, "object TAdres\r\nUlica=" + r.zapis + "\r\nend");
    EXPECT_EQ(ZTekstu<TAdres>(t)->PobierzString(TAdres::pUlica), r.wartosc);
  }
}

// An integer field accepts $ hex, a quoted number and 'T' as 1. A Double field takes a comma or an
// exponent. A string may be a bare identifier or #n codes. 'T' sets a Boolean. A quoted
// date-and-time text sets a date.
TEST(TextForm, TokensAndValues) {
  struct Row {
    const char* tekst;  // the body of a TOsoba
    const char* pole;
    const char* wartosc;  // as WariantPola shows it
  };
  const Row rows[] = {
      {"Wiek=$1F", "Wiek", "31"},
      {"Wiek='T'", "Wiek", "1"},
      {"Wiek='-7'", "Wiek", "-7"},
      {"Wiek=-32768", "Wiek", "-32768"},
      {"Waga=12,5", "Waga", "12.5"},
      {"Waga=1.5E3", "Waga", "1500"},
      {"Waga=-2", "Waga", "-2"},
      {"Waga='3,25'", "Waga", "3.25"},
      {"Nazwisko=Bez_cudzyslowu", "Nazwisko", "Bez_cudzyslowu"},
      {"Nazwisko=#65#66'c'", "Nazwisko", "ABc"},
      {"Nazwisko=#321", "Nazwisko", "A"},  // 321 mod 256
      {"Aktywny='T'", "Aktywny", "True"},
      {"Licznik=65535", "Licznik", "65535"},
      {"Urodzony='2007.01.05 12:00:00'", "Urodzony", "39087"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tekst);
    const auto o = ZTekstu<TOsoba>(RtcString("object TOsoba ") + r.tekst + " end");
    const int i = o->IndeksPola(r.pole);
    const TWariant w = o->WariantPola(i);
    // A date variant is compared by its whole number of days, so noon on 5 January 2007 shows as
    // "39087".
    EXPECT_EQ(w.Typ() == varDate ? std::to_string(static_cast<int64_t>(w.JakoDouble())) : w.JakoTekst(), r.wartosc);
  }
}

// Lines and positions count from 1. In "  Wiek=70000", the two blanks and "Wiek=" take seven
// characters, so the value is at position 8. In the same way "  Licznik=-1" puts its value at
// position 11, and Licznik rejects a negative value as too large. "endobject" reads as one
// identifier, so it is taken as a field name and an "=" is wanted where "TOsoba" starts.
TEST(TextForm, ErrorsCarryLineAndPosition) {
  struct Row {
    const char* tekst;
    const char* komunikat;
  };
  const Row rows[] = {
      {"object TOsoba\r\n  Wiek=70000\r\nend", "za duża wartość: 70000 w linii 2 na pozycji 8"},
      {"object TOsoba\r\n  Licznik=-1\r\nend", "za duża wartość: -1 w linii 2 na pozycji 11"},
      {"object TOsoba Wiek='X' end", "Spodziewana liczba całkowita w linii 1 na pozycji 20"},
      {"object TOsoba Wiek 5 end", "Spodziewany znak ''='' w linii 1 na pozycji 20"},
      {"object TOsoba\nNazwisko='ab\ncd' end", "Nieprawidłowa stała tekstowa w linii 2 na pozycji 10"},
      {"object TOsoba Wiek=5", "Nieoczekiwany koniec pliku w linii 1 na pozycji 20"},
      {"object TOsoba Nazwisko='x'", "Nieoczekiwany koniec pliku w linii 1 na pozycji 27"},
      {"object TOsoba object Nieznany Pole=1 ", "Nieoczekiwany koniec pliku w linii 1 na pozycji 38"},
      {"object TOsoba Waga='abc' end", "Spodziewana liczba ułamkowa w linii 1 na pozycji 26"},
      {"object TOsoba Szef=x end", "Spodziewana liczba całkowita w linii 1 na pozycji 20"},
      {"obiekt TOsoba end", "Spodziewany symbol object w linii 1 na pozycji 1"},
      {"object 5 end", "Spodziewany identyfikator w linii 1 na pozycji 8"},
      {"object TOsoba Nazwisko=#x end", "Nieprawidłowa stała tekstowa w linii 1 na pozycji 24"},
      {"object TAdres end", "Obcy typ TAdres, spodziewany TOsoba"},
      {"object TOsoba endobject TOsoba end", "Spodziewany znak ''='' w linii 1 na pozycji 25"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tekst);
    TOsoba o;
    EXPECT_EQ(Komunikat<EWDParserError>([&] {
                TStrumienPamieci s(r.tekst);
                o.OdczytajTekst(s, nullptr);
              }),
              r.komunikat);
  }
  TOsoba o;
  TStrumienPamieci s("object TListaOsob end");
  // A root of another class raises its own type, EWDObcyTypError, not the parser error caught
  // above.
  EXPECT_THROW(o.OdczytajTekst(s, nullptr), EWDObcyTypError);
  // A reference number 0 fails in the fix-up and leaves no pointer set.
  TStrumienPamieci zero("object TOsoba Szef=0 end");
  EXPECT_THROW(o.OdczytajTekst(zero, nullptr), WDException);
  // The failed reference fix-up must leave Szef unset rather than pointing at anything.
  EXPECT_EQ(o.PobierzWskaznik(TOsoba::pSzef), nullptr);
}

TEST(TextForm, RootClassNamesThatFit) {
  class TDziecko : public TOsoba {
   public:
    using TOsoba::TOsoba;
    static const TKlasaObiektu& KlasaOpis() {
      static const TKlasaObiektu k("TDzieckoTekstu", &TOsoba::KlasaOpis(), &UtworzPole<TDziecko>);
      return k;
    }
    const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
  };
  // Registration lets the reader resolve "TDzieckoTekstu" as a class that fits a TOsoba root.
  DajJadro().ZarejestrujKlase(TDziecko::KlasaOpis());
  // The root name may match exactly, lack its leading "T", differ in case, or name a registered
  // descendant or "TObiekt".
  for (const char* n : {"TOsoba", "Osoba", "tosoba", "TDzieckoTekstu", "TObiekt"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ZTekstu<TOsoba>(RtcString("object ") + n + " Nazwisko='x' end")->Nazwisko(), "x");
  }
  TDziecko d;
  TStrumienPamieci s("object TOsoba Nazwisko='x' end");  // an ancestor's name
  d.OdczytajTekst(s, nullptr);
  EXPECT_EQ(d.Nazwisko(), "x");
}

TEST(TextForm, UnknownFieldsAndObjectsAreSkippedAndNumberingStaysAligned) {
  // Numbers: the root 1, the unknown object 2 and the two inside it 3 and 4 (placeholders),
  // the list 5, its items 6 and 7.
  const RtcString t =
      "object TOsoba\r\n"
      "Obce='a' + 'b'\r\n"
      "object Nieznany\r\n  X=1 object Y=2 end object Z 'q' end\r\nend\r\n"
      "object Dzieci object Nazwisko='p' end object Nazwisko='q' end end\r\n"
      "Szef=7\r\n"
      "Inne=3\r\n"
      "end";
  const auto o = ZTekstu<TOsoba>(t);
  ASSERT_EQ(o->Dzieci().Liczba(), 2);
  // Szef=7 is the second list item by the numbering above. The unknown fields Obce and Inne are
  // dropped, and Nazwisko stays unset.
  EXPECT_EQ(o->PobierzWskaznik(TOsoba::pSzef), o->Dzieci().Osoba(1));
  EXPECT_FALSE(o->MaWartosc(TOsoba::pNazwisko));
}

TEST(TextForm, TwoObjectsInOneStreamAndTheStreamLeftAtTheNextToken) {
  TAdres a, b;
  a.UstawString(TAdres::pUlica, "Pierwsza");
  b.UstawInteger(TAdres::pNumer, 2);
  TStrumienPamieci s;
  a.ZapiszTekst(s, nullptr);
  s.ZapiszTekst("\r\n");
  b.ZapiszTekst(s, nullptr);
  s.ZapiszTekst(" reszta");
  TStrumienPamieci w(s.Dane());
  TAdres x, y;
  x.OdczytajTekst(w, nullptr);
  y.OdczytajTekst(w, nullptr);
  EXPECT_EQ(x.PobierzString(TAdres::pUlica), "Pierwsza");
  EXPECT_EQ(y.PobierzInteger(TAdres::pNumer), 2);
  // Each read stops right after its "end" and skips the blanks up to the next token. The second
  // read therefore starts at "object", and the stream is left at "reszta".
  EXPECT_EQ(s.Dane().substr(w.Pozycja()), "reszta");
}

TEST(TextForm, TreeRoundTripsThroughEveryRefillBoundary) {
  TPelneDrzewo d;
  const RtcString t = Tekst(d.korzen);
  // The sizes run from one byte, which splits every token, to 1 MiB, which reads the whole text at
  // once. Each size must rebuild the same tree, including the reference, pointer and pointer-list
  // links checked below.
  for (size_t kawalek : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1} << 20}) {
    SCOPED_TRACE(kawalek);
    TOsoba o;
    TStrumienKawalkami s(t, kawalek);
    o.OdczytajTekst(s, nullptr);
    EXPECT_EQ(testy::PorownajDrzewa(o, d.korzen), 0);
    EXPECT_EQ(Tekst(o), t);
    EXPECT_EQ(o.PobierzReferencje(TOsoba::pOpiekun), o.Dzieci().Osoba(0));
    EXPECT_EQ(o.Dzieci().Osoba(2)->PobierzWskaznik(TOsoba::pSzef), &o);
    EXPECT_EQ(o.Znajomi().Element(1), &o.Dzieci().Osoba(0)->Adres());
  }
  // Strings of several buffers and long "+" chains.
  TAdres a;
  RtcString dlugi(300000, 'x');
  // A quote every 1000 characters forces many #39 codes and piece splits across buffer refills.
  for (size_t i = 0; i < dlugi.size(); i += 1000) dlugi[i] = '\'';
  a.UstawString(TAdres::pUlica, dlugi);
  const auto b = ZTekstu<TAdres>(Tekst(a));
  EXPECT_EQ(b->PobierzString(TAdres::pUlica), dlugi);
  // One quoted piece of 200000 characters, longer than the writer ever makes, must still be read
  // whole.
  const RtcString jeden = "object TAdres Ulica='" + RtcString(200000, 'y') + "' end";
  EXPECT_EQ(ZTekstu<TAdres>(jeden)->PobierzString(TAdres::pUlica).size(), 200000u);
}

TEST(TextForm, IndentationSingleLineAndFieldTexts) {
  TOsoba o;
  o.SetNazwisko("N");
  o.Adres().UstawInteger(TAdres::pNumer, 5);
  o.Dzieci().Nowa("x");
  o.Znajomi().Dodaj(o.Dzieci().Osoba(0));
  // Each level indents two more blanks. The Znajomi entry is a number: root 1, Adres 2, Znajomi 3,
  // Dzieci 4, and the child 5.
  EXPECT_EQ(o.TekstZWcieciami(0),
            "object TOsoba\r\n  Nazwisko='N'\r\n  object Adres\r\n    Numer=5\r\n  end\r\n  object Znajomi\r\n"
            "    (5)\r\n  end\r\n  object Dzieci\r\n    object\r\n      Nazwisko='x'\r\n    end\r\n  end\r\nend");
  EXPECT_EQ(o.PobierzTekst(), Tekst(o));
  TOsoba p;
  p.UstawTekst(o.PobierzTekst());
  EXPECT_EQ(p.Opis(), o.Opis());
  p.UstawTekst("");
  // An empty text clears the object, so no field is left assigned.
  EXPECT_FALSE(p.MaWartosc(-1));
  TUstawieniaZapisuTekstu& u = DomyslneUstawieniaZapisu();
  const TUstawieniaZapisuTekstu zapisane = u;
  u.JednaLinia = true;
  // In one-line mode even the breaks between tokens are left out.
  EXPECT_EQ(Tekst(o.Adres()), "object TAdresNumer=5end");  // one line: nothing between
  u = zapisane;
}

TEST(TextForm, PointerListsWriteRegisteredTargetsOnly) {
  TOsoba o, obcy;
  o.Znajomi().Dodaj(&obcy);
  // A target outside the written tree has no number, so it is dropped and the list is written as
  // "()".
  EXPECT_EQ(Tekst(o), "object TOsoba\r\nobject Znajomi\r\n()\r\nend\r\nend");
  TOsoba p;
  for (int i = 0; i < 40; ++i) p.Znajomi().Dodaj(p.Dzieci().Nowa("d"));
  const RtcString t = Tekst(p);
  // Numbers 4 to 9, then two digits: the count (1 + digits per entry) passes 64 at the
  // 25th entry, whose comma stays on the first line.
  const size_t nawias = t.find('(');
  const size_t przerwa = t.find("\r\n", nawias);
  // The first line holds the "(" and 24 entries, each with its comma: 1 + 6 + 36 + 24 = 67
  // characters.
  EXPECT_EQ(t.substr(nawias, przerwa - nawias).size(), 1 + 6 * 1 + 18 * 2 + 24);
  const auto q = ZTekstu<TOsoba>(t);
  ASSERT_EQ(q->Znajomi().Liczba(), 40);
  EXPECT_EQ(q->Znajomi().Element(39), q->Dzieci().Element(39));
}

TEST(TextForm, FilesGoThroughTheWriteBuffer) {
  testing::TempDir dir;
  TPelneDrzewo d;
  {
    // The scope closes the file, so its buffered text is written out before the file is opened for
    // reading.
    TStrumienPliku plik(dir / "drzewo.txt", TStrumienPliku::doZapisu);
    d.korzen.ZapiszTekst(plik, nullptr);
  }
  TOsoba o;
  TStrumienPliku plik(dir / "drzewo.txt", TStrumienPliku::doOdczytu);
  o.OdczytajTekst(plik, nullptr);
  EXPECT_EQ(testy::PorownajDrzewa(o, d.korzen), 0);
  TStrumienPamieci cel;
  // A 16-byte buffer holds "abc" without writing it out. The 20-byte write first flushes "abc" and
  // then passes the block straight through.
  TBuforZapisu b(cel, 16);
  b.ZapiszTekst("abc");
  EXPECT_EQ(cel.Dane(), "");
  b.ZapiszTekst(RtcString(20, 'x'));  // a block or more goes straight through
  EXPECT_EQ(cel.Dane(), "abc" + RtcString(20, 'x'));
  char c;
  // The write buffer rejects reads and seeks with fixed messages.
  EXPECT_EQ(Komunikat<WDException>([&] { b.Czytaj(&c, 1); }), "Unexpected call to Read method");
  EXPECT_EQ(Komunikat<WDException>([&] { b.Przesun(0); }), "Unexpected call to Seek method");
  EXPECT_THROW(TStrumienPliku(dir / "brak/x", TStrumienPliku::doOdczytu), Exception);
}

TEST(TextForm, CompressedResource) {
  // zlib's stored-block form of "object TAdres Numer=9 end".
  const std::string tekst = "object TAdres Numer=9 end";
  // A zlib header followed by one stored block: the byte 1 marks the final block with no
  // compression.
  std::string z = "\x78\x01";
  z += '\x01';
  // The block length goes low byte first; its high byte is 0 because the text is shorter than 256
  // bytes.
  z += static_cast<char>(tekst.size());
  z += '\0';
  // The one's complement of the length follows, again low byte first.
  z += static_cast<char>(~tekst.size());
  z += '\xFF';
  z += tekst;
  uint32_t a = 1, b = 0;
  // The Adler-32 of the text is built from two sums modulo 65521 and appended high byte first, as
  // zlib's trailer requires.
  for (unsigned char c : tekst) a = (a + c) % 65521, b = (b + a) % 65521;
  const uint32_t adler = b << 16 | a;
  for (int i = 3; i >= 0; --i) z += static_cast<char>(adler >> (8 * i));
  TAdres adres;
  adres.WczytajZZasobu(z);
  EXPECT_EQ(adres.PobierzInteger(TAdres::pNumer), 9);
  // Bytes that are not a zlib stream must raise WDException.
  EXPECT_THROW(adres.WczytajZZasobu("nie zlib"), WDException);
}

}  // namespace
}  // namespace zorvex
