/*
 * Implements the button's click, menu and arrow-key behaviour. A click goes to OnClick when that
 * is set. Otherwise it goes to the pop-up menu, which runs its only visible item directly or drops
 * down when it has several. A left press on a button with no OnClick and several items opens the
 * menu at once and sets FMenuShownOnPress, so the click that may follow does not open it again.
 * The menu's aboutToHide also clears that mark. Arrow keys move the focus through PrzesunFokus
 * along the links kept in FLinks.
 */
#include "BitBtnVel.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "WDFunGUIQt.h"

namespace zorvex {

TBitBtnVel::TBitBtnVel(QWidget* parent) : TBitBtnVel(QString(), parent) {}

TBitBtnVel::TBitBtnVel(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Keyboard and mouse clicks alike arrive through clicked, so both take Click's path.
  connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

QWidget* TBitBtnVel::Link(int direction) const {
  // nkSam yields the button itself, and directions above nkDol, such as the Enter link, yield
  // null.
  if (direction == nkSam) return const_cast<TBitBtnVel*>(this);
  return direction <= nkDol ? FLinks.Get(direction) : nullptr;
}

void TBitBtnVel::SetLink(int direction, QWidget* target) {
  FLinks.Set(this, direction, target, nkDol);
}

bool TBitBtnVel::HintStored() const {
  const QString hint = toolTip().trimmed();
  const QString name = objectName();
  const bool formHint =
      (name.compare(QLatin1String("butAnuluj"), Qt::CaseInsensitive) == 0 &&
       hint.compare(QLatin1String("Esc"), Qt::CaseInsensitive) == 0) ||
      (name.compare(QLatin1String("butOk"), Qt::CaseInsensitive) == 0 &&
       hint.compare(QLatin1String("Shift+Enter"), Qt::CaseInsensitive) == 0);
  // Only those exact name and hint pairs on a TWDForm window are left unstored. Names and hints
  // compare without case, and the hint is trimmed first.
  return !(formHint && ClassIs(window(), "TWDForm"));
}

QList<QAction*> TBitBtnVel::VisibleItems() const {
  QList<QAction*> items;
  if (FPopupMenu)
    for (QAction* a : FPopupMenu->actions())
      if (a->isVisible() && !a->isSeparator()) items.append(a);
  return items;
}

void TBitBtnVel::SetPopupMenu(QMenu* menu) {
  // Dropping the old menu's connection keeps its hiding from clearing this button's mark later.
  if (FPopupMenu) disconnect(FPopupMenu, &QMenu::aboutToHide, this, nullptr);
  FPopupMenu = menu;
  // A menu opened by a press took the release with it: no click will clear the mark.
  if (menu) connect(menu, &QMenu::aboutToHide, this, [this] { FMenuShownOnPress = false; });
}

void TBitBtnVel::ShowMenu() {
  if (!FPopupMenu) return;
  const QSize size = FPopupMenu->sizeHint();
  int x = 0;
  // x is measured from the button's left edge. paRight lines up the right edges and gives a
  // negative x when the menu is wider than the button.
  if (FAlignment == TPopupAlignment::paRight) x = width() - size.width();
  if (FAlignment == TPopupAlignment::paCenter) x = (width() - size.width()) / 2;
  FPopupMenu->popup(mapToGlobal(QPoint(x, height())));
}

void TBitBtnVel::Click() {
  const bool shownOnPress = FMenuShownOnPress;
  FMenuShownOnPress = false;  // each click clears the mark
  if (OnClick) {
    OnClick(this);
    return;
  }
  if (!FPopupMenu) return;
  const QList<QAction*> items = VisibleItems();
  // One item runs without showing the menu. Several items open it only when the press has not
  // already done so.
  if (items.size() == 1)
    items.front()->trigger();
  else if (items.size() > 1 && !shownOnPress)
    ShowMenu();
}

void TBitBtnVel::mousePressEvent(QMouseEvent* event) {
  if (OnMouseDown) {
    // OnMouseDown replaces only the menu branch, and the default press handling below still runs.
    OnMouseDown(this, event->button(), event->position().toPoint());
  } else if (event->button() == Qt::LeftButton && !OnClick && VisibleItems().size() > 1) {
    // The menu opens at once; a click that follows must not open it a second time. The
    // menu takes the mouse, so the button does not stay down meanwhile.
    FMenuShownOnPress = true;
    ShowMenu();
    event->accept();
    return;
  }
  QPushButton::mousePressEvent(event);
}

void TBitBtnVel::keyPressEvent(QKeyEvent* event) {
  int key = event->key();
  if (OnKeyDown) {
    OnKeyDown(this, key, event->modifiers());
    // A key of 0 after OnKeyDown ends the handling and consumes the event.
    if (key == 0) {
      event->accept();
      return;
    }
  }
  int direction = 0;
  switch (key) {
    case Qt::Key_Left:
      direction = nkLewo;
      break;
    case Qt::Key_Up:
      direction = nkGora;
      break;
    case Qt::Key_Right:
      direction = nkPrawo;
      break;
    case Qt::Key_Down:
      direction = nkDol;
      break;
    default:
      // Every other key, such as Space, keeps QPushButton's own handling.
      QPushButton::keyPressEvent(event);
      return;
  }
  PrzesunFokus(this, direction);
  event->accept();
}

}  // namespace zorvex
