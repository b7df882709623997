/*
 * Draws a window header bar: a background of glass bands or gradient stripes, the caption, and on
 * the right a data block, a logo and three coloured boxes. It hooks its parent widget with an
 * event filter, and through it moves the window by dragging the bar, sends F1 to a help handler,
 * takes file drops, runs AfterPlugLoad on the first activation and stops the timers of a modal
 * dialog when it hides. A Ctrl+Shift press in the top-left 8 px corner starts an inspection: while
 * the mouse moves, the window title shows the path of the component under it. On release the path
 * is offered for copying to the clipboard, or, when the release is back in the corner, the
 * background style toggles. The logos, the help handler, the input query and the data texts are
 * shared by every bar in the application.
 */
#include "NaglowekVel.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "WDFunGUIQt.h"

namespace zorvex {

namespace {

// The default height, and the least one whenever the logo or the data block is shown.
constexpr int kBarHeight = 38;
// The average character width, in pixels, that the fallback face is stretched to.
constexpr int kFallbackCharWidth = 11;

constexpr int kCorner = 8;  // the top-left corner of the inspection tool

// The maker's logo as drawn here until the program gives its pictures: a "W" in a ring.
QImage DrawnLogo(bool white) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink = white ? Qt::white : Qt::black;
  p.setPen(QPen(ink, 2));
  p.drawEllipse(QRectF(2, 2, 28, 28));
  QFont f;
  f.setFamilies({QStringLiteral("DejaVu Sans")});
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("W"));
  return image;
}

struct SharedLogos {
  QImage White = DrawnLogo(true), Black = DrawnLogo(false);
};
SharedLogos& Logos() {
  static SharedLogos logos;
  return logos;
}

// One help handler for every bar; while it is empty, F1 is not taken.
std::function<void(const QString&)>& HelpJump() {
  static std::function<void(const QString&)> jump;
  return jump;
}

// While it is empty, FinishInspection asks with a QInputDialog.
TNaglowekVel::TInputQuery& InputQuery() {
  static TNaglowekVel::TInputQuery query;
  return query;
}

// Only local file URLs are kept; no data gives an empty list.
QStringList LocalFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  return files;
}

// The owner of a component for its path: see ComponentPath.
const QObject* Owner(const QObject* o) {
  // A widget's owner is its nearest ancestor that is a window or carries the zorvexOwner property,
  // so plain containers are skipped: a button named ok inside a panel in a window named dlg gives
  // the path dlg.ok.
  if (!o->isWidgetType()) return o->parent();
  for (const QWidget* w = static_cast<const QWidget*>(o)->parentWidget(); w != nullptr; w = w->parentWidget())
    if (w->isWindow() || w->property("zorvexOwner").toBool()) return w;
  return nullptr;  // a window without a parent: the application owns it
}

bool HasFamily(const QString& family) {
  return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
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
    // Stretch is a percentage: an average of 14 px gives 11 × 100 / 14 = 78. The clamp keeps it
    // within QFont's range of 1 to 4000.
    if (average > 0) font.setStretch(std::clamp(kFallbackCharWidth * 100 / average, 1, 4000));
  }
  setFont(font);
  setFixedHeight(kBarHeight);
  // A null parent leaves the bar unhooked until a ParentChange event.
  Hook(parent);
}

TNaglowekVel::~TNaglowekVel() {
  Unhook();
}

void TNaglowekVel::Hook(QWidget* parent) {
  // Unhooking first keeps at most one filter, on one widget, at a time.
  Unhook();
  FHooked = parent;
  if (parent == nullptr) return;
  parent->installEventFilter(this);
  // The parent accepts drops only while a drop handler is set.
  if (FOnDropFiles) parent->setAcceptDrops(true);
}

void TNaglowekVel::Unhook() {
  if (!FHooked) return;
  FHooked->removeEventFilter(this);
  if (FOnDropFiles) FHooked->setAcceptDrops(false);
  FHooked = nullptr;
}

void TNaglowekVel::SetOnDropFiles(TDropFilesEvent handler) {
  FOnDropFiles = std::move(handler);
  // Turns the hooked parent's drops on or off to match the handler.
  if (FHooked) FHooked->setAcceptDrops(static_cast<bool>(FOnDropFiles));
}

void TNaglowekVel::SetHelpJump(std::function<void(const QString&)> jump) {
  HelpJump() = std::move(jump);
}

void TNaglowekVel::SetInputQuery(TInputQuery query) {
  InputQuery() = std::move(query);
}

QString TNaglowekVel::ComponentPath(const QObject* control) {
  QString path;
  // Built from the leaf up to the window without an owner or qApp, each name with a leading dot;
  // mid(1) drops the first dot. A null control gives an empty path, and an unnamed object gives an
  // empty segment.
  for (const QObject* o = control; o != nullptr && o != qApp; o = Owner(o))
    path.prepend(QLatin1Char('.') + o->objectName());
  return path.mid(1);
}

TDaneFirmyTeksty& TNaglowekVel::Dane() {
  static TDaneFirmyTeksty dane;
  return dane;
}

void TNaglowekVel::SetLogos(const QImage& white, const QImage& black) {
  Logos().White = white;
  Logos().Black = black;
}

QImage TNaglowekVel::Logo(bool white) {
  return white ? Logos().White : Logos().Black;
}

QSize TNaglowekVel::sizeHint() const {
  return {400, height()};
}

int TNaglowekVel::ExtentOf(const QString& caption) const {
  // The same caption width plus 25 that paintEvent stores as FCaptionExtent; the boxes start
  // there.
  return QFontMetrics(font()).horizontalAdvance(caption) + 25;
}

void TNaglowekVel::SetCaption(const QString& value) {
  if (value == FCaption) return;
  FCaption = value;
  // Only with no options is the rest of the bar empty, so repainting the wider of the old and the
  // new strip is enough.
  if (FOpcje == TOpcjeNaglowkaVel() && parentWidget() != nullptr) {
    // Nothing else on the bar: only the strip of the old and the new caption changes.
    const int extent = ExtentOf(value);
    update(QRect(0, 0, std::max(FCaptionExtent, extent), height()));
    FCaptionExtent = extent;
  } else {
    update();
    // Zero until the next paint measures the caption again.
    FCaptionExtent = 0;
  }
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
  // The logo shows only under LogoFirmy, so no repaint is needed otherwise.
  if (FOpcje.testFlag(LogoFirmy)) update();
}

void TNaglowekVel::SetBoxColor(int i, TColor value) {
  // The paint loop reads boxes 0 to 2.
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
  // The new font is no longer the fallback, so RecalcHeight derives the height from it.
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
  // A font set by pixel size reports a point size of -1, so the constructor's font never matches
  // here.
  const bool impact20 =
      f.family().compare(QStringLiteral("Impact"), Qt::CaseInsensitive) == 0 && f.pointSize() == 20;
  if (!FFallback && !impact20) {
    // The text height plus 5: a "Mg" box of 20 px gives 25, or 38 when the logo or the data block
    // is shown.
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
  // The stripes stop one row short, so the bottom row keeps the base colour filled just before.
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
  // Stored from the full caption, not the shortened one, and read by RightItems and the boxes.
  FCaptionExtent = textWidth(View(FCaption)) + 25;
  const std::u16string shown = ShortenCaption(View(FCaption), w, textWidth);
  const QString caption = QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
  // Centres the "Mg" box: height 38 and a box of 33 give y 2, and the fallback face moves up to 0;
  // the baseline lies at y plus the ascent.
  int y = (h - fm.boundingRect(QStringLiteral("Mg")).height()) / 2;
  if (FFallback) y -= 2;
  if (FTlo == TTloNaglowkaVel::ttSzklo) {
    const TColor base = GlassBase(FColor, FEndColor);
    // The shadow sits 1 px right and down, in the glass base colour, and is skipped when it would
    // equal the text colour.
    if (FFontColor != base) {
      p.setPen(ToQColor(base));
      p.drawText(11, y + 1 + fm.ascent(), caption);
    }
  }
  p.setPen(ToQColor(FFontColor));
  p.drawText(10, y + fm.ascent(), caption);

  // Right-hand items.
  const QImage& logo = FBialeLogo ? Logos().White : Logos().Black;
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
  // A negative LogoX means RightItems left no room for the logo.
  if (items.LogoX >= 0) p.drawImage(items.LogoX, 2, logo);
  if (items.Prostokaty) {
    const int x = FCaptionExtent;
    for (int i = 0; i < 3; ++i) {
      // Boxes 15 px wide, 18 px apart, from row 7 down to h − 8.
      const QRect box(x + 18 * i, 7, 15, h - 14);
      p.fillRect(box, ToQColor(FColors[i]));
      if (FTlo == TTloNaglowkaVel::ttSzklo) {
        // The lighter top part: for h 38, k = 36 × 10 / 28 = 12 and the fill spans k − 4 = 8 rows,
        // 7 to 14.
        const int k = (h - 2) * 10 / 28;
        p.fillRect(QRect(box.left(), 7, 15, k + 2 - 7 + 1), ToQColor(AddToColor(FColors[i], 32)));
        p.setPen(ToQColor(GlassBase(FColor, FEndColor)));
        p.drawLine(box.right(), box.top(), box.right(), box.bottom());
        p.drawLine(box.left(), box.bottom(), box.right(), box.bottom());
      }
    }
  }
}

// ---- the window's events ----

bool TNaglowekVel::InCorner(QPoint point) const {
  return point.x() >= 0 && point.y() >= 0 && point.x() < kCorner && point.y() < kCorner;
}

// True means a press at the point moves the window.
bool TNaglowekVel::HitTest(QPoint point, Qt::KeyboardModifiers modifiers) const {
  if (point.y() >= height()) return false;  // below the bar: the window's own
  const bool ctrlShift = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
  if (InCorner(point) && ctrlShift) return false;  // the inspection tool's corner
  if (OnHitTest) {
    bool pomin = false;
    // The handler sets pomin to keep a point from moving the window.
    OnHitTest(const_cast<TNaglowekVel*>(this), point, pomin);
    return !pomin;
  }
  // The window's direct child under the point, disabled ones included: a speed button
  // (a tool button here) stays clickable; anything else is part of the band.
  QWidget* form = parentWidget();
  if (form == nullptr) return true;
  const QPoint at = mapTo(form, point);
  const QObjectList& children = form->children();
  // Walked from the end, since Qt keeps a raised child last, so the topmost child under the point
  // wins.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* child = qobject_cast<QWidget*>(*it);
    if (child == nullptr || child->isWindow() || child->isHidden() || !child->geometry().contains(at)) continue;
    if (child == this) return true;
    return !(ClassIs(child, "TSpeedButton") || qobject_cast<QToolButton*>(child) != nullptr);
  }
  return true;
}

bool TNaglowekVel::StartDrag(QPointF globalPos) {
  QWidget* window = this->window();
  // False when the bar is itself the window, so there is nothing to move.
  if (window == nullptr || window == this) return false;
  // The window system moves the window when it can; the manual move is used only when it can't.
  if (QWindow* handle = window->windowHandle(); handle != nullptr && handle->startSystemMove()) return true;
  // No window manager to move it (or none that can be asked): the bar moves it.
  FDragging = true;
  FDragStartGlobal = globalPos.toPoint();
  // The manual move keeps the window's offset from the press: new position = start position +
  // (cursor − press point).
  FDragStartWindow = window->pos();
  return true;
}

void TNaglowekVel::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (event->button() == Qt::LeftButton && InCorner(at) && (mods & Qt::ControlModifier) &&
      (mods & Qt::ShiftModifier)) {
    FInspecting = true;
    FSavedCaption = window()->windowTitle();
    event->accept();
    return;
  }
  // A press that moves the window skips OnMouseDown and the click.
  if (event->button() == Qt::LeftButton && HitTest(at, mods) && StartDrag(event->globalPosition())) {
    event->accept();
    return;
  }
  FPressed = true;
  if (OnMouseDown) OnMouseDown(this, event->button(), at);
  event->accept();
}

void TNaglowekVel::mouseMoveEvent(QMouseEvent* event) {
  if (FInspecting) {
    QWidget* form = window();
    const QPoint at = form->mapFromGlobal(event->globalPosition().toPoint());
    QWidget* under = form->childAt(at);
    // An empty spot gives the form's own path.
    form->setWindowTitle(ComponentPath(under != nullptr ? under : form));
    return;
  }
  if (FDragging) {
    window()->move(FDragStartWindow + event->globalPosition().toPoint() - FDragStartGlobal);
    return;
  }
  if (OnMouseMove) OnMouseMove(this, event->button(), event->position().toPoint());
}

void TNaglowekVel::mouseReleaseEvent(QMouseEvent* event) {
  if (FInspecting) {
    FinishInspection(event->position().toPoint());
    return;
  }
  if (FDragging) {
    FDragging = false;
    return;
  }
  // A click needs the press and the release both on the bar.
  const bool click = FPressed && rect().contains(event->position().toPoint());
  FPressed = false;
  if (OnMouseUp) OnMouseUp(this, event->button(), event->position().toPoint());
  if (click && OnClick) OnClick(this);
}

void TNaglowekVel::mouseDoubleClickEvent(QMouseEvent* event) {
  // Double clicks reach the handler only at points that don't move the window.
  if (OnDblClick && !HitTest(event->position().toPoint(), event->modifiers())) OnDblClick(this);
}

void TNaglowekVel::FinishInspection(QPoint point) {
  FInspecting = false;
  QWidget* form = window();
  // The title shown before the inspection comes back first.
  form->setWindowTitle(FSavedCaption);
  if (InCorner(point)) {
    SetTloNaglowka(FTlo == TTloNaglowkaVel::ttSzklo ? TTloNaglowkaVel::ttGradient : TTloNaglowkaVel::ttSzklo);
    return;
  }
  QWidget* under = form->childAt(mapTo(form, point));
  const QString path = ComponentPath(under != nullptr ? under : form);
  const QString title = tr("Kod komponentu :");
  std::optional<QString> edited;
  if (InputQuery()) {
    edited = InputQuery()(form, title, QString(), path);
  } else {
    bool ok = false;
    const QString text = QInputDialog::getText(form, title, QString(), QLineEdit::Normal, path, &ok);
    if (ok) edited = text;
  }
  // The clipboard changes only when the question is confirmed.
  if (edited) QGuiApplication::clipboard()->setText(*edited);
}

bool TNaglowekVel::event(QEvent* event) {
  // A new parent is hooked in place of the old one.
  if (event->type() == QEvent::ParentChange && parentWidget() != FHooked) Hook(parentWidget());
  return QWidget::event(event);
}

bool TNaglowekVel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != FHooked) return false;
  QWidget* form = FHooked;
  switch (event->type()) {
    case QEvent::Hide: {
      // A modal window that closes stops its timers: none may fire into a window that is
      // going away.
      auto* dialog = qobject_cast<QDialog*>(form);
      // Every QTimer below the dialog stops, not only its direct children.
      if (dialog != nullptr && dialog->isModal())
        for (QTimer* timer : form->findChildren<QTimer*>()) timer->stop();
      break;
    }
    case QEvent::WindowActivate:
      // Runs once for the bar's lifetime, on its first activation.
      if (!FActivated) {
        FActivated = true;
        if (!BezPluginow && AfterPlugLoad) AfterPlugLoad(this);
      }
      break;
    case QEvent::MouseButtonPress: {
      // A press the form itself got (on it, or passed on by a label on the band).
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Mapped to the bar, so the same hit test applies to presses the form got.
      const QPoint at = mapFrom(form, mouse->position().toPoint());
      if (mouse->button() == Qt::LeftButton && at.y() < height() && HitTest(at, mouse->modifiers()) &&
          StartDrag(mouse->globalPosition()))
        return true;
      break;
    }
    // During a manual move the mouse may be over the form rather than the bar, so the form's moves
    // and release end the move too.
    case QEvent::MouseMove:
      if (FDragging) {
        form->window()->move(FDragStartWindow + static_cast<QMouseEvent*>(event)->globalPosition().toPoint() -
                             FDragStartGlobal);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FDragging) {
        FDragging = false;
        return true;
      }
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 && HelpJump()) {
        QWidget* focused = QApplication::focusWidget();
        // The path of the focused widget, or of the form when nothing has the focus.
        HelpJump()(ComponentPath(focused != nullptr ? focused : form));
        return true;
      }
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      // Drags of anything but local files go on to the form.
      if (FOnDropFiles && !LocalFiles(drag->mimeData()).isEmpty()) {
        drag->acceptProposedAction();
        return true;
      }
      break;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!FOnDropFiles) break;
      const QStringList files = LocalFiles(drop->mimeData());
      drop->acceptProposedAction();  // the drop is always finished
      // The handler is called only when at least one local file came.
      if (!files.isEmpty()) FOnDropFiles(this, files);
      return true;
    }
    default:
      break;
  }
  return false;
}

}  // namespace zorvex
