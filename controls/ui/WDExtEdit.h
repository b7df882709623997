// The extended edit box: a TWDMaskEdit that carries its own caption label ("Opis") and
// comment label ("Komentarz"), lays them out around itself and keeps them visible and
// enabled with it; the library's font table.
#pragma once

#include <QFlags>
#include <QLabel>
#include <QPointer>
#include <memory>

#include "WDExtEditRules.h"
#include "WDMaskEdit.h"

namespace zorvex {

// Font identifiers: 0 the control's own font, 1..11 a row of the library's table.
// DejaVu faces stand in where the table's Windows faces are missing; all have the
// Polish letters.
constexpr int kWDFontIDMin = 1, kWDFontIDMax = 11;
// Applies row id to the widget's font and text colour; false (nothing changed) for an id
// outside 1..11.
bool ApplyWDFontID(QWidget& widget, int id);

class TWDExtEdit;

// A label that belongs to its edit box: position and visibility follow the box.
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

// Companions the box can carry. The spin and action buttons (opPrzyciskWyboru,
// opPrzyciskAkcji) join this set together with the library's bitmap button.
enum TOpcjaWDExtEdit { opOpis = 0x4, opKomentarz = 0x8 };
Q_DECLARE_FLAGS(TOpcjeWDExtEdit, TOpcjaWDExtEdit)

// Main (user-interface) thread only. The parent widget owns the box; the box owns its
// labels, which live in the box's parent beside it.
//
// Keys after OnKeyDown: Enter moves along link 5, Up and Down along links 1 and 4, Left
// at the text's start (or with Ctrl) along link 2, Right at its end (or with Ctrl) along
// link 3; each of these keys is consumed, also when there is no link to follow.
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

  int FontID() const { return FFontID; }
  void SetFontID(int id);
  // With AutoWidth a non-zero MaxLength sets the width to MaxLength * 7 + 8.
  bool AutoWidth() const { return FAutoWidth; }
  void SetAutoWidth(bool value) { FAutoWidth = value; }
  void SetMaxLength(int value) override;

  // The bounding box of the box and its visible companions, in parent coordinates.
  TWDRect ExtRect() const;

  // Places every companion again (called on every move and resize of the box).
  void UpdateCompanions();

  void setVisible(bool visible) override;

 protected:
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  template <class Label>
  void AdoptLabel(std::unique_ptr<Label>& label);
  TWDRect EditRect() const;

  TOpcjeWDExtEdit FOpcje;
  std::unique_ptr<TOpisLabel> FOpis;
  std::unique_ptr<TKomentarzLabel> FKomentarz;
  TOpisPoz FOpisPozycja = TOpisPoz::opLewo;
  int FOpisOdstep = kDefaultOdstep;
  TKomentarzPoz FKomentarzPozycja = TKomentarzPoz::kpPrawo;
  int FKomentarzOdstep = kDefaultOdstep;
  int FFontID = 2;
  bool FAutoWidth = true;
};

}  // namespace zorvex

Q_DECLARE_OPERATORS_FOR_FLAGS(zorvex::TOpcjeWDExtEdit)
