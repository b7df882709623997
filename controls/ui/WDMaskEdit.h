// The library's one-line edit box: letter case and length rules on every change, an
// optional edit mask, the colouring of required and forbidden boxes, a linked button,
// the change and key-down events of the component style, and neighbour links that the
// arrow keys and Enter follow.
#pragma once

#include <QLineEdit>
#include <QPointer>

#include "WDExtEditRules.h"
#include "WDNawigacja.h"
#include "WDZdarzenia.h"

namespace zorvex {

class TBitBtnVel;

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// Main (user-interface) thread only. The parent widget owns the box as usual in Qt; the
// linked button is not owned.
//
// Text rules, applied to typed, pasted and programmatically set text alike: characters
// below 32 and characters code page 1250 lacks are dropped (the text travels as 8-bit
// text), CharCase is applied, and a non-zero MaxLength cuts the rest. With an edit mask
// the mask alone shapes the text. OnChange runs once per change of the resulting text.
//
// Requirement colouring (on every change of the text or of Wymagalnosc): wBrak shows the
// normal colours, wWymagane a light red background while the text is empty, wZabronione
// the light 3-D face colour with grey text.
class TWDMaskEdit : public QLineEdit, public INawigacja {
  Q_OBJECT

 public:
  explicit TWDMaskEdit(QWidget* parent = nullptr);
  ~TWDMaskEdit() override;
  TWDMaskEdit(const TWDMaskEdit&) = delete;
  TWDMaskEdit& operator=(const TWDMaskEdit&) = delete;

  TEditCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TEditCharCase value);
  // 0: no limit. Counted in characters (each one byte in code page 1250).
  int MaxLength() const { return FMaxLength; }
  virtual void SetMaxLength(int value);

  // The edit mask in the original's notation: "mask;save literals;blank" with '0' a
  // required digit, '9' an optional digit, 'L'/'l' a letter, 'A'/'a' a letter or digit,
  // 'C'/'c' any character, '#' a digit or sign, '!' '<' '>' '\' as there, anything else
  // a literal; the blank is the third part's character, a space when it is empty.
  // Empty: no mask.
  QString EditMask() const { return FEditMask; }
  void SetEditMask(const QString& mask);
  // The text as the original keeps it: with a mask, blanks included ("  :  :  ").
  QString Tekst() const;

  // The key code of the last key pressed (0 before any).
  int LastKey() const { return FLastKey; }

  // Link in a direction (1..5); link 0 is the box itself.
  QWidget* Link(int direction) const override;
  void SetLink(int direction, QWidget* target) override;

  // The linked button; setting it also makes it the right-hand link when there is none.
  TBitBtnVel* Przycisk() const { return FPrzycisk; }
  void SetPrzycisk(TBitBtnVel* button);

  TOpcjaWymagalnosci Wymagalnosc() const { return FWymagalnosc; }
  virtual void SetWymagalnosc(TOpcjaWymagalnosci value);
  // The background colour (the original's Color); followed by the normal colours while
  // Wymagalnosc is wBrak.
  QColor Color() const { return FNormalBackground; }
  void SetColor(const QColor& color);
  // The font's colour; the normal text colour follows it unless the box is forbidden.
  void SetFontColor(const QColor& color);
  // The normal background and text colours (window and window-text colour at creation).
  QColor NormalBackground() const { return FNormalBackground; }
  QColor NormalText() const { return FNormalText; }
  // The text colour shown now.
  QColor TextColor() const;

  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;

 protected:
  // The text as the rules above leave it; data types of the box extend this.
  virtual QString FilterText(const QString& text) const;
  // Runs after every change of the filtered text, before OnChange.
  virtual void Change();
  // After OnKeyDown kept the key: true when the box used it (navigation), so the standard
  // edit handling is skipped.
  virtual bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // A key that types a character (or one of the control keys Ctrl+C, Backspace, Enter,
  // Ctrl+V, Ctrl+X), after HandleKey let it through: true when the box dealt with it
  // itself (refused, or typed something else), so the standard handling is skipped.
  virtual bool FilterTypedKey(QKeyEvent& event, char16_t typed);
  bool MoveFocus(int direction) { return PrzesunFokus(this, direction); }
  // Replaces the text from inside Change (a clamped number): no second Change, and
  // OnChange then sees the replaced text.
  void ReplaceTextInChange(const QString& text);
  // Applies the requirement colouring.
  void KolorujWymagalnosc();
  void SetTextColor(const QColor& color);

  void keyPressEvent(QKeyEvent* event) override;

 private:
  void TextChanged(const QString& text);
  void ApplyColors(const QColor& background, const QColor& text);

  TEditCharCase FCharCase = TEditCharCase::ecNormal;
  int FMaxLength = 0;
  int FLastKey = 0;
  bool FInChange = false;
  QString FLastText;
  QString FEditMask;
  TLinki FLinks;
  QPointer<TBitBtnVel> FPrzycisk;
  TOpcjaWymagalnosci FWymagalnosc = TOpcjaWymagalnosci::wBrak;
  QColor FNormalBackground, FNormalText;
};

// The character a key types for the edit boxes' key filters: the control codes of Ctrl+C,
// Backspace, Enter, Ctrl+V and Ctrl+X, else the key's first character of 32 and above;
// 0 for keys that type nothing (arrows, Delete, function keys).
char16_t TypedChar(const QKeyEvent& event);

}  // namespace zorvex
