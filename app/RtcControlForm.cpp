#include "RtcControlForm.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QTabBar>
#include <QTabWidget>

#include "ConnectionDialog.h"
#include "Dymki.h"
#include "MainThreadSync.h"
#include "NaglowekVel.h"
#include "ProcessPriority.h"
#include "QtClipboard.h"
#include "XcursorCursors.h"
#include "TypyWDPulpitKonfig.h"
#include "ViewerSettings.h"
#include "WDExtEdit.h"
#include "WDFunGUIQt.h"
#include "WDMessageDlg.h"
#include "ZorvexVersion.h"
#include "rdChat.h"
#include "RecordingPlayerWindow.h"
#include "rdDesktopView.h"
#include "rtcScrPlayback.h"
#include "rtcConv.h"
#include "rtcLog.h"
#include "rtcThreadCheck.h"

namespace zorvex {

namespace {

constexpr int kClientWidth = 410;
constexpr int kClientHeight = 209;
constexpr int kStatusPanelHeight = 33;
// The status panel grows to this many lines; a longer text (a gateway's own message can be
// anything) is cut there with an ellipsis, whole in the tooltip.
constexpr int kStatusMaxLines = 6;

QString Tekst(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// 8-bit texts of the client (code page 1250) as UTF-8 for the view.
RtcString DoWidoku(const RtcString& ansi) { return TextToUtf8(ansi); }

template <class W>
W* Place(W* w, int x, int y, int width, int height) {
  w->setGeometry(x, y, width, height);
  return w;
}

}  // namespace

TMainForm::TMainForm(TMainThreadSync& sync, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FSync(sync) {
  // The texts the session core composes, in the language of the installed translators.
  UstawTlumacza([](const char* kontekst, const char* tekst) {
    return QCoreApplication::translate(kontekst, tekst).toStdString();
  });
  FWidok.Status = Tlumacz("teksty", teksty::kStatusPoczatkowy);
  BuildComponents();
  BindEvents();
  FormCreate();
}

TMainForm::~TMainForm() {
  FormDestroy();
  // No event may reach a window that is going away.
  PClient->OnLogIn = nullptr;
  PClient->OnLogOut = nullptr;
  PClient->OnStart = nullptr;
  PClient->OnError = nullptr;
  PClient->OnFatalError = nullptr;
  PClient->OnUserLoggedIn = nullptr;
  PClient->OnUserLoggedOut = nullptr;
  PChat->OnNewUI = nullptr;
  PDesktopControl->OnNewUI = nullptr;
  PDesktopControl->OnHostKey = nullptr;
  // Chat and desktop windows leave their rooms and desktops and go with the main window.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<TrdChatForm*>(w) || qobject_cast<TrdDesktopViewer*>(w)) w->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  PChat.reset();
  PDesktopControl.reset();
  PClient.reset();
}

void TMainForm::BuildComponents() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Zorvex"));
  setFont(CzcionkaFormularza());
  setFixedSize(kClientWidth, kClientHeight);

  NaglowekVel1 = new TNaglowekVel(this);
  NaglowekVel1->SetCaption(QStringLiteral("Zorvex ") + QString::fromLatin1(kZorvexVersion));
  // The header's block names the product, its version and its copyright: no maker's
  // address or telephone to show.
  TDaneFirmyTeksty& about = TNaglowekVel::Dane();
  about = TDaneFirmyTeksty();
  about.Ulica = tr("wersja %1").arg(QString::fromLatin1(kZorvexVersion));
  about.KodMiasto = tr("© %1 autorzy programu Zorvex").arg(kZorvexCopyrightYear);
  NaglowekVel1->SetOpcje(DaneFirmy);
  NaglowekVel1->setGeometry(0, 0, kClientWidth, NaglowekVel1->height());
  const int top = NaglowekVel1->height();

  lblStatusPanel = new QFrame(this);
  lblStatusPanel->setFrameShape(QFrame::Panel);
  lblStatusPanel->setFrameShadow(QFrame::Sunken);
  lblStatusPanel->setAutoFillBackground(true);
  QPalette grey = lblStatusPanel->palette();
  grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  grey.setColor(QPalette::WindowText, Qt::white);
  lblStatusPanel->setPalette(grey);
  lblStatusPanel->setGeometry(0, kClientHeight - kStatusPanelHeight, kClientWidth, kStatusPanelHeight);
  lblStatus = new QLabel(lblStatusPanel);
  // The status shows gateway errors and user names: text from outside, never markup.
  lblStatus->setTextFormat(Qt::PlainText);
  lblStatus->setAlignment(Qt::AlignCenter);
  lblStatus->setWordWrap(true);
  lblStatus->setGeometry(lblStatusPanel->contentsRect());
  FStatusShown = Tekst(Tlumacz("teksty", teksty::kStatusPoczatkowy));
  FitStatus();

  pMaster = new QFrame(this);
  pMaster->setGeometry(0, top, kClientWidth, kClientHeight - kStatusPanelHeight - top);
  Pages = new QTabWidget(pMaster);
  Pages->setFocusPolicy(Qt::NoFocus);
  Pages->tabBar()->setFocusPolicy(Qt::NoFocus);
  Pages->setGeometry(0, 0, pMaster->width(), pMaster->height());

  Page_Setup = new QWidget();
  Pages->addTab(Page_Setup, tr("Konfiguracja"));
  chbProxy = Place(new QCheckBox(tr("&Proxy"), Page_Setup), 3, 4, 49, 21);
  chbProxy->setFocusPolicy(Qt::NoFocus);
  chbProxy->setToolTip(tr("Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję"));
  chbWinHTTP = Place(new QCheckBox(tr("&WinHTTP"), Page_Setup), 61, 4, 77, 21);
  chbWinHTTP->setFocusPolicy(Qt::NoFocus);
  chbWinHTTP->setToolTip(tr("Jeżeli chcesz się łączyć za pomocą WinHTTP API, zaznacz tę opcję"));
  // WinHTTP is a Windows library: the box stays (the setting is passed on as before) but
  // is never shown here.
  chbWinHTTP->hide();
  edUser = new TWDExtEdit(Page_Setup);
  edUser->SetCharCase(TEditCharCase::ecUpperCase);
  edUser->SetMaxLength(20);
  edUser->SetOpcje(opOpis);
  edUser->Opis()->SetCaption(tr("&Użytkownik:"));
  edUser->SetOpisPozycja(TOpisPoz::opGora);
  edUser->setGeometry(3, 47, 148, edUser->sizeHint().height());
  edUser->setToolTip(tr("Tu wpisz np. swoje nazwisko lub nazwę firmy"));
  edPassword = new TWDExtEdit(Page_Setup);
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->SetOpcje(opOpis);
  edPassword->Opis()->SetCaption(tr("&Hasło:"));
  edPassword->SetOpisPozycja(TOpisPoz::opGora);
  edPassword->setGeometry(160, 47, 148, edPassword->sizeHint().height());
  edPassword->setToolTip(tr("Hasło, jeśli serwer ma konta użytkowników (nie jest zapamiętywane)"));
  btnLogin = Place(new QPushButton(tr("Za&loguj"), Page_Setup), 3, 74, 86, 29);
  btnLogin->setDefault(true);
  btnCancel = Place(new QPushButton(Tekst(Tlumacz("teksty", teksty::kAnuluj)), Page_Setup), 95, 74, 86, 29);
  btnCancel->hide();
  btnConnection = Place(new QPushButton(tr("&Serwer..."), Page_Setup), 300, 4, 96, 29);
  btnConnection->setToolTip(tr("Adres serwera, klucz bezpieczeństwa i nazwa użytkownika"));
  // Recordings play without logging in.
  auto* btnRecording = Place(new QPushButton(tr("&Nagranie..."), Page_Setup), 310, 74, 86, 29);
  btnRecording->setObjectName(QStringLiteral("btnRecording"));
  btnRecording->setToolTip(tr("Odtwarza nagranie sesji pulpitu (plik .zvr)"));
  connect(btnRecording, &QPushButton::clicked, this, [this] { ChooseAndShowRecording(this); });

  Page_Control = new QWidget();
  Pages->addTab(Page_Control, tr("Podgląd"));
  btnDesktopView = Place(new QPushButton(tr("&Podgląd"), Page_Control), 2, 7, 89, 29);
  btnDesktopView->setDefault(true);
  btnDesktopView->setEnabled(false);
  btnCommunicate = Place(new QPushButton(tr("&Czat"), Page_Control), 2, 39, 89, 29);
  btnCommunicate->setEnabled(false);
  btnLogout = Place(new QPushButton(tr("&Wyloguj"), Page_Control), 2, 74, 89, 29);
  pnlOpcje = Place(new QFrame(Page_Control), 113, 7, 104, 90);
  pnlOpcje->setFrameShape(QFrame::Panel);
  pnlOpcje->setFrameShadow(QFrame::Sunken);
  xForceCursor = new QCheckBox(tr("&Taki sam kursor"), pnlOpcje);
  xForceCursor->move(8, 8);
  xForceCursor->setToolTip(tr("Rysuje taki sam kursor jak na zdalnym komputerze"));
  xSmoothView = new QCheckBox(tr("&Antyaliasing"), pnlOpcje);
  xSmoothView->move(8, 24);
  xSmoothView->setToolTip(tr("Antyaliasing przy skalowaniu"));
  lPriority = new QLabel(tr("P&riorytet:"), pnlOpcje);
  lPriority->setTextFormat(Qt::PlainText);
  lPriority->move(8, 44);
  cPriority = new QComboBox(pnlOpcje);
  cPriority->addItems({tr("WYSOKI"), tr("NORMALNY"), tr("NISKI")});
  cPriority->setCurrentIndex(1);
  cPriority->setGeometry(8, 59, 91, cPriority->sizeHint().height());
  lPriority->setBuddy(cPriority);
  // The box and its caption as close as on the original platform, so "&Taki sam kursor"
  // fits the panel.
  for (QCheckBox* c : {xForceCursor, xSmoothView}) c->setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; }"));
  // Every caption whole: the panel grows to the widest (fonts differ between systems),
  // short of the help button.
  int widest = pnlOpcje->width() - 10;
  for (QWidget* w : {static_cast<QWidget*>(xForceCursor), static_cast<QWidget*>(xSmoothView),
                     static_cast<QWidget*>(lPriority)})
    widest = std::max(widest, w->sizeHint().width());
  widest = std::min(widest, 238 - 4 - pnlOpcje->x() - 10);
  pnlOpcje->resize(widest + 10, pnlOpcje->height());
  for (QWidget* w : {static_cast<QWidget*>(xForceCursor), static_cast<QWidget*>(xSmoothView),
                     static_cast<QWidget*>(lPriority)})
    w->resize(widest, w->sizeHint().height());
  btnHelp = Place(new QPushButton(tr("Po&moc"), Page_Control), 238, 7, 89, 29);

  // The components' names, as the header bar's component paths (F1, the inspection tool)
  // show them.
  const std::pair<QObject*, const char*> names[] = {
      {NaglowekVel1, "NaglowekVel1"}, {pMaster, "pMaster"},         {Pages, "Pages"},
      {Page_Setup, "Page_Setup"},     {chbProxy, "chbProxy"},       {chbWinHTTP, "chbWinHTTP"},
      {edUser, "edUser"},             {edPassword, "edPassword"},   {btnLogin, "btnLogin"},       {Page_Control, "Page_Control"},
      {btnDesktopView, "btnDesktopView"}, {btnCommunicate, "btnCommunicate"}, {btnLogout, "btnLogout"},
      {pnlOpcje, "pnlOpcje"},         {xForceCursor, "xForceCursor"}, {xSmoothView, "xSmoothView"},
      {lPriority, "lPriority"},       {cPriority, "cPriority"},     {btnHelp, "btnHelp"},
      {lblStatusPanel, "lblStatusPanel"}, {lblStatus, "lblStatus"},
      {btnCancel, "btnCancel"},       {btnConnection, "btnConnection"},
  };
  for (const auto& [object, name] : names) object->setObjectName(QString::fromLatin1(name));

  Dymek1 = new TDymek(this);
  Dymek1->setObjectName(QStringLiteral("Dymek1"));
  Dymek1->SetColor(Qt::yellow);
  Dymek1->SetBorderColor(Qt::black);
  Dymek1->SetHintWidth(200);
  Dymek1->SetPause(500);
  Dymek1->SetShortPause(0);
  Dymek1->SetHidePause(2500);

  PClient = std::make_unique<TRtcHttpPortalClient>(&FSync);
  PClient->SetUserNotify(true);
  PClient->SetAutoSyncEvents(true);
  PClient->SetDataEncrypt(16);
  PClient->SetDataForceEncrypt(true);
  PClient->SetRetryOtherCalls(5);
  PClient->SetMultiThreaded(true);

  PChat = std::make_unique<TRtcPChat>();
  PChat->SetClient(PClient.get());

  PDesktopControl = std::make_unique<TRtcPDesktopControl>();
  PDesktopControl->SetClipboard(CreateClipboard(FSync));
  PDesktopControl->SetKeyboardLayout(CreateKeyboardLayout());
  PDesktopControl->SetMainThreadSync(&FSync);
  PDesktopControl->SetClient(PClient.get());

  // A quarter of a second: the countdown's seconds change when they do, not up to a
  // second late.
  FRelogin = new QTimer(this);
  FRelogin->setInterval(250);
}

void TMainForm::BindEvents() {
  PClient->OnLogIn = [this](TAbsPortalClient&) { PClientLogIn(); };
  PClient->OnLogOut = [this](TAbsPortalClient&) { PClientLogOut(); };
  PClient->OnStart = [this](TAbsPortalClient&, const TRtcValue&) { PClientStart(); };
  PClient->OnError = [this](TAbsPortalClient&, const RtcString& m) { PClientError(m); };
  PClient->OnFatalError = [this](TAbsPortalClient&, const RtcString& m) { PClientFatalError(m); };
  PClient->OnUserLoggedIn = [this](TAbsPortalClient&, const RtcString& u) { PClientUserLoggedIn(u); };
  PClient->OnUserLoggedOut = [this](TAbsPortalClient&, const RtcString& u) { PClientUserLoggedOut(u); };
  PChat->OnNewUI = [this](TRtcPChat& m, const RtcString& u) { PChatNewUI(m, u); };
  PDesktopControl->OnNewUI = [this](TRtcPDesktopControl& m, const RtcString& u) { PDesktopControlNewUI(m, u); };
  // What the host proved of itself goes to its window.
  PDesktopControl->OnHostKey = [](TRtcPDesktopControl&, const RtcString& u, THostKeyState state, const RtcString& fp) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* desktop = qobject_cast<TrdDesktopViewer*>(w); desktop && SameTextAscii(desktop->myUI.UserName(), u))
        desktop->HostKeyNotice(state, QString::fromStdString(fp));
  };

  connect(btnLogin, &QPushButton::clicked, this, [this] { btnLoginClick(); });
  connect(btnLogout, &QPushButton::clicked, this, [this] { btnLogoutClick(); });
  connect(btnDesktopView, &QPushButton::clicked, this, [this] { btnDesktopViewClick(); });
  connect(btnCommunicate, &QPushButton::clicked, this, [this] { btnCommunicateClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(FRelogin, &QTimer::timeout, this, [this] { ReloginTick(); });
  connect(btnConnection, &QPushButton::clicked, this, [this] { btnConnectionClick(); });
  connect(xSmoothView, &QCheckBox::clicked, this, [this] { xSmoothViewClick(); });
  connect(xForceCursor, &QCheckBox::clicked, this, [this] { xForceCursorClick(); });
  connect(cPriority, &QComboBox::currentIndexChanged, this, [this] { cPriorityChange(); });
  edUser->OnChange = [this](QObject*) { eUserNameChange(); };
  edUser->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) { edUserKeyDown(Key); };
}

// ---- showing the session state

QString TMainForm::StatusText() const { return lblStatus->text(); }

void TMainForm::PokazStrone(TWidokSesji::TStrona strona) {
  const int x = strona == TWidokSesji::Podglad ? 1 : 0;
  const int active = Pages->currentIndex();
  if (x == active) return;
  Pages->setTabVisible(x, true);
  Pages->setTabVisible(active, false);
  Pages->setCurrentIndex(x);
}

void TMainForm::Pokaz() {
  ZORVEX_ASSERT_THREAD(QThread::currentThread() == thread(), "TMainForm: main thread only");
  PokazStrone(FWidok.Strona);
  btnLogin->setEnabled(FWidok.LoginEnabled);
  btnLogout->setEnabled(FWidok.LogoutEnabled);
  btnDesktopView->setEnabled(FWidok.DesktopViewEnabled);
  btnCommunicate->setEnabled(FWidok.CommunicateEnabled);
  btnCancel->setVisible(FWidok.CancelVisible);
  btnConnection->setEnabled(!FWidok.CancelVisible);
  const QString status = Tekst(FWidok.Status);
  if (FStatusShown != status) {
    FStatusShown = status;
    FitStatus();
    lblStatus->repaint();  // painted at once, before any further work
  }
}

void TMainForm::FitStatus() {
  const int frame = lblStatusPanel->frameWidth();
  const int width = kClientWidth - 2 * frame;
  // Measured by the label itself, as it will lay the text out.
  const auto textHeight = [&](const QString& t) {
    lblStatus->setText(t);
    return lblStatus->heightForWidth(width);
  };
  const QFontMetrics fm(lblStatus->font());
  const int most = kStatusMaxLines * fm.lineSpacing();
  bool cut = false;
  int height = textHeight(FStatusShown);
  if (height > most) {
    // Shortened until it fits with its ellipsis.
    int lo = 0, hi = static_cast<int>(FStatusShown.size());
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (textHeight(FStatusShown.left(mid) + QChar(0x2026)) <= most)
        lo = mid;
      else
        hi = mid - 1;
    }
    height = textHeight(FStatusShown.left(lo) + QChar(0x2026));
    cut = true;
  }
  // A word wider than the line (a long address) cannot wrap: the tooltip has it whole.
  for (const QString& word : FStatusShown.split(u' ', Qt::SkipEmptyParts))
    if (fm.horizontalAdvance(word) > width) cut = true;
  lblStatus->setToolTip(cut ? FStatusShown : QString());
  const int panel = std::max(kStatusPanelHeight, height + 2 * frame);
  if (panel == lblStatusPanel->height()) return;
  const int windowHeight = kClientHeight - kStatusPanelHeight + panel;
  setFixedSize(kClientWidth, windowHeight);
  lblStatusPanel->setGeometry(0, windowHeight - panel, kClientWidth, panel);
  lblStatus->setGeometry(lblStatusPanel->contentsRect());
}

// ---- form

void TMainForm::FormCreate() {
  Pages->setCurrentIndex(0);
  Pages->setTabVisible(1, false);
  EnableLogging();
  // One switch covers the log of exceptions here and in the connections' threads.
  SetLogExceptionsEnabled(true);
  cPriorityChange();
  // What this user had last time.
  const TViewerSettings remembered = TViewerSettings::Load();
  edUser->setText(remembered.User);
  xSmoothView->setChecked(remembered.SmoothView);
  xForceCursor->setChecked(remembered.ForceCursor);
  FToolbar = remembered.Toolbar;
  FScale = remembered.Scale;
  PlaceWindow();
}

void TMainForm::PlaceWindow() {
  int top = 0, left = 0, w = 0, h = 0;
  if (CzytajPolozenie(PlikPolozeniaUzytkownika(ProgramFileName()), top, left, w, h)) {
    // Only where its title bar is on a screen now (screens come and go between runs).
    const QPoint title(left + width() / 2, top + 8);
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->availableGeometry().contains(title)) {
        move(left, top);
        return;
      }
    }
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
  }
}

void TMainForm::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  PClient->SetActive(false);
  PClient->DisconnectAndWait();
}

void TMainForm::FormCloseQuery() {
  btnLogoutClick();
  SaveViewerSettings();
  const QRect g = frameGeometry();
  ZapiszPolozenie(PlikPolozeniaUzytkownika(ProgramFileName()), g.top(), g.left(), g.width(), g.height());
}

void TMainForm::SaveViewerSettings() const {
  TViewerSettings s;
  s.User = edUser->text();
  s.SmoothView = xSmoothView->isChecked();
  s.ForceCursor = xForceCursor->isChecked();
  s.Toolbar = FToolbar;
  s.Scale = FScale;
  s.Save();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormCloseQuery();
  event->accept();
}

// ---- handlers

// A box's text as the portal client takes it.
static RtcString BoxText(const QLineEdit& box) {
  const QString t = box.text();
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<size_t>(t.size())));
}

RtcString TMainForm::UserText() const { return BoxText(*edUser); }

bool TMainForm::ApplyConnectionSettings() {
  TRtcPortalSettings s;
  try {
    s = TWDPulpitKonfig::Ustawienia();
  } catch (const std::exception& e) {
    FWidok.Status = DoWidoku(e.what());
    Pokaz();
    QApplication::beep();
    return false;
  }
  if (s.MaxScreenWidth > 0) TRtcScreenDecoder::SetDefaultMaxScreen(s.MaxScreenWidth, s.MaxScreenHeight);
  PDesktopControl->SetClipboardLimit(size_t(s.ClipboardMaxKib) * 1024);
  PClient->SetGateAddr(TWDPulpitKonfig::AdresBramy(s));
  PClient->SetGatePort(TWDPulpitKonfig::PortBramy(s));
  // The hosts met before through this gateway, known again by their keys.
  if (const RtcString folder = UserConfigFolder(); !folder.empty())
    PDesktopControl->SetHostKeyStore(std::make_unique<TKnownHostsFile>(
        folder + "/known_hosts", PClient->GateAddr() + ":" + PClient->GatePort()));
  PClient->SetGate_Proxy(chbProxy->isChecked());
  PClient->SetGate_WinHttp(chbWinHTTP->isChecked());
  if (PClient->Gate_CAFile() != s.CAFile) PClient->SetGate_CAFile(s.CAFile);
  PClient->SetDataSecureKey(TWDPulpitKonfig::KluczBramy(s));
  PClient->SetDataCompress(rtcpCompMax);
  PClient->SetLoginUserName(UserText());
  PClient->SetLoginPassword(BoxText(*edPassword));
  return true;
}

void TMainForm::btnLoginClick() {
  if (!ApplyConnectionSettings()) return;
  if (edUser->text().isEmpty()) {
    WDMessageDlg(Tekst(Tlumacz("teksty", teksty::kPustaNazwa)), this);
    edUser->setFocus();
    return;
  }
  SaveViewerSettings();
  FRelogin->stop();
  FRelogging = false;
  WidokLogowanie(FWidok);
  Pokaz();
  PClient->SetActive(false);
  FWidok.Status = Tlumacz("teksty", teksty::kStatusLogowanie);
  Pokaz();
  PClient->SetRetryOtherCalls(3);
  // From this click on the user wants to be logged in: a first log-in that fails for a
  // cause that can pass (the gateway not up yet) is tried again as a lost session is,
  // until it succeeds or the user cancels.
  FStayLoggedIn = true;
  FLoggedInOnce = false;
  PClient->SetActive(true);
}

void TMainForm::edUserKeyDown(int& Key) {
  if (Key != Qt::Key_Return) return;
  btnLoginClick();
  Key = 0;
}

void TMainForm::eUserNameChange() { PClient->SetLoginUserName(ObetnijNazwe(UserText())); }

void TMainForm::btnLogoutClick() {
  FStayLoggedIn = FRelogging = false;
  FRelogin->stop();
  const bool active = PClient->Active();
  WidokWyloguj(FWidok, active);
  Pokaz();
  if (active) PClient->SetActive(false);
  PClient->DisconnectAndWait();
}

void TMainForm::Start(const TStartOptions& options) {
  FOpenDesktop = options.OpenDesktop || options.FullScreen;
  FFullScreen = options.FullScreen;
  FControl = options.Control;
  if (options.User.empty()) return;
  edUser->setText(QString::fromUtf8(options.User.data(), static_cast<qsizetype>(options.User.size())));
  btnLoginClick();
}

void TMainForm::btnDesktopViewClick() { PDesktopControl->OpenDesktop(teksty::kHost, nullptr); }

void TMainForm::btnCommunicateClick() { PChat->OpenChat(teksty::kHost, nullptr); }

void TMainForm::PChatNewUI(TRtcPChat& Sender, const RtcString& User) {
  auto* chat = new TrdChatForm();  // no owner: it frees itself when closed
  chat->SetOpenDesktop([desktop = PDesktopControl.get()](const RtcString& host) { desktop->OpenDesktop(host, nullptr); });
  chat->myUI.SetUserName(User);
  chat->myUI.SetModule(&Sender);
  chat->show();
  if (chat->windowState() == Qt::WindowNoState) {
    chat->raise();
    chat->activateWindow();
  }
}

void TMainForm::PDesktopControlNewUI(TRtcPDesktopControl& Sender, const RtcString& User) {
  auto* desktop = new TrdDesktopViewer();  // no owner: it frees itself when closed
  // A lost session is tried again once this client is logged in and the host is there;
  // meanwhile the window waits (it goes with the main window, before this does).
  desktop->CanOpen = [this] { return FWidok.Strona == TWidokSesji::Podglad && FWidok.DesktopViewEnabled; };
  desktop->KeepOnLogOut = [this] { return FStayLoggedIn; };
  desktop->GatewayLost = [this] { return GatewayLost(); };
  // The scale the user chose last, in every new window.
  desktop->SetStartScale(FScale);
  desktop->OnScaleChosen = [this](int percent) {
    FScale = percent;
    SaveViewerSettings();
  };
  // The toolbar as the user left it last, in every new window.
  desktop->SetToolbarWanted(FToolbar);
  desktop->OnToolbarWanted = [this](bool on) {
    FToolbar = on;
    SaveViewerSettings();
  };
  desktop->myUI.SetSmoothScale(xSmoothView->isChecked());
  desktop->myUI.SetExactCursor(xForceCursor->isChecked());
  // View only unless the command line asked for control; the window switches it.
  desktop->SetControl(FControl);
  desktop->myUI.SetUserName(User);
  desktop->myUI.SetModule(&Sender);  // last: linking registers the window
  if (FFullScreen) desktop->SetStartFullScreen(true);  // the window the command line asked for
  FFullScreen = false;
  desktop->show();
  if (desktop->windowState() == Qt::WindowNoState) {
    desktop->raise();
    desktop->activateWindow();
  }
}

void TMainForm::btnHelpClick() { WDMessageDlg(Tekst(Tlumacz("teksty", teksty::kPomoc)), this); }

// A gateway that accepts and never answers would hold the log-in for the client's whole
// time-out: the user may end it at once.
void TMainForm::btnCancelClick() {
  if (!FWidok.CancelVisible) return;
  FStayLoggedIn = FRelogging = false;
  FRelogin->stop();
  CancelDesktopReconnects();
  PClient->Disconnect();
  PClient->SetActive(false);
  PClient->DisconnectAndWait();
  WidokAnulowane(FWidok);
  Pokaz();
}

bool TMainForm::btnConnectionClick() {
  TConnectionDialog dialog(ProgramFileName(), edUser->text(), this);
  if (dialog.exec() != QDialog::Accepted) return false;
  edUser->setText(dialog.User());
  SaveViewerSettings();
  return true;
}

// The check boxes reach every open desktop window at once; new windows take them too.
void TMainForm::xSmoothViewClick() {
  ApplyConnectionSettings();
  PDesktopControl->ChangeUISetting(xSmoothView->isChecked() ? 1 : 0);
  SaveViewerSettings();
}
void TMainForm::xForceCursorClick() {
  ApplyConnectionSettings();
  PDesktopControl->ChangeUISetting(xForceCursor->isChecked() ? 11 : 10);
  SaveViewerSettings();
}

void TMainForm::cPriorityChange() {
  const int wanted = cPriority->currentIndex();
  int nice = 0;
  if (!NiceDlaPozycji(wanted, nice)) return;
  RtcString error;
  if (UstawNiceProcesu(nice, error)) return;
  WriteLog("Process priority (nice " + std::to_string(nice) + ") not changed: " + error);
  // Raising the priority again needs a permission: the list never shows a priority the
  // process does not have.
  const int inForce = PozycjaDlaNice(NiceWatku());
  {
    const QSignalBlocker quiet(cPriority);
    cPriority->setCurrentIndex(inForce);
  }
  FWidok.Status = StatusPriorytetu(wanted, inForce);
  Pokaz();
  QApplication::beep();
}

void TMainForm::ScheduleRelogin() {
  FReloginBase = FWidok.Status;
  FReloginAt = std::chrono::steady_clock::now() + std::chrono::seconds(teksty::kPonowneLogowanieSekund);
  FReloginShown = teksty::kPonowneLogowanieSekund;
  WidokCzekaNaPonowne(FWidok, FReloginShown);
  Pokaz();
  FRelogin->start();
}

void TMainForm::ReloginTick() {
  const auto left = std::chrono::ceil<std::chrono::seconds>(FReloginAt - std::chrono::steady_clock::now()).count();
  if (left <= 0) {
    FRelogin->stop();
    ReloginDue();
    return;
  }
  if (left == FReloginShown) return;
  // The countdown goes on from the failure's own text.
  FReloginShown = static_cast<int>(left);
  FWidok.Status = FReloginBase;
  WidokCzekaNaPonowne(FWidok, FReloginShown);
  Pokaz();
}

bool TMainForm::GatewayLost() const {
  if (FWidok.Strona != TWidokSesji::Podglad) return true;
  // Logged in, but the connection that waits for the gateway's news failed and is shut.
  const TRtcDataClient& get = PClient->GetConnection();
  return !get.Connected() && !get.LastErrorText().empty();
}

void TMainForm::ReloginDue() {
  if (!FStayLoggedIn) return;
  if (!ApplyConnectionSettings()) return ScheduleRelogin();
  FRelogging = true;
  WidokPonowneLogowanie(FWidok);
  Pokaz();
  PClient->SetActive(false);
  PClient->SetActive(true);
}

void TMainForm::CancelDesktopReconnects() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<TrdDesktopViewer*>(w)) d->CancelReconnect();
}

void TMainForm::PClientLogIn() {
  FStayLoggedIn = true;
  FLoggedInOnce = true;
  FRelogging = false;
  WidokZalogowany(FWidok, DoWidoku(PClient->LoginUserName()));
  Pokaz();
}

void TMainForm::PClientStart() {
  WidokStart(FWidok, DoWidoku(PClient->LoginUserName()));
  Pokaz();
}

void TMainForm::PClientUserLoggedIn(const RtcString& User) {
  WidokUzytkownikWszedl(FWidok, User);
  Pokaz();
  if (FOpenDesktop && JestHostem(User)) {
    FOpenDesktop = false;
    btnDesktopViewClick();
  }
}

void TMainForm::PClientUserLoggedOut(const RtcString& User) {
  WidokUzytkownikWyszedl(FWidok, User);
  Pokaz();
}

void TMainForm::PClientLogOut() {
  WidokWylogowany(FWidok);
  Pokaz();
  // The gateway ended the session (it forgot this client): in again shortly.
  if (FStayLoggedIn) ScheduleRelogin();
}

void TMainForm::PClientError(const RtcString& Msg) { PClientFatalError(Msg); }

void TMainForm::PClientFatalError(const RtcString& Msg) {
  // Read before Disconnect: what the connections met is the cause the user is told.
  RtcString transport = PClient->GetConnection().LastErrorText();
  if (transport.empty()) transport = PClient->PutConnection().LastErrorText();
  const RtcString gateway = PClient->GateAddr().empty() ? RtcString() : PClient->GateAddr() + ":" + PClient->GatePort();
  PClient->Disconnect();
  const RtcString msg = DoWidoku(Msg);
  WidokBlad(FWidok, msg, DoWidoku(gateway), DoWidoku(transport));
  Pokaz();
  if (!FRelogging) QApplication::beep();  // once, not at every try again
  // Once per gateway and cause: a user trying again and again adds no lines.
  const TPrzyczyna cause = PrzyczynaBledu(msg, DoWidoku(transport));
  const std::string what = cause == TPrzyczyna::Inna ? std::string(Msg) : std::to_string(int(cause));
  if (FLoggedFailures.insert(gateway + " " + what).second)
    WriteLog("LOGIN > " + gateway + ": " + RtcString(Msg) + (transport.empty() ? "" : " (" + transport + ")"));
  // A first log-in refused for good (a wrong key): nothing to wait for.
  if (FStayLoggedIn && !FLoggedInOnce && !BladPrzemija(msg, DoWidoku(transport))) FStayLoggedIn = false;
  if (FStayLoggedIn) ScheduleRelogin();
}

}  // namespace zorvex
