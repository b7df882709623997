#include "rtcpDesktopControlUI.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "QtCursorTable.h"
#include "VirtualKeys.h"
#include "XcursorCursors.h"
#include "rtcFrameTrace.h"

namespace zorvex {

namespace {

// A point of the view from a host's values: far outside places (a hostile hot spot) are
// held where the view's arithmetic cannot overflow.
QPoint ViewPoint(double x, double y) {
  constexpr double kFar = 1 << 20;
  return QPoint(RoundEven(std::clamp(x, -kFar, kFar)), RoundEven(std::clamp(y, -kFar, kFar)));
}

// The remote cursor's jump, across plus down, in 64 bits (positions are the host's).
int64_t Jump(const TRtcScreenPlayback& p) {
  return std::abs(int64_t{p.LastX} - p.X) + std::abs(int64_t{p.LastY} - p.Y);
}

// At 100% a 32-bit picture goes into the window's backing store line by line, turned over
// by choosing the line, when the painter draws straight into an image of the same pixel
// layout (Qt's raster backing store, also the one it hands to MIT-SHM): one copy of the
// changed pixels, without the painter's work per line. False: the painter must draw.
bool CopyLines(QPainter& painter, const TDib& img, const QRect& part) {
  QPaintEngine* engine = painter.paintEngine();
  if (img.BitsPerPixel() != 32 || !engine || engine->type() != QPaintEngine::Raster) return false;
  QPaintDevice* device = engine->paintDevice();
  if (!device || device->devType() != QInternal::Image) return false;
  auto* target = static_cast<QImage*>(device);
  const QImage::Format format = target->format();
  if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
      target->devicePixelRatio() != 1.0)
    return false;
  const QTransform& t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return false;
  const QPoint offset(qRound(t.dx()), qRound(t.dy()));
  // Only where the widget may paint: what other widgets cover stays theirs.
  QRegion area = QRegion(part.translated(offset)) & target->rect();
  if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) area &= clip;
  // As the painter's own copy of a 32-bit picture does, the fourth byte goes as it is:
  // the window is opaque and the X server takes no alpha from it.
  for (const QRect& to : area) {
    const size_t bytes = static_cast<size_t>(to.width()) * 4;
    for (int y = to.top(); y <= to.bottom(); ++y)
      std::memcpy(reinterpret_cast<uint32_t*>(target->scanLine(y)) + to.left(),
                  reinterpret_cast<const uint32_t*>(img.ScanLine(y - offset.y())) + (to.left() - offset.x()), bytes);
  }
  return true;
}

// A 32-bit cursor bitmap as Qt shows it: top line first (a small copy).
QImage CursorImage(const TDib& d) {
  const QImage wrapped(d.Bits(), d.Width(), d.Height(), d.Stride(), QImage::Format_RGB32);
  return wrapped.mirrored(false, true);
}

}  // namespace

double ViewScale(int imageWidth, int imageHeight, int viewWidth, int viewHeight) noexcept {
  if (imageWidth <= 0 || imageHeight <= 0) return 1.0;
  if (imageWidth == viewWidth && imageHeight == viewHeight) return 1.0;
  return std::min(static_cast<double>(viewWidth) / imageWidth,
                  static_cast<double>(viewHeight) / imageHeight);
}

int RoundEven(double v) noexcept {
  return static_cast<int>(std::nearbyint(v));
}

double ViewerScale(int imageWidth, int imageHeight, const QWidget& viewer) {
  const double dpr = viewer.devicePixelRatioF();
  return ViewScale(imageWidth, imageHeight, RoundEven(viewer.width() * dpr), RoundEven(viewer.height() * dpr)) / dpr;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (modifiers & Qt::GroupSwitchModifier) s |= ssAltGr;  // X11's AltGr held
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// ---------------------------------------------------------------------------------------
// TRtcPDesktopControlUI: properties

namespace {
// The desktop's cursor pictures unless the caller hands others.
std::unique_ptr<TStandardCursors>& CursorsOrDesktops(std::unique_ptr<TStandardCursors>& cursors) {
  if (!cursors) cursors = CreateStandardCursors();
  return cursors;
}
}  // namespace

static_assert(kViewerPointCursor == kPointCursor, "the session and the cursor table name one point cursor");

TRtcPDesktopControlUI::TRtcPDesktopControlUI(std::unique_ptr<TStandardCursors> cursors)
    : TRtcPDesktopSessionLink(CursorsOrDesktops(cursors).get()), FCursors(std::move(cursors)) {
  // A copy made while the window keeps the focus goes to the host too, not only when
  // control begins. Queued: writing the clipboard back (SendClipboard) changes it again,
  // and that second change, then equal to what was exchanged, sends nothing.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &FPoster, [this] { ClipboardChanged(); },
                     Qt::QueuedConnection);
}

void TRtcPDesktopControlUI::ClipboardChanged() {
  // Only while the host's desktop shows and the window may control it: in view-only mode
  // the clipboard never leaves. What the host just sent is the module's clipboard memory
  // for it, so it is not sent back.
  if (FControlMode == rtcpNoControl || !ScreenReady()) return;
  SendClipboard(nullptr);
}

void TRtcPDesktopControlUI::DoClipboardRefused(TRtcDataClient* Sender, bool Outgoing, size_t Size, size_t Limit) {
  CallUI(Sender, [&] {
    if (OnClipboardRefused) OnClipboardRefused(*this, Outgoing, Size, Limit);
  });
}

TRtcPDesktopControlUI::~TRtcPDesktopControlUI() {
  // No notification may reach a link that is going away.
  SetModule(nullptr);
  SetViewer(nullptr);
}

bool TRtcPDesktopControlUI::Active() {
  return OpenCount() > 0;
}

void TRtcPDesktopControlUI::SetActive(bool on) {
  if (on)
    Open(nullptr);
  else
    Close(nullptr);
}

void TRtcPDesktopControlUI::SetSmoothScale(bool on) {
  FSmoothScale = on;
  if (ScreenReady()) Updated();
}

void TRtcPDesktopControlUI::SetExactCursor(bool on) {
  FExactCursor = on;
  if (ScreenReady()) Updated();
}

void TRtcPDesktopControlUI::SetControlMode(TRtcPDesktopControlMode mode) {
  FControlMode = mode;
  if (ScreenReady()) Updated();
}

void TRtcPDesktopControlUI::SetViewer(TRtcPDesktopViewer* viewer) {
  if (viewer == FViewer) return;
  if (FViewer) FViewer->FUI = nullptr;
  if (viewer && viewer->FUI) viewer->FUI->FViewer = nullptr;
  FViewer = viewer;
  if (!viewer) return;
  viewer->FUI = this;
  FPaintSize = QSize();  // a new viewer shows nothing of this link yet
  FCursorDrawn = QRect();
  if (ScreenReady()) DrawScreen(*viewer);
}

// ---------------------------------------------------------------------------------------
// Events and notifications

void TRtcPDesktopControlUI::CallUI(TRtcDataClient* Sender, const std::function<void()>& fn) {
  TRtcPDesktopControl* m = Module();
  if (m && m->Client())
    m->CallUIEvent(Sender, *this, [&fn](TRtcDataClient*, TRtcPortalComponent&) { fn(); });
  else
    fn();
}

void TRtcPDesktopControlUI::Fire(TRtcDataClient* Sender, const TRtcPDesktopControlUIEvent* ev) {
  // The event is read in the main thread, where windows set and clear it.
  CallUI(Sender, [&] {
    if (ev && *ev) (*ev)(*this);
    // The screen is gone or not there yet: the viewer stops showing the last one.
    if (FViewer) DrawScreen(*FViewer);
  });
}

void TRtcPDesktopControlUI::Updated() {
  if (OnData) OnData(*this);
  if (FViewer) DrawScreen(*FViewer);
}

void TRtcPDesktopControlUI::SessionOpened(TRtcDataClient* Sender) { Fire(Sender, &OnOpen); }

void TRtcPDesktopControlUI::DoControlRefused(TRtcDataClient* Sender, const RtcString& Reason) {
  {
    std::lock_guard lk(FRefusalLock);
    FRefusal = Reason;
  }
  Fire(Sender, &OnControlRefused);
}

void TRtcPDesktopControlUI::SessionClosed(TRtcDataClient* Sender, bool last) {
  Fire(Sender, last ? &OnClose : nullptr);
}

void TRtcPDesktopControlUI::SessionEnded(TRtcDataClient* Sender, TEnd why) {
  Fire(Sender, why == TEnd::Error ? &OnError : &OnLogOut);
}

void TRtcPDesktopControlUI::SessionData(TRtcDataClient*, const TSessionUpdate& update) {
  if (!update.Shown) return;
  // The picture is whole in the bitmap now: the window hears of it when it gets round to
  // it, and the connection goes on reading. Updates arriving meanwhile are in the
  // bitmap's record of changes and are painted with this one.
  if (FUpdatePosted.exchange(true)) return;
  QMetaObject::invokeMethod(
      &FPoster,
      [this] {
        FUpdatePosted = false;
        Updated();
      },
      Qt::QueuedConnection);
}

void TRtcPDesktopControlUI::DoSetting(int Code) {
  switch (Code) {
    case 0:
    case 1:
      SetSmoothScale(Code == 1);
      break;
    case 10:
    case 11:
      SetExactCursor(Code == 11);
      break;
    case 20:
    case 21:
    case 22:
    case 23:
      SetControlMode(static_cast<TRtcPDesktopControlMode>(Code - 20));
      break;
    case 30:
    case 31:
      SetMapKeys(Code == 31);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Queries

bool TRtcPDesktopControlUI::ScreenReady() { return Session().Ready(); }
int TRtcPDesktopControlUI::ScreenWidth() { return Session().Width(); }
int TRtcPDesktopControlUI::ScreenHeight() { return Session().Height(); }
double TRtcPDesktopControlUI::Scale() { return Session().Scale(); }
int TRtcPDesktopControlUI::OpenCount() { return Session().OpenCount(); }
bool TRtcPDesktopControlUI::MouseControl() { return Session().MouseControl(); }
bool TRtcPDesktopControlUI::KeyboardControl() { return Session().KeyboardControl(); }

// ---------------------------------------------------------------------------------------
// Local input. The session decides, messages go out after.

void TRtcPDesktopControlUI::TToModule::Key(const TKeyStroke& stroke) {
  if (stroke.Down)
    FUI.TRtcAbsPDesktopControlUI::KeyDown(stroke.Key, stroke.Shift, Sender);
  else
    FUI.TRtcAbsPDesktopControlUI::KeyUp(stroke.Key, stroke.Shift, Sender);
}

void TRtcPDesktopControlUI::SendKey(const TKeyStroke& stroke, TRtcDataClient* Sender) {
  FToModule.Sender = Sender;
  FHeld.Key(stroke);
}

void TRtcPDesktopControlUI::MouseDown(int X, int Y, TShiftState Shift, TMouseButton Button,
                                      TRtcDataClient* Sender) {
  const TInputStep step = Session().MouseDown(X, Y, Button, FControlMode);
  if (step.ClipboardFirst) SendClipboard(Sender);
  if (step.Send) TRtcAbsPDesktopControlUI::MouseDown(step.X, step.Y, Shift, Button, Sender);
}

void TRtcPDesktopControlUI::MouseUp(int X, int Y, TShiftState Shift, TMouseButton Button,
                                    TRtcDataClient* Sender) {
  const TInputStep step = Session().MouseUp(X, Y, Button);
  if (step.Send) TRtcAbsPDesktopControlUI::MouseUp(step.X, step.Y, Shift, Button, Sender);
}

void TRtcPDesktopControlUI::MouseMove(int X, int Y, TShiftState Shift, TRtcDataClient* Sender) {
  const TInputStep step = Session().MouseMove(X, Y, FControlMode);
  if (step.ClipboardFirst) SendClipboard(Sender);
  if (step.Send) TRtcAbsPDesktopControlUI::MouseMove(step.X, step.Y, Shift, Sender);
}

void TRtcPDesktopControlUI::MouseWheel(int WheelDelta, TShiftState Shift, TRtcDataClient* Sender) {
  const TInputStep step = Session().Wheel(FControlMode);
  if (step.ClipboardFirst) SendClipboard(Sender);
  if (step.Send) TRtcAbsPDesktopControlUI::MouseWheel(WheelDelta, Shift, Sender);
}

void TRtcPDesktopControlUI::KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  const TInputStep step = Session().Key(FControlMode);
  if (step.ClipboardFirst) SendClipboard(Sender);
  if (step.Send) SendKey({true, Key, Shift}, Sender);
}

void TRtcPDesktopControlUI::KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  const TInputStep step = Session().Key(FControlMode);
  if (step.ClipboardFirst) SendClipboard(Sender);
  if (!step.Send) return;
  // The window system keeps Tab's press for itself: the release brings both.
  if (Key == vk::kTab) SendKey({true, Key, Shift}, Sender);
  SendKey({false, Key, Shift}, Sender);
}

void TRtcPDesktopControlUI::ReleaseControl(TRtcDataClient* Sender) {
  const TReleaseStep step = Session().ReleaseControl();
  if (step.ReleaseKeys) {
    FToModule.Sender = Sender;
    FHeld.ReleaseAll();
  } else if (!step.RequestClipboard) {
    FHeld.Forget();
  }
  if (step.RequestClipboard) RequestClipboard(Sender);
}

// ---------------------------------------------------------------------------------------
// Drawing

bool TRtcPDesktopControlUI::PrepareFrame(const TDib& img, uint64_t number, const std::vector<TDibRowBand>& bands) {
  const int bpp = img.BitsPerPixel(), w = img.Width(), h = img.Height();
  bool rebuild = number != FFrameImage || FFrame.isNull();
  if (bpp <= 8) {
    const std::vector<uint32_t>& palette = img.Palette();
    if (static_cast<size_t>(FColours.size()) != palette.size() ||
        !std::equal(palette.begin(), palette.end(), FColours.begin())) {
      FColours = QList<QRgb>(palette.begin(), palette.end());
      rebuild = true;
    }
  }
  if (bpp == 4) {
    // Qt has no 4-bit format: changed lines are widened to a byte a pixel, in the
    // bitmap's own bottom-up order.
    const size_t stride = (static_cast<size_t>(w) + 3) & ~size_t{3};
    auto widen = [&](int top, int bottom) {
      for (int y = top; y < bottom; ++y) {
        const uint8_t* from = img.ScanLine(y);
        uint8_t* to = FWide.data() + static_cast<size_t>(h - 1 - y) * stride;
        for (int x = 0; x + 1 < w; x += 2) {
          to[x] = from[x / 2] >> 4;
          to[x + 1] = from[x / 2] & 0x0F;
        }
        if (w % 2) to[w - 1] = from[w / 2] >> 4;
      }
    };
    if (rebuild) {
      FWide.assign(stride * static_cast<size_t>(h), 0);
      widen(0, h);
    } else {
      for (const TDibRowBand& b : bands) widen(b.Top, b.Bottom);
    }
  }
  if (!rebuild) return false;
  FFrameImage = number;
  uint8_t* bits = const_cast<uint8_t*>(img.Bits());
  switch (bpp) {
    case 4:
      FFrame = QImage(FWide.data(), w, h, (w + 3) & ~3, QImage::Format_Indexed8);
      break;
    case 8:
      FFrame = QImage(bits, w, h, img.Stride(), QImage::Format_Indexed8);
      break;
    case 16:
      FFrame = QImage(bits, w, h, img.Stride(), QImage::Format_RGB16);
      break;
    case 24:
      FFrame = QImage(bits, w, h, img.Stride(), QImage::Format_BGR888);
      break;
    default:
      FFrame = QImage(bits, w, h, img.Stride(), QImage::Format_RGB32);
      break;
  }
  if (bpp <= 8) FFrame.setColorTable(FColours);
  return true;
}

QRect TRtcPDesktopControlUI::ViewRect(double scale, int left, int top, int right, int bottom) {
  if (scale == 1.0) return QRect(left, top, right - left, bottom - top);
  // Scaled, a pixel of the view may take its colour from the image pixel beside.
  const int x0 = static_cast<int>(std::floor(left * scale)) - 1,
            y0 = static_cast<int>(std::floor(top * scale)) - 1;
  const int x1 = static_cast<int>(std::ceil(right * scale)) + 1,
            y1 = static_cast<int>(std::ceil(bottom * scale)) + 1;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect TRtcPDesktopControlUI::CursorArea(const TRtcScreenPlayback& p, double scale) const {
  const TDib* img = const_cast<TRtcScreenPlayback&>(p).Image();
  if (!FDrawCursor || !img || !p.Visible || !p.CursorImage || !p.CursorMask) return {};
  if (p.X < 0 || p.X > img->Width() || p.Y < 0 || p.Y > img->Height()) return {};
  const int height = p.CursorMask->Height() == p.CursorImage->Height() ? p.CursorMask->Height()
                                                                       : p.CursorMask->Height() / 2;
  QRect area(ViewPoint(p.X * scale - p.HotX, p.Y * scale - p.HotY),
             QSize(p.CursorMask->Width(), height));
  if (FCursorOfOther) {
    const QPoint at = ViewPoint(p.X * scale, p.Y * scale);
    area |= QRect(at - QPoint(4, 4), QSize(9, 9));
    if (Jump(p) > kJumpLine) {
      const QPoint from = ViewPoint(p.LastX * scale, p.LastY * scale);
      area |= QRect(from, at).normalized().adjusted(-1, -1, 1, 1);
    }
  }
  return area;
}

void TRtcPDesktopControlUI::PaintCursor(const TRtcScreenPlayback& p, QPainter& painter, double scale) {
  const QRect area = CursorArea(p, scale);
  if (area.isEmpty()) return;
  FCursorDrawn |= area;
  if (FCursorShape != p.ShapeNumber || FCursorMaskImage.isNull()) {
    // Turned over once per shape, not at every paint.
    FCursorMaskImage = CursorImage(*p.CursorMask);
    FCursorColourImage = CursorImage(*p.CursorImage);
    FCursorShape = p.ShapeNumber;
  }
  const QImage& mask = FCursorMaskImage;
  const QImage& image = FCursorColourImage;
  const QPoint at = ViewPoint(p.X * scale - p.HotX, p.Y * scale - p.HotY);
  painter.resetTransform();
  if (mask.height() == image.height()) {
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(at, mask);
  } else {
    // A monochrome shape: AND mask above, XOR mask below.
    const int half = mask.height() / 2;
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    painter.drawImage(at, mask, QRect(0, 0, mask.width(), half));
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(at, mask, QRect(0, half, mask.width(), half));
  }
  painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  painter.drawImage(at, image);
  if (FCursorOfOther) {
    // Moved by someone else: a line shows a long jump, a red dot where it went.
    const QPoint to = ViewPoint(p.X * scale, p.Y * scale);
    if (Jump(p) > kJumpLine) {
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter.setPen(QPen(Qt::white, 0));
      painter.drawLine(ViewPoint(p.LastX * scale, p.LastY * scale), to);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(QColor(0xFF, 0, 0), 0));
    painter.setBrush(QColor(0x80, 0, 0));
    painter.drawEllipse(QRect(to - QPoint(3, 3), QSize(6, 6)));
  }
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TRtcPDesktopControlUI::DrawScreen(TRtcPDesktopViewer& viewer) {
  RtcString login;
  if (TRtcPDesktopControl* m = Module())
    if (TAbsPortalClient* c = m->Client()) login = c->LoginUserName();
  const QWidget* window = viewer.window();
  const bool foreground = window && window->isActiveWindow();
  QRegion dirty;
  TCursorDecision cursor;
  bool ready;
  {
    const TRtcDesktopSession::TPicture picture = Session().Picture();
    TRtcScreenPlayback& p = picture.Playback();
    ready = picture.Ready();
    if (!ready) {
      Session().SetScale(1.0);
      // What the viewer showed goes; nothing is painted until the next screen.
      if (!FPaintSize.isEmpty() || !FCursorDrawn.isEmpty()) dirty = viewer.rect();
      FPaintSize = QSize();
      FCursorDrawn = QRect();
      FDrawCursor = false;
    } else {
      TDib& img = *p.Image();
      const double scale = ViewerScale(img.Width(), img.Height(), viewer);
      Session().SetScale(scale);
      const TDibColumns columns = img.ChangedColumns();
      img.ChangedRows(FBands);
      img.ClearChanges();
      const bool rebuilt = PrepareFrame(img, p.Decoder().ImageNumber(), FBands);
      const bool smooth = FSmoothScale && scale * viewer.devicePixelRatioF() < 1;
      if (rebuilt || viewer.size() != FPaintSize || scale != FPaintScale || smooth != FPaintSmooth) {
        dirty = viewer.rect();
        FPaintSize = viewer.size();
        FPaintScale = scale;
        FPaintSmooth = smooth;
      } else {
        for (const TDibRowBand& b : FBands) dirty += ViewRect(scale, columns.Left, b.Top, columns.Right, b.Bottom);
      }

      // Cursor presentation: the remote cursor drawn into the picture, or the local
      // pointer in its shape.
      TCursorSituation s;
      s.Visible = p.Visible;
      s.MovedByOther = !SameTextAscii(p.User, login);
      s.Foreground = foreground;
      s.MouseControl = Session().MouseControl();
      s.StdCursor = p.StdCursor;
      s.CursorIndex = p.CursorIndex;
      s.ExactCursor = FExactCursor;
      s.Shown = viewer.CursorNumber();
      s.ButtonsHeld = Session().ButtonsHeld();
      s.Mode = FControlMode;
      cursor = DecideCursor(s);
      FDrawCursor = cursor.Draw;
      FCursorOfOther = s.MovedByOther;
      const QRect area = CursorArea(p, scale);
      dirty += FCursorDrawn;
      dirty += area;
      FCursorDrawn = area;
    }
  }
  // Everything of a ready viewer is painted here: Qt need not clear it first.
  viewer.setAttribute(Qt::WA_OpaquePaintEvent, ready);
  viewer.SetCursorNumber(cursor.Show);
  if (!dirty.isEmpty()) viewer.update(dirty);
  if (cursor.Release) ReleaseControl(nullptr);
}

void TRtcPDesktopControlUI::Paint(TRtcPDesktopViewer& viewer, QPainter& painter,
                                  const QRegion& region) {
  // Held while painting: no update is applied half-way into what is shown.
  const TRtcDesktopSession::TPicture held = Session().Picture();
  TRtcScreenPlayback& p = held.Playback();
  if (!held.Ready()) {
    // Nothing to show; a viewer that was showing a screen is not transparent yet.
    if (viewer.testAttribute(Qt::WA_OpaquePaintEvent))
      for (const QRect& r : region) painter.fillRect(r, viewer.palette().window());
    return;
  }
  const TDib& img = *p.Image();
  if (p.Decoder().ImageNumber() != FFrameImage || FFrame.isNull()) {
    FBands.clear();
    PrepareFrame(img, p.Decoder().ImageNumber(), FBands);
  }
  const int w = img.Width(), h = img.Height();
  const double scale = ViewerScale(w, h, viewer);
  const QRect picture(0, 0, RoundEven(w * scale), RoundEven(h * scale));
  const QRect right(picture.width(), 0, viewer.width() - picture.width(), viewer.height());
  const QRect below(0, picture.height(), viewer.width(), viewer.height() - picture.height());
  // Shrinking smoothly on request; enlarging and shrinking without it keep whole pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FSmoothScale && scale * viewer.devicePixelRatioF() < 1);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The bitmap's first line is the bottom one: the painter turns it over.
  const QTransform flip(static_cast<double>(picture.width()) / w, 0, 0,
                        -static_cast<double>(picture.height()) / h, 0, picture.height());
  for (const QRect& r : region) {
    if (const QRect part = r & picture; !part.isEmpty()) {
      painter.setClipRect(part);
      if (scale == 1.0) {
        // Line by line the painter copies without transforming: its fastest path.
        if (!CopyLines(painter, img, part))
          for (int y = part.top(); y <= part.bottom(); ++y)
            painter.drawImage(QPoint(part.left(), y), FFrame,
                              QRect(part.left(), h - 1 - y, part.width(), 1));
      } else {
        painter.setTransform(flip);
        painter.drawImage(QRectF(0, 0, w, h), FFrame, QRectF(0, 0, w, h));
        painter.resetTransform();
      }
    }
    for (const QRect& border : {right, below})
      if (const QRect part = r & border; !part.isEmpty()) {
        painter.setClipRect(part);
        painter.fillRect(part, Qt::black);
      }
  }
  painter.setClipRegion(region);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  PaintCursor(p, painter, scale);
  if (TFrameTrace* trace = TFrameTrace::FromEnvironment()) trace->Painted(img);
}

// ---------------------------------------------------------------------------------------
// TRtcPDesktopViewer

TRtcPDesktopViewer::TRtcPDesktopViewer(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

TRtcPDesktopViewer::~TRtcPDesktopViewer() {
  if (FUI) FUI->SetViewer(nullptr);
}

void TRtcPDesktopViewer::SetCursorNumber(int number) {
  if (number == FCursorNumber) return;
  FCursorNumber = number;
  // Qt shows a new shape at once; the pointer need not move.
  setCursor(CursorOfNumber(number));
}

void TRtcPDesktopViewer::paintEvent(QPaintEvent* event) {
  if (!FUI) return;
  QPainter painter(this);
  FUI->Paint(*this, painter, event->region());
}

void TRtcPDesktopViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (FUI && FUI->ScreenReady()) FUI->DrawScreen(*this);
}

namespace {

bool ButtonOf(const QMouseEvent& e, TMouseButton& b) {
  switch (e.button()) {
    case Qt::LeftButton:
      b = mbLeft;
      return true;
    case Qt::RightButton:
      b = mbRight;
      return true;
    case Qt::MiddleButton:
      b = mbMiddle;
      return true;
    default:
      return false;
  }
}

}  // namespace

void TRtcPDesktopViewer::mousePressEvent(QMouseEvent* event) {
  TMouseButton b;
  if (!FUI || !ButtonOf(*event, b)) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  FUI->MouseDown(p.x(), p.y(), ShiftStateOf(event->modifiers(), event->buttons()), b, nullptr);
}

void TRtcPDesktopViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  TMouseButton b;
  if (!FUI || !ButtonOf(*event, b)) return QWidget::mouseDoubleClickEvent(event);
  const QPoint p = event->position().toPoint();
  FUI->MouseDown(p.x(), p.y(), ShiftStateOf(event->modifiers(), event->buttons()) | ssDouble, b,
                 nullptr);
}

void TRtcPDesktopViewer::mouseReleaseEvent(QMouseEvent* event) {
  TMouseButton b;
  if (!FUI || !ButtonOf(*event, b)) return QWidget::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  FUI->MouseUp(p.x(), p.y(), ShiftStateOf(event->modifiers(), event->buttons()), b, nullptr);
}

void TRtcPDesktopViewer::mouseMoveEvent(QMouseEvent* event) {
  if (!FUI) return QWidget::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  FUI->MouseMove(p.x(), p.y(), ShiftStateOf(event->modifiers(), event->buttons()), nullptr);
}

}  // namespace zorvex
