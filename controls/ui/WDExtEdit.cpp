#include "WDExtEdit.h"

#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>
#include <array>

namespace zorvex {

namespace {

struct WDFontRow {
  const char* Face;
  const char* StandIn;  // installed face with the Polish letters
  int Pixels;           // character height
  QColor Color;
  bool Bold, Underline;
};

// Rows 1..11 of the library's font table.
const std::array<WDFontRow, 11>& FontTable() {
  static const std::array<WDFontRow, 11> table{{
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 0, 128), true, false},
      {"Courier New", "DejaVu Sans Mono", 12, QColor(0, 0, 255), false, false},
      {"Small Fonts", "DejaVu Sans", 9, QColor(0, 128, 0), false, false},
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 0, 255), false, false},
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 0, 128), false, false},
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 0, 255), false, false},
      {"Small Fonts", "DejaVu Sans", 9, QColor(0, 0, 255), false, false},
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 255, 255), false, false},
      {"Small Fonts", "DejaVu Sans", 9, QColor(0, 255, 255), false, false},
      {"Tahoma", "DejaVu Sans", 11, QColor(0, 0, 255), false, true},
      {"Courier New", "DejaVu Sans Mono", 12, QColor(255, 0, 0), false, false},
  }};
  return table;
}

}  // namespace

bool ApplyWDFontID(QWidget& widget, int id) {
  if (id < kWDFontIDMin || id > kWDFontIDMax) return false;
  const WDFontRow& row = FontTable()[static_cast<size_t>(id - 1)];
  QFont font;
  font.setFamilies({QString::fromLatin1(row.Face), QString::fromLatin1(row.StandIn)});
  font.setPixelSize(row.Pixels);
  font.setBold(row.Bold);
  font.setUnderline(row.Underline);
  widget.setFont(font);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Text, row.Color);
  palette.setColor(QPalette::WindowText, row.Color);
  widget.setPalette(palette);
  return true;
}

// ---- labels ----

TExtLabel::TExtLabel(TWDExtEdit& owner, QWidget* parent, int fontId)
    : QLabel(parent), FOwner(owner) {
  // Captions and comments may carry text from outside (a validator's verdict on typed
  // text): never read as markup.
  setTextFormat(Qt::PlainText);
  SetFontID(fontId);
}

void TExtLabel::SetCaption(const QString& caption) {
  setText(caption);
  adjustSize();
  FOwner.UpdateCompanions();
}

void TExtLabel::SetFontID(int id) {
  if (!ApplyWDFontID(*this, id)) id = 0;
  FFontID = id;
  adjustSize();
}

TOpisLabel::TOpisLabel(TWDExtEdit& owner, QWidget* parent) : TExtLabel(owner, parent, 1) {
  setObjectName(QStringLiteral("Opis"));
  setText(QStringLiteral("Opis:"));
  setBuddy(&owner);  // the "&" letter of the caption focuses the box
  adjustSize();
}

TKomentarzLabel::TKomentarzLabel(TWDExtEdit& owner, QWidget* parent) : TExtLabel(owner, parent, 3) {
  setObjectName(QStringLiteral("Komentarz"));
}

// ---- the box ----

TWDExtEdit::TWDExtEdit(QWidget* parent) : TWDMaskEdit(parent) {
  SetFontID(2);
}

TWDExtEdit::~TWDExtEdit() = default;

template <class Label>
void TWDExtEdit::AdoptLabel(std::unique_ptr<Label>& label) {
  // The parent widget frees its children when it goes first; the box must then forget
  // the label rather than free it a second time.
  connect(label.get(), &QObject::destroyed, this, [&label](QObject*) { (void)label.release(); });
  label->setEnabled(isEnabled());
  label->setVisible(parentWidget() != nullptr && !isHidden());
}

void TWDExtEdit::SetOpcje(TOpcjeWDExtEdit value) {
  if (value == FOpcje) return;
  FOpcje = value;
  if (FOpcje.testFlag(opOpis) && !FOpis) {
    FOpis = std::make_unique<TOpisLabel>(*this, parentWidget());
    AdoptLabel(FOpis);
  } else if (!FOpcje.testFlag(opOpis) && FOpis) {
    FOpis.reset();
  }
  if (FOpcje.testFlag(opKomentarz) && !FKomentarz) {
    FKomentarz = std::make_unique<TKomentarzLabel>(*this, parentWidget());
    AdoptLabel(FKomentarz);
  } else if (!FOpcje.testFlag(opKomentarz) && FKomentarz) {
    FKomentarz.reset();
  }
  UpdateCompanions();
}

void TWDExtEdit::SetOpisPozycja(TOpisPoz value) {
  FOpisPozycja = value;
  UpdateCompanions();
}

void TWDExtEdit::SetOpisOdstep(int value) {
  FOpisOdstep = value;
  UpdateCompanions();
}

QString TWDExtEdit::OpisTekst() const {
  return FOpis ? FOpis->Caption() : QString();
}

void TWDExtEdit::SetOpisTekst(const QString& value) {
  if (FOpis) FOpis->SetCaption(value);
}

void TWDExtEdit::SetKomentarzPozycja(TKomentarzPoz value) {
  FKomentarzPozycja = value;
  UpdateCompanions();
}

void TWDExtEdit::SetKomentarzOdstep(int value) {
  FKomentarzOdstep = value;
  UpdateCompanions();
}

QString TWDExtEdit::KomentarzTekst() const {
  return FKomentarz ? FKomentarz->Caption() : QString();
}

void TWDExtEdit::SetKomentarzTekst(const QString& value) {
  if (FKomentarz) FKomentarz->SetCaption(value);
}

void TWDExtEdit::SetFontID(int id) {
  if (!ApplyWDFontID(*this, id)) id = 0;
  FFontID = id;
}

void TWDExtEdit::SetMaxLength(int value) {
  const int before = MaxLength();
  TWDMaskEdit::SetMaxLength(value);
  if (FAutoWidth && MaxLength() != before && MaxLength() > 0)
    resize(AutoWidthForMaxLength(MaxLength()), height());
}

TWDRect TWDExtEdit::EditRect() const {
  return {x(), y(), width(), height()};
}

TWDRect TWDExtEdit::ExtRect() const {
  QRect box = geometry();
  if (FOpis && !FOpis->isHidden()) box = box.united(FOpis->geometry());
  if (FKomentarz && !FKomentarz->isHidden()) box = box.united(FKomentarz->geometry());
  return {box.x(), box.y(), box.width(), box.height()};
}

void TWDExtEdit::UpdateCompanions() {
  const TWDRect edit = EditRect();
  if (FOpis) {
    const int k = hasFrame() ? 4 : 0;
    const TWDPoint p =
        OpisPlacement(edit, FOpis->width(), FOpis->height(), FOpisPozycja, FOpisOdstep, k);
    FOpis->move(p.X, p.Y);
  }
  if (FKomentarz) {
    // Buttons right of the box join here together with the bitmap button.
    const TWDPoint p =
        KomentarzPlacement(edit, FKomentarz->height(), FKomentarzPozycja, FKomentarzOdstep, 0);
    FKomentarz->move(p.X, p.Y);
  }
}

void TWDExtEdit::setVisible(bool visible) {
  TWDMaskEdit::setVisible(visible);
  if (FOpis) FOpis->setVisible(visible);
  if (FKomentarz) FKomentarz->setVisible(visible);
}

bool TWDExtEdit::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const auto mods =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (key) {
    case Qt::Key_Return:
      MoveFocus(nkNastepny);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (mods & Qt::AltModifier) return false;
      MoveFocus(key == Qt::Key_Up ? nkGora : nkDol);
      return true;
    case Qt::Key_Left:
      if (mods == Qt::ControlModifier ||
          (mods == Qt::NoModifier && cursorPosition() == 0 && !hasSelectedText())) {
        MoveFocus(nkLewo);
        return true;
      }
      return false;
    case Qt::Key_Right:
      if (mods == Qt::ControlModifier ||
          (mods == Qt::NoModifier && cursorPosition() == text().size())) {
        MoveFocus(nkPrawo);
        return true;
      }
      return false;
    default:
      return false;
  }
}

void TWDExtEdit::moveEvent(QMoveEvent* event) {
  TWDMaskEdit::moveEvent(event);
  UpdateCompanions();
}

void TWDExtEdit::resizeEvent(QResizeEvent* event) {
  TWDMaskEdit::resizeEvent(event);
  UpdateCompanions();
}

void TWDExtEdit::showEvent(QShowEvent* event) {
  // A hidden box gets no move or resize events; its labels catch up here.
  TWDMaskEdit::showEvent(event);
  UpdateCompanions();
}

void TWDExtEdit::changeEvent(QEvent* event) {
  TWDMaskEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    if (FOpis) FOpis->setEnabled(isEnabled());
    if (FKomentarz) FKomentarz->setEnabled(isEnabled());
  }
}

bool TWDExtEdit::event(QEvent* event) {
  const bool result = TWDMaskEdit::event(event);
  if (event->type() == QEvent::ParentChange) {
    // The labels stay beside the box in whatever widget now holds it.
    for (QLabel* label :
         {static_cast<QLabel*>(FOpis.get()), static_cast<QLabel*>(FKomentarz.get())}) {
      if (label == nullptr) continue;
      label->setParent(parentWidget());
      label->setVisible(parentWidget() != nullptr && !isHidden());
    }
    UpdateCompanions();
  }
  return result;
}

}  // namespace zorvex
