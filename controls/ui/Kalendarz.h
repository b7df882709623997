// The calendar window: a small modal window in which the user picks a date from a month
// grid, and the date box action of the extended edit box.
#pragma once

#include <QDialog>
#include <QLabel>
#include <functional>
#include <optional>

#include "KalendarzRules.h"

class QCalendarWidget;
class QLineEdit;
class QMenu;

namespace zorvex {

class TBitBtnVel;
class TNaglowekVel;

// A label that runs its click handler (it takes the mouse press, so the header bar under
// it does not move the window).
class TKlikanaEtykieta : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// Main (user-interface) thread only; one window per choice: created, set up, shown
// modally, freed. Its parts belong to it through Qt's parent chain.
class TOknoKalendarza : public QDialog {
  Q_OBJECT

 public:
  explicit TOknoKalendarza(QWidget* parent = nullptr);

  // Parts, by name.
  TNaglowekVel* Naglowek = nullptr;
  TKlikanaEtykieta* labMiesiac = nullptr;
  QLabel* labRok = nullptr;
  TBitBtnVel* sbtPoprzRok = nullptr;
  TBitBtnVel* sbtPoprzedni = nullptr;
  TBitBtnVel* sbtNastepny = nullptr;
  TBitBtnVel* sbtNastRok = nullptr;
  QCalendarWidget* calKalendarz = nullptr;
  TBitBtnVel* butUstawDzisiaj = nullptr;
  TBitBtnVel* butOk = nullptr;
  TBitBtnVel* butAnuluj = nullptr;
  QMenu* pmMiesiace = nullptr;

  // The grid shows date; the limits (nullopt: none) hold for confirming; a non-empty
  // title is the caption, else the caption shows the chosen date.
  void Ustaw(TData date, const QString& title, std::optional<TData> earliest, std::optional<TData> latest);
  TData Data() const;
  void SetData(TData date);

  // Handlers.
  void FormCreate();
  void labMiesiacClick();
  void NaglowekHitTest(QObject* Sender, QPoint Punkt, bool& Pomin);
  void sbtPoprzRokClick();
  void sbtPoprzedniClick();
  void sbtNastepnyClick();
  void sbtNastRokClick();
  void butUstawDzisiajClick();
  void calKalendarzChange();
  // Confirms the date (double click, Enter, "&Ok"): the window closes with OK, or a
  // message names the limits the date breaks and the window stays.
  void calKalendarzDblClick();
  // Enter, Esc, Alt+Left and Alt+Right in the grid: true when the key was taken.
  bool calKalendarzKeyDown(int key, Qt::KeyboardModifiers modifiers);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::optional<TData> FEarliest, FLatest;
  bool FBezTytulu = false;
  QObject* FSiatka = nullptr;  // the grid's view, which has the keyboard focus
};

// Shows the calendar at date; on OK date becomes the chosen date and the result is true,
// otherwise date stays and the result is false.
bool WybierzDate(TData& date, const QString& title = {}, std::optional<TData> earliest = {},
                 std::optional<TData> latest = {}, QWidget* parent = nullptr);
// The same on a date text in the locale's short date format (today when it is no date).
bool WybierzDateTekst(QString& text, const QString& title = {}, std::optional<TData> earliest = {},
                      std::optional<TData> latest = {}, QWidget* parent = nullptr);
// The action button of a date box: the calendar on the box's text; on OK the box takes
// the date and the focus moves to next (the box's link 5) when it can take it.
bool AkcjaPolaDaty(QLineEdit& box, QWidget* next);

}  // namespace zorvex
