// The extended edit box with data types, buttons and checks, on the offscreen platform in
// the Polish locale (dates "dd.MM.yyyy", decimal ",").
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "FakeInputLanguages.h"
#include "Kalendarz.h"
#include "QtTestApp.h"
#include "WDExtEdit.h"
#include "WDFunGUIQt.h"

namespace zorvex {
namespace {

// Turns a TColor into a QColor through its red, green and blue parts, so the box's text colour can
// be compared with clRed, clBlue, clGreen and clGray.
QColor Q(TColor c) {
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// Each test builds a new 500×300 form holding the edit box at (100, 50), sized 148×21, and a
// "dalej" button below it. The button serves as a link target and as a place to move the focus to.
// The Polish default locale is set before the box is created.
class WDExtEditTypesTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    FForm = std::make_unique<QWidget>();
    FForm->resize(500, 300);
    FEdit = new TWDExtEdit(FForm.get());  // owned by the form
    FEdit->setGeometry(100, 50, 148, 21);
    FNext = new QPushButton(QStringLiteral("dalej"), FForm.get());
    FNext->setGeometry(100, 200, 80, 25);
  }
  void TearDown() override {
    // The form is destroyed first because it owns the box and the button; then the process-wide
    // hooks and the default locale are reset so that no later test inherits them.
    FForm.reset();
    TWDExtEdit::SetInputLanguages(nullptr);
    TWDExtEdit::SetWyborKatalogu({});
    QLocale::setDefault(QLocale::c());
    QtWidgetTest::TearDown();
  }
  // Used by the tests that send keys to a focused box or check where the focus goes: it waits for
  // the window to become active before it gives the box the focus.
  void ShowAndFocus() {
    FForm->show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    FEdit->setFocus();
  }
  // Builds validation options with only the data type set, so a test can add a range or a
  // precision before passing them to SetOpcjeWalidacji.
  TWalidacja Typ(TTypDanych t) {
    TWalidacja w;
    w.TypDanych = t;
    return w;
  }

  std::unique_ptr<QWidget> FForm;
  TWDExtEdit* FEdit = nullptr;
  QPushButton* FNext = nullptr;
};

TEST_F(WDExtEditTypesTest, TypedCharactersGoThroughTheTypesFilter) {
  FEdit->SetTypDanych(TTypDanych::tdPESEL);
  // The PESEL type sets the length limit itself; of the 15 typed characters only the 11 digits are
  // kept, and they fill that limit exactly.
  EXPECT_EQ(FEdit->MaxLength(), 11);
  Type(FEdit, QStringLiteral("44a05b14-01359x"));  // letters and dashes dropped as typed
  EXPECT_EQ(FEdit->text(), QStringLiteral("44051401359"));
  EXPECT_TRUE(FEdit->PoprawneDane());

  FEdit->clear();
  TWalidacja w = Typ(TTypDanych::tdFloat);
  w.Precyzja = 2;
  FEdit->SetOpcjeWalidacji(w);
  // Typing "1.2.34": the first "." turns into ",", and the second is refused because a separator
  // is already there, which leaves "1,234".
  Type(FEdit, QStringLiteral("1.2.34"));  // "." goes in as the locale's ","; no second one
  EXPECT_EQ(FEdit->text(), QStringLiteral("1,234"));
  EXPECT_FALSE(FEdit->PoprawneDane());  // three places after the separator
  // An invalid value is drawn in red and a valid one in blue, so each backspace that changes
  // validity also changes the colour.
  EXPECT_EQ(FEdit->TextColor(), Q(clRed));
  QTest::keyClick(FEdit, Qt::Key_Backspace);
  EXPECT_EQ(FEdit->text(), QStringLiteral("1,23"));
  EXPECT_TRUE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->TextColor(), Q(clBlue));

  FEdit->clear();
  FEdit->SetTypDanych(TTypDanych::tdMRN);
  Type(FEdit, QStringLiteral("12plżółw"));  // raised; Polish letters refused
  EXPECT_EQ(FEdit->text(), QStringLiteral("12PLW"));
}

TEST_F(WDExtEditTypesTest, IntegerBoxClampsIntoItsRange) {
  TWalidacja w = Typ(TTypDanych::tdInt);
  w.MinWartosc = 1;
  w.MaxWartosc = 10;
  FEdit->SetOpcjeWalidacji(w);
  std::vector<QString> changes;
  FEdit->OnChange = [&](QObject*) { changes.push_back(FEdit->text()); };
  // After "2" the text is within 1..10, so it stays; typing "5" would make "25", which is above 10
  // and becomes "10". OnChange therefore fires twice, once with each result.
  Type(FEdit, QStringLiteral("25"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("10"));
  // OnChange saw the clamped text once, not "25".
  EXPECT_EQ(changes, (std::vector<QString>{QStringLiteral("2"), QStringLiteral("10")}));
  // Text set from code is clamped too: -3 is below the minimum, so the box shows 1.
  FEdit->setText(QStringLiteral("-3"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("1"));
  FEdit->setText(QStringLiteral("abc"));  // pasted or set text is no number
  // No clamping applies to text that is not a number; the check reports it as invalid.
  EXPECT_FALSE(FEdit->PoprawneDane());
}

TEST_F(WDExtEditTypesTest, PastedTextIsCleanedWithoutASecondChange) {
  FEdit->SetTypDanych(TTypDanych::tdNrAkcyz);
  int changes = 0;
  FEdit->OnChange = [&](QObject*) { ++changes; };
  QGuiApplication::clipboard()->setText(QStringLiteral("pl-123"));
  // Pasting "pl-123" raises the letters and drops the dash, giving "PL123". The paste and the
  // cleaning together raise OnChange only once.
  FEdit->paste();
  EXPECT_EQ(FEdit->text(), QStringLiteral("PL123"));
  EXPECT_EQ(changes, 1);
  // "PL123" passes the cleaning but is too short to be a valid number.
  EXPECT_FALSE(FEdit->PoprawneDane());
  // As in the original's edit box, a paste is cut to MaxLength (13) before the cleaning.
  FEdit->clear();
  // The 17-character clipboard text is first cut to its first 13 characters, "pl-123 456/78";
  // removing the dash, spaces and slash then leaves "PL12345678".
  QGuiApplication::clipboard()->setText(QStringLiteral("pl-123 456/789 01"));
  FEdit->paste();
  EXPECT_EQ(FEdit->text(), QStringLiteral("PL12345678"));
  QGuiApplication::clipboard()->setText(QStringLiteral("pl12345678901"));
  // With everything selected the paste replaces the whole text; these 13 characters fit the limit
  // and only need raising.
  FEdit->selectAll();
  FEdit->paste();
  EXPECT_EQ(FEdit->text(), QStringLiteral("PL12345678901"));
  EXPECT_TRUE(FEdit->PoprawneDane());
}

TEST_F(WDExtEditTypesTest, CutWorksInDateBoxesButNotInTimeBoxes) {
  ShowAndFocus();
  FEdit->SetTypDanych(TTypDanych::tdData);
  FEdit->setText(QStringLiteral("18.05.2024"));
  FEdit->selectAll();
  // In a date box Ctrl+X empties the text and puts the old text on the clipboard.
  QTest::keyClick(FEdit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(FEdit->text(), QString());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("18.05.2024"));
  FEdit->SetTypDanych(TTypDanych::tdGodzina);
  FEdit->setText(QStringLiteral("12:30:00"));
  FEdit->selectAll();
  // In a time box the same keys leave the text in place.
  QTest::keyClick(FEdit, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(FEdit->text(), QStringLiteral("12:30:00"));
}

TEST_F(WDExtEditTypesTest, DatesBeforeTheFirstDayShowRed) {
  FEdit->SetTypDanych(TTypDanych::tdData);
  // 31.12.1899 is the earliest date accepted; one day earlier is invalid and shown in red.
  FEdit->setText(QStringLiteral("30.12.1899"));
  EXPECT_FALSE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->TextColor(), Q(clRed));
  FEdit->setText(QStringLiteral("31.12.1899"));
  EXPECT_TRUE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->TextColor(), Q(clBlue));
  // A read-only box shows valid text in green.
  FEdit->setReadOnly(true);
  EXPECT_EQ(FEdit->TextColor(), Q(clGreen));
}

TEST_F(WDExtEditTypesTest, RequirementColouring) {
  // Read before any requirement is set, so it can serve later as the plain background.
  const QColor normal = FEdit->NormalBackground();
  FEdit->SetWymagalnosc(TOpcjaWymagalnosci::wWymagane);
  // A required blank box gets a light red background and fails the check; any typed text brings
  // back the normal background.
  EXPECT_EQ(FEdit->palette().color(QPalette::Base), QColor(255, 128, 128));
  EXPECT_FALSE(FEdit->PoprawneDane());  // blank and required
  Type(FEdit, QStringLiteral("x"));
  EXPECT_EQ(FEdit->palette().color(QPalette::Base), normal);
  EXPECT_TRUE(FEdit->PoprawneDane());
  FEdit->SetWymagalnosc(TOpcjaWymagalnosci::wZabronione);
  // A forbidden box uses the palette's Midlight background and gray text.
  EXPECT_EQ(FEdit->palette().color(QPalette::Base), QPalette().color(QPalette::Midlight));
  EXPECT_EQ(FEdit->TextColor(), Q(clGray));
  FEdit->SetWymagalnosc(TOpcjaWymagalnosci::wBrak);
  EXPECT_EQ(FEdit->palette().color(QPalette::Base), normal);
  // The background follows colour changes while nothing is required.
  FEdit->SetColor(Qt::cyan);
  EXPECT_EQ(FEdit->palette().color(QPalette::Base), QColor(Qt::cyan));
}

TEST_F(WDExtEditTypesTest, AHandlerMayDecideTheCheck) {
  FEdit->SetTypDanych(TTypDanych::tdNIP);
  bool verdict = false;
  int calls = 0;
  // The handler receives the box as sender and a bool by reference that it can set.
  FEdit->GdySprawdzPoprawnosc = [&](QObject* sender, bool& p) {
    EXPECT_EQ(sender, FEdit);
    ++calls;
    p = verdict;
  };
  FEdit->setText(QStringLiteral("1234563218"));  // a valid NIP, refused by the handler
  EXPECT_FALSE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->TextColor(), Q(clRed));
  verdict = true;
  FEdit->setText(QStringLiteral("12"));  // accepted by the handler: no NIP check
  EXPECT_TRUE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->TextColor(), Q(clBlue));
  // The handler keeps the value: the type's check decides.
  FEdit->setText(QStringLiteral("123"));
  EXPECT_FALSE(FEdit->PoprawneDane());
  // The handler ran once for each of the three setText calls.
  EXPECT_EQ(calls, 3);
}

TEST_F(WDExtEditTypesTest, ChoosingATypeResetsTheBox) {
  FEdit->SetFontID(11);
  FEdit->setReadOnly(true);
  FEdit->SetEditMask(QStringLiteral("00;1;"));
  FEdit->setFrame(false);
  FEdit->SetTypDanych(TTypDanych::tdEAN);
  // Choosing a type resets the font id to 4 and clears read-only, the mask and the missing frame.
  EXPECT_EQ(FEdit->FontID(), 4);
  EXPECT_FALSE(FEdit->isReadOnly());
  EXPECT_EQ(FEdit->EditMask(), QString());
  EXPECT_TRUE(FEdit->hasFrame());
  EXPECT_EQ(FEdit->MaxLength(), 13);
  // The width follows the length limit: 13 characters at 7 pixels each plus 8 gives 99.
  EXPECT_EQ(FEdit->width(), 13 * 7 + 8);
  // What the designer adds for a type.
  FEdit->SetTypDanych(TTypDanych::tdGodzina);
  // UstawOpcjeTypu adds the companion options for the type: for a time box the spin button, the
  // action button with a clock icon, and the caption. The empty mask text "  :  :  " counts as
  // valid.
  FEdit->UstawOpcjeTypu();
  EXPECT_EQ(FEdit->Opcje(), opPrzyciskWyboru | opPrzyciskAkcji | opOpis);
  EXPECT_EQ(FEdit->Tekst(), QStringLiteral("  :  :  "));  // the empty mask
  EXPECT_TRUE(FEdit->PoprawneDane());
  EXPECT_EQ(FEdit->PrzyciskAkcji()->Ikonka(), TIkonka::ikZegar);
  FEdit->SetTypDanych(TTypDanych::tdNIP);
  FEdit->UstawOpcjeTypu();
  // For NIP only the caption is added.
  EXPECT_EQ(FEdit->Opcje(), TOpcjeWDExtEdit(opOpis));
}

TEST_F(WDExtEditTypesTest, ButtonsSitRightOfTheBoxWithTheCommentAfterThem) {
  FEdit->SetOpcje(opPrzyciskWyboru | opPrzyciskAkcji | opKomentarz | opOpis);
  FEdit->SetKomentarzTekst(QStringLiteral("uwaga"));
  FForm->show();
  TExtSpinButton* spin = FEdit->PrzyciskWyboru();
  TExtButton* akcja = FEdit->PrzyciskAkcji();
  ASSERT_NE(spin, nullptr);
  ASSERT_NE(akcja, nullptr);
  EXPECT_EQ(spin->objectName(), QStringLiteral("PrzyciskWyboru"));
  EXPECT_EQ(akcja->objectName(), QStringLiteral("PrzyciskAkcji"));
  // The box's right edge is 100 + 148 = 248. The 15×23 spin button sits 4 pixels to the right of
  // it and is centred on the 21-pixel box: (21 - 23) / 2 = -1, so its top is at 49.
  EXPECT_EQ(spin->geometry(), QRect(248 + 4, 50 + (21 - 23) / 2, 15, 23));
  EXPECT_EQ(akcja->geometry(), QRect(248 + 4 + 15 + 4, 50 + (21 - 23) / 2, 23, 23));
  // The comment label starts after both buttons and their gaps: 15 + 4 = 19 for the spin button
  // and 23 + 4 = 27 for the action button.
  EXPECT_EQ(FEdit->Komentarz()->x(), 248 + 4 + 19 + 27);
  // The outer box reaches left over the caption and its 4-pixel gap, and its width adds up the
  // caption, the box, both buttons and the comment.
  EXPECT_EQ(FEdit->ExtLeft(), 100 - FEdit->Opis()->width() - 4);
  EXPECT_EQ(FEdit->ExtSzerokosc(), FEdit->Opis()->width() + 4 + 148 + 19 + 27 + 4 + FEdit->Komentarz()->width());
  EXPECT_EQ(FEdit->Przycisk(), akcja);
  // Moving the outer box moves the edit box.
  FEdit->SetExtLeft(10);
  EXPECT_EQ(FEdit->ExtLeft(), 10);
  // After the outer box moves, the action button keeps the same offset from the box: 148 + 4 + 19.
  EXPECT_EQ(akcja->x(), FEdit->x() + 148 + 4 + 19);
  // Hidden with the box; freed with the flag.
  FEdit->hide();
  EXPECT_FALSE(akcja->isVisible());
  EXPECT_FALSE(spin->isVisible());
  FEdit->show();
  FEdit->SetOpcje(opOpis);
  // Clearing the flag deletes the button: the getter returns null and the form has no child of
  // that name left.
  EXPECT_EQ(FEdit->PrzyciskAkcji(), nullptr);
  EXPECT_EQ(FForm->findChild<QWidget*>(QStringLiteral("PrzyciskAkcji")), nullptr);
}

TEST_F(WDExtEditTypesTest, TheRightHandLinkLivesOnTheActionButton) {
  // The link is set before the button exists; creating the button moves the right-hand link onto
  // the button and points the button's left link back at the box.
  FEdit->SetLink(nkPrawo, FNext);
  FEdit->SetOpcje(opPrzyciskAkcji);
  TExtButton* akcja = FEdit->PrzyciskAkcji();
  EXPECT_EQ(akcja->Prawo(), FNext);
  EXPECT_EQ(akcja->Lewo(), FEdit);
  EXPECT_EQ(FEdit->Link(nkPrawo), FNext);
  auto* other = new QPushButton(FForm.get());
  FEdit->SetLink(nkPrawo, other);
  EXPECT_EQ(akcja->Prawo(), other);
  // Without the button the box keeps the link itself again.
  FEdit->SetOpcje({});
  EXPECT_EQ(FEdit->Link(nkPrawo), other);
}

TEST_F(WDExtEditTypesTest, SpinButtonsAndAltArrowsStepNumbersAndTimes) {
  ShowAndFocus();
  FEdit->SetTypDanych(TTypDanych::tdInt);
  FEdit->SetOpcje(opPrzyciskWyboru);
  FEdit->setText(QStringLiteral("1"));
  FEdit->PrzyciskWyboru()->Up()->click();
  EXPECT_EQ(FEdit->text(), QStringLiteral("2"));
  FEdit->PrzyciskWyboru()->Down()->click();
  FEdit->PrzyciskWyboru()->Down()->click();
  // From 2 the three down clicks give 1, then 0, and the last one leaves 0.
  FEdit->PrzyciskWyboru()->Down()->click();  // stops at 0
  EXPECT_EQ(FEdit->text(), QStringLiteral("0"));

  FEdit->SetTypDanych(TTypDanych::tdGodzina);
  FEdit->setText(QStringLiteral("12:30:45"));
  // Position 4 falls in the minutes, so Alt+Up raises only the minutes (30 to 31) and the caret
  // stays put.
  FEdit->setCursorPosition(4);  // in the minutes
  QTest::keyClick(FEdit, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(FEdit->text(), QStringLiteral("12:31:45"));
  EXPECT_EQ(FEdit->cursorPosition(), 4);
  FEdit->setSelection(0, 2);  // the hours selected
  // With the hours selected, Alt+Down lowers the hours and keeps the changed part selected.
  QTest::keyClick(FEdit, Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(FEdit->text(), QStringLiteral("11:31:45"));
  EXPECT_EQ(FEdit->selectedText(), QStringLiteral("11"));
  EXPECT_TRUE(FEdit->hasFocus());  // Alt+arrows do not move the focus in a time box
}

TEST_F(WDExtEditTypesTest, ActionButtonPutsTheTimeOrAChosenFolder) {
  FEdit->SetTypDanych(TTypDanych::tdGodzina);
  FEdit->SetOpcje(opPrzyciskAkcji);
  // For a time box the action button puts in the current time as hh:mm:ss.
  FEdit->PrzyciskAkcji()->click();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(FEdit->text()).hasMatch())
      << FEdit->text().toStdString();
  EXPECT_TRUE(FEdit->PoprawneDane());

  FEdit->SetTypDanych(TTypDanych::tdKatalog);
  EXPECT_EQ(FEdit->PrzyciskAkcji()->Ikonka(), TIkonka::ikKatalog);
  EXPECT_EQ(FEdit->MaxLength(), 8);  // the time type's: the folder type leaves it
  FEdit->UstawOpcjeTypu();           // as the designer does for folders: no limit
  EXPECT_EQ(FEdit->MaxLength(), 0);
  QString title, start;
  QString answer = QStringLiteral("/home/jan/dane");
  // The hook replaces the folder dialog. It gets the parent, the title and the current text as the
  // starting folder, and returns the chosen path; an empty answer leaves the text unchanged.
  TWDExtEdit::SetWyborKatalogu([&](QWidget*, const QString& t, const QString& s) {
    title = t, start = s;
    return answer;
  });
  FEdit->setText(QStringLiteral("/tmp"));
  FEdit->PrzyciskAkcji()->click();
  EXPECT_EQ(title, QStringLiteral("Wybierz katalog :"));
  EXPECT_EQ(start, QStringLiteral("/tmp"));
  EXPECT_EQ(FEdit->text(), answer);
  answer.clear();  // cancelled: the text stays
  FEdit->PrzyciskAkcji()->click();
  EXPECT_EQ(FEdit->text(), QStringLiteral("/home/jan/dane"));
}

TEST_F(WDExtEditTypesTest, InsertRunsTheButtonAndTheCalendarFillsADateBox) {
  ShowAndFocus();
  FEdit->SetTypDanych(TTypDanych::tdData);
  FEdit->SetOpcje(opPrzyciskAkcji);
  FEdit->SetLink(nkNastepny, FNext);
  FEdit->setText(QStringLiteral("18.05.2024"));
  FEdit->setFocus();
  TData shown{};
  // The calendar is modal, so the Insert key click returns only after it closes; the checks run
  // from a zero-delay timer inside the window's event loop. They record the date shown, step one
  // month forward and confirm with Return.
  QTimer::singleShot(0, [&] {
    auto* okno = qobject_cast<TOknoKalendarza*>(QApplication::activeModalWidget());
    ASSERT_NE(okno, nullptr);
    shown = okno->Data();
    okno->sbtNastepny->click();  // June
    QTest::keyClick(okno->calKalendarz->focusWidget(), Qt::Key_Return);
  });
  QTest::keyClick(FEdit, Qt::Key_Insert);
  using namespace std::chrono;
  // The calendar opens at the box's date, compared as a chrono year/month/day.
  EXPECT_EQ(shown, year(2024) / May / 18);
  EXPECT_EQ(FEdit->text(), QStringLiteral("18.06.2024"));
  // On to link 5: it has the window's focus once the window is active again.
  EXPECT_EQ(FForm->focusWidget(), FNext);

  // Esc leaves the text as it was.
  FEdit->setFocus();
  // Esc closes the calendar, and the text keeps the date from before.
  QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
  FEdit->PrzyciskAkcji()->click();
  EXPECT_EQ(FEdit->text(), QStringLiteral("18.06.2024"));
}

TEST_F(WDExtEditTypesTest, NavigationKeysAreConsumedEvenWithoutLinks) {
  ShowAndFocus();
  std::vector<int> seen;
  FEdit->OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers) { seen.push_back(key); };
  int returns = 0;
  QObject::connect(FEdit, &QLineEdit::returnPressed, [&] { ++returns; });
  // Up, Down and Return reach OnKeyDown but go no further: no returnPressed and no change of
  // focus, since no links are set.
  for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(FEdit, k);
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}));
  EXPECT_EQ(returns, 0);
  EXPECT_TRUE(FEdit->hasFocus());
  // Right at the end moves right; left in the middle stays in the text.
  FEdit->SetLink(nkPrawo, FNext);
  FEdit->setText(QStringLiteral("ab"));
  // Left with the caret inside the text only moves the caret; Right at the end follows the
  // right-hand link.
  FEdit->setCursorPosition(1);
  QTest::keyClick(FEdit, Qt::Key_Left);
  EXPECT_EQ(FEdit->cursorPosition(), 0);
  QTest::keyClick(FEdit, Qt::Key_End);
  QTest::keyClick(FEdit, Qt::Key_Right);
  EXPECT_TRUE(FNext->hasFocus());
}

TEST_F(WDExtEditTypesTest, GreekLayoutSwitchesToUsEnglishInCodeBoxes) {
  // The fake starts with Greek active and US English available; the test keeps a reference to it
  // to watch switches after handing it over.
  auto fake = std::make_unique<TFakeInputLanguages>(std::vector<int>{kLangGreek, kLangEnglishUS});
  TFakeInputLanguages& languages = *fake;
  TWDExtEdit::SetInputLanguages(std::move(fake));
  FEdit->SetTypDanych(TTypDanych::tdEORI);
  FEdit->SetAutoKlawiatura(true);
  ShowAndFocus();
  // An EORI box with AutoKlawiatura switches to US English when it gets the focus and back to
  // Greek when it loses it.
  EXPECT_EQ(languages.ActiveLanguage(), kLangEnglishUS);
  FNext->setFocus();
  EXPECT_EQ(languages.ActiveLanguage(), kLangGreek);  // back on leaving
  // Not for other types, nor without AutoKlawiatura.
  FEdit->SetTypDanych(TTypDanych::tdPESEL);
  FEdit->setFocus();
  EXPECT_EQ(languages.ActiveLanguage(), kLangGreek);
  FNext->setFocus();
  FEdit->SetTypDanych(TTypDanych::tdMRN);
  FEdit->SetAutoKlawiatura(false);
  FEdit->setFocus();
  EXPECT_EQ(languages.ActiveLanguage(), kLangGreek);
  // Only the two switches of the EORI box are counted: one on entry and one on leaving.
  EXPECT_EQ(languages.Switches, 2);
}

TEST_F(WDExtEditTypesTest, SlashedZerosAreDrawnOnlyOverZeros) {
  FEdit->SetFontID(2);
  FForm->show();
  // Where the zeros are: the columns in which "O0O0" and "OOOO" differ.
  FEdit->setText(QStringLiteral("OOOO"));
  // Three images are grabbed: all letters, letters mixed with zeros, and the same with slashed
  // zeros.
  const QImage letters = FEdit->grab().toImage();
  FEdit->setText(QStringLiteral("O0O0"));
  const QImage plain = FEdit->grab().toImage();
  FEdit->SetKreslZera(true);
  const QImage slashed = FEdit->grab().toImage();
  ASSERT_EQ(plain.size(), slashed.size());
  // A column is marked as a zero column wherever the plain image differs from the all-letters
  // image.
  std::vector<bool> zeroColumn(static_cast<size_t>(plain.width()), false);
  for (int x = 0; x < plain.width(); ++x)
    for (int y = 0; y < plain.height(); ++y)
      if (plain.pixel(x, y) != letters.pixel(x, y)) zeroColumn[static_cast<size_t>(x)] = true;
  int changedInZeros = 0, changedElsewhere = 0;
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == slashed.pixel(x, y)) continue;
      // A changed pixel counts as within a zero when its column or a neighbouring one is a zero
      // column; any other change counts as elsewhere.
      const bool nearZero = zeroColumn[static_cast<size_t>(x)] ||
                            (x > 0 && zeroColumn[static_cast<size_t>(x - 1)]) ||
                            (x + 1 < plain.width() && zeroColumn[static_cast<size_t>(x + 1)]);
      (nearZero ? changedInZeros : changedElsewhere) += 1;
    }
  // The slashes have to change more than six pixels in total and must leave the letters untouched.
  EXPECT_GT(changedInZeros, 6);
  EXPECT_EQ(changedElsewhere, 0);
  // In the text colour.
  bool textColoured = false;
  // At least one changed pixel must be pure blue, the colour of valid text.
  for (int y = 0; y < plain.height(); ++y)
    for (int x = 0; x < plain.width(); ++x)
      textColoured |= plain.pixel(x, y) != slashed.pixel(x, y) && QColor(slashed.pixel(x, y)) == QColor(Qt::blue);
  EXPECT_TRUE(textColoured);
}

}  // namespace
}  // namespace zorvex
