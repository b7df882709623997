// Every window in one language: built under Polish and under English translators, each
// window's texts (labels, buttons, tab captions, menus and actions, window titles, tool
// tips, combo box items) are made of the translation file's texts for that language and
// the data the test gave (user names, a file name, numbers); nothing is left over from the
// other language or from no translation at all. Also: the locale picks the language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QXmlStreamReader>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "ConnectionDialog.h"
#include "MainThreadSyncFactory.h"
#include "NaglowekVel.h"
#include "RecordingPlayerWindow.h"
#include "RecordingTestSupport.h"
#include "RtcControlForm.h"
#include "SessionRecorder.h"
#include "TempDir.h"
#include "TestProcess.h"
#include "Translations.h"
#include "WDExtEdit.h"
#include "WDMessageDlg.h"
#include "XvfbProcess.h"
#include "rdChat.h"
#include "rdDesktopView.h"
#include "rtcConv.h"
#include "rtcLog.h"

namespace zorvex {
namespace {

// The texts of one translation file: what a window may show in that language.
std::vector<QString> TranslationsIn(const QString& file) {
  // Reads a Qt Linguist .ts file and collects the text of every translation element, in file
  // order.
  QFile f(file);
  // A file that cannot be opened fails the test but still returns, with no texts.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
  QXmlStreamReader xml(&f);
  std::vector<QString> out;
  QString text;
  bool inTranslation = false;
  while (!xml.atEnd()) {
    xml.readNext();
    // Each translation starts afresh.
    if (xml.isStartElement() && xml.name() == QLatin1String("translation")) {
      inTranslation = true;
      text.clear();
    } else if (inTranslation && xml.isStartElement() && xml.name() == QLatin1String("byte")) {
      // A byte element adds one character: its value attribute is read as hex after dropping the
      // first character.
      text += QChar(xml.attributes().value(QLatin1String("value")).mid(1).toInt(nullptr, 16));
    } else if (inTranslation && xml.isCharacters()) {
      text += xml.text();
    } else if (xml.isEndElement() && xml.name() == QLatin1String("translation")) {
      inTranslation = false;
      out.push_back(text);
    }
  }
  // Malformed XML fails the test, even after some texts were collected.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return out;
}

// Resolves the path against ZORVEX_SOURCE_DIR, or the working directory when that is unset. For
// example, "pl" gives "<dir>/translations/zorvex_pl.ts".
QString TsFile(const char* code) {
  const char* src = std::getenv("ZORVEX_SOURCE_DIR");
  return QString::fromUtf8(src ? src : ".") + QStringLiteral("/translations/zorvex_") +
         QLatin1String(code) + QStringLiteral(".ts");
}

// A caption without its "&" marks ("&&" stays one "&").
QString WithoutMarks(QString s) {
  // "&&" is parked as byte 1 so the removal below leaves it alone. For example, "Save && &Quit"
  // becomes "Save & Quit".
  s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  s.remove(QLatin1Char('&'));
  s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return s;
}

class Language {
 public:
  // Builds three things: FOwn holds every text of code, FPieces the lettered fixed parts of those
  // texts, and FForeign the texts of other that code does not also use.
  Language(const char* code, const char* other) {
    for (const QString& t : TranslationsIn(TsFile(code))) {
      const QString plain = WithoutMarks(t);
      FOwn.insert(plain);
      // The fixed parts of a text with %1, %2 ... in it.
      // Only parts with a letter: punctuation alone would cut into the data around it.
      static const QRegularExpression letter(QStringLiteral("\\p{L}"));
      // For example, "Recording: %1 @ %2" splits into "Recording: " and " @ ". Only the first is
      // kept, because " @ " has no letter. A text without %n is a single piece, so a whole own
      // text is removed in one step.
      for (const QString& part :
           plain.split(QRegularExpression(QStringLiteral("%[1-9]")), Qt::SkipEmptyParts))
        if (part.contains(letter)) FPieces.push_back(part);
    }
    // A text both files share, such as a word that is the same in both languages, is not counted
    // as foreign.
    for (const QString& t : TranslationsIn(TsFile(other)))
      if (!FOwn.count(WithoutMarks(t))) FForeign.insert(WithoutMarks(t));
    // Longest first: a longer text is taken out before a shorter one inside it.
    std::sort(FPieces.begin(), FPieces.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
  }

  // Why text is not in this language, or empty. data: the words the test supplied.
  QString Problem(const QString& shown, const QStringList& data) const {
    // Rejects a whole foreign text at once. Otherwise it removes every own piece and every data
    // word, then looks at what remains.
    const QString text = WithoutMarks(shown);
    if (FForeign.count(text)) return QStringLiteral("the other language's text");
    QString rest = text;
    // Each removed part is replaced by a space, so the letters on either side cannot join into a
    // new word.
    for (const QString& piece : FPieces) rest.replace(piece, QStringLiteral(" "));
    // Data is removed after the pieces, so a user name inside a translated text is still found.
    for (const QString& d : data) rest.replace(d, QStringLiteral(" "));
    // What is left may be numbers, punctuation, key names and single letters.
    static const QRegularExpression word(QStringLiteral("\\p{L}{2,}"));
    static const QStringList keys = {QStringLiteral("Ctrl"),  QStringLiteral("Alt"),
                                     QStringLiteral("Del"),   QStringLiteral("Tab"),
                                     QStringLiteral("Shift"), QStringLiteral("Win")};
    // Reports the first leftover word that is not a key name.
    for (auto it = word.globalMatch(rest); it.hasNext();) {
      const QString w = it.next().captured();
      if (!keys.contains(w))
        return QStringLiteral("\"") + w + QStringLiteral("\" is not of this language");
    }
    return {};
  }

 private:
  // Own texts without "&" marks.
  std::set<QString> FOwn;
  // Texts that appear only in the other language.
  std::set<QString> FForeign;
  // Kept longest first (see the constructor).
  std::vector<QString> FPieces;
};

// Every text the window shows or can show (its menus' actions), with where it is.
std::vector<std::pair<QString, QString>> TextsOf(QWidget& window) {
  // Pairs each text with a label made of the object name and the kind of text.
  std::vector<std::pair<QString, QString>> out;
  // Empty texts are skipped, so unset tool tips and placeholders are never checked.
  const auto add = [&out](const QObject* o, const char* what, const QString& text) {
    if (!text.isEmpty())
      out.emplace_back(o->objectName() + QStringLiteral(" ") + QLatin1String(what), text);
  };
  add(&window, "title", window.windowTitle());
  for (QWidget* w : window.findChildren<QWidget*>()) {
    // Hidden widgets are skipped, except menus: they stay hidden until they pop up, yet their
    // texts can be shown.
    if (!w->isVisibleTo(&window) && !qobject_cast<QMenu*>(w)) continue;
    add(w, "tool tip", w->toolTip());
    if (auto* l = qobject_cast<QLabel*>(w)) add(w, "label", l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) add(w, "button", b->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) add(w, "placeholder", e->placeholderText());
    if (auto* c = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < c->count(); ++i) add(w, "item", c->itemText(i));
    if (auto* t = qobject_cast<QTabWidget*>(w))
      for (int i = 0; i < t->count(); ++i) add(w, "tab", t->tabText(i));
    if (auto* m = qobject_cast<QMenu*>(w)) add(w, "menu", m->title());
    // The header bar paints its caption and the product's block.
    if (auto* h = qobject_cast<TNaglowekVel*>(w)) {
      add(w, "caption", h->Caption());
      // The product block lines are checked only when the bar shows that block.
      if (h->Opcje().testFlag(DaneFirmy)) {
        const TDaneFirmyTeksty& d = TNaglowekVel::Dane();
        for (const QString& line : {d.Nazwa, d.Ulica, d.KodMiasto, d.Www, d.Telefon, d.TelefonFax})
          add(w, "product block", line);
      }
    }
  }
  // Every action is listed whether visible or not, since menus and shortcuts can bring it up.
  for (QAction* a : window.findChildren<QAction*>()) {
    add(a, "action", a->text());
    add(a, "action tool tip", a->toolTip());
  }
  return out;
}

// The interface language under test, the code of its .ts file and the code of the other language.
struct Case {
  TInterfaceLanguage language;
  const char* code;
  const char* other;
};

class InterfaceLanguageTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Each test gets its own QApplication, built from argc_ and argv_, which live as long as the
    // fixture.
    app_ = std::make_unique<QApplication>(argc_, argv_);
    savedProgram_ = ProgramFileName();
    // The program file name points into the temporary directory, so its configuration is read from
    // there. The XDG variables below send other settings and state there too.
    SetProgramFileName(dir / "zorvex");
    ::setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    // Writes a configuration the windows can read, with a gateway and a key, so they can start
    // without a real server.
    std::ofstream(dir / "zorvex.conf") << "gateway = 127.0.0.1:9\nsecure_key = 0123456789ABCDEF\n";
    ResetLogging();
    // Every message dialog answers Ok at once, so no modal box stops a test.
    SetWDMessageDlgReplacement([](const QString&) { return int(QMessageBox::Ok); });
    // Translations must be installed before any window is built, or the windows would get
    // untranslated texts.
    translations_ = std::make_unique<TInterfaceTranslations>(GetParam().language);
    ASSERT_TRUE(translations_->Loaded())
        << "the embedded translation " << GetParam().code << " is missing";
    language_ = std::make_unique<Language>(GetParam().code, GetParam().other);
    sync_ = CreateMainThreadSync();
  }
  void TearDown() override {
    // The main-thread sync is shut down before the application it works with goes away.
    sync_->Shutdown();
    sync_.reset();
    translations_.reset();
    SetWDMessageDlgReplacement({});
    app_.reset();
    SetProgramFileName(savedProgram_);
    ResetLogging();
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
  }

  // Checks every text of window in its present state.
  void Check(QWidget& window, const char* state, const QStringList& data = {}) {
    // Processes pending events first, so texts changed by the last step are in place.
    SCOPED_TRACE(state);
    QCoreApplication::processEvents();
    const auto texts = TextsOf(window);
    // Fails for a window that shows no text at all, so a check cannot pass with nothing checked.
    EXPECT_FALSE(texts.empty());
    for (const auto& [where, text] : texts) {
      const QString problem = language_->Problem(text, data);
      EXPECT_TRUE(problem.isEmpty())
          << where.toStdString() << ": \"" << text.toStdString() << "\": " << problem.toStdString();
    }
  }

  testing::TempDir dir;
  std::unique_ptr<TMainThreadSync> sync_;
  std::unique_ptr<Language> language_;

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TInterfaceTranslations> translations_;
  RtcString savedProgram_;
  int argc_ = 1;
  char name_[16] = "language_test";
  char* argv_[2] = {name_, nullptr};
};

// The user names the tests set, plus the product name in both spellings. Problem removes these as
// data.
const QStringList kUsers = {QStringLiteral("ANNA"), QStringLiteral("ZORVEX"),
                            QStringLiteral("Zorvex")};

// Walks the main window through login, start, a fatal error, a new login and a cancel, checking
// its texts after each step.
TEST_P(InterfaceLanguageTest, MainWindowAndItsConnectionDialog) {
  TMainForm form(*sync_);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  Check(form, "at start", kUsers);
  // The check runs only after the window is shown, since isVisible is false for any widget of a
  // hidden window.
  EXPECT_FALSE(form.chbWinHTTP->isVisible()) << "a Windows-only option on Linux";
  form.edUser->setText(QStringLiteral("ANNA"));
  form.PClientLogIn();
  Check(form, "logged in", kUsers);
  form.PClientStart();
  Check(form, "started: the control page", kUsers);
  form.PClientFatalError("Unable to connect to the Gateway.");
  Check(form, "a failure", kUsers);
  form.btnLoginClick();
  Check(form, "logging in", kUsers);
  form.btnCancelClick();
  Check(form, "cancelled", kUsers);

  // Shown over the main form, so the form stays alive throughout.
  TConnectionDialog dialog(ProgramFileName(), QStringLiteral("ANNA"), &form);
  dialog.show();
  Check(dialog, "connection dialog", kUsers);
}

TEST_P(InterfaceLanguageTest, DesktopWindowFromWaitingToTheEnd) {
  auto* w = new TrdDesktopViewer();
  // Closing must not delete the window, because the unique_ptr below owns it and myUIClose may
  // close it.
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  const std::unique_ptr<TrdDesktopViewer> owned(w);
  w->myUI.SetUserName("ZORVEX");
  w->myUIOpen();
  w->show();
  Check(*w, "waiting for the first screen", kUsers);
  w->SetControl(true);
  Check(*w, "in control", kUsers);
  w->myUIClose();
  Check(*w, "closed by the host", kUsers);
  // Opens again so that the error ends a live view.
  w->myUIOpen();
  w->myUIError();
  Check(*w, "disconnected", kUsers);
}

TEST_P(InterfaceLanguageTest, ChatWindowOpenWithItsTogglesAndClosed) {
  auto* c = new TrdChatForm();
  c->setAttribute(Qt::WA_DeleteOnClose, false);
  const std::unique_ptr<TrdChatForm> owned(c);
  c->show();
  Check(*c, "before the room opens", kUsers);
  c->myUI.SetUserName("ZORVEX");
  c->myUIOpen();
  Check(*c, "room open", kUsers);
  // Clicks every toggle, so the texts of their switched states are checked too.
  for (QPushButton* b : {c->btnOnTop, c->btnLockChatBoxes, c->btnHideHistory, c->btnHideTyping})
    b->click();
  Check(*c, "every toggle switched", kUsers);
  c->myUIClose();
  Check(*c, "room closed", kUsers);
}

TEST_P(InterfaceLanguageTest, RecordingPlayer) {
  const std::string path = dir / "session.zvr";
  {
    // Writes a short recording with a join, three screen updates and a leave. The block ends
    // before the player opens the file, so the recorder is closed first.
    recording::TSessionRecorder r(
        recording::TRecordingWriter::Create(path, {1765650000000000, "ZORVEX", "ANNA"}),
        {1'000'000, 1 << 20});
    const std::vector<std::string> updates = testing::RecordingUpdates(3);
    r.Other(0, recording::TRecordKind::Join, "ANNA");
    for (size_t i = 0; i < updates.size(); ++i) r.Screen(int64_t(i) * 100'000, updates[i]);
    r.Other(250'000, recording::TRecordKind::Leave, "ANNA");
    r.Close();
  }
  QString error;
  const std::unique_ptr<TRecordingPlayerWindow> w = TRecordingPlayerWindow::Open(path, error);
  ASSERT_TRUE(w) << error.toStdString();
  w->show();
  // The file name is added as data, since the player may show it.
  Check(*w, "opened", kUsers + QStringList{QStringLiteral("session.zvr")});
}

// Runs each case with the other language as the foreign one. Each instance is named after its
// language code.
INSTANTIATE_TEST_SUITE_P(Languages, InterfaceLanguageTest,
                         ::testing::Values(Case{TInterfaceLanguage::Polish, "pl", "en"},
                                           Case{TInterfaceLanguage::English, "en", "pl"}),
                         [](const auto& info) { return std::string(info.param.code); });

// The program itself under a locale, on a private X display: the player's title shows the
// language it chose.
TEST(InterfaceLanguage, TheProgramSpeaksTheLocalesLanguage) {
  // A private 640 by 400 X display.
  testing::XvfbProcess xvfb(640, 400);
  ASSERT_TRUE(xvfb.started()) << "Xvfb did not start";
  testing::TempDir dir;
  const std::string path = dir / "session.zvr";
  {
    recording::TSessionRecorder r(
        recording::TRecordingWriter::Create(path, {1765650000000000, "ZORVEX", "ANNA"}),
        {1'000'000, 1 << 20});
    r.Screen(0, testing::RecordingUpdates(1)[0]);
    r.Close();
  }
  struct Row {
    const char* lang;
    const char* title;
  };
  // Matched as regular expressions against window titles. Under "C" the title is the Polish one.
  const Row rows[] = {{"en_US.UTF-8", "^Recording: ANNA @ ZORVEX"},
                      {"pl_PL.UTF-8", "^Nagranie: ANNA @ ZORVEX"},
                      {"C", "^Nagranie: ANNA @ ZORVEX"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lang);
    // LC_ALL and LC_MESSAGES are unset so that LANG alone decides the language. QT_QPA_PLATFORM is
    // unset too, and ASAN leak reports are turned off for the child.
    testing::TestProcess zorvex({"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u",
                                 "QT_QPA_PLATFORM", "DISPLAY=" + xvfb.display(),
                                 std::string("LANG=") + r.lang, "ASAN_OPTIONS=detect_leaks=0",
                                 ZORVEX_PROGRAM, "--play", path});
    ASSERT_TRUE(zorvex.started());
    std::string found;
    // 400 tries, 50 ms apart, give 20 s in all.
    for (int i = 0; i < 400 && found.empty(); ++i) {  // up to 20 s for a loaded machine
      found = testing::RunAndRead(
          {"env", "DISPLAY=" + xvfb.display(), "xdotool", "search", "--name", r.title});
      if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(found.empty()) << "no window titled " << r.title;
  }
}

TEST(InterfaceLanguage, TheLocaleChoosesPolishOrEnglish) {
  struct Row {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TInterfaceLanguage expected;
  };
  const auto pl = TInterfaceLanguage::Polish;
  const auto en = TInterfaceLanguage::English;
  // Covers the order LC_ALL, then LC_MESSAGES, then LANG, with empty values counting as unset.
  // Polish is chosen when no language is named, for pl and its variants; any other language gets
  // English.
  const Row rows[] = {
      {nullptr, nullptr, nullptr, pl},  // nothing set: the product's language
      {nullptr, nullptr, "pl_PL.UTF-8", pl},
      {nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, "de_DE.UTF-8", en},  // any other language: English
      {nullptr, nullptr, "C", pl},            // no language named
      {nullptr, nullptr, "C.UTF-8", pl},
      {nullptr, nullptr, "POSIX", pl},
      {nullptr, nullptr, "pl", pl},
      {nullptr, nullptr, "pl@euro", pl},
      {nullptr, "en_GB.UTF-8", "pl_PL.UTF-8", en},  // LC_MESSAGES before LANG
      {"pl_PL.UTF-8", "en_GB.UTF-8", "en_US", pl},  // LC_ALL before both
      {"", "", "en_US.UTF-8", en},                  // empty counts as not set
      {nullptr, nullptr, "plx_XX", en},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.lcAll ? r.lcAll : "-") + " " + (r.lcMessages ? r.lcMessages : "-") +
                 " " + (r.lang ? r.lang : "-"));
    // Passes the values in directly, so the test's own environment plays no part.
    EXPECT_EQ(InterfaceLanguageFromLocale(r.lcAll, r.lcMessages, r.lang), r.expected);
  }
}

}  // namespace
}  // namespace zorvex
