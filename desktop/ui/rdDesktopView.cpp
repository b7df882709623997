#include "rdDesktopView.h"

#include <QMessageBox>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <iterator>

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
  myUI.OnOpen = myUI.OnClose = myUI.OnError = myUI.OnLogOut = myUI.OnData = myUI.OnControlRefused = nullptr;
  myUI.OnClipboardRefused = nullptr;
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
    if (QFontMetrics(bold).horizontalAdvance(Tr(kWaiting)) <=
        kClosedWidth - 2 * 16)
      break;
  }
  sStatus->setFont(bold);
  sStatus->move(16, 12);
  ShowStatus(kWaiting, Qt::black);
  sStatus->raise();

  pMenu = new QMenu(this);
  miFullScreenScaled = pMenu->addAction(tr("Full screen, scaled\tWin+S"));
  miFullScreen100 = pMenu->addAction(tr("Full screen, 100%\tWin+W"));
  miControl = pMenu->addAction(Tr(kControlOn) + QStringLiteral("\tWin+C"));
  miToolbar = pMenu->addAction(tr("Pasek narzędzi"));
  for (QAction* a : {miFullScreenScaled, miFullScreen100, miControl, miToolbar}) a->setCheckable(true);

  sNotice = new QLabel(Scroll->viewport());
  sNotice->setObjectName(QStringLiteral("sNotice"));
  sNotice->setTextFormat(Qt::PlainText);
  sNotice->setWordWrap(true);
  sNotice->setStyleSheet(QStringLiteral("QLabel { background: #fff3c4; color: #5a3d00; border: 1px solid #c9a227;"
                                        " border-radius: 4px; padding: 6px 10px; }"));
  QFont noticeFont = sNotice->font();
  noticeFont.setBold(true);
  sNotice->setFont(noticeFont);
  sNotice->hide();
  FNoticeTimer = new QTimer(this);
  FNoticeTimer->setSingleShot(true);
  FNoticeTimer->setInterval(kNoticeMs);
  connect(FNoticeTimer, &QTimer::timeout, sNotice, &QWidget::hide);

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
  myUI.OnClipboardRefused = [this](TRtcPDesktopControlUI&, bool outgoing, size_t size, size_t limit) {
    myUIClipboardRefused(outgoing, size, limit);
  };
  myUI.OnControlRefused = [this](TRtcPDesktopControlUI&) { myUIControlRefused(); };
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
    if (const int percent = TrdDesktopToolbar::ScaleOf(a); percent >= 0) {
      SetScalePercent(percent);
      if (OnScaleChosen) OnScaleChosen(percent);
    }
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

void TrdDesktopViewer::SetStartScale(int percent) noexcept {
  const bool offered = std::find(std::begin(TrdDesktopToolbar::kScales), std::end(TrdDesktopToolbar::kScales),
                                 percent) != std::end(TrdDesktopToolbar::kScales);
  FStartScale = offered ? percent : 0;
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

QString TrdDesktopViewer::Tr(const char* text) { return QCoreApplication::translate("zorvex::TrdDesktopViewer", text); }

void TrdDesktopViewer::ShowStatus(const char* text, const QColor& colour) {
  QPalette p = sStatus->palette();
  p.setColor(QPalette::WindowText, colour);
  sStatus->setPalette(p);
  sStatus->setText(Tr(text));
  sStatus->adjustSize();
  sStatus->show();
}

void TrdDesktopViewer::ShowNotice(const QString& text) {
  QWidget* area = Scroll->viewport();
  sNotice->setText(text);
  sNotice->setFixedWidth(std::max(120, area->width() - 16));
  sNotice->adjustSize();
  sNotice->move(8, std::max(0, area->height() - sNotice->height() - 8));
  sNotice->show();
  sNotice->raise();
  FNoticeTimer->start();
}

void TrdDesktopViewer::myUIClipboardRefused(bool Outgoing, size_t Size, size_t Limit) {
  const QString size = QString::number((Size + 1023) / 1024), limit = QString::number(Limit / 1024);
  ShowNotice(Outgoing ? tr("Schowek nie został wysłany: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).")
                            .arg(size, limit)
                      : tr("Schowek hosta nie został przyjęty: %1 KiB, więcej niż limit %2 KiB (clipboard_max_kib).")
                            .arg(size, limit));
  QApplication::beep();
}

void TrdDesktopViewer::HostKeyNotice(THostKeyState state, const QString& fingerprint) {
  const QString host = QString::fromStdString(myUI.UserName());
  if (state == THostKeyState::New && !fingerprint.isEmpty()) {
    // As a first connection shows a host key: once, over the picture, for a while (the
    // notice, since the waiting text goes with the first picture, which follows the proof).
    ShowNotice(tr("Nowy host „%1”: odcisk klucza %2").arg(host, fingerprint));
    return;
  }
  if (state != THostKeyState::Changed) return;
  SetControl(false);
  if (FHostKeyQuestion) return;
  auto* box = new QMessageBox(QMessageBox::Warning, tr("Inny host"),
                              fingerprint.isEmpty()
                                  ? tr("Pod nazwą „%1” zgłasza się komputer, który nie potwierdza, że jest "
                                       "hostem łączonym poprzednio. Sterowanie zostało wyłączone.\n\n"
                                       "Ufać mu od teraz?")
                                        .arg(host)
                                  : tr("Pod nazwą „%1” zgłasza się komputer z innym kluczem (%2) niż host "
                                       "łączony poprzednio. Sterowanie zostało wyłączone.\n\nUfać mu od teraz?")
                                        .arg(host, fingerprint),
                              QMessageBox::NoButton, this);
  box->setObjectName(QStringLiteral("hostKeyQuestion"));
  QPushButton* trust = box->addButton(tr("Ufaj nowemu hostowi"), QMessageBox::AcceptRole);
  box->addButton(tr("Rozłącz"), QMessageBox::RejectRole);
  box->setAttribute(Qt::WA_DeleteOnClose);
  FHostKeyQuestion = box;
  // Asked without a nested event loop: the connection's threads go on meanwhile.
  connect(box, &QMessageBox::finished, this, [this, box, trust] {
    FHostKeyQuestion = nullptr;
    if (box->clickedButton() == trust) {
      if (TRtcPDesktopControl* m = myUI.Module()) m->TrustHostKey(myUI.UserName());
    } else {
      close();
    }
  });
  box->open();
}

void TrdDesktopViewer::BringToFront() {
  raise();
  activateWindow();
  setFocus();
}

void TrdDesktopViewer::Fit() {
  // In the screen's logical pixels: at 100% a remote pixel is a device pixel.
  const double dpr = devicePixelRatioF();
  // At a fixed scale chosen by the user the window fits the picture at that scale.
  const double scale = !FImageFills && FScalePercent > 0 ? FScalePercent / 100.0 : 1.0;
  const int w = RoundEven(myUI.ScreenWidth() * scale / dpr), h = RoundEven(myUI.ScreenHeight() * scale / dpr);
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
  // The host hears at once that control is wanted: one that refuses says so before the
  // first click is lost, one that asks its person starts asking.
  if (on && !Control() && myUI.Active())
    if (TRtcPDesktopControl* m = myUI.Module()) m->RequestControl(myUI.UserName());
  if (on) sNotice->hide();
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
    title += QStringLiteral(" - ") + Tr(Control() ? kControlOn : kControlOff);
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
  FCaption = FromWire(myUI.UserName()) + tr(" - Desktop Control");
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
    FCaption = FromWire(myUI.UserName()) + tr(" - Desktop Control");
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
  FCaption = FromWire(myUI.UserName()) + tr(" - Desktop Control");
  ShowTitle();
  sStatus->hide();
  FFullScreen = false;
  setWindowState(Qt::WindowNoState);
  // The scale the user chose last time (full screen asked on the command line fits).
  const bool fixed = FStartScale > 0 && !FStartFullScreen;
  if (fixed) {
    FScalePercent = FStartScale;
    SetImageFills(false);
  }
  Fit();
  if (fixed) SetScalePercent(FStartScale);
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
  FCaption += Tr(caption);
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
    pSession->SetText(Tr(kReconnectingNow));
    myUI.Open(nullptr);
    return;
  }
  ShowWatch();
}

void TrdDesktopViewer::ShowWatch() {
  const auto now = TSessionWatch::Clock::now();
  switch (FWatch.State()) {
    case TSessionWatch::TState::Stalled: {
      const int silent = FWatch.SecondsSilent(now);
      const QString text = GatewayLost && GatewayLost() ? GatewayLostText(silent) : Tr(kStalled).arg(silent);
      if (pSession->isHidden() || !pSession->Picture().isNull())
        pSession->ShowOverLive(text);
      else
        pSession->SetText(text);
      break;
    }
    case TSessionWatch::TState::Reconnecting: {
      const int left = std::max(1, FWatch.SecondsToTry(now));
      if (FWatch.Opened())
        pSession->SetText(Tr(kReconnectingNow));
      else if (GatewayLost && GatewayLost())
        pSession->SetText(GatewayReconnectingText(left));
      else
        pSession->SetText(Tr(kReconnecting).arg(left));
      break;
    }
    case TSessionWatch::TState::Live:
      if (pSession->isVisible()) pSession->hide();
      break;
    default:
      break;
  }
}

QString TrdDesktopViewer::GatewayLostText(int seconds) {
  return tr("Brak połączenia z bramą od %1 s ...").arg(seconds);
}

QString TrdDesktopViewer::GatewayReconnectingText(int seconds) {
  return tr("Brak połączenia z bramą. Ponowna próba za %1 s ...").arg(seconds);
}

void TrdDesktopViewer::myUIControlRefused() {
  if (Control()) SetControl(false);
  ShowNotice(tr("Host nie pozwala na sterowanie"));
}

void TrdDesktopViewer::myUIClose() {
  Lost(QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", " - Closed by Host"), kClosedByHost);
}

void TrdDesktopViewer::myUIError() {
  Lost(QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", " - Disconnected"), kTerminated);
}

void TrdDesktopViewer::myUILogOut() {
  // The client logs in again by itself: the window waits for the host.
  if (KeepOnLogOut && KeepOnLogOut()) return Lost(QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", " - Disconnected"), kTerminated);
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
    const TShiftState shift = ShiftStateOf(k.modifiers()) | (FAltGrDown ? TShiftState(ssAltGr) : TShiftState(0));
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
