#include "NaglowekVel.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace zorvex {

namespace {

constexpr int kBarHeight = 38;
constexpr int kFallbackCharWidth = 11;

QColor ToQColor(TColor c) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

struct SharedLogos {
  QImage White, Black;
};
SharedLogos& Logos() {
  static SharedLogos logos;
  return logos;
}

bool HasFamily(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

std::u16string_view View(const QString& s) {
  return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())};
}

}  // namespace

TNaglowekVel::TNaglowekVel(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont font;
  if (HasFamily(QStringLiteral("Impact"))) {
    font.setFamily(QStringLiteral("Impact"));
    font.setPixelSize(27);
    font.setItalic(true);
  } else {
    // The fallback face, 29 px high and 11 px wide on average; where "Arial Black" is
    // missing too, a bold DejaVu Sans narrowed to that width stands in for it (Arial
    // Black's one weight is black).
    FFallback = true;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(29);
    font.setItalic(true);
    font.setWeight(HasFamily(QStringLiteral("Arial Black")) ? QFont::Normal : QFont::Bold);
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) font.setStretch(std::clamp(kFallbackCharWidth * 100 / average, 1, 4000));
  }
  setFont(font);
  setFixedHeight(kBarHeight);
}

TDaneFirmyTeksty& TNaglowekVel::Dane() {
  static TDaneFirmyTeksty dane;
  return dane;
}

void TNaglowekVel::SetLogos(const QImage& white, const QImage& black) {
  Logos().White = white;
  Logos().Black = black;
}

const QImage& TNaglowekVel::Logo() const {
  return FBialeLogo ? Logos().White : Logos().Black;
}

QSize TNaglowekVel::sizeHint() const {
  return {400, height()};
}

void TNaglowekVel::SetCaption(const QString& value) {
  if (value == FCaption) return;
  FCaption = value;
  update();
}

void TNaglowekVel::SetColor(TColor value) {
  FColor = value;
  update();
}

void TNaglowekVel::SetEndColor(TColor value) {
  FEndColor = value;
  update();
}

void TNaglowekVel::SetTloNaglowka(TTloNaglowkaVel value) {
  if (value == FTlo) return;
  FTlo = value;
  update();
}

void TNaglowekVel::SetOpcje(TOpcjeNaglowkaVel value) {
  FOpcje = value;
  LayoutChanged();
}

void TNaglowekVel::SetBialeLogo(bool value) {
  FBialeLogo = value;
  if (FOpcje.testFlag(LogoFirmy)) update();
}

void TNaglowekVel::SetBoxColor(int i, TColor value) {
  FColors[i] = value;
  update();
}

void TNaglowekVel::SetDaneColor(TColor value) {
  FDaneColor = value;
  update();
}

void TNaglowekVel::SetCaptionFont(const QFont& font, TColor color) {
  setFont(font);
  FFontColor = color;
  FFallback = false;
  LayoutChanged();
}

void TNaglowekVel::LayoutChanged() {
  RecalcHeight();
  update();
}

void TNaglowekVel::RecalcHeight() {
  int h = kBarHeight;
  const QFont f = font();
  const bool impact20 =
      f.family().compare(QStringLiteral("Impact"), Qt::CaseInsensitive) == 0 && f.pointSize() == 20;
  if (!FFallback && !impact20) {
    h = QFontMetrics(f).boundingRect(QStringLiteral("Mg")).height() + 5;
    if (FOpcje.testFlag(LogoFirmy) || FOpcje.testFlag(DaneFirmy)) h = std::max(h, kBarHeight);
  }
  setFixedHeight(h);
}

void TNaglowekVel::PaintBackground(QPainter& p) const {
  const int w = width(), h = height();
  if (FTlo == TTloNaglowkaVel::ttSzklo) {
    for (const TBand& band : GlassBands(FColor, FEndColor, h))
      p.fillRect(0, band.Row0, w, band.Row1 - band.Row0 + 1, ToQColor(band.Color));
    return;
  }
  p.fillRect(rect(), ToQColor(FColor));
  for (const TStripe& s : GradientStripes(FColor, FEndColor, w))
    p.fillRect(s.X0, 0, s.X1 - s.X0, h - 1, ToQColor(s.Color));
}

void TNaglowekVel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintBackground(p);
  const int w = width(), h = height();

  // Caption.
  p.setFont(font());
  const QFontMetrics fm(font());
  auto textWidth = [&fm](std::u16string_view s) {
    return fm.horizontalAdvance(QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())));
  };
  FCaptionExtent = textWidth(View(FCaption)) + 25;
  const std::u16string shown = ShortenCaption(View(FCaption), w, textWidth);
  const QString caption = QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
  int y = (h - fm.boundingRect(QStringLiteral("Mg")).height()) / 2;
  if (FFallback) y -= 2;
  if (FTlo == TTloNaglowkaVel::ttSzklo) {
    const TColor base = GlassBase(FColor, FEndColor);
    if (FFontColor != base) {
      p.setPen(ToQColor(base));
      p.drawText(11, y + 1 + fm.ascent(), caption);
    }
  }
  p.setPen(ToQColor(FFontColor));
  p.drawText(10, y + fm.ascent(), caption);

  // Right-hand items.
  const QImage& logo = Logo();
  const TNaglowekItems items = RightItems(w, FCaptionExtent, FOpcje.testFlag(DaneFirmy),
                                          FOpcje.testFlag(LogoFirmy) && !logo.isNull(),
                                          logo.width(), FOpcje.testFlag(Prostokaty));
  if (items.DaneFirmy) {
    const TDaneFirmyTeksty& d = Dane();
    QFont small;
    // Tahoma 8 pt is 11 px on the original's 96-dpi screens, and the block's columns are
    // laid out for it: pixels keep them apart on any screen, and DejaVu Sans, narrowed,
    // stands in for Tahoma's width.
    small.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    small.setPixelSize(11);
    if (!HasFamily(QStringLiteral("Tahoma"))) small.setStretch(82);
    small.setItalic(false);  // the painter would take it from the caption font
    p.setPen(ToQColor(FDaneColor));
    auto line = [&p, &small](int x, int top, const QString& text, bool bold) {
      QFont f = small;
      f.setBold(bold);
      p.setFont(f);
      p.drawText(x, top + QFontMetrics(f).ascent(), text);
    };
    const int x1 = w - kDaneFirmyWidth, x2 = w - 109, x3 = w - 128;
    line(x1, 1, d.Nazwa, true);
    line(x1, 12, d.Ulica, false);
    line(x1, 23, d.KodMiasto, false);
    line(x2, 1, d.Www, false);
    line(x2, 12, d.Telefon, false);
    line(x3, 23, d.TelefonFax, false);
  }
  if (items.LogoX >= 0) p.drawImage(items.LogoX, 2, logo);
  if (items.Prostokaty) {
    const int x = FCaptionExtent;
    for (int i = 0; i < 3; ++i) {
      const QRect box(x + 18 * i, 7, 15, h - 14);
      p.fillRect(box, ToQColor(FColors[i]));
      if (FTlo == TTloNaglowkaVel::ttSzklo) {
        const int k = (h - 2) * 10 / 28;
        p.fillRect(QRect(box.left(), 7, 15, k + 2 - 7 + 1), ToQColor(AddToColor(FColors[i], 32)));
        p.setPen(ToQColor(GlassBase(FColor, FEndColor)));
        p.drawLine(box.right(), box.top(), box.right(), box.bottom());
        p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
      }
    }
  }
}

}  // namespace zorvex
