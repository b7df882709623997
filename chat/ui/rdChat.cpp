/*
 * Builds the chat window of one room and the boxes of its members. TRdUserChatField shows one
 * person's name, last finished line and the line being typed. TrdChatForm keeps one such field for
 * the own line and one per other member in a scroll area, ordered by activity. Keys run through
 * FormKeyPress, which edits the own line and sends each character or whole lines through the link
 * myUI. The link's events come back through the myUI* handlers, which add, remove and update boxes
 * and write lines to the history pane. The frameless window draws its own title bar, edges and
 * splitter, and moves or resizes itself from mouse drags over them.
 */
#include "rdChat.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "WDFunGUIQt.h"
#include "WDMessageDlg.h"
#include "rtcConv.h"

namespace zorvex {

namespace {

// Thickness in pixels of the resize edges and the splitter; kCorner is the length of the two
// corner pieces that lie inside the left and right edges.
constexpr int kEdge = 3;
constexpr int kCorner = 12;

// Splits 0xRRGGBB into its channels: 0x102030 gives red 16, green 32, blue 48; bits above the low
// 24 are ignored.
QColor Colour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Sets the Window colour, and the WindowText colour when one is given; turning on
// autoFillBackground is what makes a plain QFrame paint that colour at all.
void Paint(QWidget* w, uint32_t background, std::optional<uint32_t> text = std::nullopt) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Colour(background));
  if (text) p.setColor(QPalette::WindowText, Colour(*text));
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// Changes only the text colour and leaves autoFillBackground as it is, so the background stays
// whatever the widget or its parent paints.
void TextColour(QWidget* w, uint32_t rgb) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, Colour(rgb));
  w->setPalette(p);
}

// Texts of the portal (code page 1250) for the screen and back.
QString FromWire(const RtcString& s) {
  const RtcWideString w = AnsiToWide(s);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}
// The reverse of FromWire: the QString's UTF-16 units are handed to WideToAnsi unchanged.
RtcString ToWire(const QString& s) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size())));
}
// Wide and FromWide only reinterpret UTF-16 units, with no code-page conversion; they carry text
// to and from the history store, which holds wide text.
RtcWideString Wide(const QString& s) {
  return RtcWideString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
QString FromWide(const RtcWideString& w) { return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size())); }

// A label that shows text from outside: plain text only.
QLabel* PlainLabel(QWidget* parent) {
  auto* l = new QLabel(parent);
  // Plain text format keeps any markup in a peer's name or message from being rendered as rich
  // text.
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::NoTextInteraction);
  return l;
}

QPushButton* FlatButton(const QString& caption, QWidget* parent, bool bold = false) {
  auto* b = new QPushButton(caption, parent);
  b->setFlat(true);
  // No focus, so clicking a button leaves the keyboard focus where the typing goes.
  b->setFocusPolicy(Qt::NoFocus);
  if (bold) {
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
  }
  return b;
}

QFrame* Panel(QWidget* parent, uint32_t colour) {
  auto* f = new QFrame(parent);
  Paint(f, colour);
  return f;
}

// The drag and resize state, shared by every chat window of the process.
struct TDragState {
  // True between a left press on a handle and its release.
  bool down = false;
  QPoint last;  // global position of the last applied step
};
// DragStep reads and writes this one instance, so only one drag can be in progress in the whole
// process at a time.
TDragState gDrag;

// Empty unless SetFileDialogReplacement set it. When set, the history menu asks it for a file name
// (true for saving, false for loading) instead of showing a QFileDialog.
std::function<QString(bool)>& FileDialogReplacement() {
  static std::function<QString(bool)> replacement;
  return replacement;
}

// The history's own lines, in every language the same: they are what ".hst" files keep.
const QString kJoined = QStringLiteral("has JOINED the Chat.");
const QString kLeft = QStringLiteral("has LEFT the Chat.");

}  // namespace

// ---------------------------------------------------------------------------------------
// TRdUserChatField

TRdUserChatField::TRdUserChatField(QWidget* parent) : QFrame(parent) {
  // Stacks a header row holding the name over a sunken body. The body holds the last finished
  // line, hidden until a Commit gives it text, and the line being typed.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  HeaderPanel = new QFrame(this);
  auto* hl = new QVBoxLayout(HeaderPanel);
  hl->setContentsMargins(2, 2, 2, 2);
  NameLabel = PlainLabel(HeaderPanel);
  NameLabel->setWordWrap(false);
  NameLabel->setText(QStringLiteral("NameLabel"));
  hl->addWidget(NameLabel);
  layout->addWidget(HeaderPanel);

  BodyPanel = new QFrame(this);
  BodyPanel->setFrameShape(QFrame::Panel);
  BodyPanel->setFrameShadow(QFrame::Sunken);
  auto* bl = new QVBoxLayout(BodyPanel);
  bl->setContentsMargins(4, 4, 4, 4);
  bl->setSpacing(2);
  LastMessageLabel = PlainLabel(BodyPanel);
  LastMessageLabel->setWordWrap(true);
  LastMessageLabel->hide();
  CurrentLineLabel = PlainLabel(BodyPanel);
  CurrentLineLabel->setWordWrap(true);
  bl->addWidget(LastMessageLabel);
  bl->addWidget(CurrentLineLabel);
  layout->addWidget(BodyPanel);

  // Both text labels report right-button releases and resizes to eventFilter.
  for (QLabel* l : {LastMessageLabel, CurrentLineLabel}) {
    l->installEventFilter(this);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  }
  // With a fixed vertical policy, the field's height is whatever Relayout sets from its content;
  // the scroll area does not stretch it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  Relayout();
}

void TRdUserChatField::SetUserName(const QString& name) {
  FUserName = name;
  NameLabel->setText(name);
}

void TRdUserChatField::ShowCurrentLine() {
  // With kShownLine N, a buffer of N+5 characters shows as its first N characters followed by
  // three dots. The label is set only when the composed text differs from what it already shows.
  const QString shown = FBuffer.size() > kShownLine ? FBuffer.left(kShownLine) + QStringLiteral("...") : FBuffer;
  const QString line = FPrefix + shown + FSuffix;
  if (line != CurrentLineLabel->text()) CurrentLineLabel->setText(line);
}

void TRdUserChatField::SetBuffer(const QString& text) {
  FBuffer = text;
  ShowCurrentLine();
}
void TRdUserChatField::AppendToBuffer(const QString& text) {
  FBuffer += text;
  // Refreshes only if the buffer was at most kShownLine long before the append; once it was
  // longer, the label already shows the cut text and the dots, which appending cannot change.
  // Example with kShownLine 10: going from 10 to 11 characters refreshes and the dots appear;
  // going from 11 to 12 does not.
  if (FBuffer.size() - text.size() <= kShownLine) ShowCurrentLine();  // else the shown part stays
}
void TRdUserChatField::ChopBuffer() {
  if (FBuffer.isEmpty()) return;
  // Only when the shortened buffer fits within kShownLine can the shown text change.
  FBuffer.chop(1);
  if (FBuffer.size() <= kShownLine) ShowCurrentLine();
}
void TRdUserChatField::SetPrefix(const QString& text) {
  FPrefix = text;
  ShowCurrentLine();
}
void TRdUserChatField::SetSuffix(const QString& text) {
  FSuffix = text;
  ShowCurrentLine();
}

void TRdUserChatField::SetHeaderColour(uint32_t rgb) {
  FHeaderColour = rgb;
  Paint(HeaderPanel, rgb);
  // The name is always white on the header colour, and the last finished line takes the header
  // colour, so each user's lines match their header.
  TextColour(NameLabel, chatcolours::kWhite);
  TextColour(LastMessageLabel, rgb);
}

void TRdUserChatField::SetBodyColour(uint32_t rgb) {
  FBodyColour = rgb;
  Paint(BodyPanel, rgb);
  TextColour(CurrentLineLabel, chatcolours::kBlack);
}

// Turns the line being typed into the last finished line and starts an empty one. An empty buffer
// hides the last-message label, so committing nothing clears the previous line from view.
void TRdUserChatField::Commit() {
  FLastMessage = FBuffer;
  FBuffer.clear();
  if (FLastMessage.isEmpty()) {
    LastMessageLabel->hide();
  } else {
    LastMessageLabel->setText(FLastMessage);
    LastMessageLabel->show();
  }
  ShowCurrentLine();
  Relayout();
}

void TRdUserChatField::RelayoutIfChanged() {
  // FLaidOut is the current-line text at the last Relayout; if the text is unchanged, the height
  // cannot have changed.
  if (CurrentLineLabel->text() != FLaidOut) Relayout();
}

void TRdUserChatField::Relayout() {
  FLaidOut = CurrentLineLabel->text();
  SetHeaderColour(FHeaderColour);
  SetBodyColour(FBodyColour);
  // The layout is activated first so that sizeHint reflects the current text and wrapping; the
  // fixed height then follows the content.
  if (layout()) layout()->activate();
  setFixedHeight(sizeHint().height());
  updateGeometry();
}

void TRdUserChatField::RouteMouseUp(std::function<void(QLabel*, QPoint)> handler) { FMouseUp = std::move(handler); }

bool TRdUserChatField::eventFilter(QObject* watched, QEvent* event) {
  // A right-button release on either text label goes to the handler set by RouteMouseUp and is
  // consumed; other buttons and events pass on.
  if (event->type() == QEvent::MouseButtonRelease && FMouseUp) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton) {
      FMouseUp(static_cast<QLabel*>(watched), me->globalPosition().toPoint());
      return true;
    }
  }
  // The current line wraps, so a width change can change its height; the field's fixed height is
  // therefore recomputed on every resize of that label.
  if (event->type() == QEvent::Resize && watched == CurrentLineLabel) setFixedHeight(sizeHint().height());
  return QFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------
// TrdChatForm: construction

void TrdChatForm::SetFileDialogReplacement(std::function<QString(bool save)> replacement) {
  FileDialogReplacement() = std::move(replacement);
}

// Frameless: the title bar, edges and corners are the window's own widgets, handled in
// eventFilter.
TrdChatForm::TrdChatForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  // Closing deletes the form, which runs the destructor and unlinks myUI.
  setAttribute(Qt::WA_DeleteOnClose);
  // The program ends with its main window; a chat window left open does not keep it alive.
  setAttribute(Qt::WA_QuitOnClose, false);
  // The forms' narrow font: the button bar's captions fit the widths the window gives them.
  setFont(CzcionkaFormularza());
  // BuildComponents must come first: BindEvents connects to the widgets it creates, and FormCreate
  // stops the timer it creates.
  BuildComponents();
  BindEvents();
  FormCreate();
}

TrdChatForm::~TrdChatForm() {
  FormDestroy();
  // No link event may reach a window that is going away.
  myUI.OnInit = myUI.OnOpen = myUI.OnClose = myUI.OnError = myUI.OnLogOut = nullptr;
  myUI.OnUserJoined = myUI.OnUserLeft = myUI.OnMessage = nullptr;
  myUI.SetModule(nullptr);
  if (FRememberedLabel) FRememberedLabel = nullptr;
}

void TrdChatForm::BuildComponents() {
  setWindowTitle(tr("Chat"));
  resize(427, 414);
  setMinimumSize(160, 120);

  // A 3 by 3 grid. pSize3 is the top-left corner and pSize1 the bottom-right one. The top edge
  // spans the two right columns and the bottom edge the two left ones, and Panel3 holds the
  // content in the middle.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  const auto edge = [this](Qt::CursorShape shape, uint32_t colour) {
    QFrame* f = Panel(this, colour);
    f->setCursor(shape);
    return f;
  };
  pSize3 = edge(Qt::SizeFDiagCursor, chatcolours::kBlack);
  pTop = edge(Qt::SizeVerCursor, chatcolours::kGrey);
  pLeft = edge(Qt::SizeHorCursor, chatcolours::kGrey);
  pRight = edge(Qt::SizeHorCursor, chatcolours::kGrey);
  pBottom = edge(Qt::SizeVerCursor, chatcolours::kGrey);
  pSize1 = edge(Qt::SizeFDiagCursor, chatcolours::kBlack);
  pSize3->setFixedSize(kEdge, kEdge);
  pSize1->setFixedSize(kEdge, kEdge);
  pTop->setFixedHeight(kEdge);
  pBottom->setFixedHeight(kEdge);
  pLeft->setFixedWidth(kEdge);
  pRight->setFixedWidth(kEdge);
  // The other two corner pieces lie inside the edges, at their ends.
  pSize4 = Panel(pLeft, chatcolours::kBlack);
  pSize4->setCursor(Qt::SizeFDiagCursor);
  pSize4->setGeometry(0, 0, kEdge, kCorner);
  // Where pSize2 sits at the foot of pRight depends on that edge's height, so resizeEvent sets its
  // geometry.
  pSize2 = Panel(pRight, chatcolours::kBlack);
  pSize2->setCursor(Qt::SizeFDiagCursor);

  Panel3 = new QFrame(this);
  grid->addWidget(pSize3, 0, 0);
  grid->addWidget(pTop, 0, 1, 1, 2);
  grid->addWidget(pLeft, 1, 0);
  grid->addWidget(Panel3, 1, 1);
  grid->addWidget(pRight, 1, 2);
  grid->addWidget(pBottom, 2, 0, 1, 2);
  grid->addWidget(pSize1, 2, 2);

  auto* body = new QVBoxLayout(Panel3);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  // Title bar.
  pTitle = Panel(Panel3, chatcolours::kTitle);
  pTitle->setFixedHeight(29);
  auto* tl = new QHBoxLayout(pTitle);
  tl->setContentsMargins(6, 0, 0, 0);
  tl->setSpacing(0);
  cTitle = PlainLabel(pTitle);
  QFont bold = cTitle->font();
  bold.setBold(true);
  cTitle->setFont(bold);
  cTitle->setText(tr("VUZ Uvevid 2.0 Chat"));
  tl->addWidget(cTitle, 1);
  Panel2 = Panel(pTitle, chatcolours::kMoneyGreen);
  auto* bl = new QHBoxLayout(Panel2);
  bl->setContentsMargins(2, 2, 2, 2);
  bl->setSpacing(2);
  btnOnTop = FlatButton(tr("To Top"), Panel2);
  btnMinimize = FlatButton(QStringLiteral("_"), Panel2);
  btnClose = FlatButton(QStringLiteral("X"), Panel2, true);
  for (QPushButton* b : {btnOnTop, btnMinimize, btnClose}) bl->addWidget(b);
  tl->addWidget(Panel2);
  body->addWidget(pTitle);

  // History.
  pMain = new QFrame(Panel3);
  // Starting height of the history; DragSplit changes it within bounds and btnHideHistoryClick
  // hides it.
  pMain->setFixedHeight(147);
  auto* ml = new QVBoxLayout(pMain);
  ml->setContentsMargins(2, 2, 2, 2);
  mChatLog = new QTextEdit(pMain);
  mChatLog->setReadOnly(true);
  // Accepts no rich text: only the formatted inserts of AppendToPane style the history.
  mChatLog->setAcceptRichText(false);
  mChatLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mChatLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mChatLog->setFocusPolicy(Qt::ClickFocus);
  // Right clicks open HistoryPopupMenu (save, load, copy) instead of the standard edit menu,
  // through the connection made in BindEvents.
  mChatLog->setContextMenuPolicy(Qt::CustomContextMenu);
  QFont logFont;
  logFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans")});
  logFont.setPixelSize(13);
  mChatLog->setFont(logFont);
  mChatLog->document()->setDefaultFont(logFont);
  ml->addWidget(mChatLog);
  body->addWidget(pMain);
  pSplit = Panel(Panel3, chatcolours::kGrey);
  pSplit->setFixedHeight(kEdge);
  pSplit->setCursor(Qt::SizeVerCursor);
  body->addWidget(pSplit);

  // Button bar.
  Panel12 = new QFrame(Panel3);
  Panel12->setFixedHeight(28);
  auto* pl = new QHBoxLayout(Panel12);
  pl->setContentsMargins(2, 2, 2, 2);
  pl->setSpacing(2);
  btnDesktop = FlatButton(tr("Desktop"), Panel12, true);
  // OpenRoom shows it only when CanOpenDesktop is true.
  btnDesktop->hide();
  btnClearHistory = FlatButton(tr("Clear History"), Panel12);
  btnHideHistory = FlatButton(tr("Hide History"), Panel12);
  btnHideTyping = FlatButton(tr("Hide my Typing"), Panel12);
  btnLockChatBoxes = FlatButton(tr("Lock Chat Boxes"), Panel12);
  for (QPushButton* b : {btnDesktop, btnClearHistory, btnHideHistory, btnHideTyping, btnLockChatBoxes})
    pl->addWidget(b);
  pl->addStretch(1);
  body->addWidget(Panel12);

  // Own box and the others' boxes.
  myBox = Panel(Panel3, chatcolours::kBox);
  // StrongFocus lets the own box take the keyboard focus; FormKeyPress moves the focus here from
  // the history.
  myBox->setFocusPolicy(Qt::StrongFocus);
  FMyBoxLayout = new QVBoxLayout(myBox);
  FMyBoxLayout->setContentsMargins(0, 0, 0, 0);
  FMyBoxLayout->setSpacing(0);
  myBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  body->addWidget(myBox);
  pBox = new QScrollArea(Panel3);
  pBox->setFrameShape(QFrame::NoFrame);
  pBox->setWidgetResizable(true);
  pBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pBox->setFocusPolicy(Qt::NoFocus);
  auto* inner = Panel(nullptr, chatcolours::kBox);
  FBoxLayout = new QVBoxLayout(inner);
  FBoxLayout->setContentsMargins(0, 0, 0, 0);
  FBoxLayout->setSpacing(0);
  // The stretch stays last; AddUserBox inserts boxes before it, so the boxes stack from the top.
  FBoxLayout->addStretch(1);
  pBox->setWidget(inner);
  Paint(pBox->viewport(), chatcolours::kBox);
  body->addWidget(pBox, 1);

  pTimer = new QTimer(this);
  // Half-second tick for the blinking caret of pTimerTimer.
  pTimer->setInterval(500);

  CopyPastePopupMenu = new QMenu(this);
  Copy1 = CopyPastePopupMenu->addAction(tr("Copy"));
  Paste1 = CopyPastePopupMenu->addAction(tr("Paste"));
  HistoryPopupMenu = new QMenu(this);
  miSaveHistory = HistoryPopupMenu->addAction(tr("Save History"));
  miLoadHistory = HistoryPopupMenu->addAction(tr("Load History"));
  miCopyHistory = HistoryPopupMenu->addAction(tr("Copy to Clipboard"));
}

void TrdChatForm::BindEvents() {
  // The link's events are bound to the handlers here; the destructor clears them again.
  myUI.OnInit = [this](TRtcPChatUI&) { myUIInit(); };
  myUI.OnOpen = [this](TRtcPChatUI&) { myUIOpen(); };
  myUI.OnClose = [this](TRtcPChatUI&) { myUIClose(); };
  myUI.OnError = [this](TRtcPChatUI&) { myUIError(); };
  myUI.OnLogOut = [this](TRtcPChatUI&) { myUILogOut(); };
  myUI.OnUserJoined = [this](TRtcPChatUI&) { myUIUserJoined(); };
  myUI.OnUserLeft = [this](TRtcPChatUI&) { myUIUserLeft(); };
  myUI.OnMessage = [this](TRtcPChatUI&) { myUIMessage(); };

  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(btnMinimize, &QPushButton::clicked, this, [this] { btnMinimizeClick(); });
  connect(btnOnTop, &QPushButton::clicked, this, [this] { btnOnTopClick(); });
  connect(btnLockChatBoxes, &QPushButton::clicked, this, [this] { btnLockChatBoxesClick(); });
  connect(btnHideHistory, &QPushButton::clicked, this, [this] { btnHideHistoryClick(); });
  connect(btnClearHistory, &QPushButton::clicked, this, [this] { btnClearHistoryClick(); });
  connect(btnDesktop, &QPushButton::clicked, this, [this] { btnDesktopClick(); });
  connect(btnHideTyping, &QPushButton::clicked, this, [this] { btnHideTypingClick(); });
  connect(pTimer, &QTimer::timeout, this, [this] { pTimerTimer(); });
  connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(Paste1, &QAction::triggered, this, [this] { Paste1Click(); });
  connect(miSaveHistory, &QAction::triggered, this, [this] { miSaveHistoryClick(); });
  connect(miLoadHistory, &QAction::triggered, this, [this] { miLoadHistoryClick(); });
  connect(miCopyHistory, &QAction::triggered, this, [this] { miCopyHistoryClick(); });
  connect(mChatLog, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { HistoryPopupMenu->popup(mChatLog->mapToGlobal(p)); });

  // The title and every handle route their mouse events to eventFilter; mChatLog is filtered for
  // its key presses.
  for (QWidget* w : {static_cast<QWidget*>(pTitle), static_cast<QWidget*>(cTitle), static_cast<QWidget*>(Panel3),
                     static_cast<QWidget*>(pLeft), static_cast<QWidget*>(pRight), static_cast<QWidget*>(pTop),
                     static_cast<QWidget*>(pBottom), static_cast<QWidget*>(pSize1), static_cast<QWidget*>(pSize2),
                     static_cast<QWidget*>(pSize3), static_cast<QWidget*>(pSize4), static_cast<QWidget*>(pSplit),
                     static_cast<QWidget*>(mChatLog)})
    w->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------
// Window events

void TrdChatForm::FormCreate() {
  // Starts closed. With no boxes map, FormKeyPress beeps and AddUserBox does nothing until a room
  // opens.
  FOpen = false;
  FOnTop = FLocked = FTypingHidden = FHistoryHidden = false;
  FBoxes.reset();
  pTimer->stop();
}

void TrdChatForm::FormClose() {
  // FClosing lets the Close request go out only once, even if closeEvent runs again. The request
  // is skipped when myUI has no module, as after myUIError unlinked it.
  if (FClosing) return;
  FClosing = true;
  if (myUI.Module()) myUI.Close(nullptr);
}

void TrdChatForm::FormDestroy() {
  pTimer->stop();
  FBoxes.reset();
}

void TrdChatForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TrdChatForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps pSize2 at the bottom of the right edge, kCorner tall; qMax keeps it at the top when the
  // edge is shorter than kCorner.
  pSize2->setGeometry(0, qMax(0, pRight->height() - kCorner), kEdge, kCorner);
  FormResize();
}

void TrdChatForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormResize();
}

void TrdChatForm::FormResize() {
  // Lays out every field again, then scrolls the history to its end.
  if (FMyField) FMyField->Relayout();
  if (FBoxes)
    for (auto& [name, box] : *FBoxes) box->Relayout();
  mChatLog->verticalScrollBar()->setValue(mChatLog->verticalScrollBar()->maximum());
}

void TrdChatForm::pTimerTimer() {
  if (!FMyField) return;
  // While the window is active, the suffix alternates each tick between a bar and two spaces,
  // which makes a blinking caret; while it is inactive, the suffix stays two spaces.
  if (isActiveWindow() && FMyField->Suffix() != QStringLiteral("|"))
    FMyField->SetSuffix(QStringLiteral("|"));
  else
    FMyField->SetSuffix(QStringLiteral("  "));
}

void TrdChatForm::Beep() { QApplication::beep(); }

// ---------------------------------------------------------------------------------------
// The room

QString TrdChatForm::Room() const { return FromWire(myUI.UserName()); }

// The login name of the linked module's client; without a module or a client, the name last shown
// in the own field.
QString TrdChatForm::OwnName() const {
  if (!myUI.Module() || !myUI.Module()->Client()) return FMyField ? FMyField->UserName() : QString();
  return FromWire(myUI.Module()->Client()->LoginUserName());
}

void TrdChatForm::SetCaptions(const QString& prefix) {
  setWindowTitle(prefix + Room() + tr(" - Chat"));
  cTitle->setText(prefix + tr("Chat - ") + Room());
}

void TrdChatForm::OpenRoom(const QString& prefix) {
  btnDesktop->setVisible(CanOpenDesktop());
  // Places the window at the bottom right of its screen, 40 pixels above the bottom: on a 1920 by
  // 1080 screen, a 427 by 414 window goes to (1493, 626).
  if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect g = s->geometry();
    move(g.width() - width(), g.height() - height() - 40);
  }
  SetCaptions(prefix);
  FHistory.ForgetSpeaker();
  FColours.Restart();
  // An existing map is kept, so an Open that follows an Init does not drop the boxes.
  if (!FBoxes) FBoxes.emplace();
  // The own field is built once per window and reused by later openings; CloseRoom only clears it.
  if (!FMyField) {
    FMyField = new TRdUserChatField(myBox);
    FMyBoxLayout->insertWidget(0, FMyField);
    FMyField->show();
    FMyField->SetHeaderColour(chatcolours::kGrey);
    FMyField->SetBodyColour(chatcolours::kWhite);
    FMyField->RouteMouseUp([this](QLabel* l, QPoint p) { CopyPasteMouseEvent(l, p); });
  }
  FMyField->SetPrefix(QString());
  FMyField->SetSuffix(QStringLiteral("|"));
  FMyField->SetBuffer(QString());
  FMyField->SetUserName(OwnName());
  FormResize();
  pTimer->start();
  FOpen = true;
}

void TrdChatForm::CloseRoom(const QString& prefix) {
  SetCaptions(prefix);
  if (FBoxes) {
    // Boxes are removed from the bottom of the list upwards, and each removal writes its
    // unfinished line and a left line to the history. The map is reset afterwards, so keys beep
    // and new boxes are refused until the room opens again.
    const std::vector<TRdUserChatField*> boxes = UserBoxes();
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) RemoveUserBox((*it)->UserName());
    FBoxes.reset();
  }
  if (FMyField) {
    FMyField->SetPrefix(QString());
    FMyField->SetSuffix(QStringLiteral("|"));
    FMyField->SetBuffer(QString());
    FMyField->SetSuffix(QStringLiteral("  "));
  }
  pTimer->stop();
  FOpen = false;
}

void TrdChatForm::myUIOpen() { OpenRoom(QString()); }

void TrdChatForm::myUIInit() {
  // Init opens the room with an (Init) caption unless it is already open; a later Open replaces
  // that caption.
  if (!FOpen) OpenRoom(tr("(Init) "));
}

void TrdChatForm::myUIClose() {
  CloseRoom(tr("(Closed) "));
  // A minimized window is closed, which deletes it; a visible one stays open with its caption
  // marked (Closed).
  if (isMinimized()) close();
}

void TrdChatForm::myUIError() {
  CloseRoom(tr("(DISCONNECTED) "));
  // Once unlinked after an error, the window makes no more sends, skips the Close request when it
  // closes, and beeps on typing.
  myUI.SetModule(nullptr);
  if (isMinimized()) close();
}

// Closing also deletes the window.
void TrdChatForm::myUILogOut() { close(); }

void TrdChatForm::myUIUserJoined() {
  const QString user = FromWire(myUI.Recv_User());
  // The room announces every member to everyone, this user too: no box for oneself.
  if (user == OwnName()) return;
  AddUserBox(user);
}

// Leaving removes the user's box; a user with no box changes nothing.
void TrdChatForm::myUIUserLeft() { RemoveUserBox(FromWire(myUI.Recv_User())); }

// ---------------------------------------------------------------------------------------
// Boxes

TRdUserChatField* TrdChatForm::UserBox(const QString& user) const {
  // Null while no room is open or when the user has no box; names are compared exactly.
  if (!FBoxes) return nullptr;
  auto it = FBoxes->find(user);
  return it == FBoxes->end() ? nullptr : it->second;
}

std::vector<TRdUserChatField*> TrdChatForm::UserBoxes() const {
  std::vector<TRdUserChatField*> boxes;
  // In layout order from the top; the closing stretch has no widget, so the cast skips it.
  for (int i = 0; i < FBoxLayout->count(); ++i)
    if (auto* box = dynamic_cast<TRdUserChatField*>(FBoxLayout->itemAt(i)->widget())) boxes.push_back(box);
  return boxes;
}

// The lowest layout index among the other boxes whose line is empty, or INT_MAX when there is
// none; boxes with a line in progress are not counted.
int TrdChatForm::TopOfIdleBoxes(const QString& user) const {
  int top = INT_MAX;
  if (!FBoxes) return top;
  for (auto& [name, box] : *FBoxes) {
    if (name == user || !box->Buffer().isEmpty()) continue;
    top = qMin(top, FBoxLayout->indexOf(box));
  }
  return top;
}

void TrdChatForm::RaiseBox(TRdUserChatField* box) {
  // Moves the box up to the place of the highest idle box, if that place lies above it. Example:
  // for the layout A (idle), B (typing), C, raising C gives top 0, so the order becomes C, A, B.
  // While Lock Chat Boxes is on, no box moves.
  if (FLocked) return;
  const int top = TopOfIdleBoxes(box->UserName());
  const int current = FBoxLayout->indexOf(box);
  if (top < current) {
    FBoxLayout->removeWidget(box);
    FBoxLayout->insertWidget(top, box);
  }
}

void TrdChatForm::AddUserBox(const QString& user) {
  if (!FBoxes) return;
  // An existing box is only raised, so a repeated join or a message never adds a second box.
  if (TRdUserChatField* box = UserBox(user)) {
    RaiseBox(box);
    return;
  }
  auto* box = new TRdUserChatField(pBox->widget());
  FBoxLayout->insertWidget(FBoxLayout->count() - 1, box);  // above the closing stretch
  box->show();
  box->RouteMouseUp([this](QLabel* l, QPoint p) { CopyPasteMouseEvent(l, p); });
  (*FBoxes)[user] = box;
  // Each new box takes the next colour from FColours, and the join line in the history uses the
  // same colour.
  box->SetHeaderColour(FColours.Next());
  box->SetBodyColour(chatcolours::kBox);
  box->SetBuffer(QString());
  // The tilde suffix marks a user who is not typing; a Started notice changes it, and Stopped and
  // Line restore it.
  box->SetSuffix(QStringLiteral("~"));
  box->SetUserName(user);
  box->Relayout();
  RaiseBox(box);
  AddToHistory(user, kJoined, box->HeaderColour(), THistoryKind::Joined);
}

void TrdChatForm::RemoveUserBox(const QString& name) {
  const QString user = name;  // name may be the box's own, which goes below
  TRdUserChatField* box = UserBox(user);
  if (!box) return;
  if (!box->Buffer().isEmpty()) AddToHistory(user, box->Buffer(), box->HeaderColour(), THistoryKind::Other);
  AddToHistory(user, kLeft, chatcolours::kMaroon, THistoryKind::Left);
  box->hide();
  FBoxLayout->removeWidget(box);
  // Forgets the remembered label if it belongs to this box, so Copy1Click cannot read a deleted
  // label.
  if (FRememberedLabel && (FRememberedLabel == box->LastMessageLabel || FRememberedLabel == box->CurrentLineLabel))
    FRememberedLabel = nullptr;
  delete box;
  FBoxes->erase(user);
}

// ---------------------------------------------------------------------------------------
// History

void TrdChatForm::AppendToPane(const std::vector<THistoryLine>& lines) {
  QTextCursor c(mChatLog->document());
  c.movePosition(QTextCursor::End);
  for (const THistoryLine& l : lines) {
    QTextBlockFormat block;
    block.setTextIndent(0);
    // The first line of an empty document reuses the document's one existing block, so the pane
    // does not start with an empty line; each later line opens a new block.
    if (mChatLog->document()->isEmpty())
      c.setBlockFormat(block);
    else
      c.insertBlock(block);
    QTextCharFormat f;
    f.setForeground(Colour(l.Colour));
    f.setFontWeight(l.Bold ? QFont::Bold : QFont::Normal);
    c.insertText(FromWide(l.Text), f);
  }
  ScrollHistorySoon();
}

// Runs work once, after the events already queued have been handled; while one call is pending,
// later requests are dropped. The timer has this window as its context object, so it does not run
// once the window is gone.
void TrdChatForm::Soon(bool& pending, std::function<void()> work) {
  if (pending) return;
  pending = true;
  QTimer::singleShot(0, this, [&pending, work = std::move(work)] {
    pending = false;
    work();
  });
}

void TrdChatForm::ScrollHistorySoon() {
  // To the end once the waiting messages are in: finding the end lays the pane out, which
  // a flood of lines must not pay for every line.
  Soon(FScrollPending, [this] { mChatLog->verticalScrollBar()->setValue(mChatLog->verticalScrollBar()->maximum()); });
}

void TrdChatForm::ShowHistory() {
  // Updates stay off while the pane is rebuilt from the stored lines.
  mChatLog->setUpdatesEnabled(false);
  mChatLog->clear();
  AppendToPane(FHistory.Lines());
  mChatLog->setUpdatesEnabled(true);
}

void TrdChatForm::AddToHistory(const QString& user, const QString& text, uint32_t colour, THistoryKind kind) {
  mChatLog->setUpdatesEnabled(false);
  // FHistory stores the line and returns what to append to the pane.
  AppendToPane(FHistory.Add(Wide(user), Wide(text), colour, kind));
  mChatLog->setUpdatesEnabled(true);
}

bool TrdChatForm::SaveHistory(const QString& fileName, QString& error) {
  // Writes every stored line as RTF. A failed open, a short write or a failed flush fails the
  // save, with Qt's error text in the message.
  const std::string rtf = WriteHistoryRtf(FHistory.Lines());
  QFile f(fileName);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      f.write(rtf.data(), static_cast<qint64>(rtf.size())) != static_cast<qint64>(rtf.size()) || !f.flush()) {
    error = tr("Cannot write \"%1\": %2").arg(fileName, f.errorString());
    return false;
  }
  return true;
}

bool TrdChatForm::LoadHistory(const QString& fileName, QString& error) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) {
    error = tr("Cannot open \"%1\": %2").arg(fileName, f.errorString());
    return false;
  }
  // Files larger than kMaxHistoryFile are refused before any reading. The message gives the limit
  // in whole MiB by shifting out 20 bits, so 8388608 bytes shows as 8.
  if (f.size() > kMaxHistoryFile) {
    error = tr("\"%1\" is too large for a chat history (more than %2 MiB).")
                .arg(fileName)
                .arg(kMaxHistoryFile >> 20);
    return false;
  }
  const QByteArray bytes = f.readAll();
  // The file's lines replace the stored ones, and the pane is redrawn from them.
  THistoryFile file = ReadHistoryFile(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  FHistory.Replace(std::move(file.Lines));
  ShowHistory();
  return true;
}

void TrdChatForm::miSaveHistoryClick() {
  QString name;
  // A set replacement supplies the name, asked with true for saving. Otherwise a save dialog opens
  // in the working directory and adds .hst when no suffix is given.
  if (FileDialogReplacement()) {
    name = FileDialogReplacement()(true);
  } else {
    QFileDialog dlg(this, QString(), QStringLiteral("."), tr("History(*.hst)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("hst"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) name = dlg.selectedFiles().first();
  }
  // An empty name, from a cancelled dialog or from the replacement, does nothing.
  if (name.isEmpty()) return;
  QString error;
  if (!SaveHistory(name, error)) WDMessageDlg(error, this);
}

void TrdChatForm::miLoadHistoryClick() {
  QString name;
  if (FileDialogReplacement()) {
    name = FileDialogReplacement()(false);
  } else {
    QFileDialog dlg(this, QString(), QStringLiteral("."), tr("History(*.hst)"));
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(QStringLiteral("hst"));
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) name = dlg.selectedFiles().first();
  }
  if (name.isEmpty()) return;
  QString error;
  if (!LoadHistory(name, error)) WDMessageDlg(error, this);
}

void TrdChatForm::miCopyHistoryClick() { QApplication::clipboard()->setText(FromWide(FHistory.PlainText())); }

void TrdChatForm::btnClearHistoryClick() {
  // Empties both the stored lines and the pane.
  FHistory.Clear();
  mChatLog->clear();
}

// ---------------------------------------------------------------------------------------
// Buttons

void TrdChatForm::btnCloseClick() { close(); }
void TrdChatForm::btnMinimizeClick() { showMinimized(); }

void TrdChatForm::btnOnTopClick() {
  FOnTop = !FOnTop;
  // Changing the window flags hides a window that is shown, so it is shown again if it was
  // visible.
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, FOnTop);
  if (visible) show();
  btnOnTop->setText(FOnTop ? tr("Normal") : tr("To Top"));
}

void TrdChatForm::btnLockChatBoxesClick() {
  // While locked, RaiseBox moves no box.
  FLocked = !FLocked;
  btnLockChatBoxes->setText(FLocked ? tr("Unlock Boxes") : tr("Lock Chat Boxes"));
}

void TrdChatForm::btnHideHistoryClick() {
  FHistoryHidden = !FHistoryHidden;
  // The layout keeps pMain right under pTitle and pSplit right under pMain.
  pMain->setVisible(!FHistoryHidden);
  pSplit->setVisible(!FHistoryHidden);
  btnHideHistory->setText(FHistoryHidden ? tr("Show History") : tr("Hide History"));
}

// Opening the room host's desktop belongs to the desktop module, whose call the creator
// hands over; the button shows only when it has.
void TrdChatForm::btnDesktopClick() {
  // Passes the room host's name as the link stores it, in portal encoding.
  if (FOpenDesktop) FOpenDesktop(myUI.UserName());
}

// ---------------------------------------------------------------------------------------
// Sending

void TrdChatForm::Send(const QString& text) { myUI.SendMessage(ToWire(text), nullptr); }

void TrdChatForm::Send(chat_protocol::TTypingKind notice) {
  // A typing notice with empty text, turned into its message form by TextOf.
  myUI.SendMessage(chat_protocol::TextOf({notice, {}}), nullptr);
}

// Moves the own unfinished line to the history and commits it. sendWhole also sends the line as
// one message, for when the others have not seen its characters. An empty line does nothing.
void TrdChatForm::FinishOwnLine(bool sendWhole) {
  if (FMyField->Buffer().isEmpty()) return;
  AddToHistory(OwnName(), FMyField->Buffer(), chatcolours::kBlack, THistoryKind::Own);
  if (sendWhole) Send(FMyField->Buffer());
  FMyField->Commit();
}

void TrdChatForm::FormKeyPress(char16_t Key) {
  // Typing needs a linked module, the own field and an open room; otherwise it only beeps.
  if (!myUI.Module() || !FMyField || !FBoxes) {
    Beep();
    return;
  }
  // Keys that arrive while the history has focus move the focus to the own box.
  if (mChatLog->hasFocus()) myBox->setFocus();
  // Codes above 31 are printable and are appended. With typing shown, each character is sent on
  // its own; with typing hidden, only the first character of a line sends a Started notice.
  if (Key > 31) {
    const QString c(QChar(static_cast<char16_t>(Key)));
    FMyField->SetBuffer(FMyField->Buffer() + c);
    if (!FTypingHidden)
      Send(c);
    else if (FMyField->Buffer().size() == 1)
      Send(chat_protocol::TTypingKind::Started);
    FMyField->Relayout();
    return;
  }
  switch (Key) {
    case 8:
      // Backspace on an empty line does nothing. With typing shown a Backspace notice goes out;
      // with typing hidden a Stopped notice goes out once the line becomes empty.
      if (FMyField->Buffer().isEmpty()) return;
      FMyField->SetBuffer(FMyField->Buffer().chopped(1));
      if (!FTypingHidden)
        Send(chat_protocol::TTypingKind::Backspace);
      else if (FMyField->Buffer().isEmpty())
        Send(chat_protocol::TTypingKind::Stopped);
      FMyField->Relayout();
      return;
    // With typing hidden, Enter sends the whole line now, since the others have not seen it. With
    // typing shown, an EndOfLine notice follows so the others finish the line they built. Commit
    // runs even on an empty line, which hides the last finished line.
    case 13:
      if (!FMyField->Buffer().isEmpty()) {
        AddToHistory(OwnName(), FMyField->Buffer(), chatcolours::kBlack, THistoryKind::Own);
        if (FTypingHidden) Send(FMyField->Buffer());
      }
      FMyField->Commit();
      if (!FTypingHidden) Send(chat_protocol::TTypingKind::EndOfLine);
      return;
    // Ctrl+V, as KeyToChar maps it.
    case 22:
      Paste(QApplication::clipboard()->text());
      return;
    // Other control codes, such as a tab, are dropped.
    default:
      return;
  }
}

void TrdChatForm::Paste(QString text) {
  // Exactly one trailing line break is dropped: a final CR LF, LF or CR.
  if (text.endsWith(u'\n')) text.chop(1);
  if (text.endsWith(u'\r')) text.chop(1);
  if (text.isEmpty()) return;
  // The line in progress is finished first. It is sent whole only when typing is hidden, because
  // with typing shown the others already have its characters.
  FinishOwnLine(FTypingHidden);
  // Typed characters go out as one-character messages, so a one-character paste gets a trailing
  // space and is sent two characters long.
  if (text.size() == 1) text += u' ';
  // The own box shows at most kLineLimit characters followed by " ...", but the history and the
  // message get the whole text.
  FMyField->SetBuffer(text.size() > kLineLimit ? text.left(kLineLimit) + QStringLiteral(" ...") : text);
  FMyField->Commit();
  AddToHistory(OwnName(), text, chatcolours::kBlack, THistoryKind::Own);
  Send(text);
}

void TrdChatForm::btnHideTypingClick() {
  FTypingHidden = !FTypingHidden;
  if (FTypingHidden) {
    btnHideTyping->setText(tr("Show my Typing"));
    if (FMyField) {
      // The line stays unsent because its characters already went out one by one; the EndOfLine
      // notice makes the others finish it.
      FinishOwnLine(false);
      if (myUI.Module()) Send(chat_protocol::TTypingKind::EndOfLine);  // the others saw the characters already
    }
  } else {
    btnHideTyping->setText(tr("Hide my Typing"));
    // Turning hiding off: the others got only a Started notice, so the line now goes out whole.
    if (FMyField) FinishOwnLine(true);
  }
}

// Maps a key press to the codes FormKeyPress takes: Backspace gives 8, Return or Enter gives 13,
// Ctrl+V gives 22, and any other key gives the event's text. Returns false when the key is not
// meant for the own line.
bool TrdChatForm::KeyToChar(const QKeyEvent& e, std::vector<char16_t>& keys) const {
  const bool ctrl = e.modifiers().testFlag(Qt::ControlModifier);
  switch (e.key()) {
    case Qt::Key_Backspace:
      keys.push_back(8);
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      keys.push_back(13);
      return true;
    case Qt::Key_V:
      if (ctrl) {
        keys.push_back(22);
        return true;
      }
      break;
    default:
      break;
  }
  if (ctrl) return false;  // shortcuts of the focused control (Ctrl+C in the history)
  const QString t = e.text();
  if (t.isEmpty()) return false;
  // The text can hold more than one UTF-16 unit, such as a surrogate pair; each unit is passed on
  // separately.
  for (QChar c : t) keys.push_back(c.unicode());
  return true;
}

void TrdChatForm::keyPressEvent(QKeyEvent* event) {
  std::vector<char16_t> keys;
  // Keys that KeyToChar rejects go to the base handler.
  if (!KeyToChar(*event, keys)) {
    QWidget::keyPressEvent(event);
    return;
  }
  for (char16_t k : keys) FormKeyPress(k);
  event->accept();
}

// ---------------------------------------------------------------------------------------
// Receiving

void TrdChatForm::myUIMessage() {
  const QString user = FromWire(myUI.Recv_User());
  const QString msg = FromWire(myUI.Recv_Message());
  // The host relays every message to the whole group, the sender included, and the own lines are
  // already in place.
  if (user == OwnName()) return;
  // Makes sure the sender has a box and raises it, even for a message that turns out not to be a
  // notice.
  AddUserBox(user);
  // Beeps and raises the window while another window is active, at most once a second.
  if (!isActiveWindow()) CallAttention();
  TRdUserChatField* box = UserBox(user);
  const std::optional<chat_protocol::TTypingNotice> notice = chat_protocol::TypingNoticeOf(myUI.Recv_Message());
  // A message that is not a recognised notice changes nothing more.
  if (!box || !notice) return;
  switch (notice->Kind) {
    case chat_protocol::TTypingKind::Started:
      box->SetSuffix(tr("Typing ..."));
      break;
    case chat_protocol::TTypingKind::Stopped:
      box->SetSuffix(QStringLiteral("~"));
      break;
    case chat_protocol::TTypingKind::Backspace:
      box->ChopBuffer();
      break;
    case chat_protocol::TTypingKind::EndOfLine:
      // Finishes the line that the sender built character by character.
      if (!box->Buffer().isEmpty()) {
        AddToHistory(user, box->Buffer(), box->HeaderColour(), THistoryKind::Other);
        box->Commit();
      }
      break;
    case chat_protocol::TTypingKind::Character:
      // The notice's text, converted to screen form, is what is appended.
      box->AppendToBuffer(msg);
      break;
    // A whole line arrives, from a sender with typing hidden or from a paste. Any half-built line
    // is finished first. The new line is then shown cut to kLineLimit, written to the history
    // whole, and committed.
    case chat_protocol::TTypingKind::Line:
      box->SetSuffix(QStringLiteral("~"));
      if (!box->Buffer().isEmpty()) {
        AddToHistory(user, box->Buffer(), box->HeaderColour(), THistoryKind::Other);
        box->Commit();
      }
      box->SetBuffer(msg.size() > kLineLimit ? msg.left(kLineLimit) + QStringLiteral("...") : msg);
      AddToHistory(user, msg, box->HeaderColour(), THistoryKind::Other);
      box->Commit();
      break;
  }
  RelayoutSoon();
}

void TrdChatForm::RelayoutSoon() {
  // Once the messages that are waiting have been handled: a flood of them is laid out
  // once, not once per message.
  Soon(FRelayoutPending, [this] {
    if (!FBoxes) return;
    // Only fields whose current line changed since their last Relayout are laid out again.
    for (auto& [name, box] : *FBoxes) box->RelayoutIfChanged();
  });
}

void TrdChatForm::CallAttention() {
  // Once a second at most: a flood of messages must not become a flood of beeps and
  // window raises.
  if (FAttention.isValid() && FAttention.elapsed() < 1000) return;
  // The first call finds the timer invalid and goes through; each call that acts restarts the
  // timer.
  FAttention.start();
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  Beep();
}

// ---------------------------------------------------------------------------------------
// Copy and paste

void TrdChatForm::CopyPasteMouseEvent(QLabel* label, QPoint globalPos) {
  // Remembers which label was clicked, for Copy; RemoveUserBox and the destructor clear it.
  FRememberedLabel = label;
  CopyPastePopupMenu->popup(globalPos);
}

void TrdChatForm::Copy1Click() {
  if (FRememberedLabel) QApplication::clipboard()->setText(FRememberedLabel->text());
}

// Unlike Ctrl+V, this feeds the clipboard through FormKeyPress one character at a time. Printable
// characters are typed, CR acts as Enter, and LF and other control codes are dropped, so a text of
// several lines goes out line by line.
void TrdChatForm::Paste1Click() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  const QString text = data->text();
  for (QChar c : text) FormKeyPress(c.unicode());
}

// ---------------------------------------------------------------------------------------
// Title bar, edges and the splitter

// Press, move and release over a handle: true for a move while the button is down, with
// how far the mouse went since the last step.
bool TrdChatForm::DragStep(QEvent* event, QPoint& delta) {
  // Only press, move and release events reach here, passed on by eventFilter.
  const QPoint g = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      gDrag = {true, g};
      return false;
    case QEvent::MouseButtonRelease:
      gDrag.down = false;
      return false;
    default:
      if (!gDrag.down) return false;
      // A move with the button down yields the distance from the last step: going from (100,100)
      // to (105,98) gives (5,-2), and (105,98) becomes the next starting point.
      delta = g - gDrag.last;
      gDrag.last = g;
      return true;
  }
}

void TrdChatForm::DragTitle(QEvent* event) {
  QPoint d;
  if (DragStep(event, d)) move(x() + d.x(), y() + d.y());
}

void TrdChatForm::DragEdge(QWidget* edge, QEvent* event) {
  QPoint d;
  if (!DragStep(event, d)) return;
  const int dx = d.x(), dy = d.y();
  QRect r = geometry();
  // The right and bottom edges change the size; the left and top edges move their own side while
  // the opposite side stays put.
  if (edge == pRight) {
    r.setWidth(r.width() + dx);
  } else if (edge == pBottom) {
    r.setHeight(r.height() + dy);
  } else if (edge == pLeft) {
    r.setLeft(r.left() + dx);
  } else if (edge == pTop) {
    r.setTop(r.top() + dy);
  } else if (edge == pSize1 || edge == pSize2) {
    r.setSize(QSize(r.width() + dx, r.height() + dy));
  } else {  // pSize3, pSize4 and the body move the top-left corner
    r.setTopLeft(r.topLeft() + QPoint(dx, dy));
  }
  // A step that would make the window smaller than its minimum is dropped whole: with width 200,
  // minimum 160 and dx -50, the result would be 150, so nothing changes.
  if (r.width() < minimumWidth() || r.height() < minimumHeight()) return;
  setGeometry(r);
}

void TrdChatForm::DragSplit(QEvent* event) {
  QPoint d;
  if (!DragStep(event, d)) return;
  // The history height moves with the drag, kept between 20 pixels and 120 less than the content
  // panel. With Panel3 300 high, the history at 147 and dy 100, the result 247 is bounded to 180.
  pMain->setFixedHeight(qBound(20, pMain->height() + d.y(), qMax(20, Panel3->height() - 120)));
}

bool TrdChatForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  // Key presses in the history go to the own line, as the window's do; other keys, such as Ctrl+C,
  // stay with the history.
  if (watched == mChatLog && t == QEvent::KeyPress) {
    std::vector<char16_t> keys;
    auto* ke = static_cast<QKeyEvent*>(event);
    if (KeyToChar(*ke, keys)) {
      for (char16_t k : keys) FormKeyPress(k);
      return true;
    }
    return false;
  }
  if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
    return QWidget::eventFilter(watched, event);
  // Mouse events in the history stay with it, for selection and its menu.
  if (watched == mChatLog) return false;
  // Only a left press starts a drag; moves and releases go on to the handlers whatever the button.
  if (t == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
  if (watched == pTitle || watched == cTitle)
    DragTitle(event);
  else if (watched == pSplit)
    DragSplit(event);
  else
    DragEdge(static_cast<QWidget*>(watched), event);
  // Mouse events handled over the title and the handles are consumed.
  return true;
}

}  // namespace zorvex
