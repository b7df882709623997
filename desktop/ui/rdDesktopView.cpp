#include "rdDesktopView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "DesktopMessages.h"
#include "QtKeys.h"
#include "VirtualKeys.h"
#include "XkbKeyboardLayout.h"
#include "rdDesktopToolbar.h"
#include "rdSessionPanel.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

constexpr int kClosedWidth = 400, kClosedHeight = 90;

// The virtual key of a key event: Qt's code where the table has it, else the key's place
// on the keyboard (letters of other alphabets, symbols Qt has no code for). A symbol
// (not a letter or digit) goes by its key's place where the event tells it: the table's
// places are a US keyboard's, and on another layout the symbol is elsewhere (the French
// '@' is AltGr and the key of 0, not the key of 2), where the layout looks for it.
uint16_t VirtualKeyOf(const QKeyEvent& e) {
  const int key = e.key();
  const bool symbol = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(key >= Qt::Key_A && key <= Qt::Key_Z) &&
                      !(key >= Qt::Key_0 && key <= Qt::Key_9);
  if (symbol && !(e.modifiers() & Qt::KeypadModifier))
    if (const int vk = TXkbKeyboardLayout::VirtualKeyAt(e.nativeScanCode())) return static_cast<uint16_t>(vk);
  if (const uint16_t vk = VirtualKeyOfQtKey(key, e.modifiers())) return vk;
  return static_cast<uint16_t>(TXkbKeyboardLayout::VirtualKeyAt(e.nativeScanCode()));
}

QString FromWire(const RtcString& s) {
  const RtcWideString w = AnsiToWide(s);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

}  // namespace

TrdDesktopViewer::TrdDesktopViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The program ends with its main window; a desktop window left open does not keep it.
  setAttribute(Qt::WA_QuitOnClose, false);
  BuildComponents();
  BindEvents();
}

TrdDesktopViewer::~TrdDesktopViewer() {
  // No link event may reach a window that is going away.
  myUI.OnOpen = myUI.OnClose = myUI.OnError = myUI.OnLogOut = myUI.OnData = nullptr;
  myUI.SetModule(nullptr);
  myUI.SetViewer(nullptr);
}

void TrdDesktopViewer::BuildComponents() {
  setObjectName(QStringLiteral("rdDesktopViewer"));
  setFocusPolicy(Qt::StrongFocus);
  resize(382, 106);
  const QRect screen = ScreenRect();
  move(screen.left() + (screen.width() - width()) / 2,
       screen.top() + (screen.height() - height()) / 2);

  Scroll = new QScrollArea(this);
  auto* layout = new QVBoxLayout(this);  // the scroll box fills the window below the toolbar
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  tbTools = new TrdDesktopToolbar(this);
  tbTools->hide();
  layout->addWidget(tbTools);
  layout->addWidget(Scroll);
  Scroll->setObjectName(QStringLiteral("Scroll"));
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setFocusPolicy(Qt::NoFocus);
  Scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  pImage = new TRtcPDesktopViewer();
  pImage->setObjectName(QStringLiteral("pImage"));
  Scroll->setWidget(pImage);
  ShowScrollBars(false);
  SetImageFills(true);

  sStatus = new QLabel(Scroll->viewport());
  sStatus->setObjectName(QStringLiteral("sStatus"));
  sStatus->setTextFormat(Qt::PlainText);
  QFont bold;
  bold.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
  bold.setBold(true);
  // The original's bold 24-pixel line, as large as fits the small window.
  for (int size = 18; size > 8; --size) {
    bold.setPixelSize(size);
    if (QFontMetrics(bold).horizontalAdvance(QString::fromLatin1(kWaiting)) <=
        kClosedWidth - 2 * 16)
      break;
  }
  sStatus->setFont(bold);
  sStatus->move(16, 12);
  ShowStatus(kWaiting, Qt::black);
  sStatus->raise();

  pMenu = new QMenu(this);
  miFullScreenScaled = pMenu->addAction(QStringLiteral("Full screen, scaled\tWin+S"));
  miFullScreen100 = pMenu->addAction(QStringLiteral("Full screen, 100%\tWin+W"));
  miControl = pMenu->addAction(QString::fromUtf8(kControlOn) + QStringLiteral("\tWin+C"));
  miToolbar = pMenu->addAction(QStringLiteral("Pasek narzędzi"));
  for (QAction* a : {miFullScreenScaled, miFullScreen100, miControl, miToolbar}) a->setCheckable(true);

  pSession = new TrdSessionPanel(Scroll->viewport());
  FWatchTimer = new QTimer(this);
  FWatchTimer->setInterval(1000);
  FWatchTimer->start();

  myUI.SetViewer(pImage);
}

void TrdDesktopViewer::BindEvents() {
  myUI.OnOpen = [this](TRtcPDesktopControlUI&) { myUIOpen(); };
  myUI.OnClose = [this](TRtcPDesktopControlUI&) { myUIClose(); };
  myUI.OnError = [this](TRtcPDesktopControlUI&) { myUIError(); };
  myUI.OnLogOut = [this](TRtcPDesktopControlUI&) { myUILogOut(); };
  myUI.OnData = [this](TRtcPDesktopControlUI&) { myUIData(); };
  FShortcuts.OnShortcut = [this](TWindowShortcut shortcut) {
    if (shortcut == TWindowShortcut::ScaledFullScreen)
      ToggleScaledFullScreen();
    else if (shortcut == TWindowShortcut::FullScreen100)
      ToggleFullScreen100();
    else
      ToggleControl();
  };
  connect(miFullScreenScaled, &QAction::triggered, this, [this] { ToggleScaledFullScreen(); });
  connect(miFullScreen100, &QAction::triggered, this, [this] { ToggleFullScreen100(); });
  connect(miControl, &QAction::triggered, this, [this] { ToggleControl(); });
  connect(pMenu, &QMenu::aboutToShow, this, [this] {
    miFullScreenScaled->setChecked(FFullScreen && FImageFills);
    miFullScreen100->setChecked(FFullScreen && !FImageFills);
    miControl->setChecked(Control());
    miToolbar->setChecked(FBarWanted);
  });
  connect(FWatchTimer, &QTimer::timeout, this, [this] { WatchTick(); });
  connect(miToolbar, &QAction::triggered, this, [this] { SetToolbarWanted(!FBarWanted); });
  connect(tbTools->aControl, &QAction::triggered, this, [this] { ToggleControl(); });
  connect(tbTools->aCtrlAltDel, &QAction::triggered, this,
          [this] { SendNamedKey(TrdDesktopToolbar::KeyName(tbTools->aCtrlAltDel)); });
  connect(tbTools->mKeys, &QMenu::triggered, this, [this](QAction* a) { SendNamedKey(TrdDesktopToolbar::KeyName(a)); });
  connect(tbTools->mScale, &QMenu::triggered, this, [this](QAction* a) {
    if (const int percent = TrdDesktopToolbar::ScaleOf(a); percent >= 0) SetScalePercent(percent);
  });
  connect(tbTools->mScale, &QMenu::aboutToShow, this, [this] { tbTools->aSmooth->setChecked(myUI.SmoothScale()); });
  connect(tbTools->aSmooth, &QAction::triggered, this, [this](bool on) { myUI.SetSmoothScale(on); });
  connect(tbTools->aFullScreen, &QAction::triggered, this, [this] { ToggleFullScreen(); });
  connect(tbTools->aHide, &QAction::triggered, this, [this] { SetToolbarWanted(false); });
  connect(tbTools->aDisconnect, &QAction::triggered, this, [this] { close(); });
  tbTools->installEventFilter(this);
  connect(pSession->btnCancel, &QPushButton::clicked, this, [this] { CancelReconnect(); });
  pImage->installEventFilter(this);
  Scroll->viewport()->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------
// Layout helpers

QRect TrdDesktopViewer::ScreenRect() const {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void TrdDesktopViewer::SetWindowSize(int width, int height) {
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
}

void TrdDesktopViewer::SetImageFills(bool fills) {
  FImageFills = fills;
  // Filling a window: the viewer follows the window; otherwise it keeps its size (in full
  // screen, the picture's fitted size, centred on black).
  Scroll->setWidgetResizable(fills && !FFullScreen);
}

QSize TrdDesktopViewer::FixedSize() const {
  // Remote pixels count as device pixels: the sizes here are those over the device ratio.
  const double dpr = devicePixelRatioF();
  const int w = const_cast<TRtcPDesktopControlUI&>(myUI).ScreenWidth(),
            h = const_cast<TRtcPDesktopControlUI&>(myUI).ScreenHeight();
  if (FImageFills) {
    // Fitted to the screen: the scale of the whole picture, never stretched unevenly.
    const QSize room = Scroll->viewport()->size() * dpr;
    const double scale = ViewScale(w, h, room.width(), room.height()) / dpr;
    return {std::max(1, RoundEven(w * scale)), std::max(1, RoundEven(h * scale))};
  }
  const int percent = FScalePercent > 0 ? FScalePercent : 100;
  return {std::max(1, RoundEven(w * percent / 100.0 / dpr)), std::max(1, RoundEven(h * percent / 100.0 / dpr))};
}

void TrdDesktopViewer::SetScalePercent(int percent) {
  FScalePercent = percent;
  tbTools->ShowScale(percent);
  SetImageFills(percent == 0);
  if (!myUI.ScreenReady()) return;
  if (percent == 0 && !FFullScreen) {
    ShowScrollBars(false);
  } else {
    pImage->resize(FixedSize());
    ShowScrollBars(percent != 0);
  }
  Scroll->setAlignment(FFullScreen ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
}

void TrdDesktopViewer::SetToolbarWanted(bool on) {
  const bool changed = on != FBarWanted;
  FBarWanted = on;
  ShowBar();
  if (changed && OnToolbarWanted) OnToolbarWanted(on);
}

int TrdDesktopViewer::BarHeight() const {
  return FBarWanted && FHasPicture && !FFullScreen ? tbTools->sizeHint().height() : 0;
}

void TrdDesktopViewer::ShowBar() {
  auto* box = static_cast<QVBoxLayout*>(layout());
  const bool inLayout = box->indexOf(tbTools) >= 0;
  if (FFullScreen) {
    // A small bar at the top edge's middle, shown while the pointer is there.
    if (inLayout) box->removeWidget(tbTools);
    tbTools->adjustSize();
    tbTools->move((width() - tbTools->width()) / 2, 0);
    tbTools->hide();
    return;
  }
  if (!inLayout) box->insertWidget(0, tbTools);
  tbTools->setVisible(FBarWanted && FHasPicture);
}

void TrdDesktopViewer::PointerAt(const QPoint& inWindow) {
  if (!FFullScreen || !FBarWanted || !FHasPicture || tbTools->isVisible()) return;
  if (inWindow.y() > 1) return;
  tbTools->adjustSize();
  tbTools->move((width() - tbTools->width()) / 2, 0);
  tbTools->show();
  tbTools->raise();
}

void TrdDesktopViewer::SendNamedKey(std::string_view name) {
  if (!Control() || name.empty()) return;
  if (TRtcPDesktopControl* m = myUI.Module()) m->SendSpecialKey(myUI.UserName(), name, nullptr);
}

void TrdDesktopViewer::ToggleFullScreen() {
  if (FFullScreen)
    SwitchToWindow();
  else
    SwitchToFullScreen();
}

void TrdDesktopViewer::ShowScrollBars(bool show) {
  const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
  Scroll->setHorizontalScrollBarPolicy(policy);
  Scroll->setVerticalScrollBarPolicy(policy);
  if (!show) {
    Scroll->horizontalScrollBar()->setValue(0);
    Scroll->verticalScrollBar()->setValue(0);
  }
}

void TrdDesktopViewer::ShowStatus(const char* text, const QColor& colour) {
  QPalette p = sStatus->palette();
  p.setColor(QPalette::WindowText, colour);
  sStatus->setPalette(p);
  sStatus->setText(QString::fromLatin1(text));
  sStatus->adjustSize();
  sStatus->show();
}

void TrdDesktopViewer::BringToFront() {
  raise();
  activateWindow();
  setFocus();
}

void TrdDesktopViewer::Fit() {
  // In the screen's logical pixels: at 100% a remote pixel is a device pixel.
  const double dpr = devicePixelRatioF();
  const int w = RoundEven(myUI.ScreenWidth() / dpr), h = RoundEven(myUI.ScreenHeight() / dpr);
  const QRect s = ScreenRect();
  const QSize frame = frameGeometry().size() - geometry().size();
  // The picture's size as the client area where the screen has room; else the window
  // as large as the screen. The toolbar comes on top of the picture's height.
  const int bar = BarHeight();
  const int clientWidth = w < s.width() ? w : s.width() - frame.width();
  const int clientHeight = h + bar < s.height() ? h + bar : s.height() - frame.height();
  if (h + bar < s.height()) {
    setWindowState(Qt::WindowNoState);
    resize(clientWidth, clientHeight);
    move(s.left() + (s.width() - (clientWidth + frame.width())) / 2,
         s.top() + (s.height() - (clientHeight + frame.height())) / 2);
  } else {
    resize(clientWidth, clientHeight);
    move(s.topLeft());
    setWindowState(Qt::WindowMaximized);
  }
}

void TrdDesktopViewer::SwitchToWindow() {
  ShowScrollBars(false);
  Scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FFullScreen = false;
  SetImageFills(FImageFills);
  SetBlackBackground(false);
  ShowBar();
  tbTools->aFullScreen->setChecked(false);
  setWindowState(Qt::WindowNoState);
  const bool ready = myUI.ScreenReady();
  if (ready) Fit();
  if (!FImageFills && ready) {
    pImage->resize(FixedSize());
    ShowScrollBars(true);
  }
  BringToFront();
}

void TrdDesktopViewer::SwitchToFullScreen() {
  ShowScrollBars(false);
  FFullScreen = true;
  SetImageFills(FImageFills);
  // Around a picture smaller than the screen: black, as the picture's own borders.
  SetBlackBackground(true);
  ShowBar();
  tbTools->aFullScreen->setChecked(true);
  setWindowState(Qt::WindowFullScreen);
  setGeometry(ScreenRect());
  if (myUI.ScreenReady()) {
    // Fitted or at a fixed scale, the picture sits in the screen's middle.
    pImage->resize(FixedSize());
    ShowScrollBars(!FImageFills);
    Scroll->setAlignment(Qt::AlignCenter);
  }
  BringToFront();
}

void TrdDesktopViewer::SetBlackBackground(bool on) {
  QWidget* v = Scroll->viewport();
  QPalette p = v->palette();
  p.setColor(QPalette::Window, on ? QColor(Qt::black) : palette().color(QPalette::Window));
  v->setPalette(p);
  v->setAutoFillBackground(true);
}

void TrdDesktopViewer::ToggleFullScreen100() {
  FScalePercent = 100;
  tbTools->ShowScale(100);
  SetImageFills(false);
  if (!FFullScreen)
    SwitchToFullScreen();
  else
    SwitchToWindow();
}

void TrdDesktopViewer::ToggleScaledFullScreen() {
  FScalePercent = 0;
  tbTools->ShowScale(0);
  SetImageFills(true);
  // A remote screen that fits the local one is shown at 100% in the screen's middle
  // (never enlarged).
  const QRect s = ScreenRect();
  if (!FFullScreen && myUI.ScreenWidth() < s.width() * devicePixelRatioF() &&
      myUI.ScreenHeight() < s.height() * devicePixelRatioF()) {
    FScalePercent = 100;
    tbTools->ShowScale(100);
    SetImageFills(false);
  }
  if (FFullScreen)
    SwitchToWindow();
  else
    SwitchToFullScreen();
}

void TrdDesktopViewer::ToggleControl() { SetControl(!Control()); }

void TrdDesktopViewer::SetControl(bool on) {
  if (!on) myUI.ReleaseControl(nullptr);  // nothing stays pressed on the host
  myUI.SetControlMode(on ? rtcpFullControl : rtcpNoControl);
  ShowTitle();
  tbTools->ShowControl(on);
  UpdateGrab();
}

void TrdDesktopViewer::UpdateGrab() {
  const bool want = Control() && isVisible() && isActiveWindow();
  if (want == FGrabbed) return;
  FGrabbed = want;
  if (want)
    grabKeyboard();
  else
    releaseKeyboard();
}

void TrdDesktopViewer::ShowTitle() {
  QString title = FCaption;
  if (!FEnded)
    title += QStringLiteral(" - ") + QString::fromUtf8(Control() ? kControlOn : kControlOff);
  setWindowTitle(title);
}

// ---------------------------------------------------------------------------------------
// The link's events

void TrdDesktopViewer::myUIOpen() {
  if (FWatch.State() == TSessionWatch::TState::Reconnecting) {
    // Back: the window keeps its size and mode, and the last picture until the new one.
    FEnded = false;
    ShowTitle();
    FWatch.Opened(TSessionWatch::Clock::now());
    ShowWatch();
    return;
  }
  FWatch.Restart();
  pSession->hide();
  FHasPicture = false;
  FScalePercent = 0;
  tbTools->ShowScale(0);
  SetImageFills(true);
  FCaption = FromWire(myUI.UserName()) + QStringLiteral(" - Desktop ") + QStringLiteral("Control");
  FEnded = false;
  ShowTitle();
  ShowStatus(kWaiting, Qt::black);
  FFullScreen = false;
  setWindowState(Qt::WindowNoState);
  SetWindowSize(kClosedWidth, kClosedHeight);
  ShowScrollBars(false);
  BringToFront();
}

void TrdDesktopViewer::myUIData() {
  if (!myUI.ScreenReady()) return;
  const bool back = FWatch.State() == TSessionWatch::TState::Reconnecting;
  if (myUI.Session().HostKeepsAlive()) FWatch.KeepsAlive();
  FWatch.Data(TSessionWatch::Clock::now());
  if (pSession->isVisible()) pSession->hide();
  if (back) {
    FCaption = FromWire(myUI.UserName()) + QStringLiteral(" - Desktop ") + QStringLiteral("Control");
    FEnded = false;
    ShowTitle();
    // A remote screen of another size: the window fits it as the first screen does.
    if (!FFullScreen && QSize(myUI.ScreenWidth(), myUI.ScreenHeight()) != FLostSize) Fit();
    return;
  }
  if (sStatus->isHidden()) return;
  FHasPicture = true;
  ShowBar();
  tbTools->aSmooth->setChecked(myUI.SmoothScale());
  FCaption = FromWire(myUI.UserName()) + QStringLiteral(" - Desktop ") + QStringLiteral("Control");
  ShowTitle();
  sStatus->hide();
  FFullScreen = false;
  setWindowState(Qt::WindowNoState);
  Fit();
  if (FStartFullScreen) {
    FStartFullScreen = false;
    SetImageFills(true);
    SwitchToFullScreen();
  }
}

void TrdDesktopViewer::Ended(const char* caption, const char* text) {
  FHasPicture = false;
  ShowBar();
  SetImageFills(false);
  FCaption += QString::fromLatin1(caption);
  FEnded = true;
  ShowTitle();
  ShowStatus(text, Qt::red);
  // A borderless full-screen window could not be closed by the mouse: back to a window.
  if (FFullScreen) {
    FFullScreen = false;
    setWindowState(Qt::WindowNoState);
  }
  SetWindowSize(kClosedWidth, kClosedHeight);
  ShowScrollBars(false);
  QApplication::beep();
}

void TrdDesktopViewer::Lost(const char* caption, const char* text) {
  using TState = TSessionWatch::TState;
  // A window that never showed a picture, or gave up, shows why at once.
  if (!FWatch.Showing() && FWatch.State() != TState::Reconnecting) return Ended(caption, text);
  if (FWatch.State() != TState::Reconnecting) {
    const QImage last = LastPicture(myUI);
    FLostSize = last.size();
    pSession->ShowOverPicture(last, QString());
    QApplication::beep();
  }
  FLostCaption = caption;
  FLostText = text;
  FWatch.Lost(TSessionWatch::Clock::now());
  ShowWatch();
}

void TrdDesktopViewer::CancelReconnect() {
  if (FWatch.State() != TSessionWatch::TState::Reconnecting) return;
  FWatch.Cancel();
  pSession->hide();
  // No try may open the desktop after all.
  if (myUI.Module() && (!CanOpen || CanOpen())) myUI.Close(nullptr);
  Ended(FLostCaption, FLostText);
}

void TrdDesktopViewer::WatchTick() {
  const auto now = TSessionWatch::Clock::now();
  if (FWatch.Tick(now) && myUI.Module() && (!CanOpen || CanOpen())) {
    pSession->SetText(QString::fromLatin1(kReconnectingNow));
    myUI.Open(nullptr);
    return;
  }
  ShowWatch();
}

void TrdDesktopViewer::ShowWatch() {
  const auto now = TSessionWatch::Clock::now();
  switch (FWatch.State()) {
    case TSessionWatch::TState::Stalled: {
      const QString text = QString::fromLatin1(kStalled).arg(FWatch.SecondsSilent(now));
      if (pSession->isHidden() || !pSession->Picture().isNull())
        pSession->ShowOverLive(text);
      else
        pSession->SetText(text);
      break;
    }
    case TSessionWatch::TState::Reconnecting:
      pSession->SetText(FWatch.Opened() ? QString::fromLatin1(kReconnectingNow)
                                        : QString::fromLatin1(kReconnecting).arg(std::max(1, FWatch.SecondsToTry(now))));
      break;
    case TSessionWatch::TState::Live:
      if (pSession->isVisible()) pSession->hide();
      break;
    default:
      break;
  }
}

void TrdDesktopViewer::myUIClose() {
  Lost(" - Closed by Host", kClosedByHost);
}

void TrdDesktopViewer::myUIError() {
  Lost(" - Disconnected", kTerminated);
}

void TrdDesktopViewer::myUILogOut() {
  // The client logs in again by itself: the window waits for the host.
  if (KeepOnLogOut && KeepOnLogOut()) return Lost(" - Disconnected", kTerminated);
  close();
}

// ---------------------------------------------------------------------------------------
// The window's events

void TrdDesktopViewer::FormClose() {
  if (myUI.Module()) myUI.Close(nullptr);
}

void TrdDesktopViewer::closeEvent(QCloseEvent* event) {
  if (FGrabbed) {
    FGrabbed = false;
    releaseKeyboard();
  }
  FormClose();
  event->accept();
}

void TrdDesktopViewer::FormDeactivate() {
  myUI.ReleaseControl(nullptr);
  FShortcuts.Reset();
  FAltGrDown = false;
}

void TrdDesktopViewer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) FormDeactivate();
  if (event->type() == QEvent::ActivationChange) UpdateGrab();
}

void TrdDesktopViewer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateGrab();
  FormDeactivate();
}

void TrdDesktopViewer::FormMouseWheel(int WheelDelta, TShiftState Shift) {
  myUI.MouseWheel(WheelDelta, Shift, nullptr);
}

void TrdDesktopViewer::TToLink::Key(const TKeyStroke& stroke) {
  if (FUI.ControlMode() == rtcpNoControl) return;
  if (stroke.Down)
    FUI.KeyDown(stroke.Key, stroke.Shift, nullptr);
  else
    FUI.KeyUp(stroke.Key, stroke.Shift, nullptr);
}

void TrdDesktopViewer::FormKeyDown(uint16_t& Key, TShiftState Shift) {
  FShortcuts.Key({true, Key, Shift});
  Key = 0;
}

void TrdDesktopViewer::FormKeyUp(uint16_t& Key, TShiftState Shift) {
  FShortcuts.Key({false, Key, Shift});
  Key = 0;
}

bool TrdDesktopViewer::event(QEvent* event) {
  // The window sees every key first, Tab included.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto& k = static_cast<const QKeyEvent&>(*event);
    uint16_t key = VirtualKeyOf(k);
    if (key == vk::kRightMenu && !k.isAutoRepeat()) FAltGrDown = event->type() == QEvent::KeyPress;
    const TShiftState shift = ShiftStateOf(k.modifiers()) | (FAltGrDown ? ssAltGr : 0);
    if (key == vk::kTab && event->type() == QEvent::KeyPress && (shift & ssAlt) && FGrabbed && Control()) {
      // With the keyboard taken, [Alt+Tab] is the host's: Alt is held there already and
      // the host completes the switch (each press, repeats too, one step on). Tab's
      // release, with or without Alt by then, goes nowhere.
      namespace special = desktop_protocol::special;
      const bool s = shift & ssShift, c = shift & ssCtrl;
      SendNamedKey(s && c ? special::kShiftCtrlAltTab : s ? special::kShiftAltTab : c ? special::kCtrlAltTab : special::kAltTab);
      FTabSwitched = true;
      return true;
    }
    if (key == vk::kTab && event->type() == QEvent::KeyRelease && FTabSwitched) {
      if (!k.isAutoRepeat()) FTabSwitched = false;
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      // Tab's press stays with the window, as window systems keep it for moving the
      // focus; the link sends it with the release.
      if (key && key != vk::kTab) FormKeyDown(key, shift);
    } else if (key && !k.isAutoRepeat()) {
      FormKeyUp(key, shift);
    }
    return true;
  }
  return QWidget::event(event);
}

bool TrdDesktopViewer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == Scroll->viewport()) {
    pSession->setGeometry(Scroll->viewport()->rect());
    if (FFullScreen && FImageFills && myUI.ScreenReady()) pImage->resize(FixedSize());
  }
  // Full screen: the toolbar drops down at the top edge and goes when the pointer leaves.
  if (event->type() == QEvent::MouseMove && (watched == pImage || watched == Scroll->viewport()))
    PointerAt(static_cast<QWidget*>(watched)->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint()));
  if (event->type() == QEvent::Leave && watched == tbTools && FFullScreen) tbTools->hide();
  if (event->type() == QEvent::Wheel) {
    const auto& w = static_cast<const QWheelEvent&>(*event);
    FormMouseWheel(w.angleDelta().y(), ShiftStateOf(w.modifiers(), w.buttons()));
    // While the host is controlled the wheel is the host's; else it scrolls the window.
    if (myUI.ControlMode() != rtcpNoControl) return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TrdDesktopViewer::contextMenuEvent(QContextMenuEvent* event) {
  // The right button belongs to the host while it is controlled.
  if (myUI.ControlMode() == rtcpNoControl) pMenu->popup(event->globalPos());
}

}  // namespace zorvex
