// The chat window on Qt's offscreen platform, linked to a real chat module on a portal
// client that records what is sent; the test plays the room's host through the module's
// notification slots.
#include "rdChat.h"
#include "rtcpDesktopControl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>

#include "RecordingPortal.h"
#include "TempDir.h"
#include "UnrtfPeer.h"
#include "rtcConv.h"

namespace zorvex {
namespace {

using Lines = std::vector<std::string>;
using namespace chatcolours;

std::string Utf8(const RtcWideString& w) { return WideToUtf8(w); }

class ChatWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<QApplication>(argc_, argv_);
    chat.SetClient(&portal);
    form = new TrdChatForm();
    form->myUI.SetUserName("ZORVEX");
    form->myUI.SetModule(&chat);
    form->show();
  }
  void TearDown() override {
    delete form.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    chat.SetClient(nullptr);
    app_.reset();
  }

  // This client asks for the host's room and the host adds it.
  void Open() {
    chat.OpenChat("ZORVEX", nullptr);
    chat.PortalJoinedUsersGroup(nullptr, "chat", "ZORVEX");
    portal.Take();
  }
  // A message arrives in the room from user (relayed by the host).
  void Receive(const std::string& user, const RtcString& text) {
    TRtcFunctionInfo call("msg");
    call.SetString("s", text);
    call.SetString("user", user);
    chat.PortalData(nullptr, "ZORVEX", call);
  }
  void Announce(const char* field, const std::string& user) {
    TRtcFunctionInfo call("chat");
    call.SetString(field, user);
    chat.PortalData(nullptr, "ZORVEX", call);
  }
  // What the window sent to the room, texts only: each a message to the host with its
  // text as the one field.
  Lines Sent() {
    Lines texts;
    for (const std::string& l : portal.Take()) {
      const std::string prefix = "to ZORVEX ";
      TRtcFunctionInfo* fn = nullptr;
      std::unique_ptr<TRtcValue> v;
      if (l.rfind(prefix, 0) == 0) {
        v = ValueFromCode(std::string_view(l).substr(prefix.size()));
        if (v->GetType() == vt_FunctionCall) fn = v->GetFunctionInfo();
      }
      if (fn && fn->FunctionName == "msg" && fn->FieldCount() == 1 && fn->NameAt(0) == "s")
        texts.push_back(fn->GetString("s"));
      else
        texts.push_back("other: " + l);
    }
    return texts;
  }
  Lines HistoryTexts() const {
    Lines t;
    for (const THistoryLine& l : form->History().Lines()) t.push_back(Utf8(l.Text));
    return t;
  }
  void Type(const QString& keys) { QTest::keyClicks(form, keys); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(form, key, mods); }

  testing::RecordingPortal portal;
  TRtcPChat chat;
  QPointer<TrdChatForm> form;

 private:
  int argc_ = 1;
  char name_[16] = "chat_ui_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(ChatWindowTest, OpeningTheRoomSetsTitlesAndTheOwnBox) {
  EXPECT_EQ(form->cTitle->text(), "VUZ Uvevid 2.0 Chat");
  EXPECT_EQ(form->size(), QSize(427, 414));
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
  Open();
  EXPECT_TRUE(form->RoomOpen());
  EXPECT_EQ(form->windowTitle(), "ZORVEX - Chat");
  EXPECT_EQ(form->cTitle->text(), "Chat - ZORVEX");
  EXPECT_FALSE(form->btnDesktop->isVisible());  // no desktop control module handed over
  ASSERT_NE(form->MyField(), nullptr);
  EXPECT_EQ(form->MyField()->UserName(), "ME");
  EXPECT_EQ(form->MyField()->CurrentLineLabel->text(), "|");
  EXPECT_TRUE(form->pTimer->isActive());
  // Text from outside is never read as markup.
  for (QLabel* l : form->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(ChatWindowTest, TheDesktopButtonAsksTheRoomsHostForItsDesktop) {
  TRtcPDesktopControl desktop;
  desktop.SetClient(&portal);
  form->SetOpenDesktop([&desktop](const RtcString& host) { desktop.OpenDesktop(host, nullptr); });
  Open();
  EXPECT_TRUE(form->btnDesktop->isVisible());
  portal.Take();
  QTest::mouseClick(form->btnDesktop, Qt::LeftButton);
  const Lines sent = portal.Take();
  ASSERT_EQ(sent.size(), 2u);  // the host asked to prove who it is, and for its desktop
  EXPECT_EQ(sent[0].rfind("to ZORVEX FC=hkey;", 0), 0u) << sent[0];
  EXPECT_EQ(sent[1].rfind("to ZORVEX FC=desk;", 0), 0u) << sent[1];
  form->SetOpenDesktop(nullptr);
  desktop.SetClient(nullptr);
}

TEST_F(ChatWindowTest, KeysTravelAsTheyAreTypedOrAsWholeLinesWhenHidden) {
  struct Row {
    const char* name;
    bool hidden;
    const char* typed;  // '<' is Backspace, '\n' Enter
    Lines sent;
    Lines history;
    const char* buffer;
  };
  const Row rows[] = {
      {"shown: every key, then the end of the line", false, "hi\n", {"h", "i", "\r"}, {"ME:", "   hi"}, ""},
      {"shown: Enter on an empty line still ends it", false, "\n", {"\r"}, {}, ""},
      {"shown: Backspace removes and tells", false, "ab<", {"a", "b", "\b"}, {}, "a"},
      {"shown: Backspace on nothing does nothing", false, "<", {}, {}, ""},
      {"hidden: typing started, then the line at once", true, "hi\n", {"\x01", "hi"}, {"ME:", "   hi"}, ""},
      {"hidden: Backspace to nothing stops typing", true, "a<", {"\x01", std::string(1, '\0')}, {}, ""},
  };
  Open();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (form->TypingHidden() != r.hidden) form->btnHideTyping->click();
    portal.Take();
    form->btnClearHistory->click();
    for (const char* c = r.typed; *c; ++c) {
      if (*c == '<') Key(Qt::Key_Backspace);
      else if (*c == '\n') Key(Qt::Key_Return);
      else Type(QString(QChar(*c)));
    }
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(HistoryTexts(), r.history);
    EXPECT_EQ(form->MyField()->Buffer(), r.buffer);
    form->MyField()->SetBuffer(QString());
  }
}

TEST_F(ChatWindowTest, OwnLinesAreBlackUnderAGreyHeader) {
  Open();
  Type("hi");
  Key(Qt::Key_Return);
  Type("yo");
  Key(Qt::Key_Enter);
  const std::vector<THistoryLine> want = {{u"ME:", kGrey, false}, {u"   hi", kBlack, false}, {u"   yo", kBlack, false}};
  EXPECT_EQ(form->History().Lines(), want);
  EXPECT_EQ(form->MyField()->LastMessage(), "yo");
  EXPECT_TRUE(form->MyField()->LastMessageLabel->isVisibleTo(form));
  // The pane shows the same lines, the second bold-free and black.
  EXPECT_EQ(form->mChatLog->toPlainText(), "ME:\n   hi\n   yo");
}

TEST_F(ChatWindowTest, OthersTypingShowsInTheirBoxAndEndsInTheHistory) {
  Open();
  Receive("ALICE", "h");
  TRdUserChatField* box = form->UserBox("ALICE");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->HeaderColour(), kMaroon);  // first of the colour cycle
  EXPECT_EQ(box->Buffer(), "h");
  Receive("ALICE", "i");
  EXPECT_EQ(box->CurrentLineLabel->text(), "hi~");
  Receive("ALICE", "\x08");
  Receive("ALICE", "i");
  Receive("ALICE", "\x01");
  EXPECT_EQ(box->Suffix(), "Typing ...");
  Receive("ALICE", std::string(1, '\0'));
  EXPECT_EQ(box->Suffix(), "~");
  Receive("ALICE", "\r");
  EXPECT_EQ(box->Buffer(), "");
  EXPECT_EQ(box->LastMessage(), "hi");
  const std::vector<THistoryLine> want = {{u"ALICE has JOINED the Chat.", kMaroon, false},
                                          {u"ALICE:", kGrey, false},
                                          {u"   hi", kMaroon, true}};
  EXPECT_EQ(form->History().Lines(), want);

  // A whole message: the unfinished line first, then the message; a long one is cut in
  // the box but whole in the history. A second user takes the next colour.
  Receive("ALICE", "x");
  Receive("ALICE", std::string(3000, 'w'));
  EXPECT_EQ(box->LastMessage(), QString(2048, 'w') + "...");
  EXPECT_EQ(form->History().Lines().size(), 5u);
  EXPECT_EQ(form->History().Lines()[3].Text, u"   x");
  EXPECT_EQ(form->History().Lines()[4].Text.size(), 3003u);
  Receive("BOB", "ok");
  EXPECT_EQ(form->UserBox("BOB")->HeaderColour(), kNavy);
  // Letters of code page 1250 arrive as Unicode.
  Receive("BOB", "\xbf\xf3\xb3w");
  EXPECT_EQ(form->UserBox("BOB")->LastMessage(), QStringLiteral("żółw"));
  // One's own messages, relayed back by the host, are not shown twice.
  Receive("ME", "mine");
  EXPECT_EQ(form->UserBox("ME"), nullptr);
  Announce("add", "ME");
  EXPECT_EQ(form->UserBox("ME"), nullptr);
}

TEST_F(ChatWindowTest, AUserLeavingWhileTypingKeepsTheUnfinishedText) {
  Open();
  Receive("ALICE", "a");
  Receive("ALICE", "b");
  Announce("rem", "ALICE");
  EXPECT_EQ(form->UserBox("ALICE"), nullptr);
  EXPECT_EQ(HistoryTexts(), (Lines{"ALICE has JOINED the Chat.", "ALICE:", "   ab", "ALICE has LEFT the Chat."}));
  EXPECT_EQ(form->History().Lines().back().Colour, kMaroon);
  // A join line in between brings the header back.
  Receive("ALICE", "again");
  EXPECT_EQ(HistoryTexts().back(), "   again");
  EXPECT_EQ(HistoryTexts()[HistoryTexts().size() - 2], "ALICE:");
}

TEST_F(ChatWindowTest, BusyBoxesRiseAboveIdleOnesUnlessLocked) {
  Open();
  // Each new box rises above the idle ones: the newest idle box is on top.
  for (const char* u : {"A", "B", "C"}) Receive(u, "done");
  const auto order = [this] {
    std::string o;
    for (TRdUserChatField* b : form->UserBoxes()) o += b->UserName().toStdString();
    return o;
  };
  EXPECT_EQ(order(), "CBA");
  Receive("A", "t");  // A is typing: it moves above the first idle box
  EXPECT_EQ(order(), "ACB");
  form->btnLockChatBoxes->click();
  EXPECT_EQ(form->btnLockChatBoxes->text(), "Unlock Boxes");
  Receive("B", "t");
  EXPECT_EQ(order(), "ACB");  // locked: B stays below the idle C
  form->btnLockChatBoxes->click();
  Receive("B", "u");
  EXPECT_EQ(order(), "ABC");
}

TEST_F(ChatWindowTest, PasteFinishesTheLineAndSendsTheTextWhole) {
  Open();
  struct Row {
    const char* name;
    QString clipboard;
    Lines sent;
    QString last;
  };
  const QString big(3000, 'p');
  const Row rows[] = {
      {"one character gets a space", "x", {"x "}, "x "},
      {"one trailing line break goes", "line\r\n", {"line"}, "line"},
      {"a long text is cut in the own box only", big, {std::string(3000, 'p')}, QString(2048, 'p') + " ..."},
      {"nothing to paste", "", {}, QString(2048, 'p') + " ..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QApplication::clipboard()->setText(r.clipboard);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Sent(), r.sent);
    EXPECT_EQ(form->MyField()->LastMessage(), r.last);
  }
  // An unfinished line is finished first.
  Type("ab");
  QApplication::clipboard()->setText("cd");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Sent(), (Lines{"a", "b", "cd"}));
  const Lines h = HistoryTexts();
  EXPECT_EQ(Lines(h.end() - 2, h.end()), (Lines{"   ab", "   cd"}));

  // The menu's Paste types the characters one by one.
  QApplication::clipboard()->setText("ok");
  form->Paste1->trigger();
  EXPECT_EQ(Sent(), (Lines{"o", "k"}));
  EXPECT_EQ(form->MyField()->Buffer(), "ok");
}

TEST_F(ChatWindowTest, WithoutAnOpenRoomKeysChangeNothing) {
  Type("abc");
  EXPECT_TRUE(portal.Take().empty());
  EXPECT_EQ(form->MyField(), nullptr);
}

TEST_F(ChatWindowTest, ButtonsToggleTheirCaptionsAndState) {
  Open();
  struct Row {
    QPushButton* button;
    QString off, on;
    std::function<bool()> state;
  };
  const Row rows[] = {
      {form->btnOnTop, "To Top", "Normal", [this] { return form->StayOnTop(); }},
      {form->btnLockChatBoxes, "Lock Chat Boxes", "Unlock Boxes", [this] { return form->BoxesLocked(); }},
      {form->btnHideHistory, "Hide History", "Show History", [this] { return form->HistoryHidden(); }},
      {form->btnHideTyping, "Hide my Typing", "Show my Typing", [this] { return form->TypingHidden(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.off.toStdString());
    EXPECT_EQ(r.button->text(), r.off);
    r.button->click();
    EXPECT_EQ(r.button->text(), r.on);
    EXPECT_TRUE(r.state());
    r.button->click();
    EXPECT_EQ(r.button->text(), r.off);
    EXPECT_FALSE(r.state());
  }
  form->btnHideHistory->click();
  EXPECT_FALSE(form->pMain->isVisible());
  EXPECT_FALSE(form->pSplit->isVisible());
  form->btnHideHistory->click();
  EXPECT_TRUE(form->pMain->isVisible());
  EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == form->StayOnTop());

  // Hiding the typing mid-line finishes the line (the others saw its keys); showing it
  // again sends an unfinished hidden line whole.
  portal.Take();
  Type("ab");
  form->btnHideTyping->click();
  Type("cd");
  form->btnHideTyping->click();
  EXPECT_EQ(Sent(), (Lines{"a", "b", "\r", "\x01", "cd"}));
  const Lines h = HistoryTexts();
  EXPECT_EQ(Lines(h.end() - 2, h.end()), (Lines{"   ab", "   cd"}));

  form->btnClearHistory->click();
  EXPECT_TRUE(form->History().Lines().empty());
  EXPECT_TRUE(form->mChatLog->toPlainText().isEmpty());
}

TEST_F(ChatWindowTest, TitleBarMovesTheWindowAndEdgesResizeIt) {
  // Drags of (20, 10) from the middle of each handle.
  const auto drag = [this](QWidget* handle) {
    const QPoint local = handle->rect().center();
    const QPoint start = handle->mapToGlobal(local);
    const auto send = [&](QEvent::Type t, QPoint global, Qt::MouseButtons buttons) {
      QMouseEvent e(t, QPointF(handle->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, buttons,
                    Qt::NoModifier);
      QApplication::sendEvent(handle, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(20, 10), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(20, 10), Qt::NoButton);
  };
  struct Row {
    const char* name;
    QWidget* handle;
    QRect change;  // added to left, top, width, height
  };
  const Row rows[] = {
      {"title bar", form->pTitle, {20, 10, 0, 0}},     {"title label", form->cTitle, {20, 10, 0, 0}},
      {"right edge", form->pRight, {0, 0, 20, 0}},     {"bottom edge", form->pBottom, {0, 0, 0, 10}},
      {"left edge", form->pLeft, {20, 0, -20, 0}},     {"top edge", form->pTop, {0, 10, 0, -10}},
      {"bottom-right corner", form->pSize1, {0, 0, 20, 10}}, {"top-left corner", form->pSize3, {20, 10, -20, -10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    form->setGeometry(100, 100, 427, 414);
    drag(r.handle);
    const QRect g = form->geometry();
    EXPECT_EQ(QRect(g.left() - 100, g.top() - 100, g.width() - 427, g.height() - 414), r.change);
  }
}

TEST_F(ChatWindowTest, ClosedRoomErrorAndLogOut) {
  Open();
  Receive("ALICE", "x");
  chat.PortalLeftUsersGroup(nullptr, "chat", "ZORVEX");
  EXPECT_FALSE(form->RoomOpen());
  EXPECT_EQ(form->windowTitle(), "(Closed) ZORVEX - Chat");
  EXPECT_EQ(form->cTitle->text(), "(Closed) Chat - ZORVEX");
  EXPECT_TRUE(form->UserBoxes().empty());
  EXPECT_EQ(HistoryTexts().back(), "ALICE has LEFT the Chat.");
  EXPECT_FALSE(form->pTimer->isActive());
  EXPECT_EQ(form->MyField()->Suffix(), "  ");

  Open();
  TRtcValue msg;
  msg.SetString("gone");
  chat.PortalError(nullptr, msg);
  EXPECT_EQ(form->windowTitle(), "(DISCONNECTED) ZORVEX - Chat");
  EXPECT_EQ(form->myUI.Module(), nullptr);  // unlinked for good
  Type("a");
  EXPECT_TRUE(portal.Take().empty());

  form->myUI.SetModule(&chat);
  chat.PortalLogOut(nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());  // closed and freed
}

TEST_F(ChatWindowTest, ClosingTheWindowLeavesTheRoom) {
  Open();
  form->btnClose->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(portal.Take(), (Lines{"leave ZORVEX chat"}));
  EXPECT_EQ(chat.FindUI("ZORVEX"), nullptr);
}

TEST_F(ChatWindowTest, HistorySavedAsRtfReadsBackWithColoursAndBold) {
  testing::TempDir dir;
  Open();
  Receive("ALICE", Utf8ToText("zażółć"));
  Type("mine");
  Key(Qt::Key_Return);
  const std::vector<THistoryLine> before = form->History().Lines();
  const QString file = QString::fromStdString(dir / "talk.hst");
  TrdChatForm::SetFileDialogReplacement([&file](bool) { return file; });
  form->miSaveHistory->trigger();

  // A real RTF reader sees the colours and the weight.
  const std::string html = testing::RunUnrtf("--html", file.toStdString());
  EXPECT_NE(html.find("<font color=\"#800000\"><b>"), std::string::npos) << html;
  EXPECT_NE(html.find("za&#380;&oacute;&#322;&#263;"), std::string::npos) << html;
  EXPECT_NE(html.find("<font color=\"#808080\">ME:"), std::string::npos) << html;

  // Our reader gives the same lines back; the last speaker stays as it was.
  form->btnClearHistory->click();
  Type("x");
  Key(Qt::Key_Return);
  form->miLoadHistory->trigger();
  EXPECT_EQ(form->History().Lines(), before);
  EXPECT_EQ(Utf8(form->History().LastSpeaker()), "ME");
  EXPECT_EQ(form->mChatLog->toPlainText().split('\n').size(), static_cast<qsizetype>(before.size()));

  // A file that is not RTF is read as plain text.
  std::ofstream(file.toStdString()) << "just\r\ntext\r\n";
  form->miLoadHistory->trigger();
  EXPECT_EQ(HistoryTexts(), (Lines{"just", "text"}));
  form->miCopyHistory->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "just\r\ntext");

  // A file that cannot be read says so and keeps the history.
  QString error;
  EXPECT_FALSE(form->LoadHistory(QString::fromStdString(dir / "missing.hst"), error));
  EXPECT_TRUE(error.contains("missing.hst"));
  EXPECT_EQ(HistoryTexts(), (Lines{"just", "text"}));
  TrdChatForm::SetFileDialogReplacement({});
}

// A peer may send a flood of typing notices, characters and lines in one "Put": each
// costs the window a bounded amount of work (the figures are printed, not asserted).
TEST_F(ChatWindowTest, AFloodOfTypingNoticesCharactersAndLinesStaysLinear) {
  Open();
  constexpr int kFlood = 100000;
  const auto timed = [](const char* what, const std::function<void()>& f) {
    const std::clock_t start = std::clock();
    f();
    std::printf("[ figures ] %s: %.3f s of processor time\n", what,
                static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
  };
  timed("100000 typing notices", [&] {
    for (int i = 0; i < kFlood; ++i) Receive("MALLORY", i % 2 ? "\x01" : std::string(1, '\0'));
  });
  TRdUserChatField* box = form->UserBox("MALLORY");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Suffix(), "Typing ...");
  timed("100000 typed characters", [&] {
    for (int i = 0; i < kFlood; ++i) Receive("MALLORY", "a");
  });
  EXPECT_EQ(box->Buffer().size(), kFlood);
  // The box shows a bounded part of the line; the history gets it whole.
  EXPECT_EQ(box->CurrentLineLabel->text(), QString(TRdUserChatField::kShownLine, 'a') + "...Typing ...");
  timed("100000 backspaces", [&] {
    for (int i = 0; i < kFlood - 1; ++i) Receive("MALLORY", "\x08");
  });
  EXPECT_EQ(box->Buffer(), "a");
  Receive("MALLORY", "\r");
  constexpr int kLines = 10000;
  timed("10000 message lines", [&] {
    for (int i = 0; i < kLines; ++i) Receive("MALLORY", "line " + std::to_string(i));
  });
  EXPECT_EQ(box->LastMessage(), QStringLiteral("line 9999"));
  EXPECT_EQ(form->History().Lines().size(), 1u + 2u + kLines);  // joined, "   a" under its header, the lines
}

}  // namespace
}  // namespace zorvex
