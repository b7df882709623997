#include "rtcpDesktopControlUI.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "QtCursorTable.h"
#include "VirtualKeys.h"
#include "XcursorCursors.h"
#include "rtcFrameTrace.h"

namespace zorvex {

namespace {

uint32_t ButtonBit(TMouseButton b) {
  return b == mbLeft ? 1 : b == mbRight ? 2 : 4;
}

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

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// ---------------------------------------------------------------------------------------
// TRtcPDesktopControlUI: properties

TRtcPDesktopControlUI::TRtcPDesktopControlUI(std::unique_ptr<TStandardCursors> cursors)
    : FCursors(cursors ? std::move(cursors) : CreateStandardCursors()), FPlayback(FCursors.get()) {}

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
  if (ScreenReady()) DataHandler(nullptr);
}

void TRtcPDesktopControlUI::SetExactCursor(bool on) {
  FExactCursor = on;
  if (ScreenReady()) DataHandler(nullptr);
}

void TRtcPDesktopControlUI::SetControlMode(TRtcPDesktopControlMode mode) {
  FControlMode = mode;
  if (ScreenReady()) DataHandler(nullptr);
}

void TRtcPDesktopControlUI::SetViewer(TRtcPDesktopViewer* viewer) {
  if (viewer == FViewer) return;
  if (FViewer) FViewer->FUI = nullptr;
  if (viewer && viewer->FUI) viewer->FUI->FViewer = nullptr;
  FViewer = viewer;
  if (!viewer) return;
  viewer->FUI = this;
  {
    std::lock_guard lk(FLock);
    FPaintSize = QSize();  // a new viewer shows nothing of this link yet
    FCursorDrawn = QRect();
  }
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

void TRtcPDesktopControlUI::DataHandler(TRtcDataClient* Sender) {
  CallUI(Sender, [this] {
    if (OnData) OnData(*this);
    if (FViewer) DrawScreen(*FViewer);
  });
}

void TRtcPDesktopControlUI::ClearControlLocked() {
  FMouseControl = FKeyboardControl = false;
  FReady = false;
  FButtons = 0;
}

void TRtcPDesktopControlUI::DoOpen(TRtcDataClient* Sender) {
  bool first;
  {
    std::lock_guard lk(FLock);
    first = FOpenCount++ == 0;
    if (first) ClearControlLocked();
  }
  if (first) Fire(Sender, &OnOpen);
}

void TRtcPDesktopControlUI::DoClose(TRtcDataClient* Sender) {
  bool last;
  {
    std::lock_guard lk(FLock);
    if (FOpenCount <= 0) return;
    ClearControlLocked();
    last = --FOpenCount == 0;
  }
  Fire(Sender, last ? &OnClose : nullptr);
}

void TRtcPDesktopControlUI::DoError(TRtcDataClient* Sender) {
  {
    std::lock_guard lk(FLock);
    FOpenCount = 0;
    ClearControlLocked();
  }
  Fire(Sender, &OnError);
}

void TRtcPDesktopControlUI::DoLogOut(TRtcDataClient* Sender) {
  {
    std::lock_guard lk(FLock);
    FOpenCount = 0;
    ClearControlLocked();
  }
  Fire(Sender, &OnLogOut);
}

void TRtcPDesktopControlUI::DoData(TRtcDataClient* Sender, const RtcString& ScreenData,
                                   const RtcString& CursorData) {
  {
    std::lock_guard lk(FLock);
    if (!FPlayback.ProcessScreen(ScreenData) && !FReady) return;
    FPlayback.ProcessCursor(CursorData);
    FReady = true;
    if (!FPlayback.Image()) return;  // a refused geometry: nothing to show until the next
  }
  DataHandler(Sender);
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

bool TRtcPDesktopControlUI::ScreenReady() {
  std::lock_guard lk(FLock);
  return ReadyLocked();
}

int TRtcPDesktopControlUI::ScreenWidth() {
  std::lock_guard lk(FLock);
  return ReadyLocked() ? FPlayback.Image()->Width() : 0;
}

int TRtcPDesktopControlUI::ScreenHeight() {
  std::lock_guard lk(FLock);
  return ReadyLocked() ? FPlayback.Image()->Height() : 0;
}

double TRtcPDesktopControlUI::Scale() {
  std::lock_guard lk(FLock);
  return FScale;
}

int TRtcPDesktopControlUI::OpenCount() {
  std::lock_guard lk(FLock);
  return FOpenCount;
}

bool TRtcPDesktopControlUI::MouseControl() {
  std::lock_guard lk(FLock);
  return FMouseControl;
}

bool TRtcPDesktopControlUI::KeyboardControl() {
  std::lock_guard lk(FLock);
  return FKeyboardControl;
}

// ---------------------------------------------------------------------------------------
// Local input. Decisions are taken under the lock, messages go out after it.

bool TRtcPDesktopControlUI::StartLocked(bool& control, bool other, bool wanted) {
  if (!wanted || control) return false;
  control = true;
  return !other;
}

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
  bool clipboard = false;
  int x, y;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked()) return;
    clipboard = StartLocked(FMouseControl, FKeyboardControl, FControlMode != rtcpNoControl);
    if (!FMouseControl) return;
    x = RoundEven(X / FScale);
    y = RoundEven(Y / FScale);
    FLastX = X;
    FLastY = Y;
    FButtons |= ButtonBit(Button);
  }
  if (clipboard) SendClipboard(Sender);
  TRtcAbsPDesktopControlUI::MouseDown(x, y, Shift, Button, Sender);
}

void TRtcPDesktopControlUI::MouseUp(int X, int Y, TShiftState Shift, TMouseButton Button,
                                    TRtcDataClient* Sender) {
  int x, y;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked() || !FMouseControl) return;
    x = RoundEven(X / FScale);
    y = RoundEven(Y / FScale);
    FLastX = X;
    FLastY = Y;
    FButtons &= ~ButtonBit(Button);
  }
  TRtcAbsPDesktopControlUI::MouseUp(x, y, Shift, Button, Sender);
}

void TRtcPDesktopControlUI::MouseMove(int X, int Y, TShiftState Shift, TRtcDataClient* Sender) {
  bool clipboard = false, send = false;
  int x = 0, y = 0;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked()) return;
    if (FControlMode == rtcpFullControl && !FMouseControl) FLastX = FLastY = -1;
    clipboard = StartLocked(FMouseControl, FKeyboardControl, FControlMode == rtcpFullControl);
    if (FMouseControl && (X != FLastX || Y != FLastY)) {
      send = true;
      x = RoundEven(X / FScale);
      y = RoundEven(Y / FScale);
      FLastX = X;
      FLastY = Y;
    }
  }
  if (clipboard) SendClipboard(Sender);
  if (send) TRtcAbsPDesktopControlUI::MouseMove(x, y, Shift, Sender);
}

void TRtcPDesktopControlUI::MouseWheel(int WheelDelta, TShiftState Shift, TRtcDataClient* Sender) {
  bool clipboard = false;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked()) return;
    clipboard = StartLocked(FMouseControl, FKeyboardControl, FControlMode != rtcpNoControl);
    if (!FMouseControl) return;
  }
  if (clipboard) SendClipboard(Sender);
  TRtcAbsPDesktopControlUI::MouseWheel(WheelDelta, Shift, Sender);
}

void TRtcPDesktopControlUI::KeyDown(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  bool clipboard = false;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked()) return;
    clipboard = StartLocked(FKeyboardControl, FMouseControl, FControlMode != rtcpNoControl);
    if (!FKeyboardControl) return;
  }
  if (clipboard) SendClipboard(Sender);
  SendKey({true, Key, Shift}, Sender);
}

void TRtcPDesktopControlUI::KeyUp(uint16_t Key, TShiftState Shift, TRtcDataClient* Sender) {
  bool clipboard = false;
  {
    std::lock_guard lk(FLock);
    if (!ReadyLocked()) return;
    clipboard = StartLocked(FKeyboardControl, FMouseControl, FControlMode != rtcpNoControl);
    if (!FKeyboardControl) return;
  }
  if (clipboard) SendClipboard(Sender);
  // The window system keeps Tab's press for itself: the release brings both.
  if (Key == vk::kTab) SendKey({true, Key, Shift}, Sender);
  SendKey({false, Key, Shift}, Sender);
}

void TRtcPDesktopControlUI::ReleaseControl(TRtcDataClient* Sender) {
  bool request = false, release = false;
  {
    std::lock_guard lk(FLock);
    if (FKeyboardControl || FMouseControl) {
      FMouseControl = false;
      FButtons = 0;
      release = FKeyboardControl;
      FKeyboardControl = false;
      request = true;
    } else {
      FButtons = 0;
    }
  }
  if (release) {
    FToModule.Sender = Sender;
    FHeld.ReleaseAll();
  } else if (!request) {
    FHeld.Forget();
  }
  if (request) RequestClipboard(Sender);
}

// ---------------------------------------------------------------------------------------
// Drawing

bool TRtcPDesktopControlUI::PrepareFrameLocked(const std::vector<TDibRowBand>& bands) {
  const TDib& img = *FPlayback.Image();
  const uint64_t number = FPlayback.Decoder().ImageNumber();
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
  switch (bpp) {
    case 4:
      FFrame = QImage(FWide.data(), w, h, (w + 3) & ~3, QImage::Format_Indexed8);
      break;
    case 8:
      FFrame =
          QImage(const_cast<uint8_t*>(img.Bits()), w, h, img.Stride(), QImage::Format_Indexed8);
      break;
    case 16:
      FFrame = QImage(const_cast<uint8_t*>(img.Bits()), w, h, img.Stride(), QImage::Format_RGB16);
      break;
    case 24:
      FFrame = QImage(const_cast<uint8_t*>(img.Bits()), w, h, img.Stride(), QImage::Format_BGR888);
      break;
    default:
      FFrame = QImage(const_cast<uint8_t*>(img.Bits()), w, h, img.Stride(), QImage::Format_RGB32);
      break;
  }
  if (bpp <= 8) FFrame.setColorTable(FColours);
  return true;
}

QRect TRtcPDesktopControlUI::ViewRectLocked(int left, int top, int right, int bottom) const {
  if (FScale == 1.0) return QRect(left, top, right - left, bottom - top);
  // Scaled, a pixel of the view may take its colour from the image pixel beside.
  const int x0 = static_cast<int>(std::floor(left * FScale)) - 1,
            y0 = static_cast<int>(std::floor(top * FScale)) - 1;
  const int x1 = static_cast<int>(std::ceil(right * FScale)) + 1,
            y1 = static_cast<int>(std::ceil(bottom * FScale)) + 1;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect TRtcPDesktopControlUI::CursorAreaLocked(double scale) {
  TDib* img = FPlayback.Image();
  const TRtcScreenPlayback& p = FPlayback;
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

void TRtcPDesktopControlUI::PaintCursorLocked(QPainter& painter, double scale) {
  const QRect area = CursorAreaLocked(scale);
  if (area.isEmpty()) return;
  FCursorDrawn |= area;
  const TRtcScreenPlayback& p = FPlayback;
  const QImage mask = CursorImage(*p.CursorMask), image = CursorImage(*p.CursorImage);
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
  int show = kPointCursor;
  bool release = false, ready;
  {
    std::lock_guard lk(FLock);
    TDib* img = FPlayback.Image();
    ready = ReadyLocked();
    if (!ready) {
      FScale = 1.0;
      // What the viewer showed goes; nothing is painted until the next screen.
      if (!FPaintSize.isEmpty() || !FCursorDrawn.isEmpty()) dirty = viewer.rect();
      FPaintSize = QSize();
      FCursorDrawn = QRect();
      FDrawCursor = false;
    } else {
      FScale = ViewScale(img->Width(), img->Height(), viewer.width(), viewer.height());
      const TDibColumns columns = img->ChangedColumns();
      const std::vector<TDibRowBand> bands = img->TakeChangedRows();
      const bool rebuilt = PrepareFrameLocked(bands);
      const bool smooth = FSmoothScale && FScale < 1;
      if (rebuilt || viewer.size() != FPaintSize || FScale != FPaintScale ||
          smooth != FPaintSmooth) {
        dirty = viewer.rect();
        FPaintSize = viewer.size();
        FPaintScale = FScale;
        FPaintSmooth = smooth;
      } else {
        for (const TDibRowBand& b : bands)
          dirty += ViewRectLocked(columns.Left, b.Top, columns.Right, b.Bottom);
      }

      // Cursor presentation: the remote cursor drawn into the picture, or the local
      // pointer in its shape.
      const TRtcScreenPlayback& p = FPlayback;
      const bool other = !SameTextAscii(p.User, login);
      bool draw = false;
      if (!p.Visible) {
        show = kPointCursor;
      } else if (other) {
        draw = true;
        show = viewer.CursorNumber();
        if (show != kPointCursor) {
          show = kPointCursor;
          release = FButtons != 0 && FControlMode == rtcpAutoControl;
        }
      } else if (!foreground) {
        draw = true;
        release = true;
        show = kPointCursor;
      } else if (FMouseControl && (p.StdCursor || !FExactCursor)) {
        show = p.StdCursor ? p.CursorIndex : 0;
      } else {
        draw = true;
        show = FMouseControl && p.StdCursor ? p.CursorIndex : kPointCursor;
      }
      FDrawCursor = draw;
      FCursorOfOther = other;
      const QRect area = CursorAreaLocked(FScale);
      dirty += FCursorDrawn;
      dirty += area;
      FCursorDrawn = area;
    }
  }
  // Everything of a ready viewer is painted here: Qt need not clear it first.
  viewer.setAttribute(Qt::WA_OpaquePaintEvent, ready);
  viewer.SetCursorNumber(show);
  if (!dirty.isEmpty()) viewer.update(dirty);
  if (release) ReleaseControl(nullptr);
}

void TRtcPDesktopControlUI::Paint(TRtcPDesktopViewer& viewer, QPainter& painter,
                                  const QRegion& region) {
  std::lock_guard lk(FLock);
  if (!ReadyLocked()) {
    // Nothing to show; a viewer that was showing a screen is not transparent yet.
    if (viewer.testAttribute(Qt::WA_OpaquePaintEvent))
      for (const QRect& r : region) painter.fillRect(r, viewer.palette().window());
    return;
  }
  const TDib& img = *FPlayback.Image();
  if (FPlayback.Decoder().ImageNumber() != FFrameImage || FFrame.isNull()) PrepareFrameLocked({});
  const int w = img.Width(), h = img.Height();
  const double scale = ViewScale(w, h, viewer.width(), viewer.height());
  const QRect picture(0, 0, RoundEven(w * scale), RoundEven(h * scale));
  const QRect right(picture.width(), 0, viewer.width() - picture.width(), viewer.height());
  const QRect below(0, picture.height(), viewer.width(), viewer.height() - picture.height());
  // Shrinking smoothly on request; enlarging and shrinking without it keep whole pixels.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, FSmoothScale && scale < 1);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  // The bitmap's first line is the bottom one: the painter turns it over.
  const QTransform flip(static_cast<double>(picture.width()) / w, 0, 0,
                        -static_cast<double>(picture.height()) / h, 0, picture.height());
  for (const QRect& r : region) {
    if (const QRect part = r & picture; !part.isEmpty()) {
      painter.setClipRect(part);
      if (scale == 1.0) {
        // Line by line the painter copies without transforming: the fastest path.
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
  PaintCursorLocked(painter, scale);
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
