#include "WDNawigacja.h"

namespace zorvex {

INawigacja* Nawigacja(QWidget* w) {
  return dynamic_cast<INawigacja*>(w);
}

bool TLinki::Set(QWidget* self, int direction, QWidget* target, int maxDirection) {
  if (direction < nkGora || direction > maxDirection || target == self) return false;
  auto& slot = FLinks[static_cast<size_t>(direction)];
  if (slot == target) return false;
  slot = target;
  const int back = Przeciwny(direction);
  INawigacja* other = Nawigacja(target);
  if (back > 0 && other != nullptr && !other->Ladowanie() && other->Link(back) == nullptr)
    other->SetLink(back, self);
  return true;
}

bool MozeMiecFokus(const QWidget* w) {
  return w != nullptr && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

bool PrzesunFokus(QWidget* source, int direction) {
  INawigacja* nav = Nawigacja(source);
  if (nav == nullptr) return false;
  QWidget* first = nav->Link(direction);
  QWidget* target = first;
  // At most one hop per control of the window, so a ring of unfocusable controls ends.
  for (int hops = 0; target != nullptr && target != source && !MozeMiecFokus(target); ++hops) {
    INawigacja* next = Nawigacja(target);
    if (next == nullptr || hops > 1000) return false;
    target = next->Link(direction);
  }
  if (target == nullptr || target == source) return false;
  const int back = Przeciwny(direction);
  if (INawigacja* firstNav = Nawigacja(first); back > 0 && firstNav != nullptr && firstNav->Link(back) == nullptr)
    firstNav->SetLink(back, source);
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace zorvex
