// The header bar: a band across the top of a window with a large italic caption and,
// on request, the maker's company block, logo and three coloured boxes.
#pragma once

#include <QFlags>
#include <QImage>
#include <QWidget>

#include "NaglowekVelPaint.h"

namespace zorvex {

enum class TTloNaglowkaVel { ttDomyslne, ttGradient, ttSzklo };
enum TOpcjaNaglowkaVel { Prostokaty = 0x1, LogoFirmy = 0x2, DaneFirmy = 0x4 };
Q_DECLARE_FLAGS(TOpcjeNaglowkaVel, TOpcjaNaglowkaVel)

// The maker's data the company block shows (product data; the program may replace it).
struct TDaneFirmyTeksty {
  QString Nazwa = QStringLiteral("WENDOR SOFTWARE");
  QString Ulica = QStringLiteral("ul. Źródlana 1");
  QString KodMiasto = QStringLiteral("00-950 Łódź");
  QString Www = QStringLiteral("www.wendor.example");
  QString Telefon = QStringLiteral("tel. 000 000 000");
  QString TelefonFax = QStringLiteral("tel./fax 000 000 000");
};

// Main (user-interface) thread only. Place it at the top of its window (a layout or
// setGeometry across the width); it keeps its own height.
//
// Not yet here (they take part in the parent window's message handling and join later):
// the drag area, the F1 help jump, dropped files, the timers of modal windows, the
// first-activation event and the Ctrl+Shift inspection tool.
class TNaglowekVel : public QWidget {
  Q_OBJECT

 public:
  explicit TNaglowekVel(QWidget* parent = nullptr);
  TNaglowekVel(const TNaglowekVel&) = delete;
  TNaglowekVel& operator=(const TNaglowekVel&) = delete;

  QString Caption() const { return FCaption; }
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

  // Shared by every bar: the company texts and the two logos (none at start).
  static TDaneFirmyTeksty& Dane();
  static void SetLogos(const QImage& white, const QImage& black);

  // The caption extent of the last paint (text width + 25; 135 before the first).
  int CaptionExtent() const { return FCaptionExtent; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetBoxColor(int i, TColor value);
  void LayoutChanged();
  void RecalcHeight();
  void PaintBackground(class QPainter& p) const;
  const QImage& Logo() const;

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
};

}  // namespace zorvex

Q_DECLARE_OPERATORS_FOR_FLAGS(zorvex::TOpcjeNaglowkaVel)
