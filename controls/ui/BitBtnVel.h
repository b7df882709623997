// TBitBtnVel: the library's bitmap push button. It takes part in the arrow-key navigation
// with four neighbour links and can drop down its pop-up menu.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include "WDNawigacja.h"
#include "WDZdarzenia.h"

namespace zorvex {

// Where a dropped-down menu opens under the button.
enum class TPopupAlignment { paLeft, paRight, paCenter };

// Main (user-interface) thread only. The parent widget owns the button; the pop-up menu
// is not owned (it must outlive its use or be cleared).
//
// Keys after OnKeyDown: Left, Up, Right and Down move the focus along links 2, 1, 3 and 4
// and are consumed. A button has no Enter link (link 5).
class TBitBtnVel : public QPushButton, public INawigacja {
  Q_OBJECT

 public:
  explicit TBitBtnVel(QWidget* parent = nullptr);
  TBitBtnVel(const QString& caption, QWidget* parent = nullptr);
  TBitBtnVel(const TBitBtnVel&) = delete;
  TBitBtnVel& operator=(const TBitBtnVel&) = delete;

  QWidget* Link(int direction) const override;
  void SetLink(int direction, QWidget* target) override;
  QWidget* Gora() const { return Link(nkGora); }
  QWidget* Lewo() const { return Link(nkLewo); }
  QWidget* Prawo() const { return Link(nkPrawo); }
  QWidget* Dol() const { return Link(nkDol); }

  QMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(QMenu* menu);
  TPopupAlignment PopupAlignment() const { return FAlignment; }
  void SetPopupAlignment(TPopupAlignment value) { FAlignment = value; }

  // Whether the hint would be written with its form: not for "butAnuluj" with the hint
  // "Esc" or "butOk" with "Shift+Enter" on a form of the class TWDForm or one derived
  // from it (the form gives those hints itself).
  bool HintStored() const;

  // Runs the click as the original button does: OnClick, or the menu's choice.
  void Click();

  TNotifyEvent OnClick;
  TKeyEvent OnKeyDown;
  TMouseEvent OnMouseDown;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowMenu();
  QList<QAction*> VisibleItems() const;

  TLinki FLinks;
  QPointer<QMenu> FPopupMenu;
  TPopupAlignment FAlignment = TPopupAlignment::paLeft;
  bool FMenuShownOnPress = false;
};

}  // namespace zorvex
