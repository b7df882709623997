// The XML form: escaping and encodings, IDs for pointers, the five layouts, text content,
// error texts, round trips, and libxml2 as the reference reader of what we write.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "KlasyTestowe.h"
#include "TypyPodpowiedzi.h"
#include "TypyPolBazowe_tekst.h"

namespace zorvex {
namespace {

using testy::Komunikat;
using testy::TAdres;
using testy::TListaOsob;
using testy::TOsoba;
using testy::TPelneDrzewo;

// Sets the global default XML settings {layout, encoding} for one write and puts back the
// default-constructed settings afterwards. Layout 2 and encoding 1 are the defaults, giving the
// attribute form and the declaration in kDeklaracja.
RtcString Xml(const TObiektBazowy& o, int uklad = 2, int kodowanie = 1) {
  DomyslneUstawieniaXML() = {uklad, kodowanie};
  TStrumienPamieci s;
  o.ZapiszXML(s, nullptr);
  DomyslneUstawieniaXML() = {};
  return s.Dane();
}

// Reads t into o using the given settings. The catch restores the defaults before rethrowing, so a
// parse that is expected to fail cannot leave its layout in force for later tests.
void ZXml(TObiektBazowy& o, const RtcString& t, int uklad = 2, int kodowanie = 1) {
  DomyslneUstawieniaXML() = {uklad, kodowanie};
  TStrumienPamieci s(t);
  try {
    o.OdczytajXML(s, nullptr);
  } catch (...) {
    DomyslneUstawieniaXML() = {};
    throw;
  }
  DomyslneUstawieniaXML() = {};
}

// The declaration that begins every document written with encoding 1, followed by CRLF.
const RtcString kDeklaracja = "<?xml version=\"1.0\" encoding=\"windows-1250\" ?>\r\n";

TEST(XmlForm, EscapingEncodingsAndSmallElements) {
  TAdres a;
  EXPECT_EQ(Xml(a), kDeklaracja + "<Adres/>");
  a.UstawString(TAdres::pUlica, "a<b & \"c\"");
  // Inside attributes, <, & and " become entities.
  EXPECT_EQ(Xml(a), kDeklaracja + "<Adres Ulica=\"a&lt;b &amp; &quot;c&quot;\"/>");
  a.UstawString(TAdres::pUlica, "x'y>\tz\r\n\x01");
  // Layout 2 writes TAB, CR, LF and other control characters as numeric references. In layout 3,
  // TAB and LF stay as references, while CR and \x01 are left out.
  EXPECT_EQ(Xml(a, 2), kDeklaracja + "<Adres Ulica=\"x&apos;y&gt;&#9;z&#13;&#10;&#1;\"/>");
  EXPECT_EQ(Xml(a, 3), kDeklaracja + "<Adres Ulica=\"x&apos;y&gt;&#9;z&#10;\"/>");  // other controls dropped
  a.UstawString(TAdres::pUlica, PL("ąŚ~\x7F"));
  // Finds the element by searching for '<' after the declaration, so the check does not depend on
  // how long encoding 3's declaration is.
  EXPECT_EQ(Xml(a, 2, 3).substr(Xml(a, 2, 3).find('<', 5)), "<Adres Ulica=\"\xB1\xA6~\x7F\"/>");
  EXPECT_EQ(Xml(a, 2, 4).substr(kDeklaracja.size()), "<Adres Ulica=\"\xB9~8C~~~7F\"/>");
  // Encoding 2 declares utf-8. That declaration is 39 characters plus CRLF, so the element starts
  // at offset 41.
  EXPECT_EQ(Xml(a, 2, 2).substr(0, 39), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
  EXPECT_EQ(Xml(a, 2, 2).substr(41), "<Adres Ulica=\"\xC4\x85\xC5\x9A~\x7F\"/>");
  // Plain ASCII too, with references and with a tilde (encoding 4 escapes it).
  for (const char* t : {"", "a<b & \"c\"&#9;", "x~y"}) {
    // The empty entry skips the setter, so the first pass round-trips the non-ASCII text set
    // above.
    if (*t) a.UstawString(TAdres::pUlica, t);
    // Each encoding from 0 to 5 must read back exactly what it wrote when the reader uses the same
    // encoding.
    for (int k = 0; k <= 5; ++k) {
      SCOPED_TRACE(std::string(t) + " in encoding " + std::to_string(k));
      TAdres b;
      ZXml(b, Xml(a, 2, k), 2, k);
      EXPECT_EQ(b.PobierzString(TAdres::pUlica), a.PobierzString(TAdres::pUlica));
    }
  }
  // Decimal and hex references and known entities are decoded; an unknown entity and a lone & are
  // kept as written.
  EXPECT_EQ(OdescapujXML("&#65;&#x42;&lt;&unknown;&amp;x&"), "AB<&unknown;&x&");
  // A reference with a non-digit in it ("&#6a;") throws instead of passing through.
  EXPECT_EQ(Komunikat<WDException>([] { OdescapujXML("&#6a;"); }), "Nieprawidłowa stała tekstowa");
  EXPECT_EQ(Komunikat<WDException>([] { OdescapujTylde("~G1"); }), "obcy znak");
  // The tilde escape round-trips control bytes, the tilde itself and high bytes; the explicit
  // length keeps the leading \x01.
  EXPECT_EQ(OdescapujTylde(EscapujTylde(std::string("\x01~\x85\x90\xA0", 5))), std::string("\x01~\x85\x90\xA0", 5));
}

TEST(XmlForm, PointersBecomeIdsAndResolveForwardAndBackward) {
  TOsoba o, obcy;
  o.SetNazwisko("k");
  TOsoba* a = o.Dzieci().Nowa("a");
  o.Dzieci().Nowa("b");
  // a is a child written inside this document, so its Dzieci element gets ID="1", and Szef and the
  // Znajomi entry refer to it as "1".
  o.UstawWskaznik(TOsoba::pSzef, a);
  o.UstawReferencje(TOsoba::pOpiekun, &obcy);  // outside: left out
  o.Znajomi().Dodaj(&obcy);
  // Only a survives in Znajomi, because obcy has no element in the document.
  o.Znajomi().Dodaj(a);
  EXPECT_EQ(Xml(o), kDeklaracja +
                        "<Osoba Nazwisko=\"k\" Szef=\"1\">\r\n<Znajomi Ref=\"1\"/>\r\n"
                        "<Dzieci ID=\"1\" Nazwisko=\"a\"/>\r\n<Dzieci Nazwisko=\"b\"/>\r\n</Osoba>");
  TOsoba p;
  ZXml(p, Xml(o));
  ASSERT_EQ(p.Dzieci().Liczba(), 2);
  // After reading, the pointers resolve to the newly created children, not to the originals.
  EXPECT_EQ(p.PobierzWskaznik(TOsoba::pSzef), p.Dzieci().Osoba(0));
  EXPECT_EQ(p.Znajomi().Liczba(), 1);
  EXPECT_EQ(p.Znajomi().Element(0), p.Dzieci().Osoba(0));
  // An ID carried by no element leaves the pointer empty; an ID on an earlier element works.
  TOsoba q;
  // Szef='9' and Ref="77" name no element, so both are dropped. Ref="3" points back to an ID
  // already read, and the single-quoted attribute is accepted.
  ZXml(q, "<Osoba Szef='9'><Dzieci ID=\"3\"/><Znajomi Ref=\"3\"/><Znajomi Ref=\"77\"/></Osoba>");
  EXPECT_EQ(q.PobierzWskaznik(TOsoba::pSzef), nullptr);
  EXPECT_EQ(q.Znajomi().Liczba(), 1);
  EXPECT_EQ(q.Znajomi().Element(0), q.Dzieci().Osoba(0));
  // An empty attribute unassigns even a field that had a value.
  q.SetNazwisko("stare");
  q.Adres().UstawString(TAdres::pUlica, "x");
  // Numer is read while the empty Ulica removes the mark that "x" had set.
  ZXml(q.Adres(), "<Adres Ulica=\"\" Numer=\"3\"/>");
  EXPECT_FALSE(q.Adres().MaWartosc(TAdres::pUlica));
}

TEST(XmlForm, LayoutsOfStringListsAndItems) {
  TOsoba o;
  TPoleStrList& n = o.PobierzStrList(TOsoba::pNotatki);
  // The empty middle line checks how each layout writes an empty item: <Notatki/> in layouts 1 and
  // 2, Txt="" in layouts 3 to 5.
  n.Linie = {"a", "", "c"};
  o.Dzieci().Nowa("x");
  o.UstawBoolean(TOsoba::pAktywny, true);
  struct Row {
    int uklad;
    const char* xml;
  };
  // Layout 1 writes fields as child elements and layout 2 as attributes. Layouts 3 and 4 number
  // items with PozId and ItemId, layout 5 leaves them unnumbered, and layouts 3 to 5 write true as
  // "1" instead of "T".
  const Row rows[] = {
      {1, "<Osoba>\r\n<Aktywny>T</Aktywny>\r\n<Dzieci>\r\n<Nazwisko>x</Nazwisko>\r\n</Dzieci>\r\n"
          "<Notatki>a</Notatki><Notatki/><Notatki>c</Notatki>\r\n</Osoba>"},
      {2, "<Osoba Aktywny=\"T\">\r\n<Dzieci Nazwisko=\"x\"/>\r\n<Notatki>a</Notatki><Notatki/><Notatki>c</Notatki>\r\n</Osoba>"},
      {3, "<Osoba Aktywny=\"1\">\r\n<Dzieci PozId=\"1\" Nazwisko=\"x\"/>\r\n"
          "<Notatki PozId=\"1\" Txt=\"a\"/><Notatki PozId=\"2\" Txt=\"\"/><Notatki PozId=\"3\" Txt=\"c\"/>\r\n</Osoba>"},
      {4, "<Osoba Aktywny=\"1\">\r\n<Dzieci ItemId=\"1\" Nazwisko=\"x\"/>\r\n"
          "<Notatki ItemId=\"1\" Txt=\"a\"/><Notatki ItemId=\"2\" Txt=\"\"/><Notatki ItemId=\"3\" Txt=\"c\"/>\r\n</Osoba>"},
      {5, "<Osoba Aktywny=\"1\">\r\n<Dzieci Nazwisko=\"x\"/>\r\n<Notatki Txt=\"a\"/><Notatki Txt=\"\"/><Notatki Txt=\"c\"/>\r\n</Osoba>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.uklad);
    const RtcString x = Xml(o, r.uklad);
    EXPECT_EQ(x, kDeklaracja + r.xml);
    TOsoba p;
    ZXml(p, x, r.uklad);
    EXPECT_EQ(p.PobierzStrList(TOsoba::pNotatki).Linie, n.Linie);
    EXPECT_EQ(p.Dzieci().Osoba(0)->Nazwisko(), "x");
    EXPECT_TRUE(p.PobierzBoolean(TOsoba::pAktywny));
  }
  TOsoba p;
  ZXml(p, "<Osoba><Notatki PozId=\"5\" Txt=\"e\"/><Dzieci PozId=\"3\" Nazwisko=\"c\"/></Osoba>", 3);
  EXPECT_EQ(p.PobierzStrList(TOsoba::pNotatki).Linie, (std::vector<RtcString>{"", "", "", "", "e"}));
  EXPECT_EQ(p.Dzieci().Liczba(), 3);
  EXPECT_EQ(p.Dzieci().Osoba(2)->Nazwisko(), "c");
  // PozId counts from 1, so zero is an error. The text gives the line, the position and the field
  // being read.
  EXPECT_EQ(Komunikat<EWDParserError>([&] {
              ZXml(p, "<Osoba>\r\n<Dzieci PozId=\"1\"/><Dzieci PozId=\"0\"/></Osoba>", 3);
            }),
            "Zero w polu \"PozId\" w linii 2 na pozycji 37 podczas odczytu pola \"Dzieci\"");
  // A PozId too large to accept is rejected with the value in the message instead of padding the
  // list.
  EXPECT_EQ(Komunikat<EWDParserError>([&] { ZXml(p, "<Osoba><Notatki PozId=\"99999999\" Txt=\"e\"/></Osoba>", 3); }),
            "za duża wartość: 99999999 w linii 1 na pozycji 43 podczas odczytu pola \"Notatki\"");
}

// A class with a text-content field and names that need the XML name rules.
class TZawartosc : public TObiekt {
 public:
  using TObiekt::TObiekt;
  // Declares the fields through a property table instead of overrides. The test expects index 0,
  // "_Value_", to hold the element's text content, and ns:Moja-Nazwa elements to reach index 1.
  static const TKlasaObiektu& KlasaOpis() {
    static const TKlasaObiektu k("TZawartosc", &TObiekt::KlasaOpis(), &UtworzPole<TZawartosc>,
                                 {Wlasciwosc("_Value_", 0, TTypWlasciwosci::String, TAkcesor::String),
                                  Wlasciwosc("Moja_Nazwa", 1, TTypWlasciwosci::String, TAkcesor::String),
                                  Wlasciwosc("Kiedy", 2, TTypWlasciwosci::Float, TAkcesor::DateTime, "TDateTime"),
                                  Wlasciwosc("Dzien", 3, TTypWlasciwosci::Float, TAkcesor::Date, "TDate"),
                                  Wlasciwosc("Godzina", 4, TTypWlasciwosci::Float, TAkcesor::Time, "TTime")});
    return k;
  }
  const TKlasaObiektu& Opisowa() const noexcept override { return KlasaOpis(); }
};

TEST(XmlForm, TextContentNamespacesDatesAndSkippedMarkup) {
  TZawartosc z;
  // The prolog, the comment and the DOCTYPE are skipped. Kiedy keeps its local clock time and
  // ignores the +01:00 offset, Dzien keeps only the date of a timestamp, and Godzina on 1899-12-30
  // gives a bare time of 0.25 + 1/48 days, which is 06:30.
  ZXml(z,
       "<?xml version=\"1.0\"?>\r\n<!-- a comment -- - -->\r\n<!DOCTYPE x>\r\n"
       "<Zawartosc Kiedy=\"2007-01-05T10:20:30.5+01:00\" Dzien=\"2007-01-05T23:00:00\" Godzina=\"1899-12-30 06:30:00\">"
       "tekst <b>pogrubiony</b> &amp; dalej</Zawartosc>");
  // Markup inside the text content is kept as written, and only entities are decoded.
  EXPECT_EQ(z.PobierzString(0), "tekst <b>pogrubiony</b> & dalej");
  EXPECT_DOUBLE_EQ(z.PobierzDateTime(2), EncodeDate(2007, 1, 5) + (10 * 3600 + 20 * 60 + 30.5) / 86400);
  EXPECT_EQ(z.PobierzDate(3), EncodeDate(2007, 1, 5));
  EXPECT_DOUBLE_EQ(z.PobierzTime(4), 0.25 + 1.0 / 48);
  TZawartosc y;
  ZXml(y,
       "<Zawartosc><ns:Moja-Nazwa>pierwsza</ns:Moja-Nazwa><Kiedy>2007-01-05</Kiedy><ns:Moja-Nazwa>druga</ns:Moja-Nazwa>"
       "<Nieznany a=\"1\"><x><y/></x>tekst</Nieznany><![CDATA[ <Kiedy> ]]><?pi x?><Dzien/></Zawartosc>");
  // A repeated String element appends with CRLF. The unknown element with its subtree, the CDATA
  // and the processing instruction are skipped, and the empty <Dzien/> leaves Dzien unassigned.
  EXPECT_EQ(y.PobierzString(1), "pierwsza\r\ndruga");
  EXPECT_EQ(y.PobierzDateTime(2), EncodeDate(2007, 1, 5));
  EXPECT_FALSE(y.MaWartosc(3));
  TZawartosc w;
  w.UstawDateTime(2, EncodeDate(2007, 1, 5));
  // Setting the same value twice must not change the output.
  w.UstawDateTime(2, EncodeDate(2007, 1, 5));
  // A DateTime that falls on midnight is written as the date alone; half a day later adds
  // T12:00:00.
  EXPECT_EQ(Xml(w).substr(kDeklaracja.size()), "<Zawartosc Kiedy=\"2007-01-05\"/>");
  w.UstawDateTime(2, EncodeDate(2007, 1, 5) + 0.5);
  w.UstawString(0, "a<b");
  // Text content makes the element non-empty and is escaped like an attribute value.
  EXPECT_EQ(Xml(w).substr(kDeklaracja.size()), "<Zawartosc Kiedy=\"2007-01-05T12:00:00\">a&lt;b</Zawartosc>");
  TZawartosc v;
  ZXml(v, Xml(w));
  EXPECT_EQ(v.PobierzString(0), "a<b");
}

// Positions are given as line and column. Nested field names are added innermost first, each with
// " podczas odczytu pola".
TEST(XmlForm, ErrorTexts) {
  struct Row {
    const char* xml;
    const char* komunikat;
  };
  const Row rows[] = {
      {"<Osoba Wiek=\"5\" ; />", "Błędny token = ; w linii 1 na pozycji 17"},
      {"<Osoba>\r\n<Adres Numer=\"x\"/></Osoba>", "Spodziewana liczba całkowita w linii 2 na pozycji 14 podczas odczytu pola \"Adres\""},
      {"<Osoba><Dzieci><Wiek>70000</Wiek></Dzieci></Osoba>",
       "za duża wartość: 70000 w linii 1 na pozycji 22 podczas odczytu pola \"Wiek\" podczas odczytu pola \"Dzieci\""},
      {"<Osoba Wiek=\"5\"", "Nieoczekiwany koniec pliku w linii 1 na pozycji 16"},
      {"<Osoba><Adres>", "Nieoczekiwany koniec pliku w linii 1 na pozycji 15 podczas odczytu pola \"Adres\""},
      {"<Osoba></Osob>", "Błędny token = Osob w linii 1 na pozycji 10"},
      {"<Adres/>", "Obcy typ Adres, spodziewany TOsoba"},
      {"<Osoba Nazwisko=\"&#1x;\"/>", "Nieprawidłowa stała tekstowa"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.xml);
    TOsoba o;
    const std::string m = Komunikat<Exception>([&] { ZXml(o, r.xml); });
    EXPECT_EQ(m, r.komunikat);
  }
  TOsoba o;
  // A root element of another class throws the specific EWDObcyTypError.
  EXPECT_THROW(ZXml(o, "<Adres/>"), EWDObcyTypError);
}

TEST(XmlForm, TreesRoundTripInEveryLayoutAndEncoding) {
  TPelneDrzewo d;
  // Layouts 3 to 5 drop the control characters other than TAB and LF (unless the tilde
  // encoding took them over first).
  TOsoba bezCr;
  // bezCr is the expected result for layouts 3 to 5: a copy of the tree with the CR removed from
  // the root's Nazwisko.
  bezCr.Kopiuj(&d.korzen, nullptr);
  RtcString n = bezCr.Nazwisko();
  n.erase(std::remove(n.begin(), n.end(), '\r'), n.end());
  bezCr.SetNazwisko(n);
  for (int uklad = 1; uklad <= 5; ++uklad)
    for (int kodowanie = 0; kodowanie <= 5; ++kodowanie) {
      SCOPED_TRACE(std::to_string(uklad) + "/" + std::to_string(kodowanie));
      const RtcString x = Xml(d.korzen, uklad, kodowanie);
      TOsoba o;
      ZXml(o, x, uklad, kodowanie);
      // Layouts 1 and 2, and any layout with encoding 4, keep the CR.
      EXPECT_EQ(testy::PorownajDrzewa(o, uklad <= 2 || kodowanie == 4 ? d.korzen : bezCr), 0) << x;
      // Writing the tree that was read must reproduce the same bytes.
      EXPECT_EQ(Xml(o, uklad, kodowanie), x);
    }
}

// libxml2 reads every document the writer makes, and finds the same values.
TEST(XmlForm, LibxmlReadsWhatWeWrite) {
  TPelneDrzewo d;
  d.korzen.UstawMaWartosc(TOsoba::pImie, false);  // raw UTF-8 inside an 8-bit document
  for (int uklad = 1; uklad <= 5; ++uklad)
    for (int kodowanie : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(uklad) + "/" + std::to_string(kodowanie));
      const RtcString x = Xml(d.korzen, uklad, kodowanie);
      // NONET stops libxml2 from fetching anything over the network; NOERROR and NOWARNING keep
      // its messages out of the test output.
      xmlDocPtr doc = xmlReadMemory(x.data(), static_cast<int>(x.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
      ASSERT_NE(doc, nullptr) << x;
      xmlNodePtr korzen = xmlDocGetRootElement(doc);
      EXPECT_STREQ(reinterpret_cast<const char*>(korzen->name), "Osoba");
      // Layout 1 writes Nazwisko as a child element, so the attribute is only checked from layout
      // 2 on.
      if (uklad != 1) {
        xmlChar* nazwisko = xmlGetProp(korzen, reinterpret_cast<const xmlChar*>("Nazwisko"));
        RtcString oczekiwane = d.korzen.Nazwisko();
        if (uklad >= 3) oczekiwane.erase(std::remove(oczekiwane.begin(), oczekiwane.end(), '\r'), oczekiwane.end());
        // libxml2 returns UTF-8, so the expected text is converted with TextToUtf8 before
        // comparing.
        EXPECT_EQ(reinterpret_cast<const char*>(nazwisko), TextToUtf8(oczekiwane));
        xmlFree(nazwisko);
      }
      xmlFreeDoc(doc);
    }
}

}  // namespace
}  // namespace zorvex
