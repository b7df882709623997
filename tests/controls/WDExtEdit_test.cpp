#include "WDExtEdit.h"

#include <QPushButton>
#include <QWidget>
#include <vector>

#include "QtTestApp.h"

namespace zorvex {
namespace {

// The main window's user box: caption label above, upper case, 20 characters.
class WDExtEditTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    FForm = std::make_unique<QWidget>();
    FForm->resize(410, 209);
    FOther = new QPushButton(QStringLiteral("Za&loguj"), FForm.get());  // owned by the form
    FOther->setGeometry(3, 74, 86, 29);
    FEdit = new TWDExtEdit(FForm.get());  // owned by the form
    FEdit->SetCharCase(TEditCharCase::ecUpperCase);
    FEdit->SetMaxLength(20);
    FEdit->SetOpcje(opOpis);
    FEdit->Opis()->SetCaption(QStringLiteral("&Użytkownik:"));
    FEdit->SetOpisPozycja(TOpisPoz::opGora);
    FEdit->setGeometry(3, 47, 148, 21);
  }
  void TearDown() override {
    FForm.reset();
    QtWidgetTest::TearDown();
  }

  std::unique_ptr<QWidget> FForm;
  QPushButton* FOther = nullptr;
  TWDExtEdit* FEdit = nullptr;
};

TEST_F(WDExtEditTest, TypedLowerCasePolishTextShowsInUpperCase) {
  Type(FEdit, QStringLiteral("zażółć gęślą"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("ZAŻÓŁĆ GĘŚLĄ"));
  FEdit->clear();
  Type(FEdit, QStringLiteral("ala ma źrebię"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("ALA MA ŹREBIĘ"));
  // Text set by code follows the same rule, and the caret stays where it was.
  FEdit->setText(QStringLiteral("jaźń"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("JAŹŃ"));
}

TEST_F(WDExtEditTest, AtMostTwentyCharactersTypedOrSet) {
  EXPECT_EQ(FEdit->width(), 148);                           // MaxLength 20 with AutoWidth
  Type(FEdit, QStringLiteral("żółwżółwżółwżółwżółwżółw"));  // 24
  EXPECT_EQ(FEdit->text(), QStringLiteral("ŻÓŁWŻÓŁWŻÓŁWŻÓŁWŻÓŁW"));
  FEdit->setText(QStringLiteral("12345678901234567890X"));
  EXPECT_EQ(FEdit->text(), QStringLiteral("12345678901234567890"));
  // Lowering the limit cuts the text; 0 lifts it.
  FEdit->SetMaxLength(5);
  EXPECT_EQ(FEdit->text(), QStringLiteral("12345"));
  EXPECT_EQ(FEdit->width(), 5 * 7 + 8);
  FEdit->SetMaxLength(0);
  FEdit->setText(QString(40, QChar(u'x')));
  EXPECT_EQ(FEdit->text().size(), 40);
}

TEST_F(WDExtEditTest, CharactersTheEightBitTextCannotHoldAreDropped) {
  Type(FEdit, QStringLiteral("a\u2603b"));  // a snowman has no byte in code page 1250
  EXPECT_EQ(FEdit->text(), QStringLiteral("AB"));
  FEdit->setText(QStringLiteral("x\ty\u6F22\U0001F600z"));  // tab, CJK, a surrogate pair
  EXPECT_EQ(FEdit->text(), QStringLiteral("XYZ"));
}

TEST_F(WDExtEditTest, OnChangeRunsOncePerChangeWithTheFinalText) {
  std::vector<QString> seen;
  FEdit->OnChange = [&](QObject* sender) {
    EXPECT_EQ(sender, FEdit);
    seen.push_back(FEdit->text());
  };
  FEdit->setText(QStringLiteral("abc"));
  Type(FEdit, QStringLiteral("d"));
  Type(FEdit, QStringLiteral("\u2603"));  // dropped: the text does not change
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("ABC"), QStringLiteral("ABCD")}));
}

TEST_F(WDExtEditTest, OnKeyDownSeesEnterAndMaySwallowKeys) {
  std::vector<int> keys;
  bool swallow = false;
  FEdit->OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers) {
    keys.push_back(key);
    if (swallow) key = 0;
  };
  QTest::keyClick(FEdit, Qt::Key_Return);
  QTest::keyClick(FEdit, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Return}));
  EXPECT_EQ(FEdit->LastKey(), Qt::Key_Return);
  swallow = true;
  QTest::keyClick(FEdit, Qt::Key_A, Qt::NoModifier);
  EXPECT_EQ(FEdit->text(), QString());  // swallowed: nothing typed
}

TEST_F(WDExtEditTest, EnterUpAndDownAreConsumedAndFollowTheLinks) {
  int returns = 0;
  QObject::connect(FEdit, &QLineEdit::returnPressed, [&] { ++returns; });
  FForm->show();
  FForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  FEdit->setFocus();
  QTest::keyClick(FEdit, Qt::Key_Return);  // no link: consumed, nothing else
  EXPECT_EQ(returns, 0);
  EXPECT_TRUE(FEdit->hasFocus());
  FEdit->SetLink(nkNastepny, FOther);
  QTest::keyClick(FEdit, Qt::Key_Return);
  EXPECT_TRUE(FOther->hasFocus());
  // A box linked below another gets the link back up.
  auto* second = new TWDExtEdit(FForm.get());  // owned by the form
  second->show();
  FEdit->SetLink(nkDol, second);
  EXPECT_EQ(second->Link(nkGora), FEdit);
  FEdit->setFocus();
  QTest::keyClick(FEdit, Qt::Key_Down);
  EXPECT_TRUE(second->hasFocus());
  QTest::keyClick(second, Qt::Key_Up);
  EXPECT_TRUE(FEdit->hasFocus());
}

TEST_F(WDExtEditTest, CaptionLabelSitsAboveTheBoxAndFollowsIt) {
  FForm->show();
  TOpisLabel* opis = FEdit->Opis();
  ASSERT_NE(opis, nullptr);
  EXPECT_EQ(opis->objectName(), QStringLiteral("Opis"));
  EXPECT_EQ(opis->parentWidget(), FForm.get());
  EXPECT_EQ(opis->x(), 3);
  EXPECT_EQ(opis->y() + opis->height() + kDefaultOdstep, 47);
  FEdit->move(20, 80);
  EXPECT_EQ(opis->x(), 20);
  EXPECT_EQ(opis->y() + opis->height() + kDefaultOdstep, 80);
  EXPECT_TRUE(opis->isVisible());
  FEdit->hide();
  EXPECT_FALSE(opis->isVisible());
  FEdit->show();
  FEdit->setEnabled(false);
  EXPECT_FALSE(opis->isEnabled());
  // The bounding box takes the label in.
  const TWDRect ext = FEdit->ExtRect();
  EXPECT_EQ(ext.Top, opis->y());
  EXPECT_EQ(ext.Bottom(), 80 + FEdit->height());
  // Clearing the option frees the label.
  FEdit->SetOpcje({});
  EXPECT_EQ(FEdit->Opis(), nullptr);
  EXPECT_EQ(FForm->findChild<QLabel*>(QStringLiteral("Opis")), nullptr);
}

TEST_F(WDExtEditTest, CaptionAcceleratorFocusesTheBox) {
  FForm->show();
  FForm->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
  FOther->setFocus();
  ASSERT_TRUE(FOther->hasFocus());
  QTest::keyClick(FForm.get(), Qt::Key_U, Qt::AltModifier);  // "&Użytkownik:"
  EXPECT_TRUE(FEdit->hasFocus());
}

// Companion labels may carry text from outside: shown as it stands, never as markup.
TEST_F(WDExtEditTest, CaptionAndCommentAreNeverReadAsMarkup) {
  FEdit->SetOpcje(opOpis | opKomentarz);
  const QString hostile = QStringLiteral("<b>NIP</b> <img src=\"x\">");
  FEdit->SetKomentarzTekst(hostile);
  EXPECT_EQ(FEdit->Komentarz()->text(), hostile);
  EXPECT_EQ(FEdit->Komentarz()->textFormat(), Qt::PlainText);
  EXPECT_EQ(FEdit->Opis()->textFormat(), Qt::PlainText);
}

TEST_F(WDExtEditTest, FontTableAndCompanionFonts) {
  EXPECT_EQ(FEdit->FontID(), 2);
  EXPECT_EQ(FEdit->font().pixelSize(), 12);
  EXPECT_EQ(FEdit->Opis()->FontID(), 1);
  EXPECT_TRUE(FEdit->Opis()->font().bold());
  EXPECT_EQ(FEdit->Opis()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
  FEdit->SetFontID(12);  // outside the table: stored as 0, font unchanged
  EXPECT_EQ(FEdit->FontID(), 0);
  EXPECT_EQ(FEdit->font().pixelSize(), 12);
  FEdit->SetOpcje(opOpis | opKomentarz);
  ASSERT_NE(FEdit->Komentarz(), nullptr);
  EXPECT_EQ(FEdit->Komentarz()->FontID(), 3);
  FEdit->SetKomentarzTekst(QStringLiteral("uwaga"));
  EXPECT_EQ(FEdit->Komentarz()->x(), FEdit->x() + FEdit->width() + kDefaultOdstep);
}

TEST_F(WDExtEditTest, LabelsFreedByTheFormFirstAreForgotten) {
  // The form frees its children in order; a label freed before its box must not be
  // freed a second time by the box.
  auto form = std::make_unique<QWidget>();
  auto* edit = new TWDExtEdit;  // parentless first, then placed: its label comes later
  edit->SetOpcje(opOpis);
  edit->setParent(form.get());
  EXPECT_EQ(edit->Opis()->parentWidget(), form.get());
  delete edit->Opis();
  EXPECT_EQ(edit->Opis(), nullptr);
  form.reset();  // no double free (AddressSanitizer would say)
}

}  // namespace
}  // namespace zorvex
