#include "WDExtEditRules.h"

#include "WDFunGUI.h"

namespace zorvex {

int AutoWidthForMaxLength(int maxLength) noexcept {
  return maxLength > 0 ? maxLength * 7 + 8 : 0;
}

TWDPoint OpisPlacement(const TWDRect& edit, int labelWidth, int labelHeight, TOpisPoz pozycja,
                       int odstep, int verticalCorrection) noexcept {
  if (pozycja == TOpisPoz::opGora) return {edit.Left, edit.Top - labelHeight - odstep};
  return {edit.Left - labelWidth - odstep,
          edit.Top + (edit.Height - labelHeight) / 2 - verticalCorrection};
}

TWDPoint KomentarzPlacement(const TWDRect& edit, int labelHeight, TKomentarzPoz pozycja, int odstep,
                            int buttonsExtent) noexcept {
  if (pozycja == TKomentarzPoz::kpDol) return {edit.Left, edit.Bottom() + odstep};
  int top = edit.Top - 1;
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
