// The extended edit box: a TWDMaskEdit that carries its own caption label ("Opis"),
// comment label ("Komentarz"), spin button ("PrzyciskWyboru") and action button
// ("PrzyciskAkcji"), lays them out around itself, keeps them visible and enabled with it,
// checks and colours its text by data type, and moves the focus along its links; the
// library's font table.
#pragma once

#include <QFlags>
#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>

#include "BitBtnVel.h"
#include "WDExtEditRules.h"
#include "WDMaskEdit.h"

class QToolButton;

namespace zorvex {

class TInputLanguages;

// Font identifiers: 0 the control's own font, 1..11 a row of the library's table.
// DejaVu faces stand in where the table's Windows faces are missing; all have the
// Polish letters.
constexpr int kWDFontIDMin = 1, kWDFontIDMax = 11;
struct TWDFont {
  QFont Font;
  QColor Color;
};
// Row id of the table; nullopt outside 1..11.
std::optional<TWDFont> WDFont(int id);
// Applies row id to the widget's font and text colour; false (nothing changed) for an id
// outside 1..11.
bool ApplyWDFontID(QWidget& widget, int id);

class TWDExtEdit;

// A label that belongs to its edit box: position and visibility follow the box. Its
// text is plain text (it may come from outside); "&" marks the accelerator.
// Main thread only; owned by its edit box.
class TExtLabel : public QLabel {
  Q_OBJECT

 public:
  TExtLabel(TWDExtEdit& owner, QWidget* parent, int fontId);
  TExtLabel(const TExtLabel&) = delete;
  TExtLabel& operator=(const TExtLabel&) = delete;

  QString Caption() const { return text(); }
  // Sets the text and lets the box place the label again for its new size.
  void SetCaption(const QString& caption);
  int FontID() const { return FFontID; }
  void SetFontID(int id);

 protected:
  TWDExtEdit& FOwner;  // outlives the label: the box frees it

 private:
  int FFontID = 0;
};

// The caption label: "Opis:" at creation, font 1, its "&" accelerator focuses the box.
class TOpisLabel : public TExtLabel {
  Q_OBJECT
 public:
  TOpisLabel(TWDExtEdit& owner, QWidget* parent);
};

// The comment label: font 3, empty at creation.
class TKomentarzLabel : public TExtLabel {
  Q_OBJECT
 public:
  TKomentarzLabel(TWDExtEdit& owner, QWidget* parent);
};

// The spin button, 15 x 23: its up and down halves step the box's number or time.
// Main thread only; owned by its edit box. It takes no focus.
class TExtSpinButton : public QWidget {
  Q_OBJECT
 public:
  TExtSpinButton(TWDExtEdit& owner, QWidget* parent);
  QToolButton* Up() const { return FUp; }
  QToolButton* Down() const { return FDown; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QToolButton* FUp;    // owned by this widget (Qt parent)
  QToolButton* FDown;
};

// The action button's picture.
enum class TIkonka { ikBrak, ikKalendarz, ikZegar, ikKatalog, ikKsiazka };
QIcon IkonaAkcji(TIkonka ikonka);

// The action button, 23 x 23: a TBitBtnVel whose click runs the box's action. It becomes
// the box's Przycisk and holds the box's right-hand link. Owned by its edit box.
class TExtButton : public TBitBtnVel {
  Q_OBJECT
 public:
  TExtButton(TWDExtEdit& owner, QWidget* parent);
  TIkonka Ikonka() const { return FIkonka; }
  void SetIkonka(TIkonka value);

 private:
  TIkonka FIkonka = TIkonka::ikBrak;
};

// Companions the box can carry.
enum TOpcjaWDExtEdit { opPrzyciskWyboru = 0x1, opPrzyciskAkcji = 0x2, opOpis = 0x4, opKomentarz = 0x8 };
Q_DECLARE_FLAGS(TOpcjeWDExtEdit, TOpcjaWDExtEdit)

// Called before every check with the last result; changing it decides the check.
using TGdySprawdzPoprawnosc = std::function<void(QObject* Sender, bool& p_PoprawneDane)>;

// Main (user-interface) thread only. The parent widget owns the box; the box owns its
// companions, which live in the box's parent beside it.
//
// Keys after OnKeyDown: Enter moves along link 5, Up and Down along links 1 and 4, Left
// at the text's start (or with Ctrl) along link 2, Right at its end (or with Ctrl) along
// link 3; each of these keys is consumed, also when there is no link to follow. Insert
// runs the linked button's click; Alt+Up and Alt+Down step a time box. Typed characters
// go through the data type's filter; pasted and set text through its cleaning.
//
// On every change the text is checked by its data type: PoprawneDane holds the result
// and the text shows red when it is invalid (see TWalidacja).
class TWDExtEdit : public TWDMaskEdit {
  Q_OBJECT

 public:
  explicit TWDExtEdit(QWidget* parent = nullptr);
  ~TWDExtEdit() override;

  TOpcjeWDExtEdit Opcje() const { return FOpcje; }
  // Creates the companions whose flag is set and frees those whose flag is cleared.
  void SetOpcje(TOpcjeWDExtEdit value);

  // The caption label, nullptr without opOpis.
  TOpisLabel* Opis() const { return FOpis.get(); }
  TOpisPoz OpisPozycja() const { return FOpisPozycja; }
  void SetOpisPozycja(TOpisPoz value);
  int OpisOdstep() const { return FOpisOdstep; }
  void SetOpisOdstep(int value);
  QString OpisTekst() const;
  void SetOpisTekst(const QString& value);

  // The comment label, nullptr without opKomentarz.
  TKomentarzLabel* Komentarz() const { return FKomentarz.get(); }
  TKomentarzPoz KomentarzPozycja() const { return FKomentarzPozycja; }
  void SetKomentarzPozycja(TKomentarzPoz value);
  int KomentarzOdstep() const { return FKomentarzOdstep; }
  void SetKomentarzOdstep(int value);
  QString KomentarzTekst() const;
  void SetKomentarzTekst(const QString& value);

  // The spin button, nullptr without opPrzyciskWyboru; it always sits right of the box.
  TExtSpinButton* PrzyciskWyboru() const { return FSpin.get(); }
  int PrzyciskWyboruOdstep() const { return FSpinOdstep; }
  void SetPrzyciskWyboruOdstep(int value);
  // The action button, nullptr without opPrzyciskAkcji; right of the box and the spin
  // button.
  TExtButton* PrzyciskAkcji() const { return FAkcja.get(); }
  int PrzyciskAkcjiOdstep() const { return FAkcjaOdstep; }
  void SetPrzyciskAkcjiOdstep(int value);

  // The validation options; setting them re-checks the text (and, when the data type
  // changes, resets the box for the new type as SetTypDanych does).
  const TWalidacja& OpcjeWalidacji() const { return FWalidacja; }
  void SetOpcjeWalidacji(const TWalidacja& value);
  TTypDanych TypDanych() const { return FWalidacja.TypDanych; }
  // Resets the box (single border, window colour, default cursor, no mask, font 4, not
  // read-only), sets MaxLength and the action button's picture for the type, re-checks.
  void SetTypDanych(TTypDanych value);
  // What the form designer does on choosing the current type: the companions it needs
  // (dates: action button and caption; times: spin and action buttons, caption and the
  // mask "!90:00:00;1;"; folders: action button and caption, no length limit; NIP: no
  // buttons; TIN, PESEL, excise number, country code, EORI, UC: no spin button).
  void UstawOpcjeTypu();

  // Re-checks too: a blank text is invalid in a required box.
  void SetWymagalnosc(TOpcjaWymagalnosci value) override;

  // The last check found the text valid.
  bool PoprawneDane() const { return FPoprawneDane; }
  // Checks the text again.
  void Sprawdz();

  int FontID() const { return FFontID; }
  void SetFontID(int id);
  // Zeros drawn slashed.
  bool KreslZera() const { return FKreslZera; }
  void SetKreslZera(bool value);
  // Switch a Greek or Bulgarian input language to US English while the focus is in a box
  // for Latin-letter codes (MRN, TIN, excise number, country code, EORI, UC).
  bool AutoKlawiatura() const { return FAutoKlawiatura; }
  void SetAutoKlawiatura(bool value) { FAutoKlawiatura = value; }
  // With AutoWidth a non-zero MaxLength sets the width to MaxLength * 7 + 8.
  bool AutoWidth() const { return FAutoWidth; }
  void SetAutoWidth(bool value) { FAutoWidth = value; }
  void SetMaxLength(int value) override;

  // The bounding box of the box and its visible companions, in parent coordinates.
  int ExtLeft() const { return ExtRect().Left; }
  int ExtTop() const { return ExtRect().Top; }
  int ExtSzerokosc() const { return ExtRect().Width; }
  int ExtWysokosc() const { return ExtRect().Height; }
  void SetExtLeft(int value);
  void SetExtTop(int value);
  TWDRect ExtRect() const;

  // The right-hand link lives on the action button while there is one.
  QWidget* Link(int direction) const override;
  void SetLink(int direction, QWidget* target) override;

  // Places every companion again (called on every move and resize of the box).
  void UpdateCompanions();
  // The spin button's steps and the action button's action.
  void SpinUp() { Spin(true); }
  void SpinDown() { Spin(false); }
  void PrzyciskAkcjiClick();

  void setVisible(bool visible) override;

  TGdySprawdzPoprawnosc GdySprawdzPoprawnosc;

  // The session's input languages that AutoKlawiatura switches (X11 keyboard layout
  // groups where there are any). Tests put a stand-in here.
  static TInputLanguages& InputLanguages();
  static void SetInputLanguages(std::unique_ptr<TInputLanguages> languages);
  // The folder chooser of folder boxes (title, start folder) -> chosen folder, empty when
  // cancelled. Tests put a stand-in here; empty restores the platform's dialog.
  using TWyborKatalogu = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
  static void SetWyborKatalogu(TWyborKatalogu chooser);

 protected:
  QString FilterText(const QString& text) const override;
  void Change() override;
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;
  bool FilterTypedKey(QKeyEvent& event, char16_t typed) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  template <class Companion>
  void Adopt(std::unique_ptr<Companion>& companion);
  void FreeAkcja();
  TWDRect EditRect() const;
  TExtCompanions Companions() const;
  void Spin(bool up);
  void DrawSlashedZeros();
  int AutoDateWidth() const;

  TOpcjeWDExtEdit FOpcje;
  std::unique_ptr<TOpisLabel> FOpis;
  std::unique_ptr<TKomentarzLabel> FKomentarz;
  std::unique_ptr<TExtSpinButton> FSpin;
  std::unique_ptr<TExtButton> FAkcja;
  TOpisPoz FOpisPozycja = TOpisPoz::opLewo;
  int FOpisOdstep = kDefaultOdstep;
  TKomentarzPoz FKomentarzPozycja = TKomentarzPoz::kpPrawo;
  int FKomentarzOdstep = kDefaultOdstep;
  int FSpinOdstep = kDefaultOdstep;
  int FAkcjaOdstep = kDefaultOdstep;
  TWalidacja FWalidacja;
  bool FPoprawneDane = true;
  bool FChecking = false;
  int FFontID = 2;
  bool FKreslZera = false;
  bool FAutoKlawiatura = false;
  bool FAutoWidth = true;
  int FRememberedLanguage = 0;  // the input language at focus entry
  bool FLanguageSwitched = false;
};

}  // namespace zorvex

Q_DECLARE_OPERATORS_FOR_FLAGS(zorvex::TOpcjeWDExtEdit)
