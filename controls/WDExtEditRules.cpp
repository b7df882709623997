/*
 * Geometry and text limits of the extended edit box: where its caption and comment labels go, and
 * the rectangle that holds the box with its companions. ExtBounds adds ButtonsExtent, and
 * KomentarzPlacement takes that same width as buttonsExtent, so a right-hand comment sits past the
 * buttons in both.
 */
#include "WDExtEditRules.h"

#include "WDFunGUI.h"

namespace zorvex {

// Seven pixels per character plus 8: maxLength 5 gives 43, and zero or a negative value gives 0.
int AutoWidthForMaxLength(int maxLength) noexcept {
  return maxLength > 0 ? maxLength * 7 + 8 : 0;
}

TWDPoint OpisPlacement(const TWDRect& edit, int labelWidth, int labelHeight, TOpisPoz pozycja,
                       int odstep, int verticalCorrection) noexcept {
  if (pozycja == TOpisPoz::opGora) return {edit.Left, edit.Top - labelHeight - odstep};
  // Left of the box, centred vertically and lifted by the correction: edit Top 10, Height 21,
  // label 13 and correction 4 give Y = 10 + 4 - 4 = 10.
  return {edit.Left - labelWidth - odstep,
          edit.Top + (edit.Height - labelHeight) / 2 - verticalCorrection};
}

TWDPoint KomentarzPlacement(const TWDRect& edit, int labelHeight, TKomentarzPoz pozycja, int odstep,
                            int buttonsExtent) noexcept {
  if (pozycja == TKomentarzPoz::kpDol) return {edit.Left, edit.Bottom() + odstep};
  int top = edit.Top - 1;
  // Only a 12-pixel label is centred on the box; any other height keeps its top one pixel above
  // the box.
  if (labelHeight == 12) top += (edit.Height - 12) / 2;
  return {edit.Right() + odstep + buttonsExtent, top};
}

RtcWideString CutToMaxLength(std::u16string_view text, int maxLength) {
  if (maxLength > 0 && text.size() > static_cast<size_t>(maxLength))
    text = text.substr(0, static_cast<size_t>(maxLength));
  return RtcWideString(text);
}

RtcWideString KeepAnsiChars(std::u16string_view text) {
  RtcWideString out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (IsAnsiChar(c)) out.push_back(c);
  return out;
}

}  // namespace zorvex

// ---- layout of every companion ----

namespace zorvex {

int ButtonsExtent(const TExtCompanions& c) noexcept {
  int extent = 0;
  if (c.SpinWidth > 0) extent += c.SpinWidth + c.SpinOdstep;
  if (c.AkcjaWidth > 0) extent += c.AkcjaWidth + c.AkcjaOdstep;
  return extent;
}

int AkcjaLeft(const TWDRect& edit, const TExtCompanions& c) noexcept {
  return edit.Right() + c.AkcjaOdstep + (c.SpinWidth > 0 ? c.SpinWidth + c.SpinOdstep : 0);
}

TWDRect ExtBounds(const TWDRect& edit, const TExtCompanions& c) noexcept {
  TWDRect r = edit;
  const bool opis = c.OpisWidth > 0 && c.OpisHeight > 0;
  // A left caption moves Left back and adds the same amount to Width, so Right stays at the box's
  // edge; a caption above moves Top up in the same way.
  if (opis && c.OpisPozycja == TOpisPoz::opLewo) {
    r.Left -= c.OpisWidth + c.OpisOdstep;
    r.Width += c.OpisWidth + c.OpisOdstep;
  }
  if (opis && c.OpisPozycja == TOpisPoz::opGora) {
    r.Top -= c.OpisHeight + c.OpisOdstep;
    r.Height += c.OpisHeight + c.OpisOdstep;
  }
  r.Width += ButtonsExtent(c);
  const bool komentarz = c.KomentarzWidth > 0 && c.KomentarzHeight > 0;
  if (komentarz && c.KomentarzPozycja == TKomentarzPoz::kpPrawo)
    r.Width += c.KomentarzOdstep + c.KomentarzWidth;
  if (komentarz && c.KomentarzPozycja == TKomentarzPoz::kpDol)
    r.Height += c.KomentarzOdstep + c.KomentarzHeight;
  return r;
}

}  // namespace zorvex
