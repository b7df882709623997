// rdChat: the window of one chat room. A history pane of finished lines and, below it, one
// box per user with the text that user is typing right now: every key typed here travels
// to the room at once (unless the user hides its typing) and Enter turns the line into a
// history entry everywhere.
#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ChatMessages.h"
#include "rdChatHistory.h"
#include "rtcpChatUI.h"

class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QScrollArea;
class QTextEdit;
class QTimer;
class QVBoxLayout;

namespace zorvex {


// The box of one user: a header with the name and a body with the last finished message
// and the line being typed (prefix + buffer + suffix). Every text is shown as plain text.
// Main thread only; the labels belong to the box.
class TRdUserChatField : public QFrame {
 public:
  explicit TRdUserChatField(QWidget* parent);

  void SetUserName(const QString& name);
  const QString& UserName() const noexcept { return FUserName; }
  void SetBuffer(const QString& text);
  // In place, so a line typed one character at a time costs linear time.
  void AppendToBuffer(const QString& text);
  void ChopBuffer();
  const QString& Buffer() const noexcept { return FBuffer; }
  void SetPrefix(const QString& text);
  const QString& Prefix() const noexcept { return FPrefix; }
  void SetSuffix(const QString& text);
  const QString& Suffix() const noexcept { return FSuffix; }
  const QString& LastMessage() const noexcept { return FLastMessage; }
  void SetHeaderColour(uint32_t rgb);
  uint32_t HeaderColour() const noexcept { return FHeaderColour; }
  void SetBodyColour(uint32_t rgb);
  uint32_t BodyColour() const noexcept { return FBodyColour; }
  // Last message := buffer, buffer := empty; the last-message label shows it (hidden
  // while it is empty).
  void Commit();
  // Applies the colours again and recomputes the sizes.
  void Relayout();
  // Relayout when the shown line changed since the last one.
  void RelayoutIfChanged();
  // The current line shows at most this many characters of the buffer, then "...": the
  // label's layout is redone on every change, so what it shows stays bounded.
  static constexpr int kShownLine = 2048;
  // The two message labels' right-button releases go to handler (label, global position).
  void RouteMouseUp(std::function<void(QLabel*, QPoint)> handler);

  QFrame* HeaderPanel = nullptr;
  QLabel* NameLabel = nullptr;
  QFrame* BodyPanel = nullptr;
  QLabel* LastMessageLabel = nullptr;
  QLabel* CurrentLineLabel = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowCurrentLine();

  QString FUserName, FBuffer, FLastMessage, FPrefix, FSuffix;
  QString FLaidOut;  // the current line at the last relayout
  uint32_t FHeaderColour = chatcolours::kGrey;
  uint32_t FBodyColour = chatcolours::kWhite;
  std::function<void(QLabel*, QPoint)> FMouseUp;
};

// The chat window. Created by the main window's OnNewUI handler without an owner; it
// frees itself when closed, leaving the room first while still linked.
//
// Threads: main thread only. The link's events arrive there (the module calls the link in
// the main thread). Ownership: the widgets belong to the window through Qt's parent chain;
// the call that opens a desktop is the creator's (may be none).
class TrdChatForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLineLimit = 2048;

  explicit TrdChatForm(QWidget* parent = nullptr);
  ~TrdChatForm() override;
  TrdChatForm(const TrdChatForm&) = delete;
  TrdChatForm& operator=(const TrdChatForm&) = delete;

  // What the Desktop button does: open the desktop of the room's host (given its name).
  // None hides the button. The chat knows nothing of the desktop module: its creator
  // hands over this call.
  using TOpenDesktop = std::function<void(const RtcString& host)>;
  void SetOpenDesktop(TOpenDesktop open) { FOpenDesktop = std::move(open); }
  bool CanOpenDesktop() const noexcept { return static_cast<bool>(FOpenDesktop); }

  // For tests: replaces the history file dialogs (save: true for "Save History"); an
  // empty answer cancels. None restores the dialogs.
  static void SetFileDialogReplacement(std::function<QString(bool save)> replacement);

  // Components.
  QFrame* Panel3 = nullptr;
  QFrame* pTitle = nullptr;
  QLabel* cTitle = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* btnOnTop = nullptr;
  QPushButton* btnMinimize = nullptr;
  QPushButton* btnClose = nullptr;
  QFrame* pMain = nullptr;
  QTextEdit* mChatLog = nullptr;
  QFrame* pSplit = nullptr;
  QFrame* Panel12 = nullptr;
  QPushButton* btnDesktop = nullptr;
  QPushButton* btnClearHistory = nullptr;
  QPushButton* btnHideHistory = nullptr;
  QPushButton* btnHideTyping = nullptr;
  QPushButton* btnLockChatBoxes = nullptr;
  QFrame* myBox = nullptr;
  QScrollArea* pBox = nullptr;
  QFrame *pLeft = nullptr, *pRight = nullptr, *pTop = nullptr, *pBottom = nullptr;
  QFrame *pSize1 = nullptr, *pSize2 = nullptr, *pSize3 = nullptr, *pSize4 = nullptr;
  QTimer* pTimer = nullptr;
  QMenu* CopyPastePopupMenu = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;
  QMenu* HistoryPopupMenu = nullptr;
  QAction* miSaveHistory = nullptr;
  QAction* miLoadHistory = nullptr;
  QAction* miCopyHistory = nullptr;
  TRtcPChatUI myUI;

  // Handlers.
  void FormCreate();
  void FormClose();
  void FormDestroy();
  void FormResize();
  // One typed character (Delphi's key-press code: 8 Backspace, 13 Enter, 22 Ctrl+V).
  void FormKeyPress(char16_t Key);
  void pTimerTimer();
  void myUIInit();
  void myUIOpen();
  void myUIClose();
  void myUIError();
  void myUILogOut();
  void myUIUserJoined();
  void myUIUserLeft();
  void myUIMessage();
  void btnCloseClick();
  void btnMinimizeClick();
  void btnOnTopClick();
  void btnLockChatBoxesClick();
  void btnHideHistoryClick();
  void btnClearHistoryClick();
  void btnDesktopClick();
  void btnHideTypingClick();
  void Copy1Click();
  void Paste1Click();
  void miSaveHistoryClick();
  void miLoadHistoryClick();
  void miCopyHistoryClick();
  // A right-button release over a message label: remembers it and opens the menu there.
  void CopyPasteMouseEvent(QLabel* label, QPoint globalPos);

  // Saving and loading without the dialogs; false with the reason in error.
  bool SaveHistory(const QString& fileName, QString& error);
  bool LoadHistory(const QString& fileName, QString& error);

  // State, for tests.
  bool RoomOpen() const noexcept { return FOpen; }
  bool StayOnTop() const noexcept { return FOnTop; }
  bool BoxesLocked() const noexcept { return FLocked; }
  bool TypingHidden() const noexcept { return FTypingHidden; }
  bool HistoryHidden() const noexcept { return FHistoryHidden; }
  TRdUserChatField* MyField() const noexcept { return FMyField; }
  // The box of a user, none when it has none.
  TRdUserChatField* UserBox(const QString& user) const;
  // The other users' boxes, top to bottom.
  std::vector<TRdUserChatField*> UserBoxes() const;
  const TChatHistory& History() const noexcept { return FHistory; }
  // The room's name (the host's user name) and this user's own name.
  QString Room() const;
  QString OwnName() const;

  // A file larger than this is refused by "Load History".
  static constexpr qint64 kMaxHistoryFile = 16 << 20;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildComponents();
  void BindEvents();
  void OpenRoom(const QString& prefix);
  void CloseRoom(const QString& prefix);
  void SetCaptions(const QString& prefix);
  void AddUserBox(const QString& user);
  void RemoveUserBox(const QString& user);
  int TopOfIdleBoxes(const QString& user) const;
  // Moves the box up to the first idle box of the others, unless the boxes are locked.
  void RaiseBox(TRdUserChatField* box);
  void AddToHistory(const QString& user, const QString& text, uint32_t colour, THistoryKind kind);
  // Shows the history's lines in the pane from scratch.
  void ShowHistory();
  void AppendToPane(const std::vector<THistoryLine>& lines);
  void Send(const QString& text);
  void Send(chat_protocol::TTypingKind notice);
  void Paste(QString text);
  // Finishes the own unfinished line into the history; sendWhole also sends it.
  void FinishOwnLine(bool sendWhole);
  bool KeyToChar(const QKeyEvent& e, std::vector<char16_t>& keys) const;
  static bool DragStep(QEvent* event, QPoint& delta);
  void DragTitle(QEvent* event);
  void DragEdge(QWidget* edge, QEvent* event);
  void DragSplit(QEvent* event);
  void Beep();
  // A message from someone else while the window is not in front: restore, raise, beep.
  void CallAttention();
  // The boxes whose lines changed are laid out again when the event loop is next free.
  void RelayoutSoon();
  // The history pane shows its end when the event loop is next free.
  void ScrollHistorySoon();
  // Runs work when the event loop is next free, once however often it is asked meanwhile.
  void Soon(bool& pending, std::function<void()> work);

  TOpenDesktop FOpenDesktop;
  TRdUserChatField* FMyField = nullptr;
  // The user boxes while the room is open (user -> box).
  std::optional<std::map<QString, TRdUserChatField*>> FBoxes;
  QVBoxLayout* FBoxLayout = nullptr;
  QVBoxLayout* FMyBoxLayout = nullptr;
  TChatHistory FHistory;
  TChatColourCycle FColours;
  QLabel* FRememberedLabel = nullptr;
  bool FOpen = false;
  bool FOnTop = false;
  bool FLocked = false;
  bool FTypingHidden = false;
  bool FHistoryHidden = false;
  bool FClosing = false;
  QElapsedTimer FAttention;  // since the last CallAttention that acted
  bool FRelayoutPending = false;
  bool FScrollPending = false;
};

}  // namespace zorvex
