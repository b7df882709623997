#include "BitBtnVel.h"

#include <QMenu>

#include "QtTestApp.h"
#include "WDExtEdit.h"

namespace zorvex {
namespace {

class BitBtnVelTest : public QtWidgetTest {
 protected:
  void SetUp() override {
    QtWidgetTest::SetUp();
    FForm = std::make_unique<QWidget>();
    FForm->resize(300, 200);
    for (int i = 0; i < 3; ++i) {
      FButtons[i] = new TBitBtnVel(QString::number(i), FForm.get());  // owned by the form
      FButtons[i]->setGeometry(10 + 90 * i, 10, 80, 25);
    }
    FMenu = new QMenu(FForm.get());
    for (const char* item : {"Pierwsza", "Druga", "Trzecia"})
      FTriggered.push_back(0), FMenu->addAction(QString::fromUtf8(item));
    for (int i = 0; i < 3; ++i)
      QObject::connect(FMenu->actions()[i], &QAction::triggered, [this, i] { ++FTriggered[static_cast<size_t>(i)]; });
  }
  void TearDown() override {
    FForm.reset();
    QtWidgetTest::TearDown();
  }
  void ShowAndFocus(QWidget* w) {
    FForm->show();
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    w->setFocus();
  }

  std::unique_ptr<QWidget> FForm;
  TBitBtnVel* FButtons[3] = {};
  QMenu* FMenu = nullptr;
  std::vector<int> FTriggered;
};

TEST_F(BitBtnVelTest, ArrowKeysFollowTheLinksAndAreConsumed) {
  TBitBtnVel *a = FButtons[0], *b = FButtons[1], *c = FButtons[2];
  a->SetLink(nkPrawo, b);
  EXPECT_EQ(b->Lewo(), a);  // the link back
  EXPECT_EQ(a->Link(nkSam), a);
  a->SetLink(nkNastepny, c);  // a button has no Enter link
  EXPECT_EQ(a->Link(nkNastepny), nullptr);
  ShowAndFocus(a);
  std::vector<int> seen;
  a->OnKeyDown = [&](QObject* sender, int& key, Qt::KeyboardModifiers) {
    EXPECT_EQ(sender, a);
    seen.push_back(key);
  };
  QTest::keyClick(a, Qt::Key_Down);  // no link down: consumed, focus stays
  EXPECT_TRUE(a->hasFocus());
  QTest::keyClick(a, Qt::Key_Right);
  EXPECT_TRUE(b->hasFocus());
  EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Down, Qt::Key_Right}));
  // Past a control that cannot take the focus.
  b->SetLink(nkPrawo, c);
  c->SetLink(nkLewo, nullptr);
  b->setEnabled(false);
  a->setFocus();
  QTest::keyClick(a, Qt::Key_Right);
  EXPECT_TRUE(c->hasFocus());
  // A handler that swallows the key keeps the button where it is.
  b->setEnabled(true);
  b->setFocus();
  b->OnKeyDown = [](QObject*, int& key, Qt::KeyboardModifiers) { key = 0; };
  QTest::keyClick(b, Qt::Key_Left);
  EXPECT_TRUE(b->hasFocus());
  // A freed control is no longer a link.
  delete c;
  EXPECT_EQ(b->Prawo(), nullptr);
}

TEST_F(BitBtnVelTest, LinksBetweenButtonsAndEditBoxes) {
  auto* edit = new TWDExtEdit(FForm.get());
  edit->setGeometry(10, 60, 100, 21);
  edit->SetLink(nkDol, FButtons[0]);
  EXPECT_EQ(FButtons[0]->Gora(), edit);
  ShowAndFocus(FButtons[0]);
  QTest::keyClick(FButtons[0], Qt::Key_Up);
  EXPECT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_TRUE(FButtons[0]->hasFocus());
}

TEST_F(BitBtnVelTest, PopupMenuOfOneVisibleItemRunsItOnClick) {
  TBitBtnVel* b = FButtons[0];
  b->SetPopupMenu(FMenu);
  FMenu->actions()[1]->setVisible(false);
  FMenu->actions()[2]->setVisible(false);
  FForm->show();
  QTest::mouseClick(b, Qt::LeftButton);
  EXPECT_EQ(FTriggered, (std::vector<int>{1, 0, 0}));
  EXPECT_FALSE(FMenu->isVisible());
  // A click handler wins over the menu.
  int clicks = 0;
  b->OnClick = [&](QObject*) { ++clicks; };
  b->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(FTriggered, (std::vector<int>{1, 0, 0}));
}

TEST_F(BitBtnVelTest, PopupMenuOfSeveralItemsDropsDownOnce) {
  TBitBtnVel* b = FButtons[1];
  b->SetPopupMenu(FMenu);
  FForm->show();
  // The press opens it at the button's bottom left; the click that follows does not open it
  // again.
  QTest::mousePress(b, Qt::LeftButton);
  EXPECT_TRUE(FMenu->isVisible());
  EXPECT_EQ(FMenu->pos(), b->mapToGlobal(QPoint(0, b->height())));
  int shows = 0;
  QObject::connect(FMenu, &QMenu::aboutToShow, [&] { ++shows; });
  b->Click();
  EXPECT_EQ(shows, 0);
  FMenu->hide();
  // A click (Space, say) opens it; right alignment puts its right edge at the button's.
  b->SetPopupAlignment(TPopupAlignment::paRight);
  b->Click();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(FMenu->pos().x() + FMenu->sizeHint().width(), b->mapToGlobal(QPoint(b->width(), 0)).x());
  FMenu->hide();
  EXPECT_EQ(FTriggered, (std::vector<int>{0, 0, 0}));
}

// A form of the library's form class and one derived from it; the class names count.
class TWDForm : public QWidget {
  Q_OBJECT
};
class TOknoFaktury : public TWDForm {
  Q_OBJECT
};

TEST_F(BitBtnVelTest, HintsTheFormGivesAreNotStored) {
  TWDForm wdForm;
  TOknoFaktury derived;
  QWidget plain;
  struct Row {
    const char* name;
    const char* hint;
    QWidget* form;
    bool stored;
  };
  const Row rows[] = {
      {"butAnuluj", "Esc", &wdForm, false},
      {"BUTANULUJ", " esc ", &derived, false},
      {"butOk", "Shift+Enter", &wdForm, false},
      {"butOk", "Esc", &wdForm, true},
      {"butAnuluj", "Esc", &plain, true},
      {"butZapisz", "Esc", &wdForm, true},
      {"butOk", "Zatwierdź", &derived, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.hint);
    auto* b = new TBitBtnVel(r.form);  // owned by the form
    b->setObjectName(QString::fromLatin1(r.name));
    b->setToolTip(QString::fromUtf8(r.hint));
    EXPECT_EQ(b->HintStored(), r.stored);
  }
}

}  // namespace
}  // namespace zorvex

#include "BitBtnVel_test.moc"
