#include "Dymki.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScreen>

#include "WDFunGUIQt.h"

namespace zorvex {

namespace {

// The cursor's height below its hot spot: the hint machinery proposes the balloon there.
constexpr int kCursorMargin = 20;

QFont StartFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

// The text a balloon shows. A hint that began as 8-bit text with the UTF-8 byte-order mark
// is UTF-8 after the mark: widened through code page 1250 it starts with "ď»ż" and is
// decoded again from its bytes. A mark that is already a character is dropped.
QString HintText(const QString& text) {
  if (text.startsWith(QChar(0xFEFF))) return text.mid(1);
  static const QString markIn1250 = FromAnsi("\xEF\xBB\xBF");
  if (text.startsWith(markIn1250)) return ToQString(DecodeHintText(ToAnsi(text)));
  return text;
}

QWidget* HintedWidget(QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    if (!w->toolTip().isEmpty()) return w;
    if (w->isWindow()) break;
  }
  return nullptr;
}

}  // namespace

// The hint machinery: watches the mouse over the application's widgets, runs the timing
// rules with one timer, and owns the balloon. Main thread only; shared by every TDymek.
class TDymekMaszyneria : public QObject {
 public:
  TDymekMaszyneria() {
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Apply(FTiming.TimerFired()); });
    qApp->installEventFilter(this);
  }
  ~TDymekMaszyneria() override { qApp->removeEventFilter(this); }

  TOknoDymku& Okno() { return FOkno; }
  const QTimer& Timer() const { return FTimer; }

  void PausesChanged() {
    const TDymekUstawienia& u = TDymek::Ustawienia();
    FTiming.SetPauses({u.Pause, u.ShortPause, u.HidePause});
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ToolTip:
        return true;  // the balloons replace Qt's own tool tips
      case QEvent::Enter:
      case QEvent::Leave:
      case QEvent::MouseMove:
        if (watched->isWidgetType()) MouseOver(QApplication::widgetAt(QCursor::pos()));
        break;
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::WindowDeactivate:
        Apply(FTiming.Cancel());
        break;
      default:
        break;
    }
    return false;
  }

 public:
  // The mouse is now over w (nullptr: outside the application's windows).
  void MouseOver(QWidget* w) {
    QWidget* hinted = w != nullptr && w != &FOkno ? HintedWidget(w) : nullptr;
    if (hinted != FHinted) {
      // Forget the widget when it goes, so that a new widget at the same address is never
      // taken for it.
      QObject::disconnect(FHintedGone);
      if (hinted != nullptr)
        FHintedGone = QObject::connect(hinted, &QObject::destroyed, this,
                                       [this](QObject* gone) { Apply(FTiming.Forget(gone)); });
    }
    FHinted = hinted;
    Apply(FTiming.MouseOver(static_cast<QObject*>(hinted)));
  }

 private:
  void Apply(const TDymekTiming::TAction& a) {
    if (a.Hide) FOkno.hide();
    if (a.Show && FHinted != nullptr) Show(*FHinted);
    if (a.Timer == TDymekTiming::TAction::StartTimer)
      FTimer.start(std::max(0, a.Interval));
    else if (a.Timer == TDymekTiming::TAction::StopTimer)
      FTimer.stop();
  }

  void Show(QWidget& w) {
    const QString text = w.toolTip();
    const QSize size = FOkno.CalcHintRect(text);
    const QPoint at = QCursor::pos();
    const TDymekRect proposed{at.x(), at.y() + kCursorMargin, at.x() + size.width(),
                              at.y() + kCursorMargin + size.height()};
    FOkno.ActivateHint(proposed, text);
  }

  TDymekTiming FTiming;
  QTimer FTimer;
  TOknoDymku FOkno;
  QPointer<QWidget> FHinted;
  QMetaObject::Connection FHintedGone;
};

// ---- the balloon ----

TOknoDymku::TOknoDymku()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

QSize TOknoDymku::CalcHintRect(const QString& text) {
  const TDymekUstawienia& u = TDymek::Ustawienia();
  FText = HintText(text);
  const QRect measured =
      QFontMetrics(u.Font).boundingRect(QRect(0, 0, u.HintWidth, 100000), Qt::TextWordWrap, FText);
  return {measured.width() + kHintMarginW, measured.height() + kHintMarginH};
}

void TOknoDymku::ActivateHint(const TDymekRect& proposed, const QString& text) {
  FText = HintText(text);
  const QScreen* screen = QGuiApplication::screenAt(QPoint(proposed.Left, proposed.Top));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->geometry() : QRect(0, 0, 1 << 16, 1 << 16);
  const TDymekPlacement place = PlaceBalloon(proposed, area.x() + area.width(), area.y());
  const TDymekRect& r = place.Rect;
  if (isVisible() && !(r == FLastRect)) hide();
  FRog = place.Rog;
  const int w = r.Right - r.Left, h = r.Bottom - r.Top;
  setGeometry(r.Left, r.Top, w, h);

  // The shape is painted with the same aliased rounding that paints the outline, so
  // that the window's edge never cuts an outline pixel off.
  const TDymekShape shape = BalloonShape(FRog, w, h);
  QBitmap mask(w, h);
  mask.fill(Qt::color0);
  {
    QPainter p(&mask);
    p.setPen(Qt::color1);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(QRect(shape.Body.Left, shape.Body.Top, shape.Body.Right - shape.Body.Left - 1,
                            shape.Body.Bottom - shape.Body.Top - 1),
                      10.5, 10.5);
    QPolygon tail;
    for (const TDymekPoint& pt : shape.Tail) tail << QPoint(pt.X, pt.Y);
    p.drawPolygon(tail);
  }
  setMask(mask);

  FLastRect = r;
  show();
  raise();
  update();
}

void TOknoDymku::paintEvent(QPaintEvent*) {
  const TDymekUstawienia& u = TDymek::Ustawienia();
  QPainter p(this);
  const TDymekDrawing d = BalloonDrawing(FRog, 0, 0, width(), height());
  p.setBrush(u.Color);
  p.setPen(u.BorderColor);
  p.drawRoundedRect(QRect(d.Body.Left, d.Body.Top, d.Body.Right - d.Body.Left - 1,
                          d.Body.Bottom - d.Body.Top - 1),
                    10.5, 11);
  QPolygon tail;
  for (const TDymekPoint& pt : d.Tail) tail << QPoint(pt.X, pt.Y);
  p.drawPolygon(tail);
  // No outline between the body and the tail.
  p.setPen(u.Color);
  p.drawLine(d.Tail[0].X, d.Tail[0].Y, d.Tail[1].X, d.Tail[1].Y);
  p.setPen(u.BorderColor);
  for (int i = 0; i < d.PixelCount; ++i) p.drawPoint(d.Pixels[i].X, d.Pixels[i].Y);

  p.setFont(u.Font);
  p.setPen(Qt::black);
  const QRect text(d.Body.Left + 5, d.Body.Top + 5, d.Body.Right - d.Body.Left - 10,
                   d.Body.Bottom - d.Body.Top - 10);
  p.drawText(text, Qt::TextWordWrap, FText);
}

// ---- the component ----

TDymekUstawienia& TDymek::Ustawienia() {
  static TDymekUstawienia settings = [] {
    TDymekUstawienia s;
    s.Font = StartFont();
    return s;
  }();
  return settings;
}

namespace {
std::weak_ptr<TDymekMaszyneria>& SharedMaszyneria() {
  static std::weak_ptr<TDymekMaszyneria> shared;
  return shared;
}
}  // namespace

TDymek::TDymek(QObject* parent) : QObject(parent) {
  FMaszyneria = SharedMaszyneria().lock();
  if (!FMaszyneria) {
    FMaszyneria = std::make_shared<TDymekMaszyneria>();
    SharedMaszyneria() = FMaszyneria;
  }
  FMaszyneria->PausesChanged();
}

TDymek::~TDymek() = default;

void TDymek::SetPause(int value) {
  Ustawienia().Pause = value;
  FMaszyneria->PausesChanged();
}

void TDymek::SetShortPause(int value) {
  Ustawienia().ShortPause = value;
  FMaszyneria->PausesChanged();
}

void TDymek::SetHidePause(int value) {
  Ustawienia().HidePause = value;
  FMaszyneria->PausesChanged();
}

void TDymek::MouseOver(QWidget* w) {
  FMaszyneria->MouseOver(w);
}

TOknoDymku& TDymek::Okno() const {
  return FMaszyneria->Okno();
}
const QTimer& TDymek::Timer() const {
  return FMaszyneria->Timer();
}

}  // namespace zorvex
