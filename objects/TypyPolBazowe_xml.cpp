// The XML form: escaping and encodings, the XML writer and reader, and the XML elements
// of fields, objects and lists.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "TypyPolBazowe_tekst.h"
#include "rtcConv.h"

namespace zorvex {

// ---------------------------------------------------------------- escaping and encodings

RtcString EscapujXML(std::string_view t, bool surowe, bool pomijajSterujace) {
  // Reserves an eighth more than the input for entities: 80 input bytes get room for 90.
  RtcString w;
  w.reserve(t.size() + t.size() / 8);
  // Room for the longest reference made below, "&#31;" or "&#x1F;", with its terminator.
  char b[16];
  for (const char z : t) {
    const auto c = static_cast<unsigned char>(z);
    switch (c) {
      // The five markup characters become named entities. With surowe set, ">" and the apostrophe
      // pass as they are; the other three are always escaped.
      case '&': w += "&amp;"; continue;
      case '<': w += "&lt;"; continue;
      case '>': w += surowe ? ">" : "&gt;"; continue;
      case '"': w += "&quot;"; continue;
      case '\'': w += surowe ? "'" : "&apos;"; continue;
      default: break;
    }
    // Bytes 1 to 31 become numeric references, hexadecimal when surowe is set: byte 9 gives
    // "&#x9;" or "&#9;". With pomijajSterujace only tab and line feed are kept, so carriage return
    // and the others are dropped. Byte 0 and bytes from 32 up are copied unchanged.
    if (c >= 1 && c <= 31) {
      if (pomijajSterujace && c != 9 && c != 10) continue;
      std::snprintf(b, sizeof b, surowe ? "&#x%X;" : "&#%d;", c);
      w += b;
      continue;
    }
    w += z;
  }
  return w;
}

RtcString OdescapujXML(std::string_view t) {
  RtcString w;
  w.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '&') {
      w += t[i];
      continue;
    }
    // An entity runs from "&" to the next ";" after it. With no ";" left, the rest of the text is
    // copied as it stands.
    const size_t k = t.find(';', i);
    if (k == std::string_view::npos) {
      w.append(t.substr(i));
      break;
    }
    const std::string_view ent = t.substr(i + 1, k - i - 1);
    // A numeric reference needs at least one digit, else it throws. Each step keeps the value
    // modulo 256, so it yields exactly one byte and cannot overflow: "&#260;" gives byte 4, and
    // "&#x41;" gives "A".
    if (!ent.empty() && ent[0] == '#') {
      const bool hex = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X');
      const std::string_view cyfry = ent.substr(hex ? 2 : 1);
      unsigned v = 0;
      if (cyfry.empty()) throw WDException(PL("Nieprawidłowa stała tekstowa"));
      for (const char c : cyfry) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else throw WDException(PL("Nieprawidłowa stała tekstowa"));
        v = (v * (hex ? 16 : 10) + static_cast<unsigned>(d)) % 256;
      }
      w += static_cast<char>(v);
    } else if (ent == "amp") {
      w += '&';
    } else if (ent == "apos") {
      w += '\'';
    } else if (ent == "gt") {
      w += '>';
    } else if (ent == "lt") {
      w += '<';
    } else if (ent == "quot") {
      w += '"';
    } else {
      // An unknown named entity is copied whole, "&" and ";" included.
      w.append(t.substr(i, k - i + 1));
    }
    // The loop's ++i then steps past the ";".
    i = k;
  }
  return w;
}

RtcString EscapujTylde(std::string_view t) {
  RtcString w;
  w.reserve(t.size());
  char b[8];
  for (const char z : t) {
    const auto c = static_cast<unsigned char>(z);
    // A tilde is doubled. Bytes 0, 9, 10, 13, 32 to 125, 133 and 160 up pass unchanged. Every
    // other byte becomes "~" and two uppercase hex digits: byte 127 gives "~7F", byte 128 gives
    // "~80".
    if (c == '~') {
      w += "~~";
    } else if (c == 0 || c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 125) || c == 133 || c >= 160) {
      w += z;
    } else {
      std::snprintf(b, sizeof b, "~%02X", c);
      w += b;
    }
  }
  return w;
}

RtcString OdescapujTylde(std::string_view t) {
  RtcString w;
  w.reserve(t.size());
  const auto cyfra = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw WDException("obcy znak");
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '~') {
      w += t[i];
      continue;
    }
    if (i + 1 < t.size() && t[i + 1] == '~') {
      w += '~';
      ++i;
      continue;
    }
    // A single tilde needs two hex digits of either case: "~7f" gives byte 127. A tilde in one of
    // the last two places, or a non-hex digit, throws.
    if (i + 2 >= t.size()) throw WDException("obcy znak");
    w += static_cast<char>(cyfra(t[i + 1]) * 16 + cyfra(t[i + 2]));
    i += 2;
  }
  return w;
}

namespace {
// The Polish letters whose codes differ between code page 1250 and ISO-8859-2 (the other
// twelve have the same code in both).
constexpr unsigned char kCp1250[] = {0xB9, 0xA5, 0x9C, 0x8C, 0x9F, 0x8F};
constexpr unsigned char kIso[] = {0xB1, 0xA1, 0xB6, 0xA6, 0xBC, 0xAC};

RtcString Mapuj(std::string_view t, const unsigned char* z, const unsigned char* na) {
  RtcString w(t);
  // Copies the text and replaces each byte found in the first table by the byte at the same index
  // in the second. The break keeps a replaced byte from matching a later entry. Swapping the
  // tables maps each table byte back to itself.
  for (char& c : w)
    for (int i = 0; i < 6; ++i)
      if (static_cast<unsigned char>(c) == z[i]) {
        c = static_cast<char>(na[i]);
        break;
      }
  return w;
}
}  // namespace

RtcString Cp1250NaIso88592(std::string_view t) { return Mapuj(t, kCp1250, kIso); }
RtcString Iso88592NaCp1250(std::string_view t) { return Mapuj(t, kIso, kCp1250); }

// ---------------------------------------------------------------- XML writer

// Assigned, stored (or passing the filter) and not skipped by the skip option.
static bool PoleWXML(const TObiekt& o, const TZapisywaczXML& z, int i) {
  // PoleWXML rejects an unassigned field first.
  if (!o.MaWartosc(i)) return false;
  const TKlasaObiektu& k = o.Opisowa();
  // A writer's Filtr, when set, decides alone. Otherwise stored fields pass, or every field when
  // IgnorujZapisywane is set. Fields the class marks as skipped drop out only when
  // PomijajOznaczone is on.
  if (z.Filtr ? !z.Filtr(o, i) : !(z.IgnorujZapisywane || k.PoleZapisywane(i))) return false;
  return !(z.PomijajOznaczone && k.PomijanePrzyZapisieXML(i));
}


// One shared instance, made on the first call. Writers and readers copy its values in their
// constructors, so a change affects only those created afterwards.
TUstawieniaXML& DomyslneUstawieniaXML() {
  static TUstawieniaXML u;
  return u;
}

TZapisywaczXML::TZapisywaczXML(TStrumien& strumien)
    : TZapisywaczTekstu(strumien), UkladXML(DomyslneUstawieniaXML().Uklad), KodowanieXML(DomyslneUstawieniaXML().Kodowanie) {}

void TZapisywaczXML::ZapiszNaglowekXML(std::string_view arkusz) {
  // Encodings 2, 3 and 5 name their character sets; every other value declares windows-1250.
  const char* nazwa = KodowanieXML == 2 ? "utf-8" : KodowanieXML == 3 ? "ISO-8859-2" : KodowanieXML == 5 ? "windows-1251" : "windows-1250";
  ZapiszSurowo(RtcString("<?xml version=\"1.0\" encoding=\"") + nazwa + "\" ?>\r\n");
  if (arkusz.empty()) return;
  RtcString linia;
  if (arkusz[0] == '<') {
    linia = arkusz;
  } else {
    RtcString odnosnik(arkusz);
    const RtcString poczatek = UpperCaseAscii(odnosnik.substr(0, 5));
    if (poczatek != "HTTP:" && poczatek != "FILE:") odnosnik = "file://" + odnosnik;
    std::replace(odnosnik.begin(), odnosnik.end(), '\\', '/');
    linia = "<?xml-stylesheet type=\"text/xsl\" href=\"" + odnosnik + "\"?>";
  }
  while (!linia.empty() && static_cast<unsigned char>(linia.back()) <= ' ') linia.pop_back();
  ZapiszSurowo(linia + "\r\n");
}

RtcString TZapisywaczXML::Escapuj(std::string_view t) const {
  // Layouts 3 to 5 drop control bytes other than tab and line feed. SuroweApostrofy keeps "'" and
  // ">" raw and makes numeric references hexadecimal.
  return EscapujXML(t, SuroweApostrofy, UkladXML >= 3 && UkladXML <= 5);
}

RtcString TZapisywaczXML::Koduj(std::string_view t) const {
  // SuroweUtf8 overrides every encoding. Encoding 2 converts to UTF-8, 3 maps the six table bytes
  // to ISO-8859-2, and all others leave the bytes unchanged.
  if (SuroweUtf8) return RtcString(t);
  if (KodowanieXML == 2) return TextToUtf8(t);
  if (KodowanieXML == 3) return Cp1250NaIso88592(t);
  return RtcString(t);
}

void TZapisywaczXML::ZapiszNapis(std::string_view t) {
  if (t.empty()) return;
  // Encoding 4 escapes with tildes first, then XML-escapes the result with apostrophes escaped and
  // control bytes kept. Dekoduj undoes both steps. Other encodings escape before encoding, so the
  // entities stay ASCII.
  if (KodowanieXML == 4 && !SuroweUtf8) return ZapiszSurowo(EscapujXML(EscapujTylde(t), false, false));
  ZapiszSurowo(Koduj(Escapuj(t)));
}

void TZapisywaczXML::ZapiszOdwolanie(const TPoleWskObiektu& pole) {
  // Nothing is written without a target, or before ZarejestrujIdentyfikatory has set the root.
  // Otherwise the target's path relative to the root is written.
  if (!pole.Cel() || !FKorzen) return;
  ZapiszNapis(pole.Cel()->SciezkaWzgledem(FKorzen));
}

void TZapisywaczXML::ZarejestrujIdentyfikatory(const TObiektBazowy& korzen) {
  // The root is kept for ZapiszOdwolanie. IDs are added to those already held, so a second call
  // continues the numbering.
  FKorzen = &korzen;
  // Only objects that get an element can carry an ID: first the written objects, then the
  // targets among them in walking order.
  std::vector<const TObiektBazowy*> cele;
  std::unordered_set<const TObiektBazowy*> pisane;
  Przejdz(korzen, pisane, cele);
  // IDs are decimal numbers from 1, in the order targets were first met: targets B, A, B, all
  // written, give B "1" and A "2". A target that is not among the written objects gets none.
  for (const TObiektBazowy* cel : cele)
    if (pisane.count(cel) && !FIdentyfikatory.count(cel))
      FIdentyfikatory.emplace(cel, std::to_string(FIdentyfikatory.size() + 1));
}

void TZapisywaczXML::Przejdz(const TObiektBazowy& o, std::unordered_set<const TObiektBazowy*>& pisane,
                             std::vector<const TObiektBazowy*>& cele) {
  if (auto* l = dynamic_cast<const TListaBazowa*>(&o)) {
    // A list writes no element of its own (its items and entries do): an ID for it would
    // be a reference that nothing in the document carries.
    for (int k = 0; k < l->Liczba(); ++k) {
      const TObiektBazowy* e = l->Element(k);
      if (!e) continue;
      // An owning list's items are walked as part of the tree; a non-owning list's items are only
      // collected as targets.
      if (l->Wlasna())
        Przejdz(*e, pisane, cele);
      else
        cele.push_back(e);
    }
    return;
  }
  auto* t = dynamic_cast<const TObiekt*>(&o);
  if (!t) return;  // string lists: lines, no element either
  // Each TObiekt reached is marked as written. Then its fields that pass PoleWXML are visited:
  // pointer targets are collected and object fields, lists included, are walked.
  pisane.insert(t);
  for (int i = 0; i <= t->NajwyzszyIndeks(); ++i) {
    const TPole* p = t->IstniejacePole(i);
    if (!p || !PoleWXML(*t, *this, i)) continue;
    if (auto* w = (p)->JakoWskaznik()) {
      if (w->Cel()) cele.push_back(w->Cel());
    } else if (auto* ob = (p)->JakoObiekt()) {
      Przejdz(*ob, pisane, cele);
    }
  }
}

const RtcString* TZapisywaczXML::Identyfikator(const TObiektBazowy* obiekt) const {
  // Keys come only from non-null targets, so a null object also gives nullptr.
  const auto it = FIdentyfikatory.find(obiekt);
  return it == FIdentyfikatory.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- XML reader

TOdczytywaczXML::TOdczytywaczXML(TStrumien& strumien)
    : TOdczytywaczTekstu(strumien, true), UkladXML(DomyslneUstawieniaXML().Uklad), KodowanieXML(DomyslneUstawieniaXML().Kodowanie) {}

RtcString TOdczytywaczXML::Dekoduj(std::string_view t) const {
  // Only encodings 2, 3 and 4 convert, and none of them while SuroweUtf8 is set.
  bool przekoduj = !SuroweUtf8 && (KodowanieXML == 2 || KodowanieXML == 3 || KodowanieXML == 4);
  if (przekoduj) {
    // Plain ASCII without "~" reads as it stands in every encoding (the common case):
    // no conversion.
    przekoduj = false;
    for (const char c : t)
      if (static_cast<unsigned char>(c) >= 0x80 || c == '~') {
        przekoduj = true;
        break;
      }
  }
  if (!przekoduj && t.find('&') == std::string_view::npos) return RtcString(t);  // the common case
  // No conversion is needed here, only entity resolution: "a&amp;b" gives "a&b".
  if (!przekoduj) return OdescapujXML(t);
  // Conversion comes before unescaping, so bytes made from numeric references are not converted
  // again.
  RtcString w(t);
  if (!SuroweUtf8) {
    if (KodowanieXML == 2) w = Utf8ToText(w);
    else if (KodowanieXML == 3) w = Iso88592NaCp1250(w);
    else if (KodowanieXML == 4) w = OdescapujTylde(w);
  }
  return OdescapujXML(w);
}

RtcString TOdczytywaczXML::CzytajNapis() {
  TWDParser& p = Parser();
  RtcString w;
  // An apostrophe-quoted value is taken as raw bytes up to the closing apostrophe, which
  // CzytajZnak consumes. If that apostrophe never comes, it is an end-of-input error.
  if (p.Token() == '\'') {
    const RtcString surowy = p.CzytajDoZnaku('\'');
    if (p.CzytajZnak() < 0) p.Blad(PL("Nieoczekiwany koniec pliku"));
    w = Dekoduj(surowy);
  } else {
    // Otherwise the current token is the value: a quoted string's decoded text, or the characters
    // of a name or number.
    if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
    w = Dekoduj(p.TekstTokenu());
  }
  // Leaves the parser on the token after the value, where callers go on.
  p.NastepnyToken();
  return w;
}

void TOdczytywaczXML::CzytajOdwolanie(TPoleWskObiektu& pole) {
  const RtcString id = CzytajNapis();
  // operator[] adds an empty entry for an unknown ID, which ZarejestrujId fills later. A known ID
  // sets the target at once. An unknown one queues the field for RozwiazOdwolania, so a reference
  // may come before its target's ID.
  TObiektBazowy*& wpis = FId[id];
  pole.UstawCel(wpis);
  if (!wpis) FCzekajacePola.emplace_back(&pole, id);
}

void TOdczytywaczXML::ZarejestrujId(const RtcString& id, TObiektBazowy* obiekt) {
  TObiektBazowy*& wpis = FId[id];
  // The first object registered under an ID keeps it; a later duplicate is ignored.
  if (!wpis) wpis = obiekt;
}

void TOdczytywaczXML::CzekajNaId(TListaWskObiektow& lista, int pozycja, const RtcString& id) {
  // Entries are grouped per list, found by a linear search over the waiting lists.
  for (auto& c : FCzekajaceListy)
    if (c.lista == &lista) {
      c.wpisy.emplace_back(pozycja, id);
      return;
    }
  FCzekajaceListy.push_back({&lista, {{pozycja, id}}});
}

void TOdczytywaczXML::RozwiazOdwolania() {
  const auto obiekt = [&](const RtcString& id) -> TObiektBazowy* {
    const auto it = FId.find(id);
    return it == FId.end() ? nullptr : it->second;
  };
  // Each waiting field gets its target, or none if the ID never appeared.
  for (auto& [pole, id] : FCzekajacePola) pole->UstawCel(obiekt(id));
  FCzekajacePola.clear();
  for (auto& c : FCzekajaceListy) {
    std::vector<int> nierozwiazane;
    for (const auto& [pozycja, id] : c.wpisy) {
      // The ID "-1" marks an entry meant to stay empty. An entry with any other ID that was never
      // registered is removed below.
      TObiektBazowy* cel = id == "-1" ? nullptr : obiekt(id);
      c.lista->UstawElement(pozycja, cel);
      if (!cel && id != "-1") nierozwiazane.push_back(pozycja);
    }
    // Removal runs from the highest position down, so removing one entry does not shift positions
    // still to be removed: unresolved 1 and 4 remove 4 first, then 1.
    std::sort(nierozwiazane.rbegin(), nierozwiazane.rend());
    for (int k : nierozwiazane) c.lista->Usun(k, true);
  }
  FCzekajaceListy.clear();
}

void TOdczytywaczXML::WyczyscPosiadaczy() noexcept {
  // Waiting fields lose their targets and waiting lists are emptied, so no entry is left waiting
  // on an ID. It is noexcept because it runs inside catch handlers.
  for (auto& [pole, id] : FCzekajacePola) pole->UstawCel(nullptr);
  FCzekajacePola.clear();
  for (auto& c : FCzekajaceListy) c.lista->UstawLiczbe(0, false);
  FCzekajaceListy.clear();
}

RtcString TOdczytywaczXML::TekstElementu() {
  // A "<" right after ">" means no text, as in "<a></a>". Otherwise the raw bytes up to the next
  // "<" are decoded.
  if (Parser().Token() == '<') return RtcString();
  return Dekoduj(Parser().CzytajDoZnaku('<'));
}

RtcString TOdczytywaczXML::WnetrzeElementu() {
  TWDParser& p = Parser();
  RtcString w;
  // Depth counts open child elements. The closing tag met at depth 0 ends the element and is
  // consumed but not added. Comments, declarations, processing instructions and self-closing tags
  // leave the depth alone: "a<b>c</b><d/></x>" returns "a<b>c</b><d/>".
  int glebokosc = 0;
  for (;;) {
    w += p.CzytajDoZnaku('<');
    // Each "<" and ">" is consumed raw; input ending before either is an error.
    if (p.CzytajZnak() < 0) p.Blad(PL("Nieoczekiwany koniec pliku"));
    const RtcString znacznik = p.CzytajDoZnaku('>');
    if (p.CzytajZnak() < 0) p.Blad(PL("Nieoczekiwany koniec pliku"));
    if (!znacznik.empty() && znacznik[0] == '/') {
      if (glebokosc == 0) return w;
      --glebokosc;
    } else if (!znacznik.empty() && znacznik[0] != '!' && znacznik[0] != '?' && znacznik.back() != '/') {
      ++glebokosc;
    }
    w += "<" + znacznik + ">";
  }
}

void TOdczytywaczXML::PominElement() {
  TWDParser& p = Parser();
  // Walks tokens. Apostrophe-quoted values are skipped as raw bytes, "/" then ">" ends an empty
  // element, and ">" hands the content and closing tag to WnetrzeElementu. The caller then moves
  // on with NastepnyToken.
  for (;;) {
    const int t = p.Token();
    if (t == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
    if (t == '\'') {
      p.CzytajDoZnaku('\'');
      // Consumes the closing apostrophe.
      p.CzytajZnak();
    } else if (t == '/') {
      p.NastepnyToken();
      p.SprawdzToken('>');
      return;
    } else if (t == '>') {
      WnetrzeElementu();
      return;
    }
    p.NastepnyToken();
  }
}

// ---------------------------------------------------------------- fields

void TPoleString::OdczytajXML(TStrumien&, TOdczytywaczXML* o) {
  if (!o) WD_ASERCJA("Assertion failure");
  // The value read replaces the previous one; calling without a reader is an assertion failure.
  Wartosc = o->CzytajNapis();
}

void TPoleWideString::ZapiszXML(TStrumien& s, TZapisywaczXML* z) const {
  if (!z) WD_ASERCJA("Assertion failure");
  // While the flag is set, ZapiszNapis writes the UTF-8 bytes unchanged whatever the encoding; the
  // earlier setting is put back afterwards.
  const bool bylo = z->SuroweUtf8;
  z->SuroweUtf8 = true;
  ZapiszTekst(s, z);
  z->SuroweUtf8 = bylo;
}

void TPoleWideString::OdczytajXML(TStrumien&, TOdczytywaczXML* o) {
  if (!o) WD_ASERCJA("Assertion failure");
  const bool bylo = o->SuroweUtf8;
  o->SuroweUtf8 = true;
  // The flag is restored on both the normal and the exception path, so a failed read does not
  // leave the reader in raw mode.
  try {
    UstawTekst(o->CzytajNapis());
  } catch (...) {
    o->SuroweUtf8 = bylo;
    throw;
  }
  o->SuroweUtf8 = bylo;
}

void TPoleBoolean::ZapiszXML(TStrumien& s, TZapisywaczXML* z) const {
  // Layouts 3 to 5 write the value as "1" or "0"; other layouts, and a missing writer, use the
  // text form.
  if (z && z->UkladXML >= 3 && z->UkladXML <= 5) return z->ZapiszNapis(Wartosc ? "1" : "0");
  ZapiszTekst(s, z);
}

void TPoleDateTimeBazowe::ZapiszXML(TStrumien& s, TZapisywaczXML* z) const {
  if (!z) WD_ASERCJA("Assertion failure");
  // Only the exact TPoleDateTime class takes the ISO form; other classes of this base keep the
  // text form.
  if (&KlasaObiektu() != &TPoleDateTime::Klasa) return ZapiszTekst(s, z);
  const TUstawieniaFormatu& fw = UstawieniaFormatu();
  RtcString t = FormatDateTime("yyyy-MM-dd", Wartosc, fw);
  // A time part follows "T" when the value has a fraction of a day, or always with ZawszeCzas: a
  // fraction of 0.5 adds "T12:00:00".
  if (Wartosc != std::trunc(Wartosc) || z->ZawszeCzas) t += "T" + FormatDateTime("hh:mm:ss", Wartosc, fw);
  z->ZapiszNapis(t);
}

void TPoleDateTimeBazowe::OdczytajXML(TStrumien&, TOdczytywaczXML* o) {
  if (!o) WD_ASERCJA("Assertion failure");
  TWDParser& p = o->Parser();
  RtcString t;
  // A quoted value is read as a string. Otherwise the element text from the current token up to
  // "<" is decoded and the parser moves on. Surrounding spaces are trimmed before parsing.
  if (p.Token() == TWDParser::tkTekst) {
    t = o->CzytajNapis();
  } else {
    t = o->Dekoduj(p.CzytajOdTokenuDoZnaku('<'));
    p.NastepnyToken();
  }
  UstawXML(Trimmed(t));
}

namespace {

// The 0-based place of the first "T", else of the first space; npos when neither.
size_t Separator(std::string_view t) {
  // "2020-01-02T10:30" gives 10; "2020-01-02 10:30" has no "T" and also gives 10, from the space.
  const size_t k = t.find('T');
  return k != std::string_view::npos ? k : t.find(' ');
}

double CzasXML(std::string_view reszta) {
  const TUstawieniaFormatu& fw = UstawieniaFormatu();
  // With a ".", the part before it must parse as a time, and the fraction of a second is then
  // added in days.
  const size_t kropka = reszta.find('.');
  double w = 0;
  if (kropka != std::string_view::npos) {
    if (!TryStrToTime(reszta.substr(0, kropka), w, fw))
      throw EConvertError("'" + RtcString(reszta) + "' is not a valid time");
    // The seconds' fraction: from the last seconds digit on, that digit made "0".
    std::string ulamek(reszta.substr(kropka > 0 ? kropka - 1 : 0));
    // For "10:20:35.25" the fraction text is "5.25", made "0.25"; a "+" and anything after it are
    // cut; 0.25 seconds adds 0.25/86400 of a day.
    if (kropka > 0) ulamek[0] = '0';
    if (const size_t plus = ulamek.find('+'); plus != std::string::npos) ulamek.resize(plus);
    double u = 0;
    if (!CzytajFloatZZastepstwem(ulamek, u, fw))
      throw EConvertError("'" + ulamek + PL("' nie jest poprawną liczbą zmiennoprzecinkową"));
    return w + u / 86400;
  }
  // Without a ".", the text is parsed as a time, else as a date-time whose fraction of the day is
  // taken. fabs keeps that fraction positive for negative values.
  if (TryStrToTime(reszta, w, fw)) return w;
  if (TryStrToDateTime(reszta, w, fw)) return std::fabs(w - std::trunc(w));
  throw EConvertError("'" + RtcString(reszta) + "' is not a valid time");
}

// A date of the whole text: the date parse, else the framework's date-time parse.
double DataCalosci(std::string_view t, bool zCzasem) {
  try {
    // The date parse is tried first, then the framework's date-time parse, keeping the time only
    // with zCzasem. If both fail, the date parse's exception is rethrown.
    return CzytajDate(t);
  } catch (const EConvertError&) {
    double w = 0;
    if (TryStrToDateTime(t, w, UstawieniaFormatu())) return zCzasem ? w : std::trunc(w);
    throw;
  }
}

bool Cyfra(std::string_view t, size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; }

bool Biale(std::string_view t) {
  for (const char c : t)
    if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

void TPoleDate::UstawXML(std::string_view t) {
  const size_t s = Separator(t);
  // The date is the part before the separator only when a digit follows it: "2020-01-02T10:00"
  // reads "2020-01-02", while "2 Jan 2020" (space, then "J") is read whole.
  if (s == std::string_view::npos || !Cyfra(t, s + 1)) return Ustaw(DataCalosci(t, false));
  Ustaw(CzytajDate(t.substr(0, s)));
}

void TPoleTime::UstawXML(std::string_view t) {
  const size_t s = Separator(t);
  // The time is the part after the separator, or the whole text when there is none.
  Ustaw(CzasXML(s == std::string_view::npos ? t : t.substr(s + 1)));
}

void TPoleDateTime::UstawXML(std::string_view t) {
  const size_t s = Separator(t);
  // Without a separator followed by a digit, the whole text is read as one date-time.
  if (s == std::string_view::npos || !Cyfra(t, s + 1)) return Ustaw(DataCalosci(t, true));
  const double d = CzytajDate(t.substr(0, s));
  std::string_view reszta = t.substr(s + 1);
  // A zone is cut, never applied.
  const size_t strefa = reszta.find_last_of("+Z");
  // The zone is cut from the last "+" or "Z": "10:00:00+02:00" reads "10:00:00".
  if (strefa != std::string_view::npos) reszta = reszta.substr(0, strefa);
  const double c = CzasXML(reszta);
  // CzasXML gives a positive fraction, so for a negative date it is subtracted and the result
  // moves away from zero as the time of day grows.
  Ustaw(d < 0 ? d - c : d + c);
}

void TPoleWskObiektu::OdczytajXML(TStrumien&, TOdczytywaczXML* o) {
  if (!o) WD_ASERCJA("Assertion failure");
  o->CzytajOdwolanie(*this);
}

// ---------------------------------------------------------------- objects

namespace {

RtcString TagKlasy(const TObiektBazowy& o) {
  // Drops the class name's first character and any underscores after it: "TOsoba" and "T__Osoba"
  // both give "Osoba". The reader checks a root tag by putting "T" back in front.
  std::string_view n = o.NazwaKlasy();
  if (!n.empty()) n.remove_prefix(1);
  while (!n.empty() && n[0] == '_') n.remove_prefix(1);
  return RtcString(n);
}


// Layout 3 numbers entries with "PozId" and layout 4 with "ItemId"; other layouts have no position
// attribute.
const char* AtrybutPozycji(int uklad) { return uklad == 3 ? "PozId" : uklad == 4 ? "ItemId" : nullptr; }

// A pointer list none of whose targets has an element writes nothing: it is no child.
bool NicDoZapisu(const TPole& p, const TZapisywaczXML& z) {
  // Only pointer lists can have nothing to write: layout 0 writes none of their entries, and other
  // layouts write only entries whose target has an ID.
  const TListaWskObiektow* l = const_cast<TPole&>(p).JakoListaWsk();
  if (!l) return false;
  if (z.UkladXML == 0) return true;
  for (int k = 0; k < l->Liczba(); ++k)
    if (z.Identyfikator(l->Element(k))) return false;
  return true;
}

// Bad input must not make a list pad itself without bound.
constexpr int64_t kMaksPrzeskok = 65536;

int64_t Pozycja(TWDParser& p, std::string_view tekst, int liczba) {
  int64_t n = 0;
  // The position must be a non-negative integer at most 65536 past the current count: with 10
  // entries, 65546 passes and 65547 is an error.
  if (!TextToInt64(tekst, n) || n < 0) p.Blad(PL("Spodziewana liczba całkowita"));
  if (n > liczba + kMaksPrzeskok) p.Blad(PL("za duża wartość: ") + std::to_string(n));
  return n;
}

// The attributes of a list entry or line (the current token is the one after the element's
// name): the position one, "Ref" and "Txt"; the rest is skipped. Ends after the element.
struct TAtrybutyWpisu {
  // pozycja is the position attribute's raw text, valid when maPozycje is set; pusty marks a
  // self-closing element; tresc is set only when content was asked for.
  RtcString pozycja, ref, txt;
  bool maPozycje = false, maTxt = false, pusty = false;
  RtcString tresc;
};

TAtrybutyWpisu CzytajWpis(TOdczytywaczXML& o, int uklad, bool trescJakoLinia) {
  TWDParser& p = o.Parser();
  TAtrybutyWpisu w;
  const char* atrybut = AtrybutPozycji(uklad);
  // Every attribute value is read to move past it. Names other than the three are dropped, and
  // names are compared without case.
  while (p.Token() == TWDParser::tkIdentyfikator) {
    const RtcString nazwa(p.TekstTokenu());
    p.NastepnyToken();
    p.SprawdzToken('=');
    p.NastepnyToken();
    RtcString wartosc = o.CzytajNapis();
    if (atrybut && SameTextAscii(nazwa, atrybut)) w.pozycja = std::move(wartosc), w.maPozycje = true;
    else if (SameTextAscii(nazwa, "Ref")) w.ref = std::move(wartosc);
    else if (SameTextAscii(nazwa, "Txt")) w.txt = std::move(wartosc), w.maTxt = true;
  }
  // A self-closing element has no content. Otherwise the start tag must end with ">", and the
  // content and closing tag are read whole, decoded only on request.
  if (p.Token() == '/') {
    p.NastepnyToken();
    p.SprawdzToken('>');
    w.pusty = true;
  } else {
    if (p.Token() != '>') {
      if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
      p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
    }
    RtcString wnetrze = o.WnetrzeElementu();
    if (trescJakoLinia) w.tresc = o.Dekoduj(wnetrze);
  }
  // Leaves the parser on the token after the element.
  p.NastepnyToken();
  return w;
}

// One line of a string list or string field from a child element, by the layout: sets
// the lines (8-bit, or UTF-8 for the wide forms).
void CzytajLinie(TOdczytywaczXML& o, std::vector<RtcString>& linie, bool szeroki) {
  TWDParser& p = o.Parser();
  const bool bylo = o.SuroweUtf8;
  // SuroweUtf8 follows szeroki while the element is read, so wide lines arrive as UTF-8 bytes; the
  // old value comes back on both paths.
  o.SuroweUtf8 = szeroki;
  TAtrybutyWpisu w;
  try {
    // Only layouts 1 and 2 carry the line as element content.
    w = CzytajWpis(o, o.UkladXML, o.UkladXML <= 2);
  } catch (...) {
    o.SuroweUtf8 = bylo;
    throw;
  }
  o.SuroweUtf8 = bylo;
  switch (o.UkladXML) {
    case 1:
    // Layouts 1 and 2 append the content, an empty element giving an empty line; layout 5 appends
    // the Txt attribute.
    case 2: linie.push_back(w.pusty ? RtcString() : w.tresc); break;
    case 5: linie.push_back(w.txt); break;
    case 3:
    case 4: {
      // A missing or zero position appends. Position n pads with empty lines up to n and sets line
      // n: with 2 lines, position 5 makes 5 lines and sets the fifth, and position 1 overwrites
      // the first.
      const int64_t n = w.maPozycje ? Pozycja(p, w.pozycja, static_cast<int>(linie.size())) : 0;
      if (n <= 0) {
        linie.push_back(w.txt);
        break;
      }
      if (static_cast<int64_t>(linie.size()) < n) linie.resize(static_cast<size_t>(n));
      linie[static_cast<size_t>(n - 1)] = w.txt;
      break;
    }
    default: WD_ASERCJA("Nieznany typ zapisu XML");
  }
}

std::vector<RtcString> Podziel(std::string_view t) {
  std::vector<RtcString> w;
  // Splits at every CR LF, the inverse of Polacz: "a\r\nb" gives "a" and "b", and "a\r\n" gives
  // "a" and an empty line.
  size_t start = 0;
  for (;;) {
    const size_t k = t.find("\r\n", start);
    if (k == std::string_view::npos) {
      w.emplace_back(t.substr(start));
      return w;
    }
    w.emplace_back(t.substr(start, k - start));
    start = k + 2;
  }
}

RtcString Polacz(const std::vector<RtcString>& linie) {
  RtcString w;
  for (size_t i = 0; i < linie.size(); ++i) {
    if (i) w += "\r\n";
    w += linie[i];
  }
  return w;
}

// An item element of an object list (the current token is the one after its name).
void CzytajElementListy(TListaObiektow& l, TOdczytywaczXML& o, TStrumien& s, std::string_view tag) {
  TWDParser& p = o.Parser();
  const char* atrybut = AtrybutPozycji(o.UkladXML);
  // A position attribute needs items derived from TObiekt. If the item class has a field of that
  // name, the attribute is left for the item to read as its own field, the same rule the writer
  // uses.
  if (atrybut && !l.KlasaElementu().DziedziczyPo(TObiekt::KlasaOpis()))
    WD_ASERCJA(PL("Błędne wywołanie ") + l.NazwaKlasy() + ".WykonajOdczytXML");
  if (atrybut && l.KlasaElementu().IndeksPola(atrybut) >= 0) atrybut = nullptr;
  TObiektBazowy* element = nullptr;
  if (atrybut) {
    // The position attribute must be the first attribute of the item's start tag.
    p.SprawdzToken(TWDParser::tkIdentyfikator);
    if (!SameTextAscii(p.TekstTokenu(), atrybut)) p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
    p.NastepnyToken();
    p.SprawdzToken('=');
    p.NastepnyToken();
    const int64_t n = Pozycja(p, o.CzytajNapis(), l.Liczba());
    // Position 0 is allowed only while the list is empty, and appends. Position n adds new items
    // up to n and reads into item n, so a repeated position reads into the same item again.
    if (n == 0) {
      if (l.Liczba() > 0) p.Blad("Zero w polu \"PozId\"");
      element = l.Dodaj();
    } else {
      while (l.Liczba() < n) l.Dodaj();
      element = l.Element(static_cast<int>(n - 1));
    }
  } else {
    element = l.Dodaj();
  }
  // The item reads its remaining attributes, content and closing tag from the current token on.
  element->WykonajOdczytXML(s, o, tag);
}

// A pointer-list entry element (the current token is the one after its name).
void CzytajWpisListy(TListaWskObiektow& l, TOdczytywaczXML& o) {
  TWDParser& p = o.Parser();
  const TAtrybutyWpisu w = CzytajWpis(o, o.UkladXML, false);
  // Without a position, or with 0, the entry goes at the end; position n pads the list with empty
  // entries up to n and uses entry n. The Ref text then waits for RozwiazOdwolania, which sets or
  // removes the entry.
  int pozycja = l.Liczba();
  if (w.maPozycje) {
    const int64_t n = Pozycja(p, w.pozycja, l.Liczba());
    if (n > 0) pozycja = static_cast<int>(n - 1);
  }
  while (l.Liczba() <= pozycja) l.Dodaj(nullptr);
  o.CzekajNaId(l, pozycja, w.ref);
}

}  // namespace

void TObiektBazowy::ZapiszXML(TStrumien& s, TZapisywaczXML* z) const {
  // Inside a document the element is named by NazwaKlasy. On its own, the object gets a writer,
  // the declaration, IDs for its tree and the TagKlasy name.
  if (z) return WykonajZapisXML(s, *z, NazwaKlasy());
  // The object stays locked for the whole write and is unlocked on both the normal and the
  // exception path.
  Zablokuj();
  try {
    TZapisywaczXML w(s);
    w.ZapiszNaglowekXML();
    w.ZarejestrujIdentyfikatory(*this);
    WykonajZapisXML(s, w, TagKlasy(*this));
    // Flushing inside the try makes a failed final write raise here, instead of being lost when
    // the writer is freed.
    w.Oproznij();
  } catch (...) {
    Odblokuj();
    throw;
  }
  Odblokuj();
}

void TObiektBazowy::OdczytajXML(TStrumien& s, TOdczytywaczXML* o) {
  // Inside a document the element is read under the TagKlasy name. On its own, the object gets a
  // reader, is cleared and locked, the prolog is skipped and the root's name is checked before
  // reading.
  if (o) return WykonajOdczytXML(s, *o, TagKlasy(*this));
  TOdczytywaczXML r(s);
  TWDParser& p = r.Parser();
  Zablokuj();
  try {
    Wyczysc();
    // The declaration, processing instructions, comments and the "<" before the root.
    while (p.Token() == '<') {
      // After "<": "?" skips a processing instruction to "?>", "!-" a comment to "-->", any other
      // "!" a declaration up to its ">". Anything else is the root's name, which ends the loop
      // with the parser on it.
      const int t = p.NastepnyToken();
      if (t == '?') {
        p.PominDoTekstu("?>");
      } else if (t == '!') {
        if (p.CzytajZnak() == '-')
          p.PominDoTekstu("-->");
        else
          p.PominDoZnaku('>'), p.CzytajZnak();
      } else {
        break;
      }
      p.NastepnyToken();
    }
    if (!(p.Token() == TWDParser::tkKoniec && dynamic_cast<TListaBazowa*>(this))) {  // an empty list writes nothing
      p.SprawdzToken(TWDParser::tkIdentyfikator);
      const RtcString tag(p.TekstTokenu());
      // The root's name with "T" in front must match this object's class, else EWDObcyTypError
      // carries both names.
      if (!PasujeNazwaKlasy("T" + tag)) throw EWDObcyTypError(tag, NazwaKlasy());
      p.NastepnyToken();
      WykonajOdczytXML(s, r, tag);
    }
    // References are resolved only after the whole tree is read, so an ID may appear after the
    // pointers to it.
    r.RozwiazOdwolania();
  } catch (...) {
    // On any failure, waiting pointers are cleared and the lock is released before the exception
    // goes on.
    r.WyczyscPosiadaczy();
    Odblokuj();
    throw;
  }
  Odblokuj();
}

void TObiekt::WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const {
  // An attribute left by the owning list (the item's position) goes into this start tag and is
  // cleared, so it applies once.
  RtcString poczatek = "<" + RtcString(tag) + z.Atrybut;
  z.Atrybut.clear();
  // Only objects that some written pointer targets carry an ID.
  if (const RtcString* id = z.Identyfikator(this)) poczatek += " ID=\"" + *id + "\"";
  z.ZapiszSurowo(poczatek);
  std::vector<int> kolejnosc;
  const std::span<const int> wlasna = Opisowa().KolejnoscPolXML();
  // The class's XML field order, if it has one, sets the order of attributes and children, and
  // indices outside the field range are dropped; otherwise fields go by index.
  if (!wlasna.empty()) {
    for (int i : wlasna)
      if (i >= 0 && i <= NajwyzszyIndeks()) kolejnosc.push_back(i);
  } else {
    for (int i = 0; i <= NajwyzszyIndeks(); ++i) kolejnosc.push_back(i);
  }
  // tresc is the index of an assigned "_Value_" field written as text content, dzieci records
  // whether any child element follows, and atrybut marks fields already written as attributes.
  int tresc = -1;
  bool dzieci = false;
  std::vector<bool> atrybut(static_cast<size_t>(NajwyzszyIndeks() + 1), false);
  for (int i : kolejnosc) {
    const TPole* p = IstniejacePole(i);
    if (!p) continue;
    // "_Value_" is never an attribute or a child. It is kept as content if assigned and not
    // skipped by the option.
    if (NazwaPola(i) == "_Value_") {
      if (MaWartosc(i) && !(z.PomijajOznaczone && Opisowa().PomijanePrzyZapisieXML(i))) tresc = i;
      continue;
    }
    // In layout 1 only fields the class marks as attributes are written here; the rest become
    // child elements in the second pass.
    if (z.UkladXML == 1 && !Opisowa().PoleJakoAtrybut(i)) continue;
    if (!PoleWXML(*this, z, i)) continue;
    // Object fields, lists included, are children; a pointer list with nothing to write does not
    // count.
    if ((p)->JakoObiekt()) {
      dzieci = dzieci || !NicDoZapisu(*p, z);
      continue;
    }
    atrybut[static_cast<size_t>(i)] = true;
    // A pointer field becomes an attribute holding the target's ID. Without an ID nothing is
    // written, but the field is still marked, so the second pass skips it.
    if (auto* w = (p)->JakoWskaznik()) {
      if (const RtcString* id = z.Identyfikator(w->Cel()))
        z.ZapiszSurowo(" " + Opisowa().NazwaPolaXML(i) + "=\"" + *id + "\"");
      continue;
    }
    // Other fields are written as name="value", the value in the field's own XML form.
    z.ZapiszSurowo(" " + Opisowa().NazwaPolaXML(i) + "=\"");
    p->ZapiszXML(s, &z);
    z.ZapiszSurowo("\"");
  }
  // With no children and no content the element ends as "/>". Layout 1 goes on, because its child
  // fields were not counted in the first pass.
  if (!dzieci && tresc < 0 && z.UkladXML != 1) return z.ZapiszSurowo("/>");
  bool pierwsze = true;
  // Before the first child the start tag is closed with ">"; every child starts on a new line at
  // the deeper indent.
  const auto dziecko = [&] {
    if (pierwsze) z.ZapiszSurowo(">");
    pierwsze = false;
    z.NowaLinia();
  };
  z.Wiecej();
  for (int i : kolejnosc) {
    const TPole* p = IstniejacePole(i);
    // Second pass: only fields not yet written, and not the content field.
    if (!p || i == tresc || atrybut[static_cast<size_t>(i)] || NazwaPola(i) == "_Value_" || !PoleWXML(*this, z, i)) continue;
    const RtcString nazwa = Opisowa().NazwaPolaXML(i);
    if (auto* o = (p)->JakoObiekt()) {
      if (NicDoZapisu(*p, z)) continue;
      dziecko();
      o->WykonajZapisXML(s, z, nazwa);
    } else if (z.UkladXML == 1) {
      // Layout 1 only, since other layouts wrote these fields as attributes: a pointer becomes
      // <name>ID</name> when its target has an ID, and any other field becomes <name>value</name>.
      if (auto* w = (p)->JakoWskaznik()) {
        const RtcString* id = z.Identyfikator(w->Cel());
        if (!id) continue;
        dziecko();
        z.ZapiszSurowo("<" + nazwa + ">" + *id + "</" + nazwa + ">");
      } else {
        dziecko();
        z.ZapiszSurowo("<" + nazwa + ">");
        p->ZapiszXML(s, &z);
        z.ZapiszSurowo("</" + nazwa + ">");
      }
    }
  }
  z.Mniej();
  // After children, the closing tag goes on a new line at this object's indent. With no children
  // the element ends as "/>", or as ">" followed by the content and closing tag on the same line.
  if (!pierwsze)
    z.NowaLinia();
  else if (tresc < 0)
    return z.ZapiszSurowo("/>");
  else
    z.ZapiszSurowo(">");
  if (tresc >= 0) IstniejacePole(tresc)->ZapiszXML(s, &z);
  z.ZapiszSurowo("</" + RtcString(tag) + ">");
}

void TObiekt::WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) {
  const TOdczytywaczDanych::TPoziom poziom(o);
  TWDParser& p = o.Parser();
  // Attributes: "ID" registers this object for references, and an unknown name or an object field
  // has its value read and dropped.
  while (p.Token() == TWDParser::tkIdentyfikator) {
    const RtcString nazwa(p.TekstTokenu());
    p.NastepnyToken();
    p.SprawdzToken('=');
    p.NastepnyToken();
    if (SameTextAscii(nazwa, "ID")) {
      o.ZarejestrujId(o.CzytajNapis(), this);
      continue;
    }
    int i = -1;
    TPole* pole = ZnajdzPoleXML(nazwa, i, true) ? IstniejacePole(i) : nullptr;
    if (!pole || (pole)->JakoObiekt()) {
      o.CzytajNapis();
      continue;
    }
    // An empty quoted string leaves the field unassigned; any other value is read by the field,
    // which then becomes assigned.
    if (p.Token() == TWDParser::tkTekst && p.TekstTokenu().empty()) {
      UstawMaWartosc(i, false);
      p.NastepnyToken();
      continue;
    }
    pole->OdczytajXML(s, &o);
    UstawMaWartosc(i, true);
  }
  // A self-closing element ends here, with the parser on the token after it.
  if (p.Token() == '/') {
    p.NastepnyToken();
    p.SprawdzToken('>');
    p.NastepnyToken();
    return;
  }
  if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
  if (p.Token() != '>') p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
  // The raw bytes after ">" decide: anything but whitespace means text content, otherwise child
  // elements follow.
  const RtcString tekst = p.CzytajDoZnaku('<');
  if (!Biale(tekst)) {
    // Text content: the whole inner XML goes to the "_Value_" field.
    const int i = IndeksPola("_Value_");
    const bool szeroki = i >= 0 && KlasaPola(i) == &TPoleWideString::Klasa;
    // Nested markup stays in the value as text. A wide "_Value_" keeps its UTF-8 bytes and is only
    // unescaped; others are decoded by the encoding. Without a "_Value_" field the content is read
    // and dropped.
    const RtcString wnetrze = tekst + o.WnetrzeElementu();
    const RtcString wartosc = szeroki ? OdescapujXML(wnetrze) : o.Dekoduj(wnetrze);
    if (i >= 0) UstawTekstPola(i, wartosc);
    // WnetrzeElementu consumed the closing tag; the parser moves to the token after it.
    p.NastepnyToken();
    return;
  }
  p.NastepnyToken();
  for (;;) {
    if (p.Token() == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
    if (p.Token() != '<') p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
    const int t = p.NastepnyToken();
    // Between children, "<![" skips a CDATA section to "]]>", "<!-" a comment to "-->" and another
    // "<!" up to its ">"; "<?" skips a processing instruction. Their content is not read.
    if (t == '!') {
      const int c = p.CzytajZnak();
      if (c == '[')
        p.PominDoTekstu("]]>");
      else if (c == '-')
        p.PominDoTekstu("-->");
      else
        p.PominDoZnaku('>'), p.CzytajZnak();
      p.NastepnyToken();
      continue;
    }
    if (t == '?') {
      p.PominDoTekstu("?>");
      p.NastepnyToken();
      continue;
    }
    // The closing tag must carry this element's own name.
    if (t == '/') {
      p.NastepnyToken();
      p.SprawdzToken(TWDParser::tkIdentyfikator);
      if (p.TekstTokenu() != tag) p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
      p.NastepnyToken();
      p.SprawdzToken('>');
      p.NastepnyToken();
      return;
    }
    if (t == TWDParser::tkKoniec) p.Blad(PL("Nieoczekiwany koniec pliku"));
    if (t != TWDParser::tkIdentyfikator) p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
    const RtcString nazwa(p.TekstTokenu());
    p.NastepnyToken();
    // Each child is handled by the kind of field its name finds. Parser errors are rethrown with
    // the field name added, so an error deep down names every enclosing field, innermost first.
    try {
      int i = -1;
      TPole* pole = ZnajdzPoleXML(nazwa, i, true) ? IstniejacePole(i) : nullptr;
      // An object-list child is one item, a pointer-list child one entry waiting for its ID, and a
      // string-list child one line.
      if (auto* lo = pole ? pole->JakoListaObiektow() : nullptr) {
        CzytajElementListy(*lo, o, s, nazwa);
      } else if (auto* lw = pole ? pole->JakoListaWsk() : nullptr) {
        CzytajWpisListy(*lw, o);
      } else if (auto* sl = dynamic_cast<TPoleStrList*>(pole)) {
        CzytajLinie(o, sl->Linie, false);
      } else if (auto* wl = dynamic_cast<TPoleWideStrList*>(pole)) {
        std::vector<RtcString> linie;
        // A wide string list goes through byte lines: its lines are converted, the new line is
        // added, and the list is rebuilt from the result.
        for (size_t k = 0; k < wl->Linie.size(); ++k) linie.push_back(wl->LiniaNaBajty(k));
        CzytajLinie(o, linie, true);
        wl->Linie.clear();
        for (const RtcString& l : linie) wl->DodajZBajtow(l);
      } else if (auto* ob = pole ? pole->JakoObiekt() : nullptr) {
        ob->WykonajOdczytXML(s, o, nazwa);
      } else if (dynamic_cast<TPoleString*>(pole) || dynamic_cast<TPoleWideString*>(pole)) {
        // A string field spread over several elements: the current value is split at CR LF, the
        // child's line is added or placed, and the lines are joined again, with an empty result
        // unassigning the field. Value "a" plus a layout 2 child "<x>b</x>" gives "a\r\nb".
        const bool szeroki = dynamic_cast<TPoleWideString*>(pole) != nullptr;
        const RtcString obecna = MaWartosc(i) ? pole->PobierzTekst() : RtcString();
        std::vector<RtcString> linie;
        if (!obecna.empty()) linie = Podziel(obecna);
        CzytajLinie(o, linie, szeroki);
        const RtcString wynik = Polacz(linie);
        if (wynik.empty()) {
          UstawMaWartosc(i, false);
        } else {
          pole->UstawTekst(wynik);
          UstawMaWartosc(i, true);
        }
      } else if (pole) {
        // Attributes skipped; <x/> leaves the field, <x></x> unassigns it.
        while (p.Token() == TWDParser::tkIdentyfikator) {
          p.NastepnyToken();
          p.SprawdzToken('=');
          p.NastepnyToken();
          o.CzytajNapis();
        }
        if (p.Token() == '/') {
          p.NastepnyToken();
          p.SprawdzToken('>');
          p.NastepnyToken();
          continue;
        }
        p.SprawdzToken('>');
        p.NastepnyToken();
        // A "<" right away means "<x></x>", which leaves the field unassigned; otherwise the field
        // reads its value from the current token.
        if (p.Token() == '<') {
          UstawMaWartosc(i, false);
        } else {
          pole->OdczytajXML(s, &o);
          UstawMaWartosc(i, true);
        }
        // The closing tag must match the child's name.
        p.SprawdzToken('<');
        p.NastepnyToken();
        p.SprawdzToken('/');
        p.NastepnyToken();
        p.SprawdzToken(TWDParser::tkIdentyfikator);
        if (p.TekstTokenu() != nazwa) p.Blad(PL("Błędny token = ") + RtcString(p.TekstTokenu()));
        p.NastepnyToken();
        p.SprawdzToken('>');
        p.NastepnyToken();
      } else {
        // A name with no field: the whole element is skipped.
        o.PominElement();
        p.NastepnyToken();
      }
    } catch (const EWDParserError& e) {
      throw EWDParserError(RtcString(e.what()) + " podczas odczytu pola \"" + nazwa + "\"");
    }
  }
}

// ---------------------------------------------------------------- lists

void TListaObiektow::WykonajZapisXML(TStrumien& s, TZapisywaczXML& z, std::string_view tag) const {
  const char* atrybut = AtrybutPozycji(z.UkladXML);
  if (atrybut && !KlasaElementu().DziedziczyPo(TObiekt::KlasaOpis()))
    WD_ASERCJA(PL("Błędne wywołanie ") + NazwaKlasy() + ".WykonajZapisXML");
  // The reader's rule again: a field of that name in the item class takes the place of the
  // position attribute.
  if (atrybut && KlasaElementu().IndeksPola(atrybut) >= 0) atrybut = nullptr;
  for (int k = 0; k < Liczba(); ++k) {
    // Items after the first start on a new line; the parent began the first one's line.
    if (k > 0) z.NowaLinia();
    // The 1-based position goes out through z.Atrybut, which the item's start tag takes: the third
    // item gets PozId="3" in layout 3.
    if (atrybut) z.Atrybut = RtcString(" ") + atrybut + "=\"" + std::to_string(k + 1) + "\"";
    if (const TObiektBazowy* e = Element(k)) {
      e->WykonajZapisXML(s, z, tag);
    } else {
      // An empty slot is written as a newly created item of the element class, so the positions
      // that are read back stay the same.
      std::unique_ptr<TPole> pusty = KlasaElementu().Utworz(nullptr);
      static_cast<TObiektBazowy&>(*pusty).WykonajZapisXML(s, z, tag);
    }
  }
  // Cleared so that no position reaches a later element.
  z.Atrybut.clear();
}

void TListaObiektow::WykonajOdczytXML(TStrumien& s, TOdczytywaczXML& o, std::string_view tag) {
  // As the root: item elements, one after another, while they carry the list's tag (the
  // current token is the one after the first one's name).
  TWDParser& p = o.Parser();
  // The caller already read the first item's name. Each later item must be "<" followed by the
  // same tag. Any other token stops reading, with the parser left on it.
  Dodaj()->WykonajOdczytXML(s, o, tag);
  for (;;) {
    if (p.Token() != '<') return;
    if (p.NastepnyToken() != TWDParser::tkIdentyfikator || p.TekstTokenu() != tag) return;
    p.NastepnyToken();
    Dodaj()->WykonajOdczytXML(s, o, tag);
  }
}

void TListaWskObiektow::WykonajZapisXML(TStrumien&, TZapisywaczXML& z, std::string_view tag) const {
  // Layout 0 writes no entries; other layouts write only entries whose target has an ID.
  if (z.UkladXML == 0) return;
  const char* atrybut = AtrybutPozycji(z.UkladXML);
  int k = 0;
  for (const TObiektBazowy* e : FElementy) {
    const RtcString* id = z.Identyfikator(e);
    if (!id) continue;
    RtcString w = "<" + RtcString(tag);
    // Positions count only the written entries, so they run 1, 2, 3 without gaps even when entries
    // were skipped.
    if (atrybut)
      w += RtcString(" ") + atrybut + "=\"" + std::to_string(++k) + "\" Ref=\"";
    else
      w += " Ref=\"";
    // Each entry is a self-closing element whose Ref holds the target's ID.
    z.ZapiszSurowo(w + *id + "\"/>");
  }
}

void TListaWskObiektow::WykonajOdczytXML(TStrumien&, TOdczytywaczXML& o, std::string_view) {
  // As the root: the name was read; one entry.
  const TAtrybutyWpisu w = CzytajWpis(o, o.UkladXML, false);
  // One empty entry is appended at the end and waits for the Ref ID.
  Dodaj(nullptr);
  o.CzekajNaId(*this, Liczba() - 1, w.ref);
}

template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajZapisXML(TStrumien&, TZapisywaczXML& z, std::string_view tag) const {
  const bool szeroki = std::is_same_v<TTekst, RtcWideString>;
  const bool bylo = z.SuroweUtf8;
  // Wide lists write their UTF-8 bytes raw, and narrow lists turn raw mode off. The previous
  // setting comes back at the end, and also before the assertion.
  z.SuroweUtf8 = szeroki;
  const RtcString t(tag);
  for (size_t k = 0; k < Linie.size(); ++k) {
    const RtcString linia = LiniaNaBajty(k);
    switch (z.UkladXML) {
      case 1:
      case 2:
        // Layouts 1 and 2 write the line as element content, and an empty line as "<tag/>".
        if (linia.empty()) {
          z.ZapiszSurowo("<" + t + "/>");
          break;
        }
        z.ZapiszSurowo("<" + t + ">");
        z.ZapiszNapis(linia);
        z.ZapiszSurowo("</" + t + ">");
        break;
      // Layout 5 puts the line in a Txt attribute; layouts 3 and 4 also add the 1-based line
      // number in the position attribute.
      case 5:
        z.ZapiszSurowo("<" + t + " Txt=\"");
        z.ZapiszNapis(linia);
        z.ZapiszSurowo("\"/>");
        break;
      case 3:
      case 4:
        z.ZapiszSurowo("<" + t + " " + AtrybutPozycji(z.UkladXML) + "=\"" + std::to_string(k + 1) + "\" Txt=\"");
        z.ZapiszNapis(linia);
        z.ZapiszSurowo("\"/>");
        break;
      default:
        z.SuroweUtf8 = bylo;
        WD_ASERCJA("Nieznany typ zapisu XML");
    }
  }
  z.SuroweUtf8 = bylo;
}

template <class TTekst>
void TPoleListaTekstow<TTekst>::WykonajOdczytXML(TStrumien&, TOdczytywaczXML& o, std::string_view tag) {
  // As the root: every consecutive element with the tag is a line.
  TWDParser& p = o.Parser();
  std::vector<RtcString> linie;
  // Lines already in the list are kept, and the lines read are added or placed among them; the
  // list is rebuilt from bytes at the end.
  for (size_t k = 0; k < Linie.size(); ++k) linie.push_back(LiniaNaBajty(k));
  for (;;) {
    CzytajLinie(o, linie, std::is_same_v<TTekst, RtcWideString>);
    // Reading goes on while the next element is "<" followed by the same tag; any other token ends
    // the list, with the parser on it.
    if (p.Token() != '<' || p.NastepnyToken() != TWDParser::tkIdentyfikator || p.TekstTokenu() != tag) break;
    p.NastepnyToken();
  }
  Linie.clear();
  for (const RtcString& l : linie) DodajZBajtow(l);
}

// Both text types are instantiated here, since these member templates are defined in this source
// file.
template void TPoleListaTekstow<RtcString>::WykonajZapisXML(TStrumien&, TZapisywaczXML&, std::string_view) const;
template void TPoleListaTekstow<RtcWideString>::WykonajZapisXML(TStrumien&, TZapisywaczXML&, std::string_view) const;
template void TPoleListaTekstow<RtcString>::WykonajOdczytXML(TStrumien&, TOdczytywaczXML&, std::string_view);
template void TPoleListaTekstow<RtcWideString>::WykonajOdczytXML(TStrumien&, TOdczytywaczXML&, std::string_view);

}  // namespace zorvex
