// The header bar: a band across the top of a window with a large italic caption and,
// on request, the maker's company block, logo and three coloured boxes. It also takes part
// in its window's event handling: the band moves the window, F1 asks the help system
// about the focused control, dropped files reach OnDropFiles, a modal window's timers
// stop when it closes, and Ctrl+Shift starts the inspection tool.
#pragma once

#include <QFlags>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "NaglowekVelPaint.h"
#include "WDZdarzenia.h"

namespace zorvex {

enum class TTloNaglowkaVel { ttDomyslne, ttGradient, ttSzklo };
enum TOpcjaNaglowkaVel { Prostokaty = 0x1, LogoFirmy = 0x2, DaneFirmy = 0x4 };
Q_DECLARE_FLAGS(TOpcjeNaglowkaVel, TOpcjaNaglowkaVel)

// What the company block shows, line by line (the product's name until the program
// fills in the rest; an empty line is left out).
struct TDaneFirmyTeksty {
  QString Nazwa = QStringLiteral("ZORVEX");
  QString Ulica;
  QString KodMiasto;
  QString Www;
  QString Telefon;
  QString TelefonFax;
};

// Decides where the band is not a drag area: Punkt in the bar's coordinates; setting
// Pomin keeps the point clickable.
using TNaglOnHitTest = std::function<void(QObject* Sender, QPoint Punkt, bool& Pomin)>;
// Files dropped on the window, in drop order.
using TDropFilesEvent = std::function<void(QObject* Sender, const QStringList& Files)>;

// Main (user-interface) thread only. Place it at the top of its window (a layout or
// setGeometry across the width); it keeps its own height. It watches its parent widget's
// events from the time it gets that parent until it goes (the parent is not owned).
class TNaglowekVel : public QWidget {
  Q_OBJECT

 public:
  explicit TNaglowekVel(QWidget* parent = nullptr);
  ~TNaglowekVel() override;
  TNaglowekVel(const TNaglowekVel&) = delete;
  TNaglowekVel& operator=(const TNaglowekVel&) = delete;

  QString Caption() const { return FCaption; }
  // Repaints only the caption's strip when the bar shows nothing else.
  void SetCaption(const QString& value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  TColor EndColor() const { return FEndColor; }
  void SetEndColor(TColor value);
  TTloNaglowkaVel TloNaglowka() const { return FTlo; }
  void SetTloNaglowka(TTloNaglowkaVel value);
  TOpcjeNaglowkaVel Opcje() const { return FOpcje; }
  void SetOpcje(TOpcjeNaglowkaVel value);
  bool BialeLogo() const { return FBialeLogo; }
  void SetBialeLogo(bool value);
  TColor Color1() const { return FColors[0]; }
  TColor Color2() const { return FColors[1]; }
  TColor Color3() const { return FColors[2]; }
  void SetColor1(TColor value) { SetBoxColor(0, value); }
  void SetColor2(TColor value) { SetBoxColor(1, value); }
  void SetColor3(TColor value) { SetBoxColor(2, value); }
  TColor DaneColor() const { return FDaneColor; }
  void SetDaneColor(TColor value);
  // The caption font (QWidget::font) and its colour.
  void SetCaptionFont(const QFont& font, TColor color);
  TColor FontColor() const { return FFontColor; }
  // True when "Impact" is missing and the bar draws with the fallback font.
  bool FallbackFont() const { return FFallback; }

  // Shared by every bar: the company texts and the two logos (drawn ones until replaced).
  static TDaneFirmyTeksty& Dane();
  static void SetLogos(const QImage& white, const QImage& black);
  static QImage Logo(bool white);

  // The caption extent of the last paint or caption change (text width + 25; 135 at
  // creation, 0 after a change that repainted the whole bar).
  int CaptionExtent() const { return FCaptionExtent; }

  // Events.
  TNaglOnHitTest OnHitTest;
  TDropFilesEvent OnDropFiles() const { return FOnDropFiles; }
  // Setting it lets the parent window take dropped files; clearing it stops that.
  void SetOnDropFiles(TDropFilesEvent handler);
  TNotifyEvent AfterPlugLoad;  // once, at the window's first activation
  bool BezPluginow = false;    // suppresses AfterPlugLoad
  TNotifyEvent OnClick, OnDblClick;
  TMouseEvent OnMouseDown, OnMouseMove, OnMouseUp;

  // The drag area: true when a press at this point (bar coordinates) with these keys
  // held moves the window.
  bool HitTest(QPoint point, Qt::KeyboardModifiers modifiers) const;
  // True while the inspection tool runs (from a Ctrl+Shift press on the bar's top-left
  // corner to the release).
  bool Inspecting() const { return FInspecting; }

  // The dotted path of names from the window down to the control ("MainForm.edUser").
  // A widget's owner is its window, or the nearest ancestor marked as an owner with the
  // dynamic property "zorvexOwner" (a frame or a form placed in another); other objects'
  // owner is their parent.
  static QString ComponentPath(const QObject* control);
  // What F1 opens: the application's help system, given the focused control's path. No
  // help system by default (F1 then does nothing).
  static void SetHelpJump(std::function<void(const QString& keyword)> jump);
  // The inspection tool's text box (title, prompt, text) -> the edited text, nullopt when
  // cancelled. Tests put a stand-in here; empty restores the platform's dialog.
  using TInputQuery = std::function<std::optional<QString>(QWidget* parent, const QString& title,
                                                           const QString& prompt, const QString& text)>;
  static void SetInputQuery(TInputQuery query);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetBoxColor(int i, TColor value);
  void LayoutChanged();
  void RecalcHeight();
  void PaintBackground(class QPainter& p) const;
  int ExtentOf(const QString& caption) const;
  void Hook(QWidget* parent);
  void Unhook();
  // The window drag started by a press at globalPos; true when it started.
  bool StartDrag(QPointF globalPos);
  bool InCorner(QPoint point) const;
  void FinishInspection(QPoint point);

  QString FCaption = QStringLiteral("Nagłówek");
  TColor FColor = clNavy;
  TColor FEndColor = kNaglowekEndColor;
  TTloNaglowkaVel FTlo = TTloNaglowkaVel::ttDomyslne;
  TOpcjeNaglowkaVel FOpcje;
  bool FBialeLogo = true;
  TColor FColors[3] = {4259584, 6406657, 6652416};
  TColor FDaneColor = clWhite;
  TColor FFontColor = clWhite;
  bool FFallback = false;
  int FCaptionExtent = 135;
  TDropFilesEvent FOnDropFiles;

  QPointer<QWidget> FHooked;  // the parent whose events the bar watches
  bool FActivated = false;    // the first activation was seen
  // A drag the bar carries out itself where the platform has no window-manager move.
  bool FDragging = false;
  QPoint FDragStartGlobal, FDragStartWindow;
  bool FInspecting = false;
  QString FSavedCaption;
  bool FPressed = false;  // a press on the bar that may become a click
};

}  // namespace zorvex

Q_DECLARE_OPERATORS_FOR_FLAGS(zorvex::TOpcjeNaglowkaVel)
