// Rules of the extended edit box that need no toolkit: where its companions go, how
// wide MaxLength makes it, how its text is limited; per data type, which typed
// characters it takes, how it cleans and checks its text and what colour the text gets;
// the spin steps.
//
// Pure functions; any thread. controls/ui/WDExtEdit applies them to widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "KalendarzRules.h"
#include "WDKolory.h"
#include "rtcTypes.h"

namespace zorvex {

// Caption label position: left of the box or above it.
enum class TOpisPoz { opLewo, opGora };
// Comment label position: right of the box (after its buttons) or below it.
enum class TKomentarzPoz { kpPrawo, kpDol };

// Rectangle in parent coordinates: left, top, width, height.
struct TWDRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const noexcept { return Left + Width; }  // first column past the box
  int Bottom() const noexcept { return Top + Height; }
  friend bool operator==(const TWDRect&, const TWDRect&) = default;
};
struct TWDPoint {
  int X = 0, Y = 0;
  friend bool operator==(const TWDPoint&, const TWDPoint&) = default;
};

constexpr int kDefaultOdstep = 4;  // gap between the box and each companion

// The width that AutoWidth gives a box of maxLength characters (20 give 148); 0 for
// maxLength 0, which means "no limit" and leaves the width alone.
int AutoWidthForMaxLength(int maxLength) noexcept;

// The caption label's top-left corner. verticalCorrection is the k of the left-hand
// placement: 0 for a borderless box, 4 for a box with a border.
TWDPoint OpisPlacement(const TWDRect& edit, int labelWidth, int labelHeight, TOpisPoz pozycja,
                       int odstep, int verticalCorrection) noexcept;

// The comment label's top-left corner; buttonsExtent is the width, gaps included, of the
// visible buttons right of the box (0 without buttons).
TWDPoint KomentarzPlacement(const TWDRect& edit, int labelHeight, TKomentarzPoz pozycja, int odstep,
                            int buttonsExtent) noexcept;

// The text cut to maxLength characters when it is longer and maxLength is not 0.
// Characters are UTF-16 units: the box holds only code page 1250 characters (see
// KeepAnsiChars), each one unit here and one byte on the wire.
RtcWideString CutToMaxLength(std::u16string_view text, int maxLength);

// The text with only the characters code page 1250 has, in their order: the box's text
// becomes an 8-bit text for the gateway, where any other character would turn into '?'.
RtcWideString KeepAnsiChars(std::u16string_view text);

// The bounding box of the box and its visible companions: the caption label left of or
// above the box, the spin and action buttons and the comment label right of it, the
// comment label below it. A width or height of 0 means "not visible".
struct TExtCompanions {
  int OpisWidth = 0, OpisHeight = 0;
  TOpisPoz OpisPozycja = TOpisPoz::opLewo;
  int OpisOdstep = kDefaultOdstep;
  int SpinWidth = 0, SpinOdstep = kDefaultOdstep;
  int AkcjaWidth = 0, AkcjaOdstep = kDefaultOdstep;
  int KomentarzWidth = 0, KomentarzHeight = 0;
  TKomentarzPoz KomentarzPozycja = TKomentarzPoz::kpPrawo;
  int KomentarzOdstep = kDefaultOdstep;
};
TWDRect ExtBounds(const TWDRect& edit, const TExtCompanions& c) noexcept;
// The width of the visible buttons right of the box, each with its gap.
int ButtonsExtent(const TExtCompanions& c) noexcept;
// The left edge of the action button.
int AkcjaLeft(const TWDRect& edit, const TExtCompanions& c) noexcept;

// ---- data types ----

enum class TTypDanych {
  tdBrak,
  tdFloat,
  tdInt,
  tdInt64,
  tdMRN,
  tdNIP,
  tdTIN,
  tdREGON,
  tdPESEL,
  tdNrAkcyz,
  tdKodKraju,
  tdEmail,
  tdData,
  tdGodzina,
  tdSlownik,
  tdEORI,
  tdLink,
  tdKatalog,
  tdUC,
  tdEAN,
  tdWaluta
};

enum class TOpcjaWymagalnosci { wBrak, wWymagane, wZabronione };

// The validation options of a box (TWalidacja): its data type and the type's settings.
struct TWalidacja {
  TTypDanych TypDanych = TTypDanych::tdBrak;
  TColor Kolor = clBlue;        // text colour of valid content
  bool UjemneTez = false;       // negative numbers allowed
  bool Cyfry = true;            // dictionary type: digits allowed
  bool Znaki = true;            // dictionary type: letters allowed
  bool TylkoDuze = true;        // dictionary type: upper case only
  double DataWaznosci = 0;      // kept for the caller
  int16_t Kontekst = 0;         // kept for the caller
  int32_t KodSlownika = 0;      // kept for the caller
  int16_t MaxLiczbaCyfr = 0;    // float type: most digits in all (0 = any)
  int16_t Precyzja = -1;        // float type: most digits after the separator (-1 any, 0 none)
  bool PolskieTez = false;      // dictionary type: Polish letters allowed
  RtcWideString ZnakiDodatkowe; // dictionary type: further allowed characters
  int32_t MinWartosc = 0, MaxWartosc = 0;  // integer types: clamp range (both 0 = none)
};

// The MaxLength that choosing the type sets, nullopt where it leaves MaxLength alone.
std::optional<int> MaxLengthTypu(TTypDanych typ) noexcept;

// What the box knows about a typed character's place.
struct TKontekstZnaku {
  std::u16string_view Text;
  int SelStart = 0, SelLength = 0;  // the caret is SelStart when nothing is selected
  int MaxLength = 0;
};
// A typed character: the key filter's answer.
struct TWynikZnaku {
  bool Przyjety = false;      // the box takes it
  char16_t Znak = 0;          // as it goes in (raised, or the locale's separator)
  bool ZastapWszystko = false;  // it replaces the whole text (dictionary box of one character)
};
// Typed characters carry the control codes of the key filters (Ctrl+C 3, Backspace 8,
// Enter 13, Ctrl+V 22, Ctrl+X 24).
TWynikZnaku FiltrujZnak(const TWalidacja& w, char16_t c, const TKontekstZnaku& k,
                        const TFormatyRegionalne& f);

// The text cleaned for its type: the type's characters kept in their order, then
// upper-cased where the type asks; unchanged for types without cleaning.
RtcWideString CzyscTekst(const TWalidacja& w, std::u16string_view text);

// How the text is shown after a check.
enum class TKolorTekstu { Poprawny, Bledny, Nietypowy };
struct TWynikSprawdzenia {
  bool Poprawne = true;
  TKolorTekstu Kolor = TKolorTekstu::Poprawny;
  std::optional<RtcWideString> NowyTekst;  // an integer clamped into its range
};
// The type's check of the box's text (control characters already removed). Blank text is
// valid unless required. The empty time mask "  :  :  " counts as valid.
TWynikSprawdzenia SprawdzTekst(const TWalidacja& w, TOpcjaWymagalnosci wymagalnosc,
                               std::u16string_view text, const TFormatyRegionalne& f,
                               int thisYear);
// The colour for a result: Kolor (grey when forbidden), red, green (valid in a read-only
// box), maroon (valid but not verifiable).
TColor KolorWyniku(const TWalidacja& w, TOpcjaWymagalnosci wymagalnosc, bool readOnly,
                   TKolorTekstu kolor) noexcept;

// Whether a box switches the input language to US English (0x0409) at focus entry: when
// it is Greek (0x0408) or Bulgarian (0x0402) and the box is for Latin-letter codes (MRN,
// TIN, excise number, country code, EORI, UC).
bool PrzelaczNaAngielski(TTypDanych typ, int language) noexcept;

// The spin button on an integer box: one up or down; down stops at 0 unless negatives
// are allowed. nullopt when nothing changes (the text is no integer of the type, or at
// the end of its range).
std::optional<RtcWideString> KrokLiczby(const TWalidacja& w, std::u16string_view text, bool up);
// The spin button on a time box ("HH:NN:SS"): the field under the caret (0-2 hours, 3-5
// minutes, beyond seconds) one up (hours below 23, the others below 59) or down (above
// 0). nullopt when the text is no time or the field is at its end.
std::optional<RtcWideString> KrokCzasu(std::u16string_view text, int caret, bool up,
                                       const TFormatyRegionalne& f);

}  // namespace zorvex
