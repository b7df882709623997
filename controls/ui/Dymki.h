// Balloon hints: TDymek switches them on for the application and sets them up;
// TOknoDymku is the balloon window that draws them.
#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "DymkiRules.h"

namespace zorvex {

// The settings every TDymek shares (the original keeps four of them in the
// application's hint settings).
struct TDymekUstawienia {
  QColor Color = Qt::yellow;   // the balloon's fill
  int Pause = 500;             // ms before the first hint
  int ShortPause = 0;          // ms when moving on from one hinted control to the next
  int HidePause = 2500;        // ms a hint stays up
  QFont Font;                  // "MS Sans Serif" 8 pt; DejaVu Sans stands in
  int HintWidth = kHintWidth;  // wrapping width, px
  QColor BorderColor = Qt::black;
};

// The balloon window. Main thread only; owned by the hint machinery.
class TOknoDymku : public QWidget {
  Q_OBJECT

 public:
  TOknoDymku();
  TOknoDymku(const TOknoDymku&) = delete;
  TOknoDymku& operator=(const TOknoDymku&) = delete;

  // The balloon's size for this text: wrapped within HintWidth, without "&" processing,
  // plus the margins and the tail. A leading byte-order mark is not shown.
  QSize CalcHintRect(const QString& text);
  // Places the balloon for the rectangle proposed below the cursor (left, top, right,
  // bottom with right = left + width) and shows it without taking the focus.
  void ActivateHint(const TDymekRect& proposed, const QString& text);

  TDymekRog Rog() const { return FRog; }
  const QString& Text() const { return FText; }
  // The rectangle of the last placement.
  const TDymekRect& LastRect() const { return FLastRect; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString FText;
  TDymekRog FRog = TDymekRog::BottomLeft;
  TDymekRect FLastRect;
};

class TDymekMaszyneria;

// The component a form carries to switch balloon hints on. Main thread only; needs a
// QApplication. While at least one TDymek lives, the application's hints (tool tips)
// appear as balloons with these timings; Qt's own tool tips are held back.
class TDymek : public QObject {
  Q_OBJECT

 public:
  explicit TDymek(QObject* parent = nullptr);
  ~TDymek() override;
  TDymek(const TDymek&) = delete;
  TDymek& operator=(const TDymek&) = delete;

  // Every setter changes the shared settings, so all TDymek instances see the change.
  static TDymekUstawienia& Ustawienia();
  QColor Color() const { return Ustawienia().Color; }
  void SetColor(const QColor& value) { Ustawienia().Color = value; }
  int Pause() const { return Ustawienia().Pause; }
  void SetPause(int value);
  int ShortPause() const { return Ustawienia().ShortPause; }
  void SetShortPause(int value);
  int HidePause() const { return Ustawienia().HidePause; }
  void SetHidePause(int value);
  QFont Font() const { return Ustawienia().Font; }
  void SetFont(const QFont& value) { Ustawienia().Font = value; }
  int HintWidth() const { return Ustawienia().HintWidth; }
  void SetHintWidth(int value) { Ustawienia().HintWidth = value; }
  QColor BorderColor() const { return Ustawienia().BorderColor; }
  void SetBorderColor(const QColor& value) { Ustawienia().BorderColor = value; }

  // The mouse is now over w (nullptr: over nothing of this application). The machinery
  // calls it for every mouse event; tests call it to stand in for the mouse.
  void MouseOver(QWidget* w);

  // For tests and diagnostics: the balloon window and the hint timer.
  TOknoDymku& Okno() const;
  const QTimer& Timer() const;

 private:
  std::shared_ptr<TDymekMaszyneria> FMaszyneria;
};

}  // namespace zorvex
