/*
 * A QLineEdit base that adds the original's mask notation, a character case, a length limit,
 * required or forbidden colouring, direction links and a key pipeline. Every text change runs
 * through TextChanged, which filters the text, writes it back if it changed, recolours, then calls
 * the virtual Change and the OnChange callback. FInChange keeps text set inside that pass from
 * starting another one. A key press goes first to OnKeyDown, then to the virtual HandleKey, then
 * to FilterTypedKey for typed characters, and only then to QLineEdit.
 */
#include "WDMaskEdit.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPalette>
#include <algorithm>

#include "BitBtnVel.h"
#include "WDExtEditRules.h"
#include "WDFunGUIQt.h"

namespace zorvex {

namespace {

constexpr int kQtNoLimit = 32767;  // QLineEdit's own "no limit"

// The original's mask notation in the toolkit's (see SetEditMask).
QString ToQtMask(const QString& mask) {
  // The mask has ';'-separated parts: the body first and the blank character third; the middle
  // part is not read here. "!90:00:00;1;" has body "!90:00:00" and no blank, so ' ' is used and
  // the result is "09:99:99; ".
  const QStringList parts = mask.split(QLatin1Char(';'));
  const QString body = parts.value(0);
  const QString blankPart = parts.value(2);
  const QChar blank = blankPart.isEmpty() ? QLatin1Char(' ') : blankPart.front();
  static const QString qtMeta = QStringLiteral("AaNnXx90Dd#HhBb><![]{}\\;");
  QString out;
  for (qsizetype i = 0; i < body.size(); ++i) {
    const QChar c = body[i];
    switch (c.unicode()) {
      case '!':
        break;  // leading blanks for optional characters: the toolkit keeps them anyway
      // Qt's 9 is a required digit and its 0 an optional one, the reverse of the original
      // notation, so the two swap.
      case '0':
        out += QLatin1Char('9');
        break;
      case '9':
        out += QLatin1Char('0');
        break;
      case 'L':
        out += QLatin1Char('A');
        break;
      case 'l':
        out += QLatin1Char('a');
        break;
      case 'A':
        out += QLatin1Char('N');
        break;
      case 'a':
        out += QLatin1Char('n');
        break;
      case 'C':
        out += QLatin1Char('X');
        break;
      case 'c':
        out += QLatin1Char('x');
        break;
      case '#':
      case '>':
      case '<':
        out += c;
        break;
      // An escaped character is escaped again only if Qt would read it as a mask character; a lone
      // backslash at the end is dropped.
      case '\\':
        if (i + 1 < body.size()) {
          ++i;
          if (qtMeta.contains(body[i])) out += QLatin1Char('\\');
          out += body[i];
        }
        break;
      // A literal that Qt reads as a mask character gets a backslash, so 'H' becomes "\H".
      default:
        if (qtMeta.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
  }
  return out + QLatin1Char(';') + blank;
}

}  // namespace

// Maps a key event to the character the filters see. Ctrl+C, Ctrl+V, Ctrl+X, Backspace and Enter
// map to their codes, other Ctrl or Meta combinations and control characters to 0, and anything
// else to the first character of the event's text.
char16_t TypedChar(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::ControlModifier) {
    switch (event.key()) {
      case Qt::Key_C:
        return kCtrlC;
      case Qt::Key_V:
        return kCtrlV;
      case Qt::Key_X:
        return kCtrlX;
      default:
        return 0;
    }
  }
  if (event.key() == Qt::Key_Backspace) return kBackspace;
  if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) return kEnter;
  if (mods & (Qt::ControlModifier | Qt::MetaModifier)) return 0;
  const QString text = event.text();
  return !text.isEmpty() && text.front().unicode() >= 32 ? text.front().unicode() : 0;
}

// The colours at construction become the normal ones that KolorujWymagalnosc restores.
TWDMaskEdit::TWDMaskEdit(QWidget* parent) : QLineEdit(parent) {
  FNormalBackground = palette().color(QPalette::Base);
  FNormalText = palette().color(QPalette::Text);
  connect(this, &QLineEdit::textChanged, this, &TWDMaskEdit::TextChanged);
}

TWDMaskEdit::~TWDMaskEdit() = default;

void TWDMaskEdit::SetCharCase(TEditCharCase value) {
  if (value == FCharCase) return;
  FCharCase = value;
  TextChanged(text());
}

void TWDMaskEdit::SetMaxLength(int value) {
  // A negative limit is treated as 0, which sets no limit on the line edit.
  if (value < 0) value = 0;
  if (value == FMaxLength) return;
  FMaxLength = value;
  // Typing past the limit is refused by the line edit itself; longer text set by code is
  // cut by the text rules. A mask sets the length on its own.
  if (FEditMask.isEmpty()) setMaxLength(value > 0 ? value : kQtNoLimit);
  // Runs the text rules again so text already longer than the new limit is cut.
  TextChanged(text());
}

void TWDMaskEdit::SetEditMask(const QString& mask) {
  if (mask == FEditMask) return;
  FEditMask = mask;
  setInputMask(mask.isEmpty() ? QString() : ToQtMask(mask));
  // Clearing the mask restores the length limit that the mask had overridden.
  if (mask.isEmpty()) setMaxLength(FMaxLength > 0 ? FMaxLength : kQtNoLimit);
  TextChanged(text());
}

QString TWDMaskEdit::Tekst() const {
  // With a mask, displayText keeps the blank characters that text() strips.
  return FEditMask.isEmpty() ? text() : displayText();
}

QWidget* TWDMaskEdit::Link(int direction) const {
  if (direction == nkSam) return const_cast<TWDMaskEdit*>(this);
  return FLinks.Get(direction);
}

void TWDMaskEdit::SetLink(int direction, QWidget* target) {
  FLinks.Set(this, direction, target);
}

void TWDMaskEdit::SetPrzycisk(TBitBtnVel* button) {
  FPrzycisk = button;
  // The button becomes the right-hand link only when no right-hand link is set yet.
  if (button != nullptr && Link(nkPrawo) == nullptr) SetLink(nkPrawo, button);
}

void TWDMaskEdit::SetWymagalnosc(TOpcjaWymagalnosci value) {
  if (value == FWymagalnosc) return;
  FWymagalnosc = value;
  KolorujWymagalnosc();
}

void TWDMaskEdit::SetColor(const QColor& color) {
  FNormalBackground = color;
  KolorujWymagalnosc();
}

void TWDMaskEdit::SetFontColor(const QColor& color) {
  // A forbidden box keeps its grey text; the new colour is not stored.
  if (FWymagalnosc == TOpcjaWymagalnosci::wZabronione) return;
  FNormalText = color;
  KolorujWymagalnosc();
}

QColor TWDMaskEdit::TextColor() const {
  return palette().color(QPalette::Text);
}

void TWDMaskEdit::ApplyColors(const QColor& background, const QColor& text) {
  QPalette p = palette();
  p.setColor(QPalette::Base, background);
  p.setColor(QPalette::Text, text);
  setPalette(p);
}

void TWDMaskEdit::SetTextColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Text, color);
  setPalette(p);
}

void TWDMaskEdit::KolorujWymagalnosc() {
  switch (FWymagalnosc) {
    case TOpcjaWymagalnosci::wBrak:
      ApplyColors(FNormalBackground, FNormalText);
      break;
    case TOpcjaWymagalnosci::wWymagane: {
      const QColor lightRed(RedOf(kKolorWymagane), GreenOf(kKolorWymagane), BlueOf(kKolorWymagane));
      // A required box shows light red only while its text is empty.
      ApplyColors(Tekst().isEmpty() ? lightRed : FNormalBackground, FNormalText);
      break;
    }
    case TOpcjaWymagalnosci::wZabronione:
      ApplyColors(QPalette().color(QPalette::Midlight), QColor(RedOf(clGray), GreenOf(clGray), BlueOf(clGray)));
      break;
  }
}

QString TWDMaskEdit::FilterText(const QString& text) const {
  if (!FEditMask.isEmpty()) return text;  // the mask lets in only what it allows
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    // Characters below 32 are dropped.
    if (c.unicode() < 32) continue;
    if (FCharCase == TEditCharCase::ecUpperCase)
      c = c.toUpper();
    else if (FCharCase == TEditCharCase::ecLowerCase)
      c = c.toLower();
    out.append(c);
  }
  // After the case change, characters outside the code page are removed and the rest is cut to
  // FMaxLength.
  return ToQString(CutToMaxLength(KeepAnsiChars(View(out)), FMaxLength));
}

void TWDMaskEdit::Change() {}

// For use inside Change. It sets the text without a second pass and records it as the last text,
// so the next change is compared against it.
void TWDMaskEdit::ReplaceTextInChange(const QString& replacement) {
  const bool was = FInChange;
  FInChange = true;
  setText(replacement);
  FInChange = was;
  FLastText = replacement;
}

void TWDMaskEdit::TextChanged(const QString& text) {
  if (FInChange) return;
  const QString filtered = FilterText(text);
  // The filtered text is written back and the cursor kept, clamped to the new length: position 12
  // in a text cut to 10 ends at 10. FInChange makes the signal from this setText return at once.
  if (filtered != text) {
    FInChange = true;
    const int pos = cursorPosition();
    setText(filtered);
    setCursorPosition(std::min(pos, static_cast<int>(filtered.size())));
    FInChange = false;
  }
  // Unchanged text after filtering brings no recolouring and no callbacks.
  if (filtered == FLastText) return;
  FLastText = filtered;
  KolorujWymagalnosc();
  FInChange = true;  // Change may replace the text; that is no second change
  Change();
  FInChange = false;
  if (OnChange) OnChange(this);
}

bool TWDMaskEdit::HandleKey(int, Qt::KeyboardModifiers) {
  return false;
}

bool TWDMaskEdit::FilterTypedKey(QKeyEvent&, char16_t) {
  return false;
}

void TWDMaskEdit::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  // The keypad's Enter is treated as Return, so handlers see one key.
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  FLastKey = key;
  if (OnKeyDown) {
    OnKeyDown(this, key, event->modifiers());
    // A key of 0 after OnKeyDown means the handler consumed the press.
    if (key == 0) {
      event->accept();
      return;
    }
  }
  if (HandleKey(key, event->modifiers())) {
    event->accept();
    return;
  }
  // Only presses that yield a character reach FilterTypedKey; a true result drops the press.
  if (const char16_t typed = TypedChar(*event); typed != 0 && FilterTypedKey(*event, typed)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace zorvex
