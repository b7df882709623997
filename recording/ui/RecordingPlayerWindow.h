// RecordingPlayerWindow: a recording shown as the desktop window shows a host: the
// picture painted by the desktop window's link and viewer, play and pause, a position bar
// that seeks, speeds from 0.5x to 8x, the time, and beside the picture the chat lines and
// the viewers who came and went up to the moment shown. A recording still being written
// plays up to its end and goes on as it grows. What the reader found damaged is shown
// under the picture; everything before the damage plays.
//
// The player core (TRecordingPlayer) decides what the picture is at every moment; the
// window's link follows each change it makes, so the window shows exactly the core's
// picture.
//
// Threads: main thread only. Ownership: the widgets belong to the window through Qt's
// parent chain; the window owns its reader, player and link (the link is made again for
// each fresh picture and unlinked from the viewer before it goes).
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingPlayer.h"
#include "RecordingReader.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;

namespace zorvex {

class TRtcPDesktopControlUI;
class TRtcPDesktopViewer;

class TRecordingPlayerWindow : public QWidget, private recording::TPlayerFollower {
  Q_DECLARE_TR_FUNCTIONS(zorvex::TRecordingPlayerWindow)

 public:
  // Opens path; none, with why in error, when it is not a recording that can be read.
  static std::unique_ptr<TRecordingPlayerWindow> Open(const std::string& path, QString& error);
  ~TRecordingPlayerWindow() override;
  TRecordingPlayerWindow(const TRecordingPlayerWindow&) = delete;
  TRecordingPlayerWindow& operator=(const TRecordingPlayerWindow&) = delete;

  // The speeds offered, slowest first.
  static constexpr double kSpeeds[] = {0.5, 1, 2, 4, 8};
  // Texts of the window (shown translated).
  static constexpr const char* kPlay = QT_TRANSLATE_NOOP("zorvex::TRecordingPlayerWindow", "&Odtwórz");
  static constexpr const char* kPause = QT_TRANSLATE_NOOP("zorvex::TRecordingPlayerWindow", "&Pauza");
  static constexpr const char* kChatCaption = QT_TRANSLATE_NOOP("zorvex::TRecordingPlayerWindow", "Czat i uczestnicy");
  static constexpr const char* kTitle = QT_TRANSLATE_NOOP("zorvex::TRecordingPlayerWindow", "Nagranie");

  // Components.
  QScrollArea* Scroll = nullptr;
  TRtcPDesktopViewer* pImage = nullptr;
  QListWidget* lstChat = nullptr;
  QPushButton* btnPlay = nullptr;
  QSlider* sldPosition = nullptr;
  QLabel* lblTime = nullptr;
  QComboBox* cbSpeed = nullptr;
  QLabel* sStatus = nullptr;

  void Play();
  void Pause();
  bool Playing() const noexcept { return FPlaying; }
  // Shows the moment time (microseconds since the start; kept inside the recording).
  void SeekTo(int64_t time);
  // One of kSpeeds.
  void SetSpeed(double speed);
  double Speed() const noexcept { return FSpeed; }
  // The moment shown, and the recording's length as read so far.
  int64_t Position() const noexcept { return FPlayer->Position(); }
  int64_t Length() const noexcept { return FReader->EndTime(); }
  // Plays on to where the clock says now (the timer does this while playing).
  void Tick();

  // For tests: the player core, the link that paints, and the chat lines shown.
  recording::TRecordingPlayer& Core() noexcept { return *FPlayer; }
  TRtcPDesktopControlUI& Link() noexcept { return *FLink; }
  QStringList ChatShown() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TRecordingPlayerWindow(std::unique_ptr<recording::TRecordingReader> reader, const std::string& path);
  void BuildComponents(const std::string& path);
  void BindEvents();
  // The follower's side: the picture starts afresh, an update.
  void Restart() override;
  void Update(std::string_view screen, std::string_view cursor) override;
  // Reads what a recording being written appended; true when it grew.
  bool FollowFile();
  // Collects chat lines and viewers up to time (a slice of the file at a time).
  void ReadChatTo(int64_t time);
  void ShowChat();
  void ShowPosition();
  void ShowStatus();
  // The viewer at the picture's size, smaller when the window has no room (never larger).
  void FitImage();
  // The first picture: the window as large as the picture needs at 100%, where the
  // screen has room (else as large as the screen's free area).
  void SizeToPicture();
  void RestartClock();

  std::unique_ptr<recording::TRecordingReader> FReader;
  std::unique_ptr<recording::TRecordingPlayer> FPlayer;
  std::unique_ptr<TRtcPDesktopControlUI> FLink;
  QTimer* FTimer = nullptr;
  QElapsedTimer FClock;
  int64_t FClockBase = 0;  // the recording's time when the clock started
  bool FPlaying = false;
  double FSpeed = 1;
  int FImageWidth = 0, FImageHeight = 0;
  bool FDragging = false;  // the position bar is held
  bool FSizeToPicture = false;  // the first picture came before the window was shown
  // Chat lines and viewers' coming and going, in order, as far as the file was read for them.
  struct TLine {
    int64_t Time;
    QString Text;
  };
  std::vector<TLine> FChat;
  int64_t FChatOffset = 0;
  std::optional<recording::TRecord> FChatNext;  // read, later than the moment shown
  size_t FChatShown = 0;
  QString FUpdateError;  // the last update that could not be applied
  std::string FDamageShown;
};

// Opens path in a player window of its own that frees itself when closed; an error
// message box over parent when it cannot be read. The window, or none.
TRecordingPlayerWindow* ShowRecording(const std::string& path, QWidget* parent);
// Asks for a recording in a file dialog over parent and shows it (ShowRecording).
void ChooseAndShowRecording(QWidget* parent);

}  // namespace zorvex
