/*
 * An edit box extended with companion widgets and typed-data checking. TWDExtEdit builds on
 * TWDMaskEdit. SetOpcje creates or destroys the description label, comment label, spin button and
 * action button. Each companion is held by a unique_ptr but parented to the box's parent widget,
 * so it sits beside the box as a sibling. The data type in FWalidacja drives the mask, the length,
 * the button icon, key filtering and Sprawdz, which decides validity and the text colour.
 * UpdateCompanions re-places the companions after every move, resize, show, caption change or
 * parent change. Fonts come from an eleven-row table, and the directory chooser and input
 * languages are shared by all boxes.
 */
#include "WDExtEdit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTime>
#include <QToolButton>
#include <array>

#include "InputLanguage.h"
#include "Kalendarz.h"
#include "WDFunGUI.h"
#include "WDFunGUIQt.h"

namespace zorvex {

namespace {

// One font-table row: the face tried first, its fallback, pixel height, text colour and style.
struct WDFontRow {
  const char* Face;
  const char* StandIn;  // installed face with the Polish letters
  int Pixels;           // character height
  TColor Color;
  bool Bold, Underline;
};

// Rows 1..11 of the library's font table.
constexpr std::array<WDFontRow, 11> kFontTable{{
    {"Tahoma", "DejaVu Sans", 11, clNavy, true, false},
    {"Courier New", "DejaVu Sans Mono", 12, clBlue, false, false},
    {"Small Fonts", "DejaVu Sans", 9, clGreen, false, false},
    {"Tahoma", "DejaVu Sans", 11, clBlue, false, false},
    {"Tahoma", "DejaVu Sans", 11, clNavy, false, false},
    {"Tahoma", "DejaVu Sans", 11, clBlue, false, false},
    {"Small Fonts", "DejaVu Sans", 9, clBlue, false, false},
    {"Tahoma", "DejaVu Sans", 11, clAqua, false, false},
    {"Small Fonts", "DejaVu Sans", 9, clAqua, false, false},
    {"Tahoma", "DejaVu Sans", 11, clBlue, false, true},
    {"Courier New", "DejaVu Sans Mono", 12, clRed, false, false},
}};

// The directory chooser shared by every box. It is empty until SetWyborKatalogu fills it, and
// PrzyciskAkcjiClick falls back to QFileDialog while it is empty.
TWDExtEdit::TWyborKatalogu& WyborKatalogu() {
  static TWDExtEdit::TWyborKatalogu chooser;
  return chooser;
}

// The input-language service shared by every box. InputLanguages creates it on first use and
// SetInputLanguages replaces it.
std::unique_ptr<TInputLanguages>& Languages() {
  static std::unique_ptr<TInputLanguages> languages;
  return languages;
}

// These types step as numbers in Spin. Time steps separately, and other types do not spin.
bool IsIntType(TTypDanych t) {
  return t == TTypDanych::tdInt || t == TTypDanych::tdInt64;
}

}  // namespace

std::optional<TWDFont> WDFont(int id) {
  if (id < kWDFontIDMin || id > kWDFontIDMax) return std::nullopt;
  const WDFontRow& row = kFontTable[static_cast<size_t>(id - 1)];
  QFont font;
  font.setFamilies({QString::fromLatin1(row.Face), QString::fromLatin1(row.StandIn)});
  font.setPixelSize(row.Pixels);
  font.setBold(row.Bold);
  font.setUnderline(row.Underline);
  return TWDFont{font, ToQColor(row.Color)};
}

// Both Text and WindowText are set so that the colour reaches edit boxes and labels alike. An
// unknown id returns false and leaves the widget untouched.
bool ApplyWDFontID(QWidget& widget, int id) {
  const std::optional<TWDFont> f = WDFont(id);
  if (!f) return false;
  widget.setFont(f->Font);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Text, f->Color);
  palette.setColor(QPalette::WindowText, f->Color);
  widget.setPalette(palette);
  return true;
}

// Draws each icon by hand on a transparent 16×16 pixmap. ikBrak returns a null icon, so the button
// shows none.
QIcon IkonaAkcji(TIkonka ikonka) {
  if (ikonka == TIkonka::ikBrak) return {};
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (ikonka) {
    case TIkonka::ikKalendarz:
      p.fillRect(1, 2, 14, 13, Qt::white);
      p.fillRect(1, 2, 14, 4, QColor(200, 0, 0));
      p.setPen(Qt::black);
      p.drawRect(1, 2, 13, 12);
      // Three rows of dots (y 8, 10, 12) by four columns (x 3, 6, 9, 12) make the calendar's
      // twelve day marks.
      for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3) p.drawPoint(x, y);
      break;
    case TIkonka::ikZegar:
      p.setPen(QPen(Qt::black, 1.2));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.drawLine(QPointF(8, 8), QPointF(8, 4));
      p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
      break;
    case TIkonka::ikKatalog:
      p.setPen(QColor(120, 90, 0));
      p.setBrush(QColor(240, 200, 80));
      p.drawRect(QRectF(1.5, 4.5, 13, 9));
      p.drawRect(QRectF(1.5, 2.5, 5, 2));
      break;
    case TIkonka::ikKsiazka:
      p.setPen(Qt::black);
      p.setBrush(QColor(40, 90, 180));
      p.drawRect(QRectF(3.5, 1.5, 9, 13));
      p.fillRect(QRectF(5, 3, 6, 2), Qt::white);
      break;
    case TIkonka::ikBrak:
      break;
  }
  return QIcon(pixmap);
}

// ---- labels ----

TExtLabel::TExtLabel(TWDExtEdit& owner, QWidget* parent, int fontId)
    : QLabel(parent), FOwner(owner) {
  // Captions and comments may carry text from outside (a validator's verdict on typed
  // text): never read as markup.
  setTextFormat(Qt::PlainText);
  // An unknown id is stored as 0 and the label keeps its current font.
  SetFontID(fontId);
}

// The label is resized to the new text before the owner re-places its companions, because
// placement uses each label's width.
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

// Font row 1 is bold navy Tahoma.
TOpisLabel::TOpisLabel(TWDExtEdit& owner, QWidget* parent) : TExtLabel(owner, parent, 1) {
  setObjectName(QStringLiteral("Opis"));
  setText(QCoreApplication::translate("zorvex::TWDExtEdit", "Opis:"));
  setBuddy(&owner);  // the "&" letter of the caption focuses the box
  adjustSize();
}

// Font row 3 is 9-pixel green Small Fonts.
TKomentarzLabel::TKomentarzLabel(TWDExtEdit& owner, QWidget* parent) : TExtLabel(owner, parent, 3) {
  setObjectName(QStringLiteral("Komentarz"));
}

// ---- buttons ----

TExtSpinButton::TExtSpinButton(TWDExtEdit& owner, QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  setObjectName(QStringLiteral("PrzyciskWyboru"));
  // Neither the frame nor the arrows take focus, so clicking them leaves the caret in the box.
  // Auto-repeat keeps calling SpinUp or SpinDown while an arrow is held.
  setFocusPolicy(Qt::NoFocus);
  for (QToolButton* b : {FUp, FDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(7, 5));
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  connect(FUp, &QToolButton::clicked, &owner, &TWDExtEdit::SpinUp);
  connect(FDown, &QToolButton::clicked, &owner, &TWDExtEdit::SpinDown);
  resize(15, 23);
}

// The up arrow gets the upper half and the down arrow the rest, so the 23-pixel default splits 11
// over 12.
void TExtSpinButton::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  FDown->setGeometry(0, half, width(), height() - half);
}

TExtButton::TExtButton(TWDExtEdit& owner, QWidget* parent) : TBitBtnVel(parent) {
  setObjectName(QStringLiteral("PrzyciskAkcji"));
  resize(23, 23);
  // A click on the button runs the owner's action for its current data type.
  OnClick = [&owner](QObject*) { owner.PrzyciskAkcjiClick(); };
}

void TExtButton::SetIkonka(TIkonka value) {
  FIkonka = value;
  setIcon(IkonaAkcji(value));
}

// ---- the box ----

TWDExtEdit::TWDExtEdit(QWidget* parent) : TWDMaskEdit(parent) {
  // Row 2 is blue 12-pixel Courier New. It is one of the two rows that AutoDateWidth accepts.
  SetFontID(2);
}

TWDExtEdit::~TWDExtEdit() = default;

// The object is created on the first call, with the X11 flavour chosen when Qt runs on the xcb
// platform. Later calls return the same object.
TInputLanguages& TWDExtEdit::InputLanguages() {
  if (!Languages()) {
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    Languages() = CreateInputLanguages(x11);
  }
  return *Languages();
}

// The new object serves every box. Passing null makes the next InputLanguages call create a
// default one again.
void TWDExtEdit::SetInputLanguages(std::unique_ptr<TInputLanguages> languages) {
  Languages() = std::move(languages);
}

// An empty chooser restores QFileDialog for every box.
void TWDExtEdit::SetWyborKatalogu(TWyborKatalogu chooser) {
  WyborKatalogu() = std::move(chooser);
}

// The destroyed connection uses the box as its context, so it is dropped when the box goes. The
// lambda can then never touch a freed member.
template <class Companion>
void TWDExtEdit::Adopt(std::unique_ptr<Companion>& companion) {
  // The parent widget frees its children when it goes first; the box must then forget
  // the companion rather than free it a second time.
  connect(companion.get(), &QObject::destroyed, this, [&companion](QObject*) { (void)companion.release(); });
  // A new companion matches the box's enabled state. It is shown only when the box has a parent
  // widget and is not explicitly hidden.
  companion->setEnabled(isEnabled());
  companion->setVisible(parentWidget() != nullptr && !isHidden());
}

// Each flag creates its companion only if it is missing and destroys it as soon as the flag is
// cleared; existing companions are kept. New companions take the parent widget of this moment, and
// a later ParentChange moves them.
void TWDExtEdit::SetOpcje(TOpcjeWDExtEdit value) {
  if (value == FOpcje) return;
  FOpcje = value;
  if (FOpcje.testFlag(opOpis) && !FOpis) {
    FOpis = std::make_unique<TOpisLabel>(*this, parentWidget());
    Adopt(FOpis);
  } else if (!FOpcje.testFlag(opOpis)) {
    FOpis.reset();
  }
  if (FOpcje.testFlag(opKomentarz) && !FKomentarz) {
    FKomentarz = std::make_unique<TKomentarzLabel>(*this, parentWidget());
    Adopt(FKomentarz);
  } else if (!FOpcje.testFlag(opKomentarz)) {
    FKomentarz.reset();
  }
  if (FOpcje.testFlag(opPrzyciskWyboru) && !FSpin) {
    FSpin = std::make_unique<TExtSpinButton>(*this, parentWidget());
    Adopt(FSpin);
  } else if (!FOpcje.testFlag(opPrzyciskWyboru)) {
    FSpin.reset();
  }
  if (FOpcje.testFlag(opPrzyciskAkcji) && !FAkcja) {
    // The right link is read before it is cleared, so it can be handed on to the button.
    QWidget* right = TWDMaskEdit::Link(nkPrawo);
    FAkcja = std::make_unique<TExtButton>(*this, parentWidget());
    Adopt(FAkcja);
    // The button takes over the right-hand link and stands between the box and it.
    TWDMaskEdit::SetLink(nkPrawo, nullptr);
    FAkcja->SetLink(nkLewo, this);
    FAkcja->SetLink(nkGora, Link(nkGora));
    FAkcja->SetLink(nkDol, Link(nkDol));
    if (right != nullptr) FAkcja->SetLink(nkPrawo, right);
    // Registering the button makes the Insert key in HandleKey reach it.
    SetPrzycisk(FAkcja.get());
    if (parentWidget() != nullptr) QWidget::setTabOrder(this, FAkcja.get());
    // The icon follows the data type already set. Types other than date, time and directory leave
    // the button without an icon.
    if (FWalidacja.TypDanych == TTypDanych::tdData) FAkcja->SetIkonka(TIkonka::ikKalendarz);
    if (FWalidacja.TypDanych == TTypDanych::tdGodzina) FAkcja->SetIkonka(TIkonka::ikZegar);
    if (FWalidacja.TypDanych == TTypDanych::tdKatalog) FAkcja->SetIkonka(TIkonka::ikKatalog);
  } else if (!FOpcje.testFlag(opPrzyciskAkcji)) {
    FreeAkcja();
  }
  UpdateCompanions();
}

// The button's right link is read before the button is freed and then given back to the box. A
// null link leaves the box's own right link empty.
void TWDExtEdit::FreeAkcja() {
  if (!FAkcja) return;
  QWidget* right = FAkcja->Link(nkPrawo);
  FAkcja.reset();
  if (right != nullptr) TWDMaskEdit::SetLink(nkPrawo, right);
}

// While the action button exists, the box's right neighbour is kept in the button. Reads and
// writes of nkPrawo are forwarded there; other directions use the base link.
QWidget* TWDExtEdit::Link(int direction) const {
  if (direction == nkPrawo && FAkcja) return FAkcja->Link(nkPrawo);
  return TWDMaskEdit::Link(direction);
}

void TWDExtEdit::SetLink(int direction, QWidget* target) {
  if (direction == nkPrawo && FAkcja) {
    FAkcja->SetLink(nkPrawo, target);
    return;
  }
  TWDMaskEdit::SetLink(direction, target);
}

void TWDExtEdit::SetOpisPozycja(TOpisPoz value) {
  FOpisPozycja = value;
  UpdateCompanions();
}

void TWDExtEdit::SetOpisOdstep(int value) {
  FOpisOdstep = value;
  UpdateCompanions();
}

// The texts read empty and writes are ignored until opOpis or opKomentarz has created the label.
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

void TWDExtEdit::SetPrzyciskWyboruOdstep(int value) {
  FSpinOdstep = value;
  UpdateCompanions();
}

void TWDExtEdit::SetPrzyciskAkcjiOdstep(int value) {
  FAkcjaOdstep = value;
  UpdateCompanions();
}

// An unknown id is stored as 0 and nothing else changes. A valid one applies font and colour and
// then rechecks, because the check may override that colour.
void TWDExtEdit::SetFontID(int id) {
  const std::optional<TWDFont> f = WDFont(id);
  FFontID = f ? id : 0;
  if (!f) return;
  setFont(f->Font);
  SetFontColor(f->Color);
  Sprawdz();  // the check decides the text colour
}

void TWDExtEdit::SetKreslZera(bool value) {
  FKreslZera = value;
  update();
}

// Returns 0, meaning no fixed width, unless auto width is on, the type is date or time and the
// font is row 2 or 11. Both of those rows are 12-pixel Courier New.
int TWDExtEdit::AutoDateWidth() const {
  const bool dateOrTime = FWalidacja.TypDanych == TTypDanych::tdData || FWalidacja.TypDanych == TTypDanych::tdGodzina;
  if (!FAutoWidth || !dateOrTime || (FFontID != 2 && FFontID != 11)) return 0;
  return AutoWidthForMaxLength(MaxLength());
}

void TWDExtEdit::SetMaxLength(int value) {
  const int before = MaxLength();
  TWDMaskEdit::SetMaxLength(value);
  // The comparison uses the length the base class kept, so the box resizes only on a real positive
  // change.
  if (FAutoWidth && MaxLength() != before && MaxLength() > 0) resize(AutoWidthForMaxLength(MaxLength()), height());
}

// ---- data types and checking ----

void TWDExtEdit::SetOpcjeWalidacji(const TWalidacja& value) {
  // A new type goes through SetTypDanych, which resets appearance and recleans the text. The same
  // type only rechecks.
  const bool newType = value.TypDanych != FWalidacja.TypDanych;
  FWalidacja = value;
  if (newType)
    SetTypDanych(value.TypDanych);
  else
    Sprawdz();
}

// Resets the frame, base colour, cursor, mask, font (row 4), read-only state and the type's length
// before anything else. Clearing the mask first lets FilterText apply the type's own cleaning.
void TWDExtEdit::SetTypDanych(TTypDanych value) {
  FWalidacja.TypDanych = value;
  setFrame(true);
  SetColor(QPalette().color(QPalette::Base));
  unsetCursor();
  SetEditMask(QString());
  SetFontID(4);
  setReadOnly(false);
  // Types without a length of their own keep the current maximum length.
  if (const std::optional<int> length = MaxLengthTypu(value)) SetMaxLength(*length);
  if (FAkcja) {
    if (value == TTypDanych::tdData) FAkcja->SetIkonka(TIkonka::ikKalendarz);
    if (value == TTypDanych::tdGodzina) FAkcja->SetIkonka(TIkonka::ikZegar);
    if (value == TTypDanych::tdKatalog) FAkcja->SetIkonka(TIkonka::ikKatalog);
  }
  // Text set before under another type is cleaned for this one.
  const QString cleaned = FilterText(text());
  if (cleaned != text()) setText(cleaned);
  Sprawdz();
}

// Adds the companions that suit the type onto the current options. NIP loses both buttons, and the
// TIN-to-UC group loses only the spin button. Any other type leaves the options as they are. The
// time type also gets a mask.
void TWDExtEdit::UstawOpcjeTypu() {
  using T = TTypDanych;
  TOpcjeWDExtEdit o = FOpcje;
  switch (FWalidacja.TypDanych) {
    case T::tdData:
      o |= opPrzyciskAkcji | opOpis;
      break;
    case T::tdGodzina:
      o |= opPrzyciskWyboru | opPrzyciskAkcji | opOpis;
      SetEditMask(QStringLiteral("!90:00:00;1;"));
      break;
    case T::tdKatalog:
      o |= opPrzyciskAkcji | opOpis;
      SetMaxLength(0);
      break;
    case T::tdNIP:
      o &= ~TOpcjeWDExtEdit(opPrzyciskWyboru | opPrzyciskAkcji);
      break;
    case T::tdTIN:
    case T::tdPESEL:
    case T::tdNrAkcyz:
    case T::tdKodKraju:
    case T::tdEORI:
    case T::tdUC:
      o &= ~TOpcjeWDExtEdit(opPrzyciskWyboru);
      break;
    default:
      break;
  }
  SetOpcje(o);
}

// A masked box relies on the base filtering alone. Unmasked text is also cleaned by the validation
// rules.
QString TWDExtEdit::FilterText(const QString& text) const {
  const QString base = TWDMaskEdit::FilterText(text);
  if (!EditMask().isEmpty()) return base;
  return ToQString(CzyscTekst(FWalidacja, View(base)));
}

// A call that arrives while a check is running returns at once, so text replaced during the check
// does not start a second check.
void TWDExtEdit::Sprawdz() {
  if (FChecking) return;
  FChecking = true;
  KolorujWymagalnosc();
  const TColor c = KolorWyniku(FWalidacja, Wymagalnosc(), false, TKolorTekstu::Poprawny);
  // The handler receives the current validity and may change it. Only a change takes effect: the
  // colour becomes the valid colour or red, and the standard check is skipped. Blank text keeps
  // its colour.
  if (GdySprawdzPoprawnosc) {
    bool p = FPoprawneDane;
    GdySprawdzPoprawnosc(this, p);
    if (p != FPoprawneDane) {
      FPoprawneDane = p;
      if (!IsBlank(View(Tekst()))) SetTextColor(ToQColor(p ? c : clRed));
      FChecking = false;
      return;
    }
  }
  // The standard check may return reformatted text, which replaces the typed text. The colour then
  // also depends on read-only state.
  const TWynikSprawdzenia r = SprawdzTekst(FWalidacja, Wymagalnosc(), View(Tekst()), FormatyRegionalne(), BiezacyRok());
  if (r.NowyTekst) ReplaceTextInChange(ToQString(*r.NowyTekst));
  FPoprawneDane = r.Poprawne;
  SetTextColor(ToQColor(KolorWyniku(FWalidacja, Wymagalnosc(), isReadOnly(), r.Kolor)));
  FChecking = false;
}

void TWDExtEdit::SetWymagalnosc(TOpcjaWymagalnosci value) {
  TWDMaskEdit::SetWymagalnosc(value);
  Sprawdz();
}

void TWDExtEdit::Change() {
  Sprawdz();
}

// ---- spin and action buttons ----

void TWDExtEdit::Spin(bool up) {
  // A read-only box never spins, and types other than integers and time ignore the arrows.
  if (isReadOnly()) return;
  if (IsIntType(FWalidacja.TypDanych)) {
    // When KrokLiczby gives nullopt, the text stays as it is.
    if (const auto next = KrokLiczby(FWalidacja, View(text()), up)) setText(ToQString(*next));
  } else if (FWalidacja.TypDanych == TTypDanych::tdGodzina) {
    // setText moves the caret to the end, so the caret or selection is captured before stepping
    // and put back afterwards.
    const int caret = cursorPosition(), selStart = selectionStart(), selLength = selectionLength();
    if (const auto next = KrokCzasu(View(Tekst()), caret, up, FormatyRegionalne())) {
      setText(ToQString(*next));
      if (selLength > 0)
        setSelection(selStart, selLength);
      else
        setCursorPosition(caret);
    }
  }
}

// A date box runs the date action with its next link. A time box writes the current time. A
// directory box asks the chooser. Other types do nothing.
void TWDExtEdit::PrzyciskAkcjiClick() {
  switch (FWalidacja.TypDanych) {
    case TTypDanych::tdData:
      AkcjaPolaDaty(*this, TWDMaskEdit::Link(nkNastepny));
      break;
    case TTypDanych::tdGodzina: {
      const QTime now = QTime::currentTime();
      std::u16string t = PiszCzas({now.hour(), now.minute(), now.second()});
      // Each ':' in the written time becomes the regional time separator.
      for (char16_t& ch : t)
        if (ch == u':') ch = FormatyRegionalne().SeparatorCzasu;
      setText(ToQString(t));
      break;
    }
    case TTypDanych::tdKatalog: {
      const QString title = QCoreApplication::translate("zorvex::TWDExtEdit", "Wybierz katalog :");
      const QString chosen = WyborKatalogu() ? WyborKatalogu()(this, title, text())
                                             : QFileDialog::getExistingDirectory(this, title, text());
      // An empty result, as from a cancelled dialog, leaves the text unchanged.
      if (!chosen.isEmpty()) setText(chosen);
      break;
    }
    default:
      break;
  }
}

// ---- layout ----

TWDRect TWDExtEdit::EditRect() const {
  return {x(), y(), width(), height()};
}

// A missing or hidden companion leaves its size fields at their defaults. Its position and spacing
// are always copied.
TExtCompanions TWDExtEdit::Companions() const {
  TExtCompanions c;
  if (FOpis && !FOpis->isHidden()) c.OpisWidth = FOpis->width(), c.OpisHeight = FOpis->height();
  c.OpisPozycja = FOpisPozycja;
  c.OpisOdstep = FOpisOdstep;
  if (FSpin && !FSpin->isHidden()) c.SpinWidth = FSpin->width();
  c.SpinOdstep = FSpinOdstep;
  if (FAkcja && !FAkcja->isHidden()) c.AkcjaWidth = FAkcja->width();
  c.AkcjaOdstep = FAkcjaOdstep;
  if (FKomentarz && !FKomentarz->isHidden()) c.KomentarzWidth = FKomentarz->width(), c.KomentarzHeight = FKomentarz->height();
  c.KomentarzPozycja = FKomentarzPozycja;
  c.KomentarzOdstep = FKomentarzOdstep;
  return c;
}

TWDRect TWDExtEdit::ExtRect() const {
  return ExtBounds(EditRect(), Companions());
}

// Moves the box by the same offset that separates it from the group's left edge. Box x 100 with
// ExtLeft 60 and value 10 puts the box at 50.
void TWDExtEdit::SetExtLeft(int value) {
  move(value + (x() - ExtLeft()), y());
}

void TWDExtEdit::SetExtTop(int value) {
  move(x(), value + (y() - ExtTop()));
}

void TWDExtEdit::UpdateCompanions() {
  const TWDRect edit = EditRect();
  const TExtCompanions c = Companions();
  if (FOpis) {
    // A framed box passes an inset of 4 to the description placement.
    const int k = hasFrame() ? 4 : 0;
    const TWDPoint p = OpisPlacement(edit, FOpis->width(), FOpis->height(), FOpisPozycja, FOpisOdstep, k);
    FOpis->move(p.X, p.Y);
  }
  // Spin and button are centred on the box's height. A 21-pixel box with a 23-pixel spin gives Top
  // + (21 − 23) / 2 = Top − 1.
  if (FSpin) FSpin->move(edit.Right() + FSpinOdstep, edit.Top + (edit.Height - FSpin->height()) / 2);
  // AkcjaLeft receives the companion sizes, so the button can clear the spin button. The comment
  // label is placed past ButtonsExtent for the same reason.
  if (FAkcja) FAkcja->move(AkcjaLeft(edit, c), edit.Top + (edit.Height - FAkcja->height()) / 2);
  if (FKomentarz) {
    const TWDPoint p =
        KomentarzPlacement(edit, FKomentarz->height(), FKomentarzPozycja, FKomentarzOdstep, ButtonsExtent(c));
    FKomentarz->move(p.X, p.Y);
  }
}

// The companions show and hide with the box, then catch up on placement.
void TWDExtEdit::setVisible(bool visible) {
  TWDMaskEdit::setVisible(visible);
  for (QWidget* w : {static_cast<QWidget*>(FOpis.get()), static_cast<QWidget*>(FKomentarz.get()),
                     static_cast<QWidget*>(FSpin.get()), static_cast<QWidget*>(FAkcja.get())})
    if (w != nullptr) w->setVisible(visible);
  UpdateCompanions();
}

// ---- keys ----

bool TWDExtEdit::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  // Only Shift, Ctrl, Alt and Meta count, so keypad and other flags do not spoil the exact
  // comparisons below.
  const auto mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (key) {
    case Qt::Key_Return:
      MoveFocus(nkNastepny);
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Alt alone spins a time box. Any other combination with Alt passes the key on, and a plain
      // key moves focus up or down.
      if (mods == Qt::AltModifier && FWalidacja.TypDanych == TTypDanych::tdGodzina) {
        Spin(key == Qt::Key_Up);
        return true;
      }
      if (mods & Qt::AltModifier) return false;
      MoveFocus(key == Qt::Key_Up ? nkGora : nkDol);
      return true;
    case Qt::Key_Left:
      // Ctrl+Left, or a plain Left with the caret at 0 and no selection, leaves the box. Otherwise
      // the key stays in the box and the repaint keeps the zero slashes aligned.
      if (mods == Qt::ControlModifier || (mods == Qt::NoModifier && cursorPosition() == 0 && !hasSelectedText())) {
        MoveFocus(nkLewo);
        return true;
      }
      update();
      return false;
    case Qt::Key_Right:
      if (mods == Qt::ControlModifier || (mods == Qt::NoModifier && cursorPosition() == Tekst().size())) {
        MoveFocus(nkPrawo);
        return true;
      }
      update();
      return false;
    case Qt::Key_Home:
    case Qt::Key_End:
      update();  // slashed zeros follow the caret's scrolling
      return false;
    case Qt::Key_Insert:
      // Insert clicks the registered button only when it can take focus and has a click handler.
      if (mods == Qt::NoModifier && Przycisk() != nullptr && MozeMiecFokus(Przycisk()) && Przycisk()->OnClick) {
        Przycisk()->OnClick(this);
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Returns true when the key was consumed. The filter sees the text, the selection start or caret,
// the selection length and the maximum length. Rejection is tested before the control-key pass, so
// a control character the filter rejects is dropped as well.
bool TWDExtEdit::FilterTypedKey(QKeyEvent&, char16_t typed) {
  const QString t = text();
  const TKontekstZnaku k{View(t), hasSelectedText() ? selectionStart() : cursorPosition(),
                         hasSelectedText() ? selectionLength() : 0, MaxLength()};
  const TWynikZnaku z = FiltrujZnak(FWalidacja, typed, k, FormatyRegionalne());
  if (!z.Przyjety) return true;  // dropped
  if (typed < 32) return false;  // the control keys keep their standard handling
  // A replace-all answer makes the text that one character, with the caret after it.
  if (z.ZastapWszystko) {
    setText(QString(QChar(z.Znak)));
    setCursorPosition(1);
    return true;
  }
  // A substituted character is inserted in place of the selection or at the caret.
  if (z.Znak != typed) {
    insert(QString(QChar(z.Znak)));
    return true;
  }
  return false;
}

// ---- events ----

void TWDExtEdit::moveEvent(QMoveEvent* event) {
  TWDMaskEdit::moveEvent(event);
  UpdateCompanions();
}

void TWDExtEdit::resizeEvent(QResizeEvent* event) {
  TWDMaskEdit::resizeEvent(event);
  // The resize raises another resizeEvent, which updates the companions, so this call returns
  // early.
  if (const int w = AutoDateWidth(); w > 0 && width() != w) {
    resize(w, height());  // date and time boxes in a fixed-pitch font keep their width
    return;
  }
  UpdateCompanions();
}

void TWDExtEdit::showEvent(QShowEvent* event) {
  // A hidden box gets no move or resize events; its companions catch up here.
  TWDMaskEdit::showEvent(event);
  UpdateCompanions();
}

void TWDExtEdit::changeEvent(QEvent* event) {
  TWDMaskEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    for (QWidget* w : {static_cast<QWidget*>(FOpis.get()), static_cast<QWidget*>(FKomentarz.get()),
                       static_cast<QWidget*>(FSpin.get()), static_cast<QWidget*>(FAkcja.get())})
      if (w != nullptr) w->setEnabled(isEnabled());
  }
  // A change of read-only state rechecks because the colour depends on it.
  if (event->type() == QEvent::ReadOnlyChange) Sprawdz();  // valid text turns green
}

void TWDExtEdit::focusInEvent(QFocusEvent* event) {
  TWDMaskEdit::focusInEvent(event);
  FLanguageSwitched = false;
  if (!FAutoKlawiatura) return;
  // The language active at focus is remembered. The flag records whether English US was really
  // activated, so focusOut restores only a switch that happened.
  FRememberedLanguage = InputLanguages().ActiveLanguage();
  if (PrzelaczNaAngielski(FWalidacja.TypDanych, FRememberedLanguage))
    FLanguageSwitched = InputLanguages().ActivateLanguage(kLangEnglishUS);
}

void TWDExtEdit::focusOutEvent(QFocusEvent* event) {
  TWDMaskEdit::focusOutEvent(event);
  if (FLanguageSwitched) InputLanguages().ActivateLanguage(FRememberedLanguage);
  FLanguageSwitched = false;
}

void TWDExtEdit::mouseMoveEvent(QMouseEvent* event) {
  TWDMaskEdit::mouseMoveEvent(event);
  // A drag moves the selection, and with it the slash colours, so each move repaints.
  if (FKreslZera && (event->buttons() & Qt::LeftButton)) update();
}

void TWDExtEdit::paintEvent(QPaintEvent* event) {
  TWDMaskEdit::paintEvent(event);
  if (FKreslZera) DrawSlashedZeros();
}

void TWDExtEdit::DrawSlashedZeros() {
  const QString shown = displayText();
  if (!shown.contains(QLatin1Char('0'))) return;
  const QFontMetrics fm(font());
  // The line edit shows the text scrolled; the caret's place tells by how much (its
  // rectangle reaches 5 pixels left of the caret line).
  const int caret = cursorPosition();
  // originX is where the first character would sit. With caret 3, a cursor rectangle at x 40 and
  // 27 pixels for the first three characters, originX = 40 + 5 − 27 = 18.
  const int originX = cursorRect().x() + 5 - fm.horizontalAdvance(shown.left(caret));
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  // The text is centred vertically within the contents rectangle, and clipping keeps the slashes
  // inside it.
  const int textTop = contents.y() + (contents.height() - fm.height() + 1) / 2;
  const bool focusedSelection = hasFocus() && hasSelectedText();
  const int selFrom = selectionStart(), selTo = selectionStart() + selectionLength();
  QPainter p(this);
  p.setClipRect(contents);
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] != QLatin1Char('0')) continue;
    const int left = originX + fm.horizontalAdvance(shown.left(i));
    const int w = fm.horizontalAdvance(QLatin1Char('0'));
    // Zeros inside the selection take the highlighted-text colour, but only while the box has
    // focus.
    const bool selected = focusedSelection && i >= selFrom && i < selTo;
    p.setPen(selected ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::Text));
    // "/" across the zero's body: from its lower left to its upper right.
    const int bottom = textTop + fm.ascent() - 1, top = textTop + fm.ascent() - fm.capHeight();
    p.drawLine(left + 1, bottom, left + w - 2, top);
  }
}

bool TWDExtEdit::event(QEvent* event) {
  const bool result = TWDMaskEdit::event(event);
  if (event->type() == QEvent::ParentChange) {
    // The companions stay beside the box in whatever widget now holds it.
    for (QWidget* w : {static_cast<QWidget*>(FOpis.get()), static_cast<QWidget*>(FKomentarz.get()),
                       static_cast<QWidget*>(FSpin.get()), static_cast<QWidget*>(FAkcja.get())}) {
      if (w == nullptr) continue;
      // Each companion moves to the new parent and is shown only when a parent exists and the box
      // is not hidden.
      w->setParent(parentWidget());
      w->setVisible(parentWidget() != nullptr && !isHidden());
    }
    UpdateCompanions();
  }
  return result;
}

}  // namespace zorvex
