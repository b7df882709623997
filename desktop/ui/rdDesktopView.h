// rdDesktopView: the window that shows one host's desktop. It waits for the first screen,
// fits itself to the remote screen, switches between a window and two full-screen modes
// ([Win+S] scaled, [Win+W] at 100%) and between view only and control ([Win+C]; the
// same toggles in its context menu, since desktops often keep the Super key for
// themselves), shows which of the two is on in its title, and shows why a session ended.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string_view>

#include "rdSessionWatch.h"
#include "rtcpDesktopControlUI.h"

class QAction;
class QTimer;
class QLabel;
class QMenu;
class QMessageBox;
class QScrollArea;

namespace zorvex {

// Created by the main window's handler without an owner; frees itself when closed,
// leaving the host's desktop groups first while still linked.
//
// Threads: main thread only; the link's events arrive there. Ownership: the widgets
// belong to the window through Qt's parent chain; the window owns its link, which it
// unlinks before anything else goes.
class TrdDesktopViewer : public QWidget {
  Q_OBJECT

 public:
  explicit TrdDesktopViewer(QWidget* parent = nullptr);
  ~TrdDesktopViewer() override;
  TrdDesktopViewer(const TrdDesktopViewer&) = delete;
  TrdDesktopViewer& operator=(const TrdDesktopViewer&) = delete;

  // How long the refused-control notice stays over the picture.
  static constexpr int kNoticeMs = 8000;

  // Components.
  QScrollArea* Scroll = nullptr;
  QLabel* sStatus = nullptr;
  // A passing notice over the picture (a clipboard refused as too large, control refused).
  QLabel* sNotice = nullptr;
  TRtcPDesktopViewer* pImage = nullptr;
  QMenu* pMenu = nullptr;
  QAction* miFullScreenScaled = nullptr;
  QAction* miFullScreen100 = nullptr;
  QAction* miControl = nullptr;
  QAction* miToolbar = nullptr;  // shows or hides the toolbar
  class TrdDesktopToolbar* tbTools = nullptr;
  // Over the picture while the host is stalled or the session lost (reconnecting).
  class TrdSessionPanel* pSession = nullptr;
  TRtcPDesktopControlUI myUI;

  // Set by whoever opens the window. CanOpen: the client is logged in and the host is
  // there, so a new try may ask for its desktop (none: only while the link has a module).
  // KeepOnLogOut: a log-out that is not the user's (the gateway went; the client logs in
  // again by itself): the window waits, reconnecting, instead of closing.
  std::function<bool()> CanOpen, KeepOnLogOut;
  // GatewayLost: the gateway cannot be reached now (none: never said); a silent or lost
  // session is then shown as the gateway's absence, not the host's.
  std::function<bool()> GatewayLost;
  // The user showed or hid the toolbar (to remember it).
  std::function<void(bool)> OnToolbarWanted;
  // The user chose a scale in the toolbar's menu (to remember it).
  std::function<void(int)> OnScaleChosen;

  // Handlers.
  void myUIOpen();
  void myUIData();
  void myUIClose();
  void myUIError();
  void myUILogOut();
  void myUIClipboardRefused(bool Outgoing, size_t Size, size_t Limit);
  // The host drops this viewer's input: back to view only, and said so at once.
  void myUIControlRefused();
  void FormClose();
  void FormDeactivate();
  void FormMouseWheel(int WheelDelta, TShiftState Shift);
  // Key is a virtual key; 0 when consumed.
  void FormKeyDown(uint16_t& Key, TShiftState Shift);
  void FormKeyUp(uint16_t& Key, TShiftState Shift);
  // [Win+S] and [Win+W]: scaled full screen, and full screen at 100%, each back to the
  // window the second time.
  void ToggleScaledFullScreen();
  void ToggleFullScreen100();
  // [Win+C]: mouse, keys, wheel and clipboard go to the host (full control: from the first
  // move) or nothing does. Off lets go of what is held on the host.
  void ToggleControl();
  void SetControl(bool on);
  bool Control() const noexcept { return myUI.ControlMode() != rtcpNoControl; }
  // The scale: 0 fits the picture to the window (full screen: to the screen), else a fixed
  // percentage, scrollable where larger than the window. [Win+S] and [Win+W] set 0 and 100.
  void SetScalePercent(int percent);
  int ScalePercent() const noexcept { return FScalePercent; }
  // The toolbar above the picture (in full screen: dropping down from the top edge).
  void SetToolbarWanted(bool on);
  bool ToolbarWanted() const noexcept { return FBarWanted; }
  // In control: a named key action ("CAD", "AT", ...) to the host.
  void SendNamedKey(std::string_view name);
  // Full screen at the scale chosen (the toolbar's button), back to the window the second time.
  void ToggleFullScreen();
  // Reconnecting: gives up; the window shows why the session ended.
  void CancelReconnect();
  // Once a second: a stall noticed, a try made, the countdown shown.
  void WatchTick();
  const TSessionWatch& Watch() const noexcept { return FWatch; }
  // What the host proved of itself: New shows its key's fingerprint for a while; Changed
  // takes control away and asks whether to trust the host from now on (or to disconnect).
  void HostKeyNotice(THostKeyState state, const QString& fingerprint);
  // The question asked for a changed host while it is open, for tests.
  QMessageBox* HostKeyQuestion() const noexcept { return FHostKeyQuestion; }

  // The first screen shows in scaled full screen instead of a fitted window (what the
  // viewer's --full-screen asks); set before the session opens.
  void SetStartFullScreen(bool on) noexcept { FStartFullScreen = on; }
  // The scale the first screen shows at (0: fitted; a value the toolbar does not offer
  // counts as 0); set before the session opens.
  void SetStartScale(int percent) noexcept;

  // State, for tests.
  bool FullScreen() const noexcept { return FFullScreen; }
  // pImage fills the window (scaled) or has the remote screen's size (100%).
  bool ImageFillsWindow() const noexcept { return FImageFills; }
  bool LeftWinDown() const noexcept { return FShortcuts.LeftWinDown(); }
  bool RightWinDown() const noexcept { return FShortcuts.RightWinDown(); }
  bool KeyboardGrabbed() const noexcept { return FGrabbed; }

  // The window's text shown while waiting and after a session (shown translated, Tr).
  static constexpr const char* kWaiting = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Loading initial screen. Please wait ...");
  static constexpr const char* kClosedByHost = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Desktop session closed by Host.");
  static constexpr const char* kTerminated = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Desktop session terminated.");
  // The state the title ends with.
  static constexpr const char* kControlOn = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Sterowanie");
  static constexpr const char* kControlOff = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Tylko podgląd");
  // Over the picture: a host silent for N seconds; a lost session's countdown.
  static constexpr const char* kStalled = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Host not responding for %1 s ...");
  static constexpr const char* kReconnecting = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Reconnecting in %1 s ...");
  static constexpr const char* kReconnectingNow = QT_TRANSLATE_NOOP("zorvex::TrdDesktopViewer", "Reconnecting ...");
  // The same while the gateway cannot be reached.
  static QString GatewayLostText(int seconds);
  static QString GatewayReconnectingText(int seconds);

 protected:
  // A text marked above in the window's language.
  static QString Tr(const char* text);
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QMessageBox* FHostKeyQuestion = nullptr;
  void BuildComponents();
  void BindEvents();
  void SetImageFills(bool fills);
  void ShowScrollBars(bool show);
  void SwitchToWindow();
  void SwitchToFullScreen();
  void Fit();
  void Ended(const char* caption, const char* text);
  // The session was lost (why: caption and text as Ended shows them after Cancel): the
  // last picture stays under the reconnecting panel.
  void Lost(const char* caption, const char* text);
  void ShowWatch();
  // The toolbar in the layout (window) or dropped out of it (full screen), shown as wanted.
  void ShowBar();
  // In control and focused the window takes the whole keyboard ([Alt+Tab] goes to the
  // host); [Win+C], the toolbar or losing focus give it back.
  void UpdateGrab();
  void SetBlackBackground(bool on);
  // Its height in the window's layout (0 when not there).
  int BarHeight() const;
  // pImage's size at a fixed scale.
  QSize FixedSize() const;
  // Full screen: the toolbar drops down while the pointer is at the top edge.
  void PointerAt(const QPoint& inWindow);
  void ShowStatus(const char* text, const QColor& colour);
  // sNotice with text, hidden again after a few seconds.
  void ShowNotice(const QString& text);
  // FCaption and, while the session lasts, the control state.
  void ShowTitle();
  // The window's outer size (frame included), as the window system's sizes count.
  void SetWindowSize(int width, int height);
  void BringToFront();
  QRect ScreenRect() const;

  // After the window's shortcuts, keys go to the link while the host may be controlled.
  class TToLink final : public TKeyStage {
   public:
    explicit TToLink(TRtcPDesktopControlUI& ui) : FUI(ui) {}
    void Key(const TKeyStroke& stroke) override;

   private:
    TRtcPDesktopControlUI& FUI;
  };

  QString FCaption;
  TToLink FToLink{myUI};
  TWindowShortcutFilter FShortcuts{FToLink};
  bool FFullScreen = false;
  bool FImageFills = true;
  bool FStartFullScreen = false;
  int FStartScale = 0;
  bool FEnded = false;
  TSessionWatch FWatch;
  QTimer* FWatchTimer = nullptr;
  QTimer* FNoticeTimer = nullptr;
  // Why the session was lost, for Cancel; the remote size it had.
  const char* FLostCaption = "";
  const char* FLostText = "";
  QSize FLostSize;
  int FScalePercent = 0;
  bool FBarWanted = true;
  bool FHasPicture = false;
  bool FGrabbed = false;  // the keyboard is this window's
  bool FAltGrDown = false;  // the window saw AltGr pressed (not every window system says so in the modifiers)
  bool FTabSwitched = false;  // Tab's press went as the host's [Alt+Tab]  // the toolbar shows with a picture, not over the small windows
};

}  // namespace zorvex
