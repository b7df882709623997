#include "RecordingPlayerWindow.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QProxyStyle>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "RecordingFormat.h"
#include "rtcConv.h"
#include "rtcpDesktopControlUI.h"

namespace zorvex {

namespace {

using recording::TRecord;
using recording::TRecordKind;

constexpr int kTickMillis = 20;
// What the chat pane reads of the file per tick when it catches up after a seek: seeking
// stays quick however far it goes, and the lines fill in shortly after.
constexpr int64_t kChatSliceBytes = 4 << 20;
// The position bar counts milliseconds.
constexpr int64_t kBarUnit = 1000;

QString FromWire(const RtcString& s) {
  const RtcWideString w = AnsiToWide(s);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

// A text marked in the header, in the window's language.
QString Tr(const char* s) { return QCoreApplication::translate("zorvex::TRecordingPlayerWindow", s); }

// "0:12" / "1:02:03": the time shown, to the second.
QString ClockText(int64_t micros) {
  const int64_t s = std::max<int64_t>(0, micros) / 1'000'000;
  if (s >= 3600)
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString SpeedText(double speed) {
  // Polish writes a decimal comma.
  return QString::number(speed).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral("x");
}

// The position bar's style: the left button sets the value where it is pressed and drags
// from there; everything else as the application's style has it.
class TJumpOnClickStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

std::unique_ptr<TRecordingPlayerWindow> TRecordingPlayerWindow::Open(const std::string& path, QString& error) {
  std::unique_ptr<recording::TRecordingReader> reader;
  try {
    reader = recording::TRecordingReader::Open(path);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    return nullptr;
  }
  return std::unique_ptr<TRecordingPlayerWindow>(new TRecordingPlayerWindow(std::move(reader), path));
}

TRecordingPlayerWindow::TRecordingPlayerWindow(std::unique_ptr<recording::TRecordingReader> reader,
                                               const std::string& path)
    : QWidget(nullptr, Qt::Window), FReader(std::move(reader)) {
  FPlayer = std::make_unique<recording::TRecordingPlayer>(*FReader);
  FChatOffset = FReader->FirstRecord();
  BuildComponents(path);
  BindEvents();
  FPlayer->SetFollower(this);
  SeekTo(0);
}

TRecordingPlayerWindow::~TRecordingPlayerWindow() {
  FTimer->stop();
  FPlayer->SetFollower(nullptr);
  if (FLink) FLink->SetViewer(nullptr);
}

void TRecordingPlayerWindow::BuildComponents(const std::string& path) {
  setObjectName(QStringLiteral("RecordingPlayer"));
  const recording::THeader& h = FReader->Header();
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(h.StartMicros / 1000);
  const QString file = QString::fromStdString(path).section(QLatin1Char('/'), -1);
  setWindowTitle(Tr(kTitle) + QStringLiteral(": ") + FromWire(h.Viewer) + QStringLiteral(" @ ") +
                 FromWire(h.Host) + QStringLiteral(", ") +
                 start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" (") + file +
                 QStringLiteral(")"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split, 1);

  Scroll = new QScrollArea(split);
  Scroll->setObjectName(QStringLiteral("Scroll"));
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setAlignment(Qt::AlignCenter);
  Scroll->setBackgroundRole(QPalette::Dark);
  Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Scroll->setWidgetResizable(false);
  pImage = new TRtcPDesktopViewer();
  pImage->setObjectName(QStringLiteral("pImage"));
  pImage->resize(1, 1);
  Scroll->setWidget(pImage);
  Scroll->viewport()->installEventFilter(this);

  auto* side = new QWidget(split);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(4, 4, 4, 0);
  auto* chatCaption = new QLabel(Tr(kChatCaption), side);
  lstChat = new QListWidget(side);
  lstChat->setObjectName(QStringLiteral("lstChat"));
  lstChat->setWordWrap(true);
  chatCaption->setBuddy(lstChat);
  sideLayout->addWidget(chatCaption);
  sideLayout->addWidget(lstChat, 1);
  split->addWidget(Scroll);
  split->addWidget(side);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setSizes({800, 220});

  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(4, 0, 4, 0);
  layout->addLayout(bar);
  btnPlay = new QPushButton(Tr(kPlay), this);
  btnPlay->setObjectName(QStringLiteral("btnPlay"));
  sldPosition = new QSlider(Qt::Horizontal, this);
  sldPosition->setObjectName(QStringLiteral("sldPosition"));
  // A click on the bar goes to that place (as in every media player), not a page step.
  // Room to aim at a moment, however small the recording (the window opens at its size).
  sldPosition->setMinimumWidth(240);
  auto* jump = new TJumpOnClickStyle();
  jump->setParent(sldPosition);
  sldPosition->setStyle(jump);
  sldPosition->setToolTip(tr("Położenie w nagraniu: przeciągnij lub kliknij, aby przejść"));
  lblTime = new QLabel(this);
  lblTime->setObjectName(QStringLiteral("lblTime"));
  lblTime->setTextFormat(Qt::PlainText);
  auto* speedCaption = new QLabel(tr("&Szybkość:"), this);
  cbSpeed = new QComboBox(this);
  cbSpeed->setObjectName(QStringLiteral("cbSpeed"));
  for (double s : kSpeeds) cbSpeed->addItem(SpeedText(s), s);
  cbSpeed->setCurrentIndex(1);
  speedCaption->setBuddy(cbSpeed);
  bar->addWidget(btnPlay);
  bar->addWidget(sldPosition, 1);
  bar->addWidget(lblTime);
  bar->addWidget(speedCaption);
  bar->addWidget(cbSpeed);

  // What the reader found damaged, and updates that could not be applied: outside text,
  // never markup.
  sStatus = new QLabel(this);
  sStatus->setObjectName(QStringLiteral("sStatus"));
  sStatus->setTextFormat(Qt::PlainText);
  sStatus->setWordWrap(true);
  QPalette p = sStatus->palette();
  p.setColor(QPalette::WindowText, Qt::darkRed);
  sStatus->setPalette(p);
  layout->addWidget(sStatus);

  FTimer = new QTimer(this);
  FTimer->setInterval(kTickMillis);
  resize(1024, 700);
  ShowStatus();
}

void TRecordingPlayerWindow::BindEvents() {
  connect(btnPlay, &QPushButton::clicked, this, [this] { FPlaying ? Pause() : Play(); });
  connect(cbSpeed, &QComboBox::currentIndexChanged, this,
          [this](int i) { SetSpeed(cbSpeed->itemData(i).toDouble()); });
  connect(sldPosition, &QSlider::sliderPressed, this, [this] { FDragging = true; });
  connect(sldPosition, &QSlider::sliderReleased, this, [this] {
    FDragging = false;
    SeekTo(sldPosition->value() * kBarUnit);
  });
  // Clicks beside the handle and keys move the bar without dragging; a drag seeks while
  // it moves too, so the picture follows the hand.
  connect(sldPosition, &QSlider::valueChanged, this, [this](int v) {
    const int64_t t = int64_t{v} * kBarUnit;
    if (t / kBarUnit != Position() / kBarUnit) SeekTo(t);
  });
  connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
  FTimer->start();
}

// ---------------------------------------------------------------------------------------
// The picture: the link follows the core's changes

void TRecordingPlayerWindow::Restart() {
  if (FLink) FLink->SetViewer(nullptr);
  FLink = std::make_unique<TRtcPDesktopControlUI>();
  FLink->SetViewer(pImage);
  FLink->DoOpen(nullptr);
}

void TRecordingPlayerWindow::Update(std::string_view screen, std::string_view cursor) {
  try {
    FLink->DoData(nullptr, RtcString(screen), RtcString(cursor));
  } catch (const std::exception&) {
    // The core reports it (Error()); what the update wrote stays, as in the core.
  }
  const int w = FLink->ScreenWidth(), h = FLink->ScreenHeight();
  if (w != FImageWidth || h != FImageHeight) {
    const bool first = FImageWidth <= 0 || FImageHeight <= 0;
    FImageWidth = w;
    FImageHeight = h;
    // Before the window is shown its parts have no sizes yet: it sizes itself as it is shown.
    if (first && w > 0 && h > 0) {
      if (isVisible())
        SizeToPicture();
      else
        FSizeToPicture = true;
    }
    FitImage();
  }
}

void TRecordingPlayerWindow::showEvent(QShowEvent* event) {
  // The parts are laid out by now, and the window is not on the screen yet.
  if (FSizeToPicture) {
    FSizeToPicture = false;
    SizeToPicture();
  }
  QWidget::showEvent(event);
}

bool TRecordingPlayerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Scroll->viewport() && event->type() == QEvent::Resize) FitImage();
  return QWidget::eventFilter(watched, event);
}

void TRecordingPlayerWindow::SizeToPicture() {
  // What the window has beside the picture (the chat panel, the bar), as laid out now.
  const QSize beside = size() - Scroll->viewport()->size();
  QSize wanted = QSize(FImageWidth, FImageHeight) + beside;
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s) {
    // The frame the window system adds, where it is known yet.
    const QSize frame = frameGeometry().size() - geometry().size();
    wanted = wanted.boundedTo(s->availableGeometry().size() - frame);
  }
  resize(wanted.expandedTo(minimumSizeHint()));
}

void TRecordingPlayerWindow::FitImage() {
  if (FImageWidth <= 0 || FImageHeight <= 0) return;
  const QSize room = Scroll->viewport()->size();
  const double scale = std::min(1.0, ViewScale(FImageWidth, FImageHeight, room.width(), room.height()));
  pImage->resize(std::max(1, RoundEven(FImageWidth * scale)), std::max(1, RoundEven(FImageHeight * scale)));
}

// ---------------------------------------------------------------------------------------
// Playing

void TRecordingPlayerWindow::RestartClock() {
  FClockBase = Position();
  FClock.start();
}

void TRecordingPlayerWindow::Play() {
  // From the end of a finished recording, playing starts again from the beginning.
  if (!FReader->MayGrow() && !FPlayer->NextTime() && Position() >= Length()) SeekTo(0);
  FPlaying = true;
  btnPlay->setText(Tr(kPause));
  RestartClock();
}

void TRecordingPlayerWindow::Pause() {
  FPlaying = false;
  btnPlay->setText(Tr(kPlay));
}

void TRecordingPlayerWindow::SetSpeed(double speed) {
  const auto it = std::find(std::begin(kSpeeds), std::end(kSpeeds), speed);
  if (it == std::end(kSpeeds)) return;
  if (FPlaying) Tick();  // the time so far at the old speed
  FSpeed = speed;
  RestartClock();
  const int i = static_cast<int>(it - std::begin(kSpeeds));
  if (cbSpeed->currentIndex() != i) cbSpeed->setCurrentIndex(i);
}

void TRecordingPlayerWindow::SeekTo(int64_t time) {
  time = std::clamp<int64_t>(time, 0, Length());
  FPlayer->Seek(time);
  RestartClock();
  ReadChatTo(time);
  ShowPosition();
}

bool TRecordingPlayerWindow::FollowFile() {
  if (!FReader->Follow()) return false;
  ShowStatus();
  return true;
}

void TRecordingPlayerWindow::Tick() {
  if (FPlaying) {
    int64_t target = FClockBase + static_cast<int64_t>(std::llround(double(FClock.nsecsElapsed()) / 1000.0 * FSpeed));
    if (target > Length() && !FPlayer->NextTime() && !FollowFile()) {
      // At the end of what is there: a recording still being written goes on from its
      // end as it grows (the clock waits there); a finished one stops.
      target = Length();
      RestartClock();
      FClockBase = target;
      if (!FReader->MayGrow()) Pause();
    }
    FPlayer->PlayTo(target);
  } else if (FReader->MayGrow()) {
    FollowFile();  // the length shown grows with the file
  }
  ReadChatTo(Position());
  ShowPosition();
}

// ---------------------------------------------------------------------------------------
// Chat lines and viewers

void TRecordingPlayerWindow::ReadChatTo(int64_t time) {
  int64_t budget = kChatSliceBytes;
  while (budget > 0) {
    if (!FChatNext) {
      const int64_t at = FChatOffset;
      FChatNext = FReader->Read(FChatOffset);
      if (!FChatNext) break;  // the end of what is there now
      budget -= FChatOffset - at;
    }
    if (FChatNext->Time > time) break;
    const TRecord r = std::move(*FChatNext);
    FChatNext.reset();
    QString text;
    switch (r.Kind) {
      case TRecordKind::Chat:
        try {
          RtcString user, line;
          recording::DecodeChat(r.Data, user, line);
          text = FromWire(user) + QStringLiteral(": ") + FromWire(line);
        } catch (const std::exception&) {
          text = tr("(uszkodzony wiersz czatu)");
        }
        break;
      case TRecordKind::Join: text = tr("%1 otworzył(a) pulpit").arg(FromWire(r.Data)); break;
      case TRecordKind::Leave: text = tr("%1 zamknął(ęła) pulpit").arg(FromWire(r.Data)); break;
      default: continue;
    }
    FChat.push_back({r.Time, ClockText(r.Time) + QStringLiteral("  ") + text});
  }
  ShowChat();
}

void TRecordingPlayerWindow::ShowChat() {
  // Lines up to the moment shown; a seek back hides the later ones.
  const int64_t now = Position();
  const size_t shown = static_cast<size_t>(
      std::upper_bound(FChat.begin(), FChat.end(), now, [](int64_t t, const TLine& l) { return t < l.Time; }) -
      FChat.begin());
  const size_t before = static_cast<size_t>(lstChat->count());
  if (shown == FChatShown && before == FChat.size()) return;
  for (size_t i = before; i < FChat.size(); ++i) lstChat->addItem(FChat[i].Text);
  for (size_t i = std::min(shown, FChatShown); i < FChat.size(); ++i) lstChat->item(int(i))->setHidden(i >= shown);
  if (shown > FChatShown) lstChat->scrollToItem(lstChat->item(int(shown - 1)));
  FChatShown = shown;
}

QStringList TRecordingPlayerWindow::ChatShown() const {
  QStringList out;
  for (int i = 0; i < lstChat->count(); ++i)
    if (!lstChat->item(i)->isHidden()) out << lstChat->item(i)->text();
  return out;
}

// ---------------------------------------------------------------------------------------
// What the window shows about the position and the file

void TRecordingPlayerWindow::ShowPosition() {
  if (!FDragging) {
    const QSignalBlocker block(sldPosition);
    sldPosition->setRange(0, static_cast<int>(Length() / kBarUnit));
    sldPosition->setValue(static_cast<int>(Position() / kBarUnit));
  }
  lblTime->setText(ClockText(Position()) + QStringLiteral(" / ") + ClockText(Length()));
  // Damage is found where reading reaches it (in a closed recording: while playing).
  const QString error = QString::fromStdString(FPlayer->Error());
  if (error != FUpdateError || FReader->Damage() != FDamageShown) {
    FUpdateError = error;
    ShowStatus();
  }
}

void TRecordingPlayerWindow::ShowStatus() {
  QStringList lines;
  FDamageShown = FReader->Damage();
  if (!FDamageShown.empty()) lines << QString::fromStdString(FDamageShown);
  if (!FUpdateError.isEmpty()) lines << tr("Nie udało się pokazać zmiany ekranu: ") + FUpdateError;
  sStatus->setText(lines.join(QLatin1Char('\n')));
  sStatus->setVisible(!lines.isEmpty());
}

// ---------------------------------------------------------------------------------------
// Opening

TRecordingPlayerWindow* ShowRecording(const std::string& path, QWidget* parent) {
  QString error;
  std::unique_ptr<TRecordingPlayerWindow> w = TRecordingPlayerWindow::Open(path, error);
  if (!w) {
    QMessageBox::warning(parent, Tr(TRecordingPlayerWindow::kTitle),
                         TRecordingPlayerWindow::tr("Nie można odtworzyć nagrania.\n\n") + error);
    return nullptr;
  }
  w->setAttribute(Qt::WA_DeleteOnClose);
  // The program ends with its main window; a player left open does not keep it.
  w->setAttribute(Qt::WA_QuitOnClose, parent == nullptr);
  w->show();
  return w.release();  // Qt frees it when it is closed
}

void ChooseAndShowRecording(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, TRecordingPlayerWindow::tr("Otwórz nagranie"), QString(),
                                                    TRecordingPlayerWindow::tr("Nagrania (*.zvr);;Wszystkie pliki (*)"));
  if (!path.isEmpty()) ShowRecording(path.toStdString(), parent);
}

}  // namespace zorvex
