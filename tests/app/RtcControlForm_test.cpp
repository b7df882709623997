// The main window on Qt's offscreen platform, against the real zorvex-gateway process on
// 127.0.0.1 (the port it chose, a freshly generated secure key) and zorvex-tool watch as the
// host "ZORVEX".
#include "RtcControlForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "ConnectionDialog.h"
#include "Dymki.h"
#include "MainThreadSyncFactory.h"
#include "NaglowekVel.h"
#include "ProcessPriority.h"
#include "QtAwait.h"
#include "TempDir.h"
#include "GatewayProcess.h"
#include "TestProcess.h"
#include "WDExtEdit.h"
#include "WDMessageDlg.h"
#include "WatchProcess.h"
#include "rdChat.h"
#include "rdDesktopToolbar.h"
#include "rdDesktopView.h"
#include "TestHost.h"
#include "HeadlessMainThreadSync.h"
#include "rtcConv.h"
#include "rtcPortalHttpCli.h"
#include "rtcpChat.h"
#include "rtcInfo.h"
#include "rtcLog.h"
#include "rtcPortalSettings.h"
#include "ViewerSettings.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;

#ifdef ZORVEX_GATEWAY_PROGRAM
constexpr const char* kGatewayProgram = ZORVEX_GATEWAY_PROGRAM;
#else
constexpr const char* kGatewayProgram = nullptr;
#endif

using testing::NewSecureKey;
using Gateway = testing::GatewayProcess;

// Records the status line's text each time it is painted.
class PaintRecorder : public QObject {
 public:
  std::vector<QString> painted;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      const QString t = static_cast<QLabel*>(o)->text();
      if (painted.empty() || painted.back() != t) painted.push_back(t);
    }
    return false;
  }
};

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    savedProgram_ = ProgramFileName();
    SetProgramFileName(dir / "zorvex");
    // The user's folders inside the test's own: remembered settings never touch $HOME.
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    ResetLogging();
    SetWDMessageDlgReplacement([this](const QString& t) {
      dialogs.push_back(t);
      return int(QMessageBox::Ok);
    });
    sync_ = CreateMainThreadSync();
  }
  void TearDown() override {
    form.reset();
    SetWDMessageDlgReplacement({});
    sync_->Shutdown();
    sync_.reset();
    app_.reset();
    SetProgramFileName(savedProgram_);
    ResetLogging();
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
  }

  // Settings of the window and of zorvex-tool (through XDG_CONFIG_HOME).
  void WriteSettings(int port, const std::string& key) {
    const std::string text = "gateway = 127.0.0.1:" + std::to_string(port) + "\nsecure_key = " + key + "\n";
    std::ofstream(dir / "zorvex.conf") << text;
    std::filesystem::create_directories(dir / "xdg/zorvex");
    std::ofstream(dir / "xdg/zorvex/zorvex.conf") << "secure_key = " << key << "\n";
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
  }

  TMainForm& MakeForm() {
    form = std::make_unique<TMainForm>(*sync_);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->lblStatus->installEventFilter(&recorder);
    form->lblStatus->repaint();
    return *form;
  }

  bool Await(const std::function<bool()>& done, std::chrono::milliseconds timeout = 40s) {
    return testing::AwaitQt(done, timeout);
  }
  bool AwaitStatus(const QString& prefix, std::chrono::milliseconds timeout = 40s) {
    return Await([&] { return form->StatusText().startsWith(prefix); }, timeout);
  }

  void TypeName(const QString& name) {
    form->edUser->setFocus();
    form->edUser->setText(name);
  }

  std::unique_ptr<testing::WatchProcess> Watch(const Gateway& gw, const std::string& user, bool visible) {
    std::vector<std::string> args{"--gateway", gw.address(), "--user", user};
    if (visible) args.push_back("--visible");
    auto w = std::make_unique<testing::WatchProcess>(ZORVEX_TOOL_PROGRAM, args);
    EXPECT_TRUE(w->WaitForLine("start")) << user;
    return w;
  }

  bool OnSetupPage() const {
    return form->Pages->currentWidget() == form->Page_Setup && form->Pages->isTabVisible(0) &&
           !form->Pages->isTabVisible(1);
  }
  bool OnControlPage() const {
    return form->Pages->currentWidget() == form->Page_Control && form->Pages->isTabVisible(1) &&
           !form->Pages->isTabVisible(0);
  }
  bool HostButtons() const { return form->btnDesktopView->isEnabled() && form->btnCommunicate->isEnabled(); }
  bool NoHostButtons() const { return !form->btnDesktopView->isEnabled() && !form->btnCommunicate->isEnabled(); }

  testing::TempDir dir;
  // What the client reported, recorded beside the window's own handlers. Members, so that
  // events arriving while the window closes in TearDown still have somewhere to go.
  std::vector<RtcString> usersIn, usersOut, fatals;
  void RecordClientEvents() {
    auto onIn = form->PClient->OnUserLoggedIn;
    auto onOut = form->PClient->OnUserLoggedOut;
    auto onFatal = form->PClient->OnFatalError;
    form->PClient->OnUserLoggedIn = [this, onIn](TAbsPortalClient& s, const RtcString& u) {
      usersIn.push_back(u);
      onIn(s, u);
    };
    form->PClient->OnUserLoggedOut = [this, onOut](TAbsPortalClient& s, const RtcString& u) {
      usersOut.push_back(u);
      onOut(s, u);
    };
    form->PClient->OnFatalError = [this, onFatal](TAbsPortalClient& s, const RtcString& m) {
      fatals.push_back(m);
      onFatal(s, m);
    };
  }
  std::unique_ptr<TMainForm> form;
  PaintRecorder recorder;
  std::vector<QString> dialogs;

 private:
  int argc_ = 1;
  char name_[16] = "app_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TMainThreadSync> sync_;
  RtcString savedProgram_;
};

class MainFormGatewayTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    if (!kGatewayProgram) GTEST_SKIP() << "zorvex-gateway is not part of this build yet (branch gateway)";
    gateway = std::make_unique<Gateway>(kGatewayProgram, dir, key);
    ASSERT_TRUE(gateway->Start());
    WriteSettings(gateway->port(), key);
  }
  // Logs in as JAN, waits for the host and clicks "&Czat": the open chat window, or none.
  TrdChatForm* LogInAndOpenChat() {
    TMainForm& f = MakeForm();
    TypeName("JAN");
    f.btnLogin->click();
    EXPECT_TRUE(Await([&] { return HostButtons(); })) << f.StatusText().toStdString();
    f.btnCommunicate->click();
    TrdChatForm* chat = nullptr;
    const bool open = Await([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* c = qobject_cast<TrdChatForm*>(w)) chat = c;
      return chat && chat->RoomOpen();
    });
    return open ? chat : nullptr;
  }

  std::string key = NewSecureKey();
  std::unique_ptr<Gateway> gateway;
};

// ---- the window as built

TEST_F(MainFormTest, ComponentsCaptionsAndStartState) {
  TMainForm& f = MakeForm();
  EXPECT_EQ(f.windowTitle(), "Zorvex");
  EXPECT_EQ(f.size(), QSize(410, 209));
  EXPECT_EQ(f.NaglowekVel1->Caption(), "Zorvex 1.01");
  EXPECT_TRUE(f.NaglowekVel1->Opcje().testFlag(DaneFirmy));
  EXPECT_EQ(TNaglowekVel::ComponentPath(f.edUser), "MainForm.edUser");  // F1 and the inspection tool
  EXPECT_TRUE(OnSetupPage());
  EXPECT_EQ(f.Pages->tabText(0), "Konfiguracja");
  EXPECT_EQ(f.Pages->tabText(1), "Podgląd");
  struct Row {
    QWidget* w;
    QString text;
    QRect geometry;
    bool enabled;
  };
  const Row rows[] = {
      {f.chbProxy, "&Proxy", {3, 4, 49, 21}, true},
      {f.chbWinHTTP, "&WinHTTP", {61, 4, 77, 21}, true},
      {f.btnLogin, "Za&loguj", {3, 74, 86, 29}, true},
      {f.btnDesktopView, "&Podgląd", {2, 7, 89, 29}, false},
      {f.btnCommunicate, "&Czat", {2, 39, 89, 29}, false},
      {f.btnLogout, "&Wyloguj", {2, 74, 89, 29}, true},
      {f.btnHelp, "Po&moc", {238, 7, 89, 29}, true},
      {f.btnConnection, "&Serwer...", {300, 4, 96, 29}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text.toStdString());
    if (auto* b = qobject_cast<QAbstractButton*>(r.w)) {
      EXPECT_EQ(b->text(), r.text);
    }
    EXPECT_EQ(r.w->geometry(), r.geometry);
    EXPECT_EQ(r.w->isEnabled(), r.enabled);
  }
  EXPECT_EQ(f.edUser->pos(), QPoint(3, 47));
  EXPECT_EQ(f.edUser->width(), 148);
  EXPECT_EQ(f.edUser->MaxLength(), 20);
  EXPECT_EQ(f.edUser->Opis()->Caption(), "&Użytkownik:");
  EXPECT_LT(f.edUser->Opis()->geometry().bottom(), f.edUser->geometry().top());  // caption above the box
  EXPECT_EQ(f.xForceCursor->text(), "&Taki sam kursor");
  EXPECT_EQ(f.xSmoothView->text(), "&Antyaliasing");
  // The options panel: at least as built, grown for captions that need it, short of Pomoc.
  EXPECT_EQ(f.pnlOpcje->pos(), QPoint(113, 7));
  EXPECT_EQ(f.pnlOpcje->height(), 90);
  EXPECT_GE(f.pnlOpcje->width(), 104);
  EXPECT_LT(f.pnlOpcje->geometry().right(), f.btnHelp->geometry().left());
  // Every caption whole ("Taki sam kursor" lost its last letter).
  for (QWidget* w : {static_cast<QWidget*>(f.xForceCursor), static_cast<QWidget*>(f.xSmoothView),
                     static_cast<QWidget*>(f.lPriority)}) {
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_GE(w->width(), w->sizeHint().width());
    EXPECT_LE(w->geometry().right(), f.pnlOpcje->contentsRect().right());
  }
  EXPECT_FALSE(f.btnCancel->isVisible());
  EXPECT_EQ(f.lPriority->text(), "P&riorytet:");
  EXPECT_EQ(f.lPriority->buddy(), f.cPriority);
  ASSERT_EQ(f.cPriority->count(), 3);
  EXPECT_EQ(f.cPriority->itemText(0), "WYSOKI");
  EXPECT_EQ(f.cPriority->itemText(2), "NISKI");
  EXPECT_EQ(f.cPriority->currentIndex(), 1);
  EXPECT_EQ(f.chbProxy->toolTip(), "Jeżeli łączysz się przez serwer Proxy, zaznacz tę opcję");
  EXPECT_EQ(f.edUser->toolTip(), "Tu wpisz np. swoje nazwisko lub nazwę firmy");
  EXPECT_EQ(f.StatusText(), "Kliknij \"Zaloguj\" aby połączyć się z serwerem Wendor Software");
  EXPECT_EQ(f.lblStatusPanel->geometry(), QRect(0, 209 - 33, 410, 33));
  EXPECT_EQ(f.Dymek1->HintWidth(), 200);
  EXPECT_EQ(f.Dymek1->HidePause(), 2500);
  EXPECT_TRUE(f.PClient->UserNotify());
  EXPECT_TRUE(f.PClient->AutoSyncEvents());
  EXPECT_TRUE(f.PClient->MultiThreaded());
  EXPECT_EQ(f.PClient->RetryOtherCalls(), 5);
  EXPECT_EQ(f.PClient->DataEncrypt(), 16);
}

TEST_F(MainFormTest, UserBoxUpperCasesAndKeepsTwentyCharacters) {
  TMainForm& f = MakeForm();
  TypeName(QStringLiteral("  jan kowalski-łódź 0123456789"));
  EXPECT_EQ(f.edUser->text(), QStringLiteral("  JAN KOWALSKI-ŁÓDŹ "));
  EXPECT_EQ(f.PClient->LoginUserName(), WideToAnsi(u"JAN KOWALSKI-ŁÓDŹ"));  // trimmed
}

TEST_F(MainFormTest, PasswordBoxHidesItsTextAndGoesWithTheLogIn) {
  TMainForm& f = MakeForm();
  EXPECT_EQ(f.edPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(f.edPassword->Opis()->Caption(), "&Hasło:");
  EXPECT_EQ(f.edPassword->geometry().topLeft(), QPoint(160, 47));
  f.edPassword->setText(QStringLiteral("tajne hasło"));
  f.btnLogin->click();  // no name: the dialog, but the settings are taken first
  EXPECT_EQ(f.PClient->LoginPassword(), WideToAnsi(u"tajne hasło"));
}

TEST_F(MainFormTest, EmptyNameShowsTheDialogAndNothingElse) {
  TMainForm& f = MakeForm();
  f.btnLogin->click();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "Wprowadź nazwę użytkownika.");
  EXPECT_EQ(f.StatusText(), "Kliknij \"Zaloguj\" aby połączyć się z serwerem Wendor Software");
  EXPECT_TRUE(f.btnLogin->isEnabled());
  EXPECT_FALSE(f.PClient->Active());
  EXPECT_FALSE(f.PClient->Connected());
}

TEST_F(MainFormTest, EnterInTheUserBoxEqualsTheClick) {
  TMainForm& f = MakeForm();
  QTest::keyClick(f.edUser, Qt::Key_Return);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "Wprowadź nazwę użytkownika.");
  QTest::keyClick(f.edUser, Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(dialogs.size(), 2u);
}

TEST_F(MainFormTest, HelpShowsTheKeys) {
  TMainForm& f = MakeForm();
  f.btnHelp->click();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0],
            "Klawisze podczas sterowania zdalnym pulpitem:\r\n"
            "Pełny ekran (przeskalowany) włącz/wyłącz = [Win+S]\r\n"
            "Pełny ekran (100%) włącz/wyłącz = [Win+W]\r\n"
            "Sterowanie włącz/wyłącz = [Win+C] (w sterowaniu klawiatura, także [Alt+Tab], należy do\r\n"
            "zdalnego komputera; [Win+C] ją oddaje)");
}

// Texts from outside (gateway errors, user names) are shown as they are, never as markup:
// every label of the window is plain text.
TEST_F(MainFormTest, TextFromOutsideIsShownAsPlainText) {
  TMainForm& f = MakeForm();
  const QString hostile = QStringLiteral("<img src=\"/etc/passwd\"><b>JAN</b> &amp; co");
  f.PClientError(hostile.toStdString());
  EXPECT_EQ(f.StatusText(), hostile);
  for (QLabel* label : f.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

// The error path as the client reports it, without a gateway.
TEST_F(MainFormTest, ErrorsEndTheSessionOnTheWindowsSide) {
  const std::pair<const char*, const char*> rows[] = {
      {"Unable to connect to the Gateway.", "Błąd połączenia z serwerem Wendor Software"},
      {"Gateway requires Encryption.", "Błąd połączenia z serwerem Wendor Software: nieprawidłowy klucz bezpieczeństwa."},
      {"Too many users logged in.", "Too many users logged in."},
  };
  TMainForm& f = MakeForm();
  for (const auto& [msg, status] : rows) {
    SCOPED_TRACE(msg);
    f.PClientLogIn();
    f.PClientStart();
    f.btnLogin->setEnabled(false);
    ASSERT_TRUE(OnControlPage());
    f.PClientError(msg);
    // The session was the user's: it is logged in again shortly, unless cancelled.
    const QString again = QString::fromUtf8(status) + QStringLiteral(" Ponowne logowanie za 3 s.");
    EXPECT_EQ(f.StatusText(), again);
    EXPECT_TRUE(OnSetupPage());
    EXPECT_TRUE(f.btnLogin->isEnabled());
    EXPECT_TRUE(f.Relogging());
    EXPECT_TRUE(f.btnCancel->isVisibleTo(&f));
    f.PClientFatalError(msg);
    EXPECT_EQ(f.StatusText(), again);
    f.btnCancel->click();
    EXPECT_FALSE(f.Relogging());
    EXPECT_EQ(f.StatusText(), QString::fromUtf8("Logowanie przerwane."));
  }
}

TEST_F(MainFormTest, NoGatewayListeningShowsTheConnectionError) {
  testing::RefusedPort refused;
  WriteSettings(refused.port(), NewSecureKey());
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  EXPECT_FALSE(f.btnLogin->isEnabled());
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Błąd połączenia z serwerem Wendor Software"), 60s))
      << f.StatusText().toStdString();
  // The gateway and the cause, named; the log-in is tried again shortly (the user may
  // cancel that).
  EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral("Błąd połączenia z serwerem Wendor Software (127.0.0.1:%1): "
                                                       "serwer odrzucił połączenie. Ponowne logowanie za ")
                                            .arg(refused.port())))
      << f.StatusText().toStdString();
  EXPECT_TRUE(f.btnLogin->isEnabled());
  EXPECT_TRUE(f.btnCancel->isVisible());
  EXPECT_TRUE(f.Relogging());
  EXPECT_TRUE(OnSetupPage());
  ASSERT_GE(recorder.painted.size(), 3u);
  EXPECT_EQ(recorder.painted[1], "Tworzenie połączenia ...");
  EXPECT_EQ(recorder.painted[2], "Logowanie do serwera Wendor Software ...");
}

// A first log-in while the gateway is not up yet (a desktop shortcut started with the
// session) is tried again with the same countdown as a lost session, each second shown,
// until the gateway is there.
TEST_F(MainFormTest, AFirstLogInIsTriedAgainWithACountdownUntilTheGatewayIsUp) {
  if (!kGatewayProgram) GTEST_SKIP() << "zorvex-gateway is not part of this build";
  const std::string key = NewSecureKey();
  int port = 0;
  {
    const testing::RefusedPort free;  // a port nothing listens on until the gateway starts
    port = free.port();
  }
  ASSERT_NE(port, 0);
  WriteSettings(port, key);
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  const QString refused =
      QStringLiteral("Błąd połączenia z serwerem Wendor Software (127.0.0.1:%1): serwer odrzucił połączenie.").arg(port);
  ASSERT_TRUE(AwaitStatus(refused + " Ponowne logowanie za ")) << f.StatusText().toStdString();
  EXPECT_TRUE(f.btnCancel->isVisible());
  // The countdown, painted as it goes (each failed try starts one), and the tries.
  std::set<QString> countdown;
  const auto counted = [&] {
    countdown.clear();
    for (const QString& p : recorder.painted)
      if (p.startsWith(refused + " Ponowne logowanie za ")) countdown.insert(p);
    return countdown.size() >= 2 && std::find(recorder.painted.begin(), recorder.painted.end(),
                                              "Ponowne logowanie ...") != recorder.painted.end();
  };
  EXPECT_TRUE(Await(counted)) << "the countdown stood still at " << countdown.size() << " texts";
  EXPECT_TRUE(countdown.count(refused + " Ponowne logowanie za 3 s."));
  // The gateway comes up: the next try gets in.
  Gateway gateway(kGatewayProgram, dir, key);
  ASSERT_TRUE(gateway.Start(port));
  EXPECT_TRUE(AwaitStatus(QStringLiteral("Połączony jako \"JAN\"."), 60s)) << f.StatusText().toStdString();
  EXPECT_TRUE(OnControlPage());
}

// However long the status (a gateway's own message can be anything), the line shows it
// whole: the panel and the window grow for it; past several lines it ends in an ellipsis
// with the whole text in the tooltip.
TEST_F(MainFormTest, TheStatusLineShowsEveryMessageWhole) {
  TMainForm& f = MakeForm();
  const QString longAddress = QStringLiteral("https://") + QString(120, u'g') + QStringLiteral(".example/");
  const struct {
    const char* name;
    QString msg;
    bool whole;
  } rows[] = {
      {"short", QStringLiteral("Wylogowany"), true},
      {"a failure with its countdown",
       QStringLiteral("Błąd połączenia z serwerem Wendor Software (gateway.example.com:8182): serwer odrzucił "
                      "połączenie. Ponowne logowanie za 3 s."),
       true},
      {"a long message", QStringLiteral("Gateway message: ") + QStringLiteral("word ").repeated(60), true},
      {"a very long message", QStringLiteral("Gateway message: ") + QStringLiteral("word ").repeated(2000), false},
      {"a word wider than the line", QStringLiteral("Cannot reach ") + longAddress, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The client's messages are in the wire's code page.
    f.PClientError(WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(row.msg.utf16()),
                                                  static_cast<size_t>(row.msg.size()))));
    QCoreApplication::processEvents();
    QLabel* l = f.lblStatus;
    // The label's own measure of the text it shows fits its height, and it lies inside
    // the window.
    EXPECT_LE(l->heightForWidth(l->width()), l->height());
    EXPECT_TRUE(f.rect().contains(QRect(l->mapTo(&f, QPoint(0, 0)), l->size()))) << f.height();
    EXPECT_EQ(f.lblStatusPanel->geometry().bottom(), f.height() - 1);
    EXPECT_GE(f.lblStatusPanel->geometry().top(), f.pMaster->geometry().bottom());
    if (row.whole && !row.msg.contains(longAddress)) {
      EXPECT_EQ(l->text(), row.msg);
      EXPECT_TRUE(l->toolTip().isEmpty());
    } else {
      EXPECT_EQ(l->toolTip(), row.msg);
    }
    if (!row.whole) {
      EXPECT_TRUE(l->text().endsWith(QChar(0x2026)));
      EXPECT_LT(f.height(), 600);
    }
  }
  // A short status again: the window as built.
  f.PClientError("Wylogowany");
  EXPECT_EQ(f.size(), QSize(410, 209));
}

// The window opens where it was closed, when that place is on a screen; elsewhere (a
// screen gone since) centred.
TEST_F(MainFormTest, TheWindowOpensWhereItWasClosed) {
  {
    TMainForm& f = MakeForm();
    f.move(70, 50);
    EXPECT_TRUE(f.close());
    form.reset();
  }
  {
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.frameGeometry().topLeft(), QPoint(70, 50));
    f.move(-5000, 9000);
    EXPECT_TRUE(f.close());
    form.reset();
  }
  TMainForm& f = MakeForm();
  const QRect s = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(f.pos(), QPoint((s.width() - f.width()) / 2, (s.height() - f.height()) / 2));
}

// The desktop window's scale, chosen once, is kept with the other options; a value the
// toolbar does not offer counts as fitting the window.
TEST_F(MainFormTest, TheChosenScaleIsKept) {
  EXPECT_EQ(TViewerSettings::Load().Scale, 0);
  TViewerSettings s = TViewerSettings::Load();
  s.Scale = 75;
  s.Save();
  EXPECT_EQ(TViewerSettings::Load().Scale, 75);
  TMainForm& f = MakeForm();
  EXPECT_TRUE(f.close());  // saving the other options keeps it
  EXPECT_EQ(TViewerSettings::Load().Scale, 75);
  for (const char* bad : {"33", "-50", "many"}) {
    SCOPED_TRACE(bad);
    std::ofstream(TViewerSettings::FileName().toStdString()) << "[View]\nScale=" << bad << "\n";
    EXPECT_EQ(TViewerSettings::Load().Scale, 0);
  }
}

TEST_F(MainFormTest, UnreadableSettingsAreReportedInTheStatusLine) {
  std::ofstream(dir / "zorvex.conf") << "this line has no equals sign\n";
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  EXPECT_TRUE(f.StatusText().contains("zorvex.conf")) << f.StatusText().toStdString();
  EXPECT_FALSE(f.PClient->Active());
  EXPECT_TRUE(f.btnLogin->isEnabled());
}

TEST_F(MainFormTest, ClosingWritesThePlacementAndKeepsOtherFields) {
  TRtcRecord old;
  old.SetString("Inne", "zostaje");
  old.CreateRecord("MainForm")->SetInteger("Top", -1);
  std::ofstream(dir / "zorvex.ini") << old.ToCode();
  TMainForm& f = MakeForm();
  f.move(40, 30);
  const QRect g = f.frameGeometry();
  EXPECT_TRUE(f.close());
  const auto rec = RecordFromCode(LoadFileText(dir / "zorvex.ini"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->GetString("Inne"), "zostaje");
  TRtcRecord* m = rec->GetRecord("MainForm");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetInteger("Top"), g.top());
  EXPECT_EQ(m->GetInteger("Left"), g.left());
  EXPECT_EQ(m->GetInteger("Width"), g.width());
  EXPECT_EQ(m->GetInteger("Height"), g.height());
}

// The user name and the window options come back on the next run, from the user's
// configuration folder.
TEST_F(MainFormTest, SettingsSurviveARestart) {
  {
    TMainForm& f = MakeForm();
    EXPECT_EQ(f.edUser->text(), "");
    EXPECT_TRUE(f.xSmoothView->isChecked()) << "shrunk pictures are smoothed unless turned off";
    EXPECT_FALSE(f.xForceCursor->isChecked());
    TypeName("jan");
    f.xSmoothView->click();
    f.xForceCursor->click();
    f.xForceCursor->click();
    f.xForceCursor->click();
    EXPECT_TRUE(f.close());
    form.reset();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "xdg/zorvex/viewer.conf"));
  TMainForm& f = MakeForm();
  EXPECT_EQ(f.edUser->text(), "JAN");
  EXPECT_FALSE(f.xSmoothView->isChecked());
  EXPECT_TRUE(f.xForceCursor->isChecked());
  // A click is remembered at once, even if the program never closes cleanly.
  f.xSmoothView->click();
  EXPECT_TRUE(TViewerSettings::Load().SmoothView);
  EXPECT_TRUE(TViewerSettings::Load().ForceCursor);
}

// An installed program (its folder not writable) keeps its placement and logs in the
// user's state folder.
TEST_F(MainFormTest, InstalledProgramWritesPlacementAndLogsIntoTheStateFolder) {
  std::ofstream(dir / "usr") << "";  // a file where the program's folder should be
  SetProgramFileName(dir / "usr/zorvex");
  ResetLogging();
  TMainForm& f = MakeForm();
  f.PClientFatalError("Unable to connect to the Gateway.");
  EXPECT_TRUE(f.close());
  EXPECT_TRUE(RecordFromCode(LoadFileText(dir / "state/zorvex/zorvex.ini")));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "state/zorvex/LOG/zorvex.log"));
}

TEST_F(MainFormTest, ClosingReplacesAnUnreadablePlacementFile) {
  std::ofstream(dir / "zorvex.ini") << "{ not a record";
  MakeForm().close();
  const auto rec = RecordFromCode(LoadFileText(dir / "zorvex.ini"));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->FieldCount(), 1);
  EXPECT_EQ(rec->GetRecord("MainForm")->GetInteger("Width"), form->frameGeometry().width());
}

// Takes the permission to raise the priority from the calling thread (its effective
// CAP_SYS_NICE; capabilities are per thread) for as long as it lives; a user without it
// changes nothing.
class WithoutNicePermission {
 public:
  WithoutNicePermission() {
    if (::syscall(SYS_capget, &header_, data_) != 0) return;
    auto& word = data_[CAP_SYS_NICE / 32].effective;
    const uint32_t bit = 1u << (CAP_SYS_NICE % 32);
    if (!(word & bit)) return;
    word &= ~bit;
    dropped_ = ::syscall(SYS_capset, &header_, data_) == 0;
  }
  ~WithoutNicePermission() {
    if (!dropped_) return;
    data_[CAP_SYS_NICE / 32].effective |= 1u << (CAP_SYS_NICE % 32);
    ::syscall(SYS_capset, &header_, data_);
  }
  WithoutNicePermission(const WithoutNicePermission&) = delete;
  WithoutNicePermission& operator=(const WithoutNicePermission&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data_[2]{};
  bool dropped_ = false;
};

// "NISKI" lowers the process at once; going back up needs a permission. Without it the
// list returns to the priority in force and the status line says why.
TEST_F(MainFormTest, PriorityListNeverShowsAPriorityTheProcessDoesNotHave) {
  TMainForm& f = MakeForm();
  WriteLog("probe");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "LOG")) << "logging is switched on at start";
  {
    WithoutNicePermission unprivileged;
    f.cPriority->setCurrentIndex(2);  // NISKI
    EXPECT_EQ(NiceWatku(), 19);
    for (int wanted : {1, 0}) {  // NORMALNY, WYSOKI
      SCOPED_TRACE(wanted);
      f.cPriority->setCurrentIndex(wanted);
      EXPECT_EQ(NiceWatku(), 19);
      EXPECT_EQ(f.cPriority->currentIndex(), 2);
      EXPECT_EQ(f.StatusText().toStdString(), StatusPriorytetu(wanted, 2));
    }
    bool logged = false;
    for (const auto& e : std::filesystem::directory_iterator(dir / "LOG"))
      logged |= LoadFileText(e.path().string()).find("not changed") != std::string::npos;
    EXPECT_TRUE(logged);
  }
  // With the permission (when the tests have it) the way back is open.
  f.cPriority->setCurrentIndex(1);
  if (NiceWatku() == 0) {
    EXPECT_EQ(f.cPriority->currentIndex(), 1);
  }
}

// ---- against the real gateway

TEST_F(MainFormGatewayTest, LogInLeadsThroughItsStatusesToTheControlPage) {
  TMainForm& f = MakeForm();
  TypeName("jan");
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako \"JAN\"."))) << f.StatusText().toStdString();
  EXPECT_TRUE(OnControlPage());
  EXPECT_TRUE(NoHostButtons());
  EXPECT_TRUE(f.btnLogout->isEnabled());
  const std::vector<QString> expected{
      "Kliknij \"Zaloguj\" aby połączyć się z serwerem Wendor Software", "Tworzenie połączenia ...",
      "Logowanie do serwera Wendor Software ...", "Zalogowany jako \"JAN\".", "Połączony jako \"JAN\"."};
  EXPECT_EQ(recorder.painted, expected);

  // A user whose name differs from the host's only in letter case is not the host.
  RecordClientEvents();
  auto other = Watch(*gateway, "zorvex", true);
  ASSERT_TRUE(Await([&] { return !usersIn.empty(); }));
  EXPECT_EQ(usersIn.back(), "zorvex");
  EXPECT_TRUE(NoHostButtons());
}

TEST_F(MainFormGatewayTest, HostArrivingAndLeavingTogglesBothButtons) {
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako")));
  RecordClientEvents();
  auto host = Watch(*gateway, "ZORVEX", true);
  ASSERT_TRUE(Await([&] { return HostButtons(); }));
  f.btnDesktopView->click();  // asks for the desktop: a watching host does not answer
  f.btnCommunicate->click();  // asks the host's chat room to take this user in
  EXPECT_TRUE(HostButtons());
  const auto rest = host->CloseAndReadRest();
  // The watcher may print that request ("data JAN ...") before it logs out.
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "logout");
  ASSERT_TRUE(Await([&] { return NoHostButtons(); }));
  EXPECT_EQ(usersOut.back(), "ZORVEX");
  EXPECT_TRUE(OnControlPage());
}

TEST_F(MainFormGatewayTest, LogOutReturnsToLoggedOut) {
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako")));
  f.btnLogout->click();
  ASSERT_TRUE(Await([&] { return !f.StatusText().startsWith(QStringLiteral("Połączony")); }));
  EXPECT_EQ(f.StatusText(), "Wylogowany");
  EXPECT_TRUE(OnSetupPage());
  EXPECT_TRUE(f.btnLogin->isEnabled());
  EXPECT_FALSE(f.btnLogout->isEnabled());
  EXPECT_FALSE(f.PClient->Active());
}

TEST_F(MainFormGatewayTest, HostAlreadyPresentEnablesTheButtonsAtOnce) {
  auto host = Watch(*gateway, "ZORVEX", true);
  TMainForm& f = MakeForm();
  TypeName("ANNA");
  QTest::keyClick(f.edUser, Qt::Key_Return);
  ASSERT_TRUE(Await([&] { return HostButtons(); })) << f.StatusText().toStdString();
  EXPECT_EQ(f.StatusText(), "Połączony jako \"ANNA\".");
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(MainFormGatewayTest, StoppedGatewayShowsTheConnectionError) {
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako")));
  gateway->Stop();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Błąd połączenia z serwerem Wendor Software"), 90s))
      << f.StatusText().toStdString();
  EXPECT_TRUE(OnSetupPage());
  EXPECT_TRUE(f.btnLogin->isEnabled());
}

// The connection dialog: the gateway, the key and the name, saved for this user (0600),
// the key never shown; then a log-in with what it saved.
TEST_F(MainFormGatewayTest, ConnectionDialogSavesTheSettingsAndTheKeyStaysHidden) {
  namespace fs = std::filesystem;
  fs::remove(dir / "zorvex.conf");  // only the user's file: the key, no gateway yet
  const fs::path file = dir / "xdg/zorvex/zorvex.conf";
  TMainForm& f = MakeForm();
  QString keyShown, placeholder;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TConnectionDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->windowTitle().isEmpty());
    keyShown = d->edKey->text();
    placeholder = d->edKey->placeholderText();
    EXPECT_EQ(d->edKey->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d->edGateway->text(), "127.0.0.1");
    d->edGateway->setText(QStringLiteral("127.0.0.1:%1").arg(gateway->port()));
    d->edUser->setText(QStringLiteral("BETA"));
    d->accept();
  });
  ASSERT_TRUE(f.btnConnectionClick());
  EXPECT_TRUE(keyShown.isEmpty());
  EXPECT_FALSE(placeholder.isEmpty());
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const TRtcPortalSettings saved = TRtcPortalSettings::LoadFile(file);
  EXPECT_EQ(saved.Gateway, "127.0.0.1:" + std::to_string(gateway->port()));
  EXPECT_EQ(saved.SecureKey, key);  // left empty in the box: the key in force stays
  EXPECT_EQ(f.edUser->text(), "BETA");
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako \"BETA\"."))) << f.StatusText().toStdString();
  f.btnLogout->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Wylogowany")));

  // A new key typed in replaces the old; a wrong one makes the log-in fail by name.
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TConnectionDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->edKey->text().isEmpty());
    d->edKey->setText(QStringLiteral("0123456789ABCDEF"));
    d->accept();
  });
  ASSERT_TRUE(f.btnConnectionClick());
  EXPECT_EQ(TRtcPortalSettings::LoadFile(file).SecureKey, "0123456789ABCDEF");
  f.btnLogin->click();
  ASSERT_TRUE(Await([&] { return f.btnLogin->isEnabled(); }));
  EXPECT_TRUE(f.StatusText().endsWith(QStringLiteral("nieprawidłowy klucz bezpieczeństwa."))) << f.StatusText().toStdString();

  // Cancelled: nothing written.
  const std::string before = LoadFileText(file);
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<TConnectionDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->edGateway->setText(QStringLiteral("elsewhere"));
    d->reject();
  });
  EXPECT_FALSE(f.btnConnectionClick());
  EXPECT_EQ(LoadFileText(file), before);
}

TEST_F(MainFormGatewayTest, NameInUseIsNamedWithTheGateway) {
  auto holder = Watch(*gateway, "ALFA", false);  // holds the name
  TMainForm& f = MakeForm();
  RecordClientEvents();
  TypeName("ALFA");
  f.btnLogin->click();
  ASSERT_TRUE(Await([&] { return !fatals.empty(); })) << f.StatusText().toStdString();
  EXPECT_NE(fatals[0].rfind("Unable to connect", 0), 0u);
  // The other session may end (a crashed viewer's, until the gateway lets it go): tried
  // again shortly.
  EXPECT_TRUE(f.StatusText().startsWith(QStringLiteral("Błąd połączenia z serwerem Wendor Software (127.0.0.1:%1): ta "
                                                       "nazwa użytkownika jest już zalogowana. Ponowne logowanie za ")
                                            .arg(gateway->port())))
      << f.StatusText().toStdString();
  EXPECT_TRUE(OnSetupPage());
  EXPECT_TRUE(f.btnLogin->isEnabled());
  // The holder goes: the next try gets in.
  holder.reset();
  EXPECT_TRUE(AwaitStatus(QStringLiteral("Połączony jako \"ALFA\"."), 90s)) << f.StatusText().toStdString();
}

using testing::SilentPort;

TEST_F(MainFormTest, ALogInTheGatewayNeverAnswersCanBeCancelled) {
  SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  WriteSettings(silent.port(), NewSecureKey());
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.btnLogin->click();
  EXPECT_EQ(f.StatusText(), "Logowanie do serwera Wendor Software ...");
  EXPECT_TRUE(f.btnCancel->isVisible());
  EXPECT_FALSE(f.btnConnection->isEnabled());
  QTest::qWait(500);
  f.btnCancel->click();
  EXPECT_EQ(f.StatusText(), "Logowanie przerwane.");
  EXPECT_TRUE(f.btnLogin->isEnabled());
  EXPECT_FALSE(f.btnCancel->isVisible());
  EXPECT_TRUE(f.btnConnection->isEnabled());
  EXPECT_FALSE(f.PClient->Active());
  EXPECT_TRUE(OnSetupPage());
  // Nothing of the cancelled log-in comes back later.
  QTest::qWait(1500);
  EXPECT_EQ(f.StatusText(), "Logowanie przerwane.");
}

// Against real peers: each failure names the gateway and its cause, and is logged once
// however often the user tries. A first log-in is tried again only where the cause can
// pass by itself (no answer); a wrong key or TLS to a plain gateway waits for the user.
TEST_F(MainFormGatewayTest, LogInFailuresNameTheGatewayAndTheCause) {
  SilentPort silent;
  struct Row {
    const char* what;
    std::function<void(TMainForm&)> setUp;
    const char* cause;
    bool silent = false;  // also: tried again
  };
  const Row rows[] = {
      {"wrong key", [&](TMainForm&) { WriteSettings(gateway->port(), NewSecureKey()); },
       "nieprawidłowy klucz bezpieczeństwa."},
      {"TLS to a plain gateway",
       [&](TMainForm& f) {
         WriteSettings(gateway->port(), key);
         f.PClient->SetGate_SSL(true);
       },
       "błąd połączenia szyfrowanego (TLS)."},
      {"no answer",
       [&](TMainForm& f) {
         WriteSettings(silent.port(), key);
         f.PClient->SetGate_SSL(false);
         f.PClient->SetGate_Timeout(2);
       },
       "serwer nie odpowiada.", true},
  };
  TMainForm& f = MakeForm();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.setUp(f);
    const RtcString gw = "127.0.0.1:" + std::to_string(r.silent ? silent.port() : gateway->port());
    const QString expected = QStringLiteral("Błąd połączenia z serwerem Wendor Software (") +
                             QString::fromStdString(gw) + QStringLiteral("): ") + QString::fromUtf8(r.cause);
    for (int attempt = 0; attempt < 2; ++attempt) {
      TypeName("JAN");
      f.btnLogin->click();
      ASSERT_TRUE(Await([&] { return f.btnLogin->isEnabled(); }, 90s));
      if (r.silent) {
        EXPECT_TRUE(f.StatusText().startsWith(expected + QStringLiteral(" Ponowne logowanie za ")))
            << f.StatusText().toStdString();
        EXPECT_TRUE(f.Relogging());
      } else {
        EXPECT_EQ(f.StatusText(), expected);
        EXPECT_FALSE(f.Relogging());
      }
    }
    const std::string log = LoadFileText(dir / "LOG/zorvex.log");
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("LOGIN > " + gw + ": ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_GE(lines, 1u) << log;
    EXPECT_EQ(log.find(key), std::string::npos);  // the key is never logged
  }
  // Two attempts per cause, one line per cause.
  const std::string log = LoadFileText(dir / "LOG/zorvex.log");
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("LOGIN > ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 3u) << log;
}

// The lines a peer prints, gathered in a thread of their own, so that the test's main
// thread keeps serving the window (and the client's events) while it waits for one.
class PeerLines {
 public:
  explicit PeerLines(testing::WatchProcess& p) : p_(p), reader_([this] {
    while (!stop_) {
      std::string l = p_.ReadLine(std::chrono::milliseconds(500));
      if (l.empty()) continue;
      std::lock_guard lk(lock_);
      lines_.push_back(std::move(l));
    }
  }) {}
  ~PeerLines() {
    stop_ = true;
    reader_.join();
  }
  bool Has(const std::string& line) {
    std::lock_guard lk(lock_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }

 private:
  testing::WatchProcess& p_;
  std::mutex lock_;
  std::vector<std::string> lines_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

TEST_F(MainFormGatewayTest, CzatOpensTheChatWindowAndTheHostAndTheUserTalk) {
  ::signal(SIGPIPE, SIG_IGN);
  testing::WatchProcess host(ZORVEX_TOOL_PROGRAM,
                             {"--gateway", "127.0.0.1:" + std::to_string(gateway->port()), "--user", "ZORVEX", "--host"},
                             "chat");
  PeerLines hostSaid(host);
  TrdChatForm* chat = LogInAndOpenChat();
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->isVisible());
  EXPECT_EQ(chat->windowTitle(), "ZORVEX - Chat");
  EXPECT_TRUE(chat->CanOpenDesktop());  // the desktop module's call, for its Desktop button
  EXPECT_TRUE(chat->btnDesktop->isVisible());
  ASSERT_TRUE(Await([&] { return hostSaid.Has("joined ZORVEX JAN"); }));

  // What the user types reaches the host's console as a line...
  // Typed as the keyboard delivers it: one key event per character, Polish letters too.
  for (QChar c : QStringLiteral("dzień dobry")) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(chat, &press);
  }
  QTest::keyClick(chat, Qt::Key_Return);
  EXPECT_TRUE(Await([&] { return hostSaid.Has("msg ZORVEX JAN dzień dobry"); }));
  // ... and a line typed at the host shows in the window, in bold under the host's name.
  ASSERT_TRUE(host.WriteLine("witaj, JAN"));
  ASSERT_TRUE(Await([&] {
    const auto& lines = chat->History().Lines();
    return !lines.empty() && lines.back().Text == u"   witaj, JAN";
  }));
  EXPECT_TRUE(chat->History().Lines().back().Bold);
  EXPECT_TRUE(chat->mChatLog->toPlainText().contains(QStringLiteral("ZORVEX:")));

  // Closing the window leaves the room.
  QPointer<TrdChatForm> gone(chat);
  chat->btnClose->click();
  EXPECT_TRUE(Await([&] { return gone.isNull() && hostSaid.Has("left ZORVEX JAN"); }));
}

// The room's host floods the window with 100,000 typing notices in one "Put" (a peer in
// this process: the tool sends no control characters). The window handles them one by one
// in linear time; the processor time is printed, not asserted.
TEST_F(MainFormGatewayTest, AFloodOfTypingNoticesThroughTheGatewayIsHandledQuickly) {
  THeadlessMainThreadSync peerSync;  // never pumped: the peer's events are not synchronised
  TRtcHttpPortalClient peer(&peerSync);
  TRtcPChat room;
  peer.SetMultiThreaded(true);
  peer.SetGateAddr("127.0.0.1");
  peer.SetGatePort(std::to_string(gateway->port()));
  peer.SetDataEncrypt(16);
  peer.SetDataSecureKey(key);
  peer.SetDataForceEncrypt(true);
  peer.SetUserVisible(true);
  peer.SetLoginUserName("ZORVEX");
  room.SetClient(&peer);
  room.SetBeTheHost(true);
  peer.SetActive(true);

  TrdChatForm* chat = LogInAndOpenChat();
  ASSERT_NE(chat, nullptr);
  ASSERT_TRUE(Await([&] { return room.IsHostedMember("JAN"); }));

  constexpr int kNotices = 100000;
  const std::clock_t start = std::clock();
  const auto wallStart = std::chrono::steady_clock::now();
  peer.BeginBatch();
  for (int i = 0; i < kNotices; ++i) room.SendChatMessage("ZORVEX", i % 2 ? "\x01" : std::string(1, '\0'), nullptr);
  room.SendChatMessage("ZORVEX", "done", nullptr);
  peer.EndBatch(nullptr);
  ASSERT_TRUE(Await(
      [&] {
        const auto& lines = chat->History().Lines();
        return !lines.empty() && lines.back().Text == u"   done";
      },
      300s));
  std::printf("[ figures ] %d typing notices through the gateway: %.3f s of processor time, %.1f s in all\n",
              kNotices, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  ASSERT_NE(chat->UserBox("ZORVEX"), nullptr);
  EXPECT_EQ(chat->UserBox("ZORVEX")->Suffix(), "~");
  room.CloseChat("ZORVEX", nullptr);
  peer.SetActive(false);
  room.SetClient(nullptr);
}

TEST_F(MainFormGatewayTest, PodgladOpensTheHostsDesktopLiveAndTheBoxesReachIt) {
  ::signal(SIGPIPE, SIG_IGN);
  constexpr int kFrames = 4;
  testing::WatchProcess host(ZORVEX_TEST_HOST_PROGRAM,
                             {"--gateway", "127.0.0.1:" + std::to_string(gateway->port()), "--frames",
                              std::to_string(kFrames), "--interval", "100", "--cursor", "200,150"},
                             "");
  PeerLines hostSaid(host);
  TMainForm& f = MakeForm();
  f.xSmoothView->click();  // new windows take the boxes as they are (smoothing off)
  TypeName("JAN");
  f.btnLogin->click();
  ASSERT_TRUE(Await([&] { return HostButtons(); })) << f.StatusText().toStdString();

  f.btnDesktopView->click();
  TrdDesktopViewer* desktop = nullptr;
  ASSERT_TRUE(Await([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TrdDesktopViewer*>(w)) desktop = d;
    return desktop && desktop->myUI.ScreenReady() && desktop->sStatus->isHidden();
  }));
  EXPECT_TRUE(desktop->isVisible());
  EXPECT_EQ(desktop->windowTitle(), "ZORVEX - Desktop Control - Tylko podgląd");
  EXPECT_EQ(desktop->myUI.ControlMode(), rtcpNoControl);
  EXPECT_FALSE(desktop->myUI.SmoothScale());
  EXPECT_FALSE(desktop->myUI.ExactCursor());
  // Live: the picture follows the host to its last frame (the cursor's corner aside).
  const std::unique_ptr<TDib> last = testing::TestPicture(320, 200, 32, kFrames - 1);
  const QRect cursor(200 + 8 * (kFrames - 1) - 8, 150 + 5 * (kFrames - 1) - 8, 64, 64);
  auto differences = [&] {
    const QImage shot = desktop->pImage->grab().toImage();
    if (shot.size() != QSize(320, 200)) return -1;
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (!cursor.contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) != last->PixelRgb(x, y)) ++n;
    return n;
  };
  EXPECT_TRUE(Await([&] { return differences() == 0; }, 20s)) << differences() << " pixels differ";
  EXPECT_TRUE(hostSaid.Has("watching JAN"));

  // The boxes reach the open window at once.
  f.xSmoothView->click();
  EXPECT_TRUE(desktop->myUI.SmoothScale());
  f.xForceCursor->click();
  EXPECT_TRUE(desktop->myUI.ExactCursor());
  // The toolbar hidden stays hidden in the next windows, and the next run.
  EXPECT_TRUE(TViewerSettings::Load().Toolbar);
  desktop->tbTools->aHide->trigger();
  EXPECT_FALSE(TViewerSettings::Load().Toolbar);

  // Closing the window leaves the host's groups.
  QPointer<TrdDesktopViewer> gone(desktop);
  desktop->close();
  EXPECT_TRUE(Await([&] { return gone.isNull() && hostSaid.Has("left JAN"); }));
}

// What "zorvex --user NAME --open-desktop" (and "--full-screen", "--control") asks at
// start: the log-in at once, the host's desktop window as soon as the host arrives.
TEST_F(MainFormGatewayTest, StartLogsInAndOpensTheDesktopWhenTheHostArrives) {
  ::signal(SIGPIPE, SIG_IGN);
  struct Row {
    const char* user;
    bool fullScreen;
    bool control;
  };
  for (const Row& row : {Row{"JAN", false, false}, Row{"EWA", true, false}, Row{"ADA", false, true}}) {
    SCOPED_TRACE(row.user);
    TMainForm& f = MakeForm();
    TStartOptions options;
    options.User = row.user;
    options.OpenDesktop = true;
    options.FullScreen = row.fullScreen;
    options.Control = row.control;
    f.Start(options);
    ASSERT_TRUE(Await([&] { return OnControlPage(); })) << f.StatusText().toStdString();
    EXPECT_EQ(f.edUser->text(), QString::fromLatin1(row.user));
    auto desktopWindow = [] {
      TrdDesktopViewer* d = nullptr;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<TrdDesktopViewer*>(w); v && v->isVisible()) d = v;
      return d;
    };
    EXPECT_EQ(desktopWindow(), nullptr);  // no host yet: nothing opens

    testing::WatchProcess host(ZORVEX_TEST_HOST_PROGRAM,
                               {"--gateway", "127.0.0.1:" + std::to_string(gateway->port()), "--frames", "2",
                                "--interval", "100"},
                               "");
    PeerLines hostSaid(host);
    TrdDesktopViewer* desktop = nullptr;
    ASSERT_TRUE(Await([&] {
      desktop = desktopWindow();
      return desktop && desktop->myUI.ScreenReady() && desktop->sStatus->isHidden();
    }));
    EXPECT_EQ(desktop->windowTitle(), QString::fromUtf8(row.control ? "ZORVEX - Desktop Control - Sterowanie"
                                                                     : "ZORVEX - Desktop Control - Tylko podgląd"));
    EXPECT_EQ(desktop->Control(), row.control);
    EXPECT_EQ(desktop->FullScreen(), row.fullScreen);
    EXPECT_EQ(desktop->isFullScreen(), row.fullScreen);
    EXPECT_TRUE(desktop->ImageFillsWindow());
    EXPECT_TRUE(Await([&] { return hostSaid.Has(std::string("watching ") + row.user); }));

    // Closing it leaves the host's groups.
    QPointer<TrdDesktopViewer> gone(desktop);
    desktop->close();
    ASSERT_TRUE(Await([&] { return gone.isNull() && hostSaid.Has(std::string("left ") + row.user); }));
    f.close();
    form.reset();
  }
}

TEST_F(MainFormGatewayTest, ClosingWhileLoggedInLogsOut) {
  auto watcher = std::make_unique<testing::WatchProcess>(
      ZORVEX_TOOL_PROGRAM, std::vector<std::string>{"--gateway", gateway->address(), "--user", "OBSERWATOR",
                                                    "--notify"});
  ASSERT_TRUE(watcher->WaitForLine("start"));
  TMainForm& f = MakeForm();
  TypeName("JAN");
  f.PClient->SetUserVisible(true);  // so that the watcher sees it go
  f.btnLogin->click();
  ASSERT_TRUE(AwaitStatus(QStringLiteral("Połączony jako")));
  ASSERT_TRUE(watcher->WaitForLine("user-in JAN"));
  f.close();
  EXPECT_EQ(f.StatusText(), "Wylogowany");
  form.reset();
  EXPECT_TRUE(watcher->WaitForLine("user-out JAN", 15s));
}

}  // namespace
}  // namespace zorvex
