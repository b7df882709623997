#include "WDMaskEdit.h"

#include <QKeyEvent>
#include <algorithm>

#include "WDExtEditRules.h"

namespace zorvex {

namespace {

constexpr int kQtNoLimit = 32767;  // QLineEdit's own "no limit"

}  // namespace

TWDMaskEdit::TWDMaskEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &TWDMaskEdit::TextChanged);
}

TWDMaskEdit::~TWDMaskEdit() = default;

void TWDMaskEdit::SetCharCase(TEditCharCase value) {
  if (value == FCharCase) return;
  FCharCase = value;
  TextChanged(text());
}

void TWDMaskEdit::SetMaxLength(int value) {
  if (value < 0) value = 0;
  if (value == FMaxLength) return;
  FMaxLength = value;
  // Typing past the limit is refused by the line edit itself; longer text set by code is
  // cut by the text rules.
  setMaxLength(value > 0 ? value : kQtNoLimit);
  TextChanged(text());
}

QWidget* TWDMaskEdit::Link(int direction) const {
  if (direction == nkSam) return const_cast<TWDMaskEdit*>(this);
  if (direction < nkGora || direction > nkNastepny) return nullptr;
  return FLinks[static_cast<size_t>(direction)];
}

void TWDMaskEdit::SetLink(int direction, QWidget* target) {
  if (direction < nkGora || direction > nkNastepny || target == this) return;
  if (FLinks[static_cast<size_t>(direction)] == target) return;
  FLinks[static_cast<size_t>(direction)] = target;
  if (auto* other = qobject_cast<TWDMaskEdit*>(target)) {
    const int back = 5 - direction;
    if (back >= nkGora && other->Link(back) == nullptr) other->SetLink(back, this);
  }
}

QString TWDMaskEdit::FilterText(const QString& text) const {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() < 32) continue;
    if (FCharCase == TEditCharCase::ecUpperCase)
      c = c.toUpper();
    else if (FCharCase == TEditCharCase::ecLowerCase)
      c = c.toLower();
    out.append(c);
  }
  const std::u16string kept = KeepAnsiChars(std::u16string_view(
      reinterpret_cast<const char16_t*>(out.utf16()), static_cast<size_t>(out.size())));
  const std::u16string cut = CutToMaxLength(kept, FMaxLength);
  return QString::fromUtf16(cut.data(), static_cast<qsizetype>(cut.size()));
}

void TWDMaskEdit::Change() {}

void TWDMaskEdit::TextChanged(const QString& text) {
  if (FInChange) return;
  const QString filtered = FilterText(text);
  if (filtered != text) {
    FInChange = true;
    const int pos = cursorPosition();
    setText(filtered);
    setCursorPosition(std::min(pos, static_cast<int>(filtered.size())));
    FInChange = false;
  }
  if (filtered == FLastText) return;
  FLastText = filtered;
  Change();
  if (OnChange) OnChange(this);
}

bool TWDMaskEdit::HandleKey(int, Qt::KeyboardModifiers) {
  return false;
}

bool TWDMaskEdit::MoveFocus(int direction) {
  QWidget* start = this;
  QWidget* target = Link(direction);
  int hops = 0;
  // Hop past controls that cannot take the focus; stop at a missing link or back home.
  while (target != nullptr && target != start && hops++ < 64) {
    if (target->isVisible() && target->isEnabled() && target->focusPolicy() != Qt::NoFocus) break;
    auto* box = qobject_cast<TWDMaskEdit*>(target);
    target = box != nullptr ? box->Link(direction) : nullptr;
  }
  if (target == nullptr || target == start || hops > 64) return false;
  if (auto* box = qobject_cast<TWDMaskEdit*>(Link(direction))) {
    const int back = 5 - direction;
    if (back >= nkGora && box->Link(back) == nullptr) box->SetLink(back, this);
  }
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

void TWDMaskEdit::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  FLastKey = key;
  if (OnKeyDown) {
    OnKeyDown(this, key, event->modifiers());
    if (key == 0) {
      event->accept();
      return;
    }
  }
  if (HandleKey(key, event->modifiers())) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace zorvex
