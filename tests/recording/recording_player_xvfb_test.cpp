// The recording player window as a real X11 window on a private Xvfb display: seeking (by
// call and by the position bar), pausing and the speeds; at every moment the picture the
// window paints is the player core's picture and the picture the viewer had then; the
// chat lines shown are those up to the moment. A recording still being written plays on
// as it grows; a damaged one plays up to the damage with the reader's message shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QtTest/QTest>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "RecordingPlayerWindow.h"
#include "RecordingTestSupport.h"
#include "SessionRecorder.h"
#include "TempDir.h"
#include "XvfbProcess.h"
#include "rtcpDesktopControlUI.h"

// Qt's X11 platform asks the session's D-Bus for desktop settings; libdbus keeps a buffer
// of a failed connection for the whole process. Not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace zorvex {
namespace {

using recording::TRecordKind;
using testing::Pixels;

constexpr int kUpdates = 40;
constexpr int64_t kStep = 100'000;  // an update every 0.1 s
const recording::THeader kHeader{1765650000000000, "ZORVEX", "anna"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecordingPlayerXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.started()) << "Xvfb did not start";
    ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    // The viewer's picture after each update, and the chat lines written.
    TRtcScreenPlayback viewer;
    for (const std::string& u : updates) {
      viewer.ProcessScreen(u);
      shown.push_back(Pixels(viewer.Image()));
    }
  }
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
  }

  // Updates [from, to) at kStep apart, a chat line after every tenth, key frames every
  // 1 s; the recorder is left open (flushed) for more.
  void Record(recording::TSessionRecorder& r, int from, int to) {
    for (int i = from; i < to; ++i) {
      if (i == 0) r.Other(0, TRecordKind::Join, "anna");
      r.Screen(i * kStep, updates[size_t(i)]);
      if (i % 10 == 5) r.Other(i * kStep + 1, TRecordKind::Chat, recording::EncodeChat("anna", "line " + std::to_string(i)));
    }
    r.Flush();
  }
  std::string WriteWhole() {
    const std::string path = dir / "whole.zvr";
    recording::TSessionRecorder r(recording::TRecordingWriter::Create(path, kHeader), {1'000'000, 1 << 20});
    Record(r, 0, kUpdates);
    r.Close();
    return path;
  }

  void Open(const std::string& path) {
    QString error;
    window = TRecordingPlayerWindow::Open(path, error);
    ASSERT_TRUE(window) << error.toStdString();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Runs the window until done() or 20 s have gone by (a stuck player fails, not hangs).
  bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > 20'000) return false;
      QTest::qWait(10);
    }
    return true;
  }

  // The window shows what the core has and what the viewer had at update i: the link's
  // picture, and the pixels the window paints (at 100%).
  void ExpectShows(size_t i) {
    {
      // Held only here: painting takes the same lock.
      TRtcDesktopSession::TPicture p = window->Link().Session().Picture();
      ASSERT_TRUE(p.Ready());
      EXPECT_EQ(Pixels(p.Playback().Image()), Pixels(window->Core().Image()));
    }
    EXPECT_EQ(Pixels(window->Core().Image()), shown[i]);
    const TDib& core = *window->Core().Image();
    const QImage painted = window->pImage->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), QSize(core.Width(), core.Height()));
    int wrong = 0;
    for (int y = 0; y < core.Height(); ++y)
      for (int x = 0; x < core.Width(); ++x)
        if ((painted.pixel(x, y) & 0xFFFFFF) != core.PixelRgb(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
  QStringList ChatUpTo(int64_t time) {
    QStringList out{QStringLiteral("0:00  anna otworzył(a) pulpit")};
    for (int i = 5; i < kUpdates; i += 10)
      if (i * kStep + 1 <= time) out << QStringLiteral("0:%1  anna: line %2").arg(i / 10, 2, 10, QLatin1Char('0')).arg(i);
    return out;
  }

  testing::TempDir dir;
  const std::vector<std::string> updates = testing::RecordingUpdates(kUpdates);
  std::vector<std::string> shown;
  std::unique_ptr<TRecordingPlayerWindow> window;

 private:
  testing::XvfbProcess xvfb_{800, 600, 24};
  int argc_ = 1;
  char name_[16] = "player";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(RecordingPlayerXvfbTest, SeekingShowsTheCorePictureAndTheChatOfThatMoment) {
  Open(WriteWhole());
  EXPECT_FALSE(window->Playing());
  EXPECT_EQ(window->Position(), 0);
  EXPECT_EQ(window->Length(), (kUpdates - 1) * kStep);
  EXPECT_FALSE(window->sStatus->isVisible());
  ExpectShows(0);
  // Forwards, backwards, between updates, on key frames, the end.
  for (int64_t t : {int64_t{25} * kStep, 3 * kStep + 50'000, 39 * kStep, 10 * kStep, 0 * kStep, 31 * kStep + 1}) {
    SCOPED_TRACE(t);
    window->SeekTo(t);
    Settle();
    EXPECT_EQ(window->Position(), t);
    ExpectShows(size_t(t / kStep));
    EXPECT_EQ(window->ChatShown(), ChatUpTo(t));
    EXPECT_EQ(window->lblTime->text(), QStringLiteral("0:%1 / 0:03").arg(t / 1'000'000, 2, 10, QLatin1Char('0')));
  }
  // ZORVEX_PLAYER_SHOT=FILE keeps a picture of the window (to look at its layout).
  if (const char* shot = std::getenv("ZORVEX_PLAYER_SHOT")) window->grab().save(QString::fromLocal8Bit(shot));
  // The position bar seeks (milliseconds), as a click beside its handle does.
  window->sldPosition->setValue(1700);
  Settle();
  EXPECT_EQ(window->Position(), 17 * kStep);
  ExpectShows(17);
  // Far beyond the end: the end.
  window->SeekTo(1'000'000'000);
  EXPECT_EQ(window->Position(), window->Length());
}

// A click on the position bar goes to that place (not a page step towards it), forwards
// and backwards; the time and the picture of that moment are shown.
TEST_F(RecordingPlayerXvfbTest, AClickOnThePositionBarGoesThere) {
  Open(WriteWhole());
  QSlider* bar = window->sldPosition;
  for (double at : {0.75, 0.25, 0.9}) {
    SCOPED_TRACE(at);
    const QPoint where(static_cast<int>(bar->width() * at), bar->height() / 2);
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, where);
    Settle();
    const double shown = double(window->Position()) / double(window->Length());
    // Within the handle's half width of the place clicked.
    EXPECT_NEAR(shown, at, 0.1) << window->Position();
    EXPECT_EQ(bar->value(), window->Position() / 1000);
    EXPECT_EQ(window->lblTime->text(),
              QStringLiteral("0:%1 / 0:03").arg(window->Position() / 1'000'000, 2, 10, QLatin1Char('0')));
    ExpectShows(size_t(window->Position() / kStep));
  }
}

// The window opens at the recording's size where the screen has room (the picture at
// 100%), and within the screen where it has not (the picture shrunk to fit).
TEST_F(RecordingPlayerXvfbTest, OpensAtTheRecordingsSizeWhereTheScreenHasRoom) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const QSize size : {QSize(400, 300), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    const std::string path = dir / ("size" + std::to_string(size.width()) + ".zvr");
    {
      TDib frame(size.width(), size.height(), 32);
      std::memset(frame.Bits(), 0x40, frame.Size());
      TRtcScreenEncoder encoder;
      recording::TSessionRecorder r(recording::TRecordingWriter::Create(path, kHeader), {1'000'000, 1 << 20});
      r.Screen(0, encoder.FullUpdate(frame)->ToCode());
      r.Close();
    }
    Open(path);
    const bool room = size.width() < screen.width() && size.height() < screen.height();
    if (room) {
      EXPECT_EQ(window->pImage->size(), size);
      EXPECT_EQ(window->Scroll->viewport()->size(), size)
          << window->width() << "x" << window->height() << " min " << window->minimumSizeHint().width() << "x"
          << window->minimumSizeHint().height() << " side " << window->lstChat->parentWidget()->width();
    } else {
      EXPECT_LE(window->frameGeometry().width(), screen.width());
      EXPECT_LE(window->frameGeometry().height(), screen.height());
      EXPECT_LT(window->pImage->width(), size.width());
      EXPECT_GT(window->pImage->width(), screen.width() / 2) << "as large as the screen allows";
    }
    window.reset();
  }
}

TEST_F(RecordingPlayerXvfbTest, PlaysAtTheSpeedChosenAndStandsStillWhenPaused) {
  Open(WriteWhole());
  for (double speed : {8.0, 0.5, 2.0}) {
    SCOPED_TRACE(speed);
    window->SeekTo(2 * kStep);
    window->SetSpeed(speed);
    EXPECT_EQ(window->cbSpeed->currentData().toDouble(), speed);
    // Where the clock puts it lies between the wall time measured inside and outside
    // the playing, at the speed (no duration is assumed).
    QElapsedTimer outer;
    outer.start();
    window->Play();
    QElapsedTimer inner;
    inner.start();
    QTest::qWait(60);
    const int64_t innerMicros = inner.nsecsElapsed() / 1000;
    window->Tick();
    const int64_t outerMicros = outer.nsecsElapsed() / 1000;
    const int64_t played = window->Position() - 2 * kStep;
    // (At the end it stops there: a machine slow enough to get there says nothing.)
    if (window->Position() < window->Length()) {
      EXPECT_GE(played, static_cast<int64_t>(double(innerMicros) * speed) - 1);
    }
    EXPECT_LE(played, static_cast<int64_t>(double(outerMicros) * speed) + 1);
    ExpectShows(size_t(window->Position() / kStep));
    // Paused: nothing moves however long it stays.
    window->Pause();
    const int64_t at = window->Position();
    QTest::qWait(100);
    window->Tick();
    EXPECT_EQ(window->Position(), at);
    EXPECT_EQ(window->btnPlay->text(), QString::fromUtf8(TRecordingPlayerWindow::kPlay));
  }
  // Played to the end it stops there, showing the last picture; playing again starts over.
  window->SetSpeed(8);
  window->SeekTo(35 * kStep);
  window->Play();
  ASSERT_TRUE(RunUntil([&] { return !window->Playing(); }));
  EXPECT_EQ(window->Position(), window->Length());
  ExpectShows(kUpdates - 1);
  EXPECT_EQ(window->ChatShown(), ChatUpTo(window->Length()));
  window->Play();
  EXPECT_LT(window->Position(), 2 * kStep);
}

TEST_F(RecordingPlayerXvfbTest, ARecordingStillBeingWrittenPlaysOnAsItGrows) {
  const std::string path = dir / "growing.zvr";
  recording::TSessionRecorder r(recording::TRecordingWriter::Create(path, kHeader), {1'000'000, 1 << 20});
  Record(r, 0, 15);
  Open(path);
  EXPECT_EQ(window->Length(), 14 * kStep);
  window->SetSpeed(8);
  window->Play();
  ASSERT_TRUE(RunUntil([&] { return window->Position() >= 14 * kStep; }));
  EXPECT_TRUE(window->Playing());  // it waits at the end for more
  ExpectShows(14);
  // More comes, cut in the middle of a record first (the writer was in the middle of it).
  std::string before = ReadFile(path);
  Record(r, 15, kUpdates);
  const std::string grown = ReadFile(path);
  {
    std::ofstream cut(path, std::ios::binary | std::ios::trunc);
    cut.write(grown.data(), static_cast<std::streamsize>(before.size() + 20));
  }
  QTest::qWait(100);
  {
    std::ofstream whole(path, std::ios::binary | std::ios::trunc);
    whole.write(grown.data(), static_cast<std::streamsize>(grown.size()));
  }
  ASSERT_TRUE(RunUntil([&] { return window->Position() >= (kUpdates - 1) * kStep; }));
  EXPECT_EQ(window->Length(), (kUpdates - 1) * kStep);
  ExpectShows(kUpdates - 1);
  EXPECT_EQ(window->ChatShown(), ChatUpTo(window->Length()));
  EXPECT_FALSE(window->sStatus->isVisible()) << window->sStatus->text().toStdString();
  // Seeking into what came later works too (its key frames were found as it grew).
  window->SeekTo(33 * kStep);
  ExpectShows(33);
  // Closed, it stops at its end.
  r.Close();
  window->SeekTo(38 * kStep);
  window->Play();
  ASSERT_TRUE(RunUntil([&] { return !window->Playing(); }));
  ExpectShows(kUpdates - 1);
}

TEST_F(RecordingPlayerXvfbTest, ADamagedRecordingPlaysUpToTheDamageWithTheReadersMessage) {
  const std::string whole = ReadFile(WriteWhole());
  // The offset of update 20's record, where the damage goes.
  int64_t at = 0;
  {
    auto reader = recording::TRecordingReader::Open(dir / "whole.zvr");
    int64_t offset = reader->FirstRecord();
    while (std::optional<recording::TRecord> rec = reader->Read(offset))
      if (rec->Kind == TRecordKind::Screen && rec->Time == 20 * kStep) at = rec->Offset;
  }
  ASSERT_GT(at, 0);
  struct TCase {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Without its index (as a killed host leaves it): the reader finds the damage on opening.
  uint64_t indexAt = 0;
  std::memcpy(&indexAt, whole.data() + whole.size() - recording::kTrailerSize, 8);
  const std::string records = whole.substr(0, indexAt);
  std::string badSum = records;
  badSum[size_t(at) + 20] ^= 0x55;
  const TCase cases[] = {
      {"cut in a record", records.substr(0, size_t(at) + 30),
       "the recording ends in the middle of a record at byte " + std::to_string(at)},
      {"bad checksum", badSum, "a record with a bad checksum at byte " + std::to_string(at)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / (std::string(c.name) + ".zvr");
    std::ofstream(path, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
    Open(path);
    EXPECT_TRUE(window->sStatus->isVisible());
    EXPECT_NE(window->sStatus->text().toStdString().find(c.message), std::string::npos)
        << window->sStatus->text().toStdString();
    EXPECT_NE(window->sStatus->text().toStdString().find("read up to 0:01.900"), std::string::npos);
    EXPECT_EQ(window->Length(), 19 * kStep);
    window->SeekTo(window->Length());
    ExpectShows(19);
    window->SetSpeed(8);
    window->SeekTo(15 * kStep);
    window->Play();
    ASSERT_TRUE(RunUntil([&] { return window->Position() >= 19 * kStep; }));
    ExpectShows(19);
    window.reset();
  }
}

TEST_F(RecordingPlayerXvfbTest, AFileThatIsNotARecordingIsRefusedWithTheReason) {
  const std::string path = dir / "not.zvr";
  std::ofstream(path) << "hello";
  QString error;
  EXPECT_FALSE(TRecordingPlayerWindow::Open(path, error));
  EXPECT_TRUE(error.contains(QStringLiteral("not a Zorvex recording"))) << error.toStdString();
  EXPECT_FALSE(TRecordingPlayerWindow::Open(dir / "missing.zvr", error));
  EXPECT_TRUE(error.contains(QStringLiteral("cannot open"))) << error.toStdString();
}

}  // namespace
}  // namespace zorvex
