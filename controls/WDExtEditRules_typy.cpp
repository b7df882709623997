// The edit box's data types: typed characters, cleaning, checks, colours, spin steps.
#include <charconv>
#include <cstdint>
#include <limits>

#include "WDExtEditRules.h"
#include "WDFunGUI.h"
#include "WDSprawdzanie.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

using T = TTypDanych;

bool IsDigit16(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsAsciiLetter16(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool IsCapital16(char16_t c) {
  return c >= u'A' && c <= u'Z';
}
bool IsPolish16(char16_t c) {
  return kPolishLetters.Contains(c);
}
// Ctrl+X is left out here because FiltrujZnak decides it per type.
bool IsControlKey(char16_t c) {
  return c == kBackspace || c == kEnter || c == kCtrlC || c == kCtrlV;
}

// Either ASCII separator or the locale's one counts, so a text holding '.' refuses a second
// separator even where the locale uses ','.
bool HasSeparator(std::u16string_view text, const TFormatyRegionalne& f) {
  return text.find_first_of(u",.") != std::u16string_view::npos ||
         text.find(f.SeparatorDziesietny) != std::u16string_view::npos;
}

// The text with the selection taken out: what stays when the typed character goes in.
std::u16string Remaining(const TKontekstZnaku& k) {
  std::u16string rest(k.Text);
  // SelStart and SelLength are clamped into the text: "12345" with SelStart 1 and SelLength 2
  // leaves "145", and a selection outside the text removes nothing past its ends.
  const size_t start = std::min<size_t>(static_cast<size_t>(std::max(k.SelStart, 0)), rest.size());
  const size_t len = std::min<size_t>(static_cast<size_t>(std::max(k.SelLength, 0)), rest.size() - start);
  rest.erase(start, len);
  return rest;
}

// The characters of the dictionary type's cleaning (not the further characters).
bool SlownikZnak(const TWalidacja& w, char16_t c, bool typed) {
  // A hyphen is taken whatever the settings.
  if (c == u'-') return true;
  if (w.Cyfry && IsDigit16(c)) return true;
  if (w.Znaki && IsAsciiLetter16(c)) return true;
  // Typing takes Polish letters with PolskieTez; the cleaning only with Znaki too.
  return w.PolskieTez && (typed || w.Znaki) && IsPolish16(c);
}

// A whole decimal integer of the given range; blanks around it allowed.
template <class Int>
std::optional<Int> ParseInt(std::u16string_view text) {
  // The text is converted to ANSI, bytes up to 32 are trimmed from both ends and one leading '+'
  // is dropped, then from_chars must read every remaining byte: " +42 " gives 42, while "4 2", "",
  // "++1" or a value outside Int give nullopt.
  const RtcString ansi = WideToAnsi(text);
  std::string_view s = ansi;
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  Int v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::u16string Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// A number in the locale's format: sign, digits with at most one decimal separator, an
// optional exponent; blanks around it allowed.
bool IsLocaleNumber(std::u16string_view s, const TFormatyRegionalne& f) {
  while (!s.empty() && s.front() <= 32) s.remove_prefix(1);
  while (!s.empty() && s.back() <= 32) s.remove_suffix(1);
  // Digits before and after the separator count together, so with separator ',' "5," and ",5" pass
  // while "," alone fails; an exponent needs a digit ("1e" fails), and anything left over, such as
  // a second separator, fails the whole text.
  size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
  int digits = 0;
  while (i < s.size() && IsDigit16(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == f.SeparatorDziesietny) {
    ++i;
    while (i < s.size() && IsDigit16(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) ++i;
    int exponent = 0;
    while (i < s.size() && IsDigit16(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// Valid text gets the normal colour and invalid text the error colour; neither proposes a new
// text.
TWynikSprawdzenia Wynik(bool ok) {
  return {ok, ok ? TKolorTekstu::Poprawny : TKolorTekstu::Bledny, std::nullopt};
}

template <class Int>
TWynikSprawdzenia SprawdzCalkowita(const TWalidacja& w, std::u16string_view text) {
  const std::optional<Int> v = ParseInt<Int>(text);
  if (!v) return Wynik(false);
  TWynikSprawdzenia r = Wynik(true);
  // Both bounds 0 turn clamping off; otherwise the value stays valid and only gets a replacement
  // text: range 1..10 turns "15" into "10" and "-3" into "1".
  if (w.MinWartosc != 0 || w.MaxWartosc != 0) {
    if (*v < w.MinWartosc)
      r.NowyTekst = Decimal(w.MinWartosc);
    else if (*v > w.MaxWartosc)
      r.NowyTekst = Decimal(w.MaxWartosc);
  }
  return r;
}

TWynikSprawdzenia SprawdzLiczbe(const TWalidacja& w, std::u16string_view text, const TFormatyRegionalne& f) {
  if (!IsLocaleNumber(text, f)) return Wynik(false);
  // Every digit in the text counts, exponent digits too: a limit of 3 refuses "12,34".
  if (w.MaxLiczbaCyfr > 0) {
    int digits = 0;
    for (char16_t c : text) digits += IsDigit16(c);
    if (digits > w.MaxLiczbaCyfr) return Wynik(false);
  }
  // Precision is measured from the last ',' or '.' to the end of the text: Precyzja 2 refuses
  // "3,141" because 5 - 1 - 1 = 3 characters follow.
  const size_t last = text.find_last_of(u",.");
  if (w.Precyzja == 0 && last != std::u16string_view::npos) return Wynik(false);
  if (w.Precyzja > 0 && last != std::u16string_view::npos &&
      text.size() - last - 1 > static_cast<size_t>(w.Precyzja))
    return Wynik(false);
  return Wynik(true);
}

}  // namespace

std::optional<int> MaxLengthTypu(TTypDanych typ) noexcept {
  switch (typ) {
    case T::tdNIP:
    case T::tdNrAkcyz:
    case T::tdEAN:
      return 13;
    case T::tdTIN:
    case T::tdEORI:
      return 17;
    case T::tdPESEL:
      return 11;
    case T::tdKodKraju:
      return 2;
    case T::tdData:
      return 10;
    case T::tdGodzina:
      return 8;  // "HH:NN:SS"
    case T::tdUC:
      return 8;
    case T::tdWaluta:
      return 3;
    default:
      return std::nullopt;
  }
}

TWynikZnaku FiltrujZnak(const TWalidacja& w, char16_t c, const TKontekstZnaku& k, const TFormatyRegionalne& f) {
  auto take = [](char16_t ch) { return TWynikZnaku{true, ch, false}; };
  const TWynikZnaku refuse{};
  // Dictionary and time boxes refuse Ctrl+X; every other box passes it on, as every box does
  // Backspace, Enter, Ctrl+C and Ctrl+V.
  const bool noCut = w.TypDanych == T::tdSlownik || w.TypDanych == T::tdGodzina;
  if (IsControlKey(c) || (c == kCtrlX && !noCut)) return take(c);
  if (c == kCtrlX) return refuse;
  const char16_t up = UpperPL(c);
  switch (w.TypDanych) {
    case T::tdBrak:
    case T::tdLink:
    case T::tdKatalog:
    case T::tdUC:
      return take(c);
    case T::tdFloat:
    case T::tdInt:
    case T::tdInt64: {
      if (IsDigit16(c)) return take(c);
      // The checks look at the text as it will be once the selection is replaced, so overwriting a
      // selected '-' or separator lets a new one be typed.
      const std::u16string rest = Remaining(k);
      // A minus goes in only at the start, only with UjemneTez, and only when the remaining text
      // has none.
      if (c == u'-' && w.UjemneTez && k.SelStart == 0 && rest.find(u'-') == std::u16string::npos)
        return take(c);
      // Either ',' or '.' is accepted and stored as the locale's separator; it is refused when
      // Precyzja is 0 or a separator remains.
      if (w.TypDanych == T::tdFloat && (c == u',' || c == u'.') && w.Precyzja != 0 && !HasSeparator(rest, f))
        return take(f.SeparatorDziesietny);
      return refuse;
    }
    case T::tdMRN:
      return IsDigit16(c) || IsAsciiLetter16(c) ? take(up) : refuse;
    case T::tdNIP:
      return IsDigit16(c) || c == u'-' ? take(c) : refuse;
    case T::tdTIN:
      return c == u' ' || c == u'*' || c == u'+' || IsDigit16(c) || IsAsciiLetter16(c) ? take(up) : refuse;
    case T::tdREGON:
      return IsDigit16(c) || c == u'-' || up == u'P' ? take(up) : refuse;
    case T::tdPESEL:
    case T::tdEAN:
      return IsDigit16(c) ? take(c) : refuse;
    case T::tdNrAkcyz:
      return IsDigit16(c) || IsAsciiLetter16(c) ? take(up) : refuse;
    case T::tdKodKraju:
    case T::tdWaluta:
      return IsAsciiLetter16(c) ? take(up) : refuse;
    case T::tdEmail:
      return IsDigit16(c) || IsAsciiLetter16(c) || std::u16string_view(u",-.;@_").find(c) != std::u16string_view::npos
                 ? take(c)
                 : refuse;
    case T::tdData:
      return FiltrDaty(c, f) ? take(c) : refuse;
    case T::tdGodzina:
      return FiltrGodziny(c, f) ? take(c) : refuse;
    case T::tdEORI:
      return c == u' ' || c == u'-' || (c >= u'/' && c <= u'9') || IsAsciiLetter16(c) ? take(up) : refuse;
    case T::tdSlownik: {
      // Further characters go in exactly as typed, before the upper-casing and the type's own
      // rules.
      if (w.ZnakiDodatkowe.find(c) != std::u16string::npos) return take(c);
      const char16_t x = w.TylkoDuze ? up : c;
      if (!SlownikZnak(w, x, true)) return refuse;
      TWynikZnaku r = take(x);
      // ZastapWszystko is set only in a box of MaxLength 1 and only for a digit or letter, Polish
      // letters included; '-' and further characters never set it.
      r.ZastapWszystko = k.MaxLength == 1 && (IsDigit16(x) || IsAsciiLetter16(x) || IsPolish16(x));
      return r;
    }
  }
  return refuse;
}

RtcWideString CzyscTekst(const TWalidacja& w, std::u16string_view text) {
  RtcWideString out;
  // Upper-casing after filtering is the default; MRN, NIP, PESEL and e-mail turn it off, and the
  // dictionary type follows TylkoDuze.
  bool upper = true;
  auto keep = [&](auto&& in) {
    for (char16_t c : text)
      if (in(c)) out.push_back(c);
  };
  switch (w.TypDanych) {
    case T::tdMRN:
      // Only digits and capitals survive: lower-case letters are dropped here rather than raised,
      // unlike in FiltrujZnak.
      keep([](char16_t c) { return IsDigit16(c) || IsCapital16(c); });
      upper = false;
      break;
    case T::tdNIP:
      keep([](char16_t c) { return IsDigit16(c) || c == u'-'; });
      upper = false;
      break;
    case T::tdTIN:
      keep([](char16_t c) { return c == u' ' || c == u'*' || c == u'+' || IsDigit16(c) || IsAsciiLetter16(c); });
      break;
    case T::tdREGON:
      // Only a capital 'P' survives; a lower-case 'p' is dropped before the upper-casing.
      keep([](char16_t c) { return c == u'-' || IsDigit16(c) || c == u'P'; });
      break;
    case T::tdPESEL:
      keep(IsDigit16);
      upper = false;
      break;
    case T::tdNrAkcyz:
      keep([](char16_t c) { return IsDigit16(c) || IsAsciiLetter16(c); });
      break;
    case T::tdEmail:
      keep([](char16_t c) {
        return IsDigit16(c) || IsAsciiLetter16(c) || std::u16string_view(u",-.;@_").find(c) != std::u16string_view::npos;
      });
      upper = false;
      break;
    case T::tdSlownik:
      keep([&w](char16_t c) { return w.ZnakiDodatkowe.find(c) != std::u16string::npos || SlownikZnak(w, c, false); });
      upper = w.TylkoDuze;
      break;
    case T::tdEORI:
      keep([](char16_t c) { return c == u' ' || c == u'-' || (c >= u'/' && c <= u'9') || IsAsciiLetter16(c); });
      break;
    case T::tdEAN:
      keep(IsDigit16);
      break;
    case T::tdWaluta:
      // Only capitals survive, so "eur" cleans to an empty text.
      keep(IsCapital16);
      break;
    default:
      return RtcWideString(text);
  }
  return upper ? UpperPLText(std::u16string_view(out)) : out;
}

TWynikSprawdzenia SprawdzTekst(const TWalidacja& w, TOpcjaWymagalnosci wymagalnosc, std::u16string_view text,
                               const TFormatyRegionalne& f, int thisYear) {
  // Text made only of blanks and control codes counts as blank: it is valid for optional and
  // forbidden boxes and invalid only for required ones.
  if (IsBlank(text)) return Wynik(wymagalnosc != TOpcjaWymagalnosci::wWymagane);
  // The checkers below take the ANSI form; the number, date and time checks work on the UTF-16
  // text.
  const RtcString ansi = WideToAnsi(text);
  switch (w.TypDanych) {
    case T::tdFloat:
      return SprawdzLiczbe(w, text, f);
    case T::tdInt:
      return SprawdzCalkowita<int32_t>(w, text);
    case T::tdInt64:
      return SprawdzCalkowita<int64_t>(w, text);
    case T::tdMRN:
      return Wynik(CheckMRN(ansi));
    case T::tdNIP:
      return Wynik(CheckNIP(ansi));
    case T::tdTIN:
      return Wynik(CheckVatEU(ansi));
    case T::tdREGON:
      return Wynik(CheckREGON(ansi));
    case T::tdPESEL:
      return Wynik(CheckPESEL(ansi));
    case T::tdNrAkcyz:
      return Wynik(CheckExcise(ansi));
    case T::tdEmail:
      return Wynik(CheckEmailList(ansi));
    case T::tdData:
      return Wynik(SprawdzDate(text, f, thisYear));
    case T::tdGodzina: {
      // The empty mask uses the locale's time separator: with ':' it is "  :  :  ".
      const std::u16string emptyMask = std::u16string(u"  ") + f.SeparatorCzasu + u"  " + f.SeparatorCzasu + u"  ";
      return Wynik(text == emptyMask || SprawdzGodzine(text, f));
    }
    case T::tdEORI: {
      const int r = CheckEORI(ansi);
      // An EORI that cannot be verified stays valid but gets the Nietypowy colour; any other
      // result is valid only when it equals kEoriValid.
      if (r == kEoriUnverifiable) return {true, TKolorTekstu::Nietypowy, std::nullopt};
      return Wynik(r == kEoriValid);
    }
    case T::tdKatalog:
      return Wynik(CheckFolderName(ansi));
    case T::tdEAN:
      return Wynik(CheckEAN(ansi));
    default:
      return Wynik(true);
  }
}

TColor KolorWyniku(const TWalidacja& w, TOpcjaWymagalnosci wymagalnosc, bool readOnly, TKolorTekstu kolor) noexcept {
  switch (kolor) {
    case TKolorTekstu::Bledny:
      return clRed;
    case TKolorTekstu::Nietypowy:
      return clMaroon;
    case TKolorTekstu::Poprawny:
      break;
  }
  // Read-only is tested before the forbidden grey, so a valid, read-only, forbidden box is green.
  if (readOnly) return clGreen;
  return wymagalnosc == TOpcjaWymagalnosci::wZabronione ? clGray : w.Kolor;
}

bool PrzelaczNaAngielski(TTypDanych typ, int language) noexcept {
  const bool latinCodes = typ == T::tdMRN || typ == T::tdTIN || typ == T::tdNrAkcyz ||
                          typ == T::tdKodKraju || typ == T::tdEORI || typ == T::tdUC;
  return latinCodes && (language == 0x0408 || language == 0x0402);
}

std::optional<RtcWideString> KrokLiczby(const TWalidacja& w, std::u16string_view text, bool up) {
  std::optional<int64_t> v;
  // Every type except tdInt64 parses as int32, so a float box holding "2,5" gives nullopt.
  if (w.TypDanych == T::tdInt64)
    v = ParseInt<int64_t>(text);
  else if (const std::optional<int32_t> v32 = ParseInt<int32_t>(text))
    v = *v32;
  if (!v) return std::nullopt;
  // The type's own limits stop the step before it overflows; MinWartosc and MaxWartosc play no
  // part here.
  const int64_t max = w.TypDanych == T::tdInt64 ? std::numeric_limits<int64_t>::max()
                                                : std::numeric_limits<int32_t>::max();
  const int64_t min = w.TypDanych == T::tdInt64 ? std::numeric_limits<int64_t>::min()
                                                : std::numeric_limits<int32_t>::min();
  if (up) return *v < max ? std::optional(Decimal(*v + 1)) : std::nullopt;
  // Without negatives a value at or below 0 does not go down: "0" and "-3" both give nullopt,
  // while "-3" still goes up to "-2".
  if ((*v <= 0 && !w.UjemneTez) || *v == min) return std::nullopt;
  return Decimal(*v - 1);
}

std::optional<RtcWideString> KrokCzasu(std::u16string_view text, int caret, bool up, const TFormatyRegionalne& f) {
  std::optional<TCzas> t = CzytajCzas(text, f);
  if (!t) return std::nullopt;
  // Caret 0 to 2 picks hours, 3 to 5 minutes and 6 or more seconds; a negative caret picks hours.
  int& field = caret <= 2 ? t->Godzina : caret <= 5 ? t->Minuta : t->Sekunda;
  const int top = caret <= 2 ? 23 : 59;
  // A field at the end of its range does not wrap: "10:59:00" with caret 4 and up gives nullopt
  // instead of carrying into the hour.
  if (up ? field >= top : field <= 0) return std::nullopt;
  field += up ? 1 : -1;
  std::u16string out = PiszCzas(*t);
  // Every ':' in PiszCzas's text becomes the locale's time separator.
  for (char16_t& c : out)
    if (c == u':') c = f.SeparatorCzasu;
  return out;
}

}  // namespace zorvex
