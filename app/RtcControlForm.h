// RtcControlForm: the program's main window. The user logs in under a name, waits for
// the host "ZORVEX" at the same gateway, and then views its desktop or chats with it.
#pragma once

#include <QWidget>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "RtcControlSession.h"
#include "StartOptions.h"
#include "rtcPortalHttpCli.h"
#include "rtcpChat.h"
#include "rtcpDesktopControl.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace zorvex {

class TDymek;
class TMainThreadSync;
class TNaglowekVel;
class TWDExtEdit;

// Main thread only: every handler runs there; the portal client's events arrive there
// through sync (AutoSyncEvents) while the connection thread waits.
//
// Ownership: the widgets belong to the window through Qt's parent chain (the pointers
// below never own); the window owns PClient, PChat and PDesktopControl (both attached to
// PClient). Chat and remote desktop windows have no owner and free themselves when
// closed; those still open when the main window goes are closed with it. sync must
// outlive the window.
class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(TMainThreadSync& sync, QWidget* parent = nullptr);
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Components.
  TNaglowekVel* NaglowekVel1 = nullptr;
  QFrame* pMaster = nullptr;
  QTabWidget* Pages = nullptr;
  QWidget* Page_Setup = nullptr;
  QCheckBox* chbProxy = nullptr;
  QCheckBox* chbWinHTTP = nullptr;
  TWDExtEdit* edUser = nullptr;
  // The password at a gateway with accounts: shown as dots, never stored.
  TWDExtEdit* edPassword = nullptr;
  QPushButton* btnLogin = nullptr;
  // Shown while a log-in is under way: cancels it.
  QPushButton* btnCancel = nullptr;
  // Opens the connection dialog (gateway, key, user name).
  QPushButton* btnConnection = nullptr;
  QWidget* Page_Control = nullptr;
  QPushButton* btnDesktopView = nullptr;
  QPushButton* btnCommunicate = nullptr;
  QPushButton* btnLogout = nullptr;
  QFrame* pnlOpcje = nullptr;
  QCheckBox* xForceCursor = nullptr;
  QCheckBox* xSmoothView = nullptr;
  QLabel* lPriority = nullptr;
  QComboBox* cPriority = nullptr;
  QPushButton* btnHelp = nullptr;
  QFrame* lblStatusPanel = nullptr;
  QLabel* lblStatus = nullptr;
  TDymek* Dymek1 = nullptr;
  std::unique_ptr<TRtcHttpPortalClient> PClient;
  std::unique_ptr<TRtcPChat> PChat;
  std::unique_ptr<TRtcPDesktopControl> PDesktopControl;

  // Handlers.
  void FormCreate();
  void FormDestroy();
  void FormCloseQuery();
  void btnLoginClick();
  void edUserKeyDown(int& Key);
  void eUserNameChange();
  void btnLogoutClick();
  void btnDesktopViewClick();
  void btnCommunicateClick();
  void btnHelpClick();
  void btnCancelClick();
  // Opens the connection dialog; true when it saved.
  bool btnConnectionClick();
  void xSmoothViewClick();
  void xForceCursorClick();
  void cPriorityChange();
  void PClientLogIn();
  void PClientStart();
  void PClientUserLoggedIn(const RtcString& User);
  void PClientUserLoggedOut(const RtcString& User);
  void PClientLogOut();
  void PClientError(const RtcString& Msg);
  void PClientFatalError(const RtcString& Msg);
  // A chat room needs a window: creates one and links it to Sender under User.
  void PChatNewUI(TRtcPChat& Sender, const RtcString& User);
  // A desktop session needs a window: creates one and links it to Sender under User.
  void PDesktopControlNewUI(TRtcPDesktopControl& Sender, const RtcString& User);

  // What the command line asked for at start: types the user name and logs in, opens the
  // host's desktop window once the host is there (in scaled full screen and in control on
  // request). Call
  // once the window is shown.
  void Start(const TStartOptions& options);

  // A session lost without the user's asking is logged in again by itself (once the
  // next log-in is due: ReloginDue).
  bool Relogging() const noexcept { return FStayLoggedIn; }
  void ReloginDue();
  // The gateway cannot be reached now: the client is not logged in, or its connection
  // failed and is not open again. Desktop windows say so instead of blaming the host.
  bool GatewayLost() const;

  // The session part of the window as it stands (pages, buttons, status).
  const TWidokSesji& Widok() const noexcept { return FWidok; }
  // The status line's text.
  QString StatusText() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildComponents();
  void BindEvents();
  // Shows the state of FWidok; the status is painted at once.
  void Pokaz();
  // Shows page (its tab the only visible one).
  void PokazStrone(TWidokSesji::TStrona strona);
  // Gateway values, proxy, WinHTTP, secure key, compression and the user name to PClient.
  // False (with the reason in the status line) when the settings file cannot be read.
  bool ApplyConnectionSettings();
  // The user box's text in the wire's code page.
  RtcString UserText() const;
  // The user name and the window options, remembered for the next run.
  void SaveViewerSettings() const;
  // The status panel as tall as the status needs (the window grows with it), so no
  // message is ever cut off.
  void FitStatus();
  // The window where it was closed last time, when that place is still on a screen;
  // else centred.
  void PlaceWindow();

  TMainThreadSync& FSync;
  TWidokSesji FWidok;
  bool FDestroyed = false;
  // Start's desktop window: still to open once the host is there; scaled full screen; in
  // control.
  bool FOpenDesktop = false;
  bool FFullScreen = false;
  bool FControl = false;
  // Logged in by the user and not logged out by the user: a lost session is logged in
  // again by itself, and desktop windows wait for the host meanwhile.
  bool FStayLoggedIn = false;
  bool FRelogging = false;  // such a log-in is under way
  // Logged in since the user's click: a failure from then on is a lost session.
  bool FLoggedInOnce = false;
  bool FToolbar = true;     // desktop windows show their toolbar (remembered)
  int FScale = 0;           // the scale chosen last in a desktop window (remembered)
  // Ticks while a log-in is due: the countdown in the status line, then the log-in.
  QTimer* FRelogin = nullptr;
  std::chrono::steady_clock::time_point FReloginAt;
  RtcString FReloginBase;  // the status the countdown follows (the failure)
  int FReloginShown = -1;  // seconds the status shows
  QString FStatusShown;    // the whole status the line shows (elided only past many lines)
  // After a failure or a log-out nobody asked for: the next log-in in a while.
  void ScheduleRelogin();
  void ReloginTick();
  // Desktop windows waiting for the host give up.
  void CancelDesktopReconnects();
  // Failures already logged, by gateway and cause: each is logged once, however often
  // the user tries again.
  std::set<std::string> FLoggedFailures;
};

}  // namespace zorvex
