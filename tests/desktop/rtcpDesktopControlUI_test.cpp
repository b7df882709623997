// The desktop link and its viewer on Qt's offscreen platform, linked to the real desktop
// module: the picture in every format, scaling and borders, painting only what changed,
// the remote cursor combined with the screen, the viewer's own cursor, and what local
// input sends in each control mode.
#include "rtcpDesktopControlUI.h"

#include <QPointer>
#include <QScreen>
#include <QWheelEvent>
#include <set>
#include <thread>
#include <atomic>

#include <QClipboard>

#include "DesktopMessages.h"
#include "DesktopUiTest.h"
#include "QtCursorTable.h"

namespace zorvex {
namespace {

using testing::CursorUpdate;
using testing::PaintRegions;
using testing::PlacePicture;

// A link with its viewer inside a window, as the desktop window holds them.
class LinkTest : public testing::DesktopUiTest {
 protected:
  void SetUp() override {
    DesktopUiTest::SetUp();
    window = std::make_unique<QWidget>();
    viewer = new TRtcPDesktopViewer(window.get());
    link = std::make_unique<TRtcPDesktopControlUI>(std::make_unique<TBuiltinCursors>());
    link->SetViewer(viewer);
    link->SetUserName("host");
    link->SetModule(&module);
    window->resize(600, 400);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    link.reset();
    window.reset();
    DesktopUiTest::TearDown();
  }
  // Opens the session, shows picture in a viewer of that size and lets it paint.
  void Show(const TDib& picture, QSize size, const RtcString& cursor = {}) {
    viewer->resize(size);
    OpenSession();
    SendFull(picture, cursor);
    Deliver();
    Sent();
  }
  QImage Shot() { return Grab(viewer); }

  std::unique_ptr<QWidget> window;
  TRtcPDesktopViewer* viewer = nullptr;
  std::unique_ptr<TRtcPDesktopControlUI> link;
};

// Pixels of the shot that differ from the picture at 100%.
int Differences(const QImage& shot, const TDib& picture, QRect skip = {}) {
  int n = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (!skip.contains(x, y) && (shot.pixel(x, y) & 0xFFFFFF) != picture.PixelRgb(x, y)) ++n;
  return n;
}

TEST_F(LinkTest, EveryPixelFormatShowsItsColoursExactly) {
  for (int bits : {4, 8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    auto picture = PlacePicture(37, 21, bits);  // odd sizes: padded lines, a half byte
    if (bits <= 8)
      picture->SetPaletteEntries(0, {0x102030, 0xF0E0D0, 0x00FF00, 0x123456});  // sent as "pal"
    encoder = TRtcScreenEncoder();
    encoder.Zip = bits % 8 == 0;
    Show(*picture, {37, 21});
    EXPECT_EQ(Differences(Shot(), *picture), 0);
  }
}

TEST_F(LinkTest, ScaleAndBlackBordersFollowTheViewersSize) {
  auto picture = PlacePicture(200, 100);
  Show(*picture, {200, 100});
  struct Row {
    QSize view;
    double scale;
  } rows[] = {
      {{200, 100}, 1.0}, {{300, 100}, 1.0},  // wider only: 100%, a black strip on the right
      {{100, 50}, 0.5},  {{100, 100}, 0.5},  // a strip below
      {{400, 200}, 2.0}, {{150, 200}, 0.75},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.view.width()) + " x " + std::to_string(r.view.height()));
    viewer->resize(r.view);
    EXPECT_EQ(link->Scale(), r.scale);
    const QImage shot = Shot();
    const int w = RoundEven(200 * r.scale), h = RoundEven(100 * r.scale);
    int wrongBorder = 0;
    for (int y = 0; y < r.view.height(); ++y)
      for (int x = 0; x < r.view.width(); ++x)
        if ((x >= w || y >= h) && Rgb(shot, x, y) != 0) ++wrongBorder;
    EXPECT_EQ(wrongBorder, 0);
    if (r.scale == 1.0) {
      EXPECT_EQ(Differences(shot, *picture), 0);
    }
    if (r.scale == 2.0) {
      EXPECT_EQ(Rgb(shot, 2 * 13 + 1, 2 * 7 + 1), picture->PixelRgb(13, 7));
    }
  }
}

TEST_F(LinkTest, ShrinkingDropsPixelsUnlessSmoothingIsOn) {
  auto picture = PlacePicture(64, 48);
  Show(*picture, {32, 24});
  // Every pixel of a plain reduction is a pixel of the picture from its own neighbourhood.
  auto foreign = [&](const QImage& shot) {
    int n = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        std::set<uint32_t> near;
        for (int dy = -1; dy <= 2; ++dy)
          for (int dx = -1; dx <= 2; ++dx)
            near.insert(
                picture->PixelRgb(std::clamp(2 * x + dx, 0, 63), std::clamp(2 * y + dy, 0, 47)));
        n += !near.count(Rgb(shot, x, y));
      }
    return n;
  };
  EXPECT_EQ(foreign(Shot()), 0);
  link->SetSmoothScale(true);
  EXPECT_GT(foreign(Shot()), 32 * 24 / 2);  // blended colours
  // Enlarged, smoothing changes nothing: every pixel is doubled.
  viewer->resize(128, 96);
  const QImage big = Shot();
  int wrong = 0;
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) wrong += Rgb(big, x, y) != picture->PixelRgb(x / 2, y / 2);
  EXPECT_EQ(wrong, 0);
}

TEST_F(LinkTest, OnlyWhatAnUpdateChangedIsPaintedAgain) {
  struct Row {
    QSize view;
    bool smooth;
    QRect painted;
  } rows[] = {
      {{200, 100}, false, {50, 40, 10, 8}},
      {{100, 50}, false, {24, 19, 7, 6}},  // scaled to the view, a pixel more around
      {{100, 50}, true, {24, 19, 7, 6}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.view.width()) + (r.smooth ? " smooth" : ""));
    auto picture = PlacePicture(200, 100);
    link->SetSmoothScale(r.smooth);
    Show(*picture, r.view);
    PaintRegions painted;
    viewer->installEventFilter(&painted);
    for (int y = 40; y < 48; ++y) std::memset(picture->ScanLine(y) + 4 * 50, 0x5A, 4 * 10);
    SendChange(*picture);
    Deliver();
    viewer->removeEventFilter(&painted);
    ASSERT_EQ(painted.regions.size(), 1u);
    EXPECT_EQ(painted.regions[0].boundingRect(), r.painted);
    EXPECT_EQ(painted.regions[0].rectCount(), 1);
    // What the window holds after the partial repaint is what painting it whole gives.
    const QImage shown = window->screen()
                             ->grabWindow(window->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.copy(QRect(QPoint(0, 0), r.view)), Shot());
    if (r.view == QSize(200, 100)) {
      EXPECT_EQ(Differences(Shot(), *picture), 0);
    }
    module.PortalLeftUsersGroup(nullptr, "desk", "host");
  }
}

TEST_F(LinkTest, PartsPaintedAgainLeaveThePictureWhole) {
  // A cursor at the right edge, reaching into the black strip, and two changed windows: the
  // repaint is several rectangles, and what the window shows must be the new picture.
  auto picture = PlacePicture(200, 100);
  Show(*picture, {220, 100}, CursorUpdate(195, 20, "viewer", true, "mono"));
  for (int y : {10, 70})
    for (int row = y; row < y + 8; ++row)
      std::memset(picture->ScanLine(row) + 4 * (y == 10 ? 20 : 150), 0x77, 4 * 10);
  SendChange(*picture, CursorUpdate(196, 21, "viewer"));
  Deliver();
  // What the window holds now, not a new rendering.
  const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
  const QRect cursor(196 - testing::kTestCursorHotX, 21 - testing::kTestCursorHotY, 16, 16);
  EXPECT_EQ(Differences(shown, *picture, cursor), 0);
  int wrongBorder = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 200; x < 220; ++x) wrongBorder += !cursor.contains(x, y) && Rgb(shown, x, y) != 0;
  EXPECT_EQ(wrongBorder, 0);
}

TEST_F(LinkTest, UpdatesDecodedInAnotherThreadAreNeverShownHalfApplied) {
  // The connection thread decodes pictures of one colour each, in many blocks, while the
  // window paints whatever it is told of: every picture it shows has one colour.
  auto plain = [](uint32_t colour) {
    auto d = std::make_unique<TDib>(160, 120, 32);
    for (int y = 0; y < d->Height(); ++y) {
      auto* line = reinterpret_cast<uint32_t*>(d->ScanLine(y));
      std::fill(line, line + d->Width(), colour);
    }
    return d;
  };
  encoder.LinesPerBlock = 4;
  Show(*plain(0), {160, 120});
  std::vector<RtcString> updates;
  for (uint32_t i = 1; i <= 60; ++i) updates.push_back(encoder.ChangeUpdate(*plain(i * 0x030201))->ToCode());
  std::atomic<bool> done{false};
  std::thread connection([&] {
    for (const RtcString& u : updates) {
      TRtcFunctionInfo fn("desk");
      fn.SetString("next", u);
      module.PortalData(nullptr, "host", fn);
    }
    done = true;
  });
  int shots = 0, torn = 0;
  while (!done || shots == 0) {
    QCoreApplication::processEvents();
    const QImage shot = Shot();
    const uint32_t first = Rgb(shot, 0, 0);
    bool whole = true;
    for (int y = 0; y < 120 && whole; y += 2)
      for (int x = 0; x < 160 && whole; x += 3) whole = Rgb(shot, x, y) == first;
    torn += !whole;
    ++shots;
  }
  connection.join();
  Deliver();
  EXPECT_EQ(torn, 0) << "of " << shots << " pictures";
  EXPECT_EQ(Rgb(Shot(), 80, 60), (60u * 0x030201) & 0xFFFFFF);
}

TEST_F(LinkTest, MonochromeCursorCombinesWithTheScreenLikeItsMasksSay) {
  auto picture = PlacePicture(100, 80);
  Show(*picture, {100, 80},
       CursorUpdate(40, 30, "viewer", true, "mono"));  // moved by this user: no marks
  const QImage shot = Shot();
  const int left = 40 - testing::kTestCursorHotX, top = 30 - testing::kTestCursorHotY;
  int wrong = 0;
  for (int y = 0; y < testing::kTestCursorSide; ++y)
    for (int x = 0; x < testing::kTestCursorSide; ++x) {
      const uint32_t screen = picture->PixelRgb(left + x, top + y);
      const bool right = x >= 8, lower = y >= 8;
      const uint32_t want = !right && !lower  ? 0xFFFFFF
                            : right && !lower ? ~screen & 0xFFFFFF
                            : !right          ? 0
                                              : screen;
      wrong += Rgb(shot, left + x, top + y) != want;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Differences(shot, *picture, QRect(left, top, 16, 16)), 0);
  EXPECT_EQ(viewer->CursorNumber(), kPointCursor);
}

TEST_F(LinkTest, ColourCursorIsCutOutByItsMaskAndAddedWithOr) {
  auto picture = PlacePicture(100, 80);
  Show(*picture, {100, 80}, CursorUpdate(50, 40, "viewer", true, "2"));  // the standard arrow
  const auto arrow = TBuiltinCursors().Shape(TStdCursor::Arrow);
  ASSERT_TRUE(arrow);
  const QImage shot = Shot();
  const int left = 50 - arrow->HotX, top = 40 - arrow->HotY;
  int wrong = 0;
  for (int y = 0; y < arrow->Mask->Height(); ++y)
    for (int x = 0; x < arrow->Mask->Width(); ++x) {
      const uint32_t want = (picture->PixelRgb(left + x, top + y) & arrow->Mask->PixelRgb(x, y)) |
                            arrow->Image->PixelRgb(x, y);
      wrong += Rgb(shot, left + x, top + y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(LinkTest, CursorMovedBySomeoneElseShowsItsDotAndALineForLongJumps) {
  struct Row {
    int jump;
    bool line;
  } rows[] = {{300, true}, {100, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.jump);
    auto picture = PlacePicture(400, 60);
    Show(*picture, {400, 60}, CursorUpdate(20, 30, "other", true, "mono"));
    Send({}, CursorUpdate(20 + r.jump, 30, "other"));
    const QImage shot = Shot();
    const int x = 20 + r.jump;
    EXPECT_EQ(Rgb(shot, x, 30 - 1), 0x800000u);  // the dot's maroon inside
    EXPECT_EQ(Rgb(shot, x - 3, 30), 0xFF0000u);  // its red edge
    const int mid = 20 + r.jump / 2;             // far from both cursor pictures
    const uint32_t screen = picture->PixelRgb(mid, 30);
    EXPECT_EQ(Rgb(shot, mid, 30),
              r.line ? (~screen & 0xFFFFFF) : screen);  // a white line drawn with XOR
    EXPECT_EQ(Rgb(shot, mid, 33), picture->PixelRgb(mid, 33));
    EXPECT_EQ(viewer->CursorNumber(), kPointCursor);
    // The marks go again when the cursor goes.
    Send({}, CursorUpdate(x, 30, "other", false));
    Deliver();
    EXPECT_EQ(Differences(Shot(), *picture), 0);
    module.PortalLeftUsersGroup(nullptr, "desk", "host");
  }
}

TEST_F(LinkTest, ViewersCursorFollowsWhoMovedTheRemoteCursorAndWhoControls) {
  struct Row {
    const char* what;
    TRtcPDesktopControlMode mode;
    std::string user, shape;
    bool exact, visible = true;
    int cursor;
    bool drawn;
  } rows[] = {
      {"hidden", rtcpNoControl, "viewer", "mono", false, false, kPointCursor, false},
      {"someone else's", rtcpNoControl, "other", "mono", false, true, kPointCursor, true},
      {"own, only watching", rtcpNoControl, "viewer", "mono", false, true, kPointCursor, true},
      {"own, controlled, standard shape", rtcpManualControl, "viewer", "4", false, true, -4, false},
      {"own, controlled, custom shape", rtcpManualControl, "viewer", "mono", false, true, 0, false},
      {"own, controlled, exact custom shape", rtcpManualControl, "viewer", "mono", true, true,
       kPointCursor, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto picture = PlacePicture(100, 80);
    link->SetControlMode(r.mode);
    link->SetExactCursor(r.exact);
    Show(*picture, {100, 80}, CursorUpdate(60, 50, r.user, r.visible, r.shape));
    if (r.mode != rtcpNoControl) {
      QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, 5));
      ASSERT_TRUE(link->MouseControl());
      Send({}, CursorUpdate(60, 50, r.user, r.visible));
    }
    Deliver();
    EXPECT_EQ(viewer->CursorNumber(), r.cursor);
    // The test cursor's lower left quarter is black wherever it is drawn.
    const bool black =
        Rgb(Shot(), 60 - testing::kTestCursorHotX + 2, 50 - testing::kTestCursorHotY + 12) == 0;
    if (r.shape == "mono") {
      EXPECT_EQ(black, r.drawn);
    }
    link->ReleaseControl(nullptr);
    module.PortalLeftUsersGroup(nullptr, "desk", "host");
  }
}

TEST_F(LinkTest, CursorOutsideThePictureIsNotDrawnButTheViewersCursorIsSet) {
  auto picture = PlacePicture(100, 80);
  Show(*picture, {100, 80}, CursorUpdate(101, 10, "viewer", true, "mono"));
  EXPECT_EQ(Differences(Shot(), *picture), 0);
  EXPECT_EQ(viewer->CursorNumber(), kPointCursor);
}

TEST_F(LinkTest, BeforeTheFirstScreenNothingIsPaintedAndInputIsDropped) {
  viewer->resize(100, 80);
  link->SetControlMode(rtcpFullControl);
  OpenSession();
  link->DrawScreen(*viewer);
  EXPECT_FALSE(link->ScreenReady());
  EXPECT_EQ(viewer->CursorNumber(), kPointCursor);
  EXPECT_EQ(link->Scale(), 1.0);
  QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, 5));
  link->KeyDown(65, 0, nullptr);
  EXPECT_TRUE(Sent().empty());
  // A closed session shows nothing again until its next screen.
  Send(encoder.FullUpdate(*PlacePicture(100, 80))->ToCode());
  EXPECT_TRUE(link->ScreenReady());
  module.PortalLeftUsersGroup(nullptr, "desk", "host");
  EXPECT_FALSE(link->ScreenReady());
  EXPECT_EQ(link->OpenCount(), 0);
}

TEST_F(LinkTest, WithoutControlNothingIsEverSent) {
  Show(*PlacePicture(100, 80), {100, 80});
  clipboard->Blocks = {{1, RtcString(), "changed"}};
  QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(viewer, QPoint(30, 30));
  QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), {}, {0, 120}, Qt::NoButton, {},
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewer, &wheel);
  link->KeyDown(65, 0, nullptr);
  link->KeyUp(65, 0, nullptr);
  link->ReleaseControl(nullptr);
  EXPECT_TRUE(Sent().empty());
}

std::string Mouse(const char* field, int button, int x, int y) {
  TRtcFunctionInfo fn("mouse");
  if (field) fn.SetInteger(field, button);
  fn.SetInteger("x", x);
  fn.SetInteger("y", y);
  return testing::RecordingPortal::To("host", fn);
}
std::string Key(const char* field, int key) {
  TRtcFunctionInfo fn("key");
  fn.SetInteger(field, key);
  return testing::RecordingPortal::To("host", fn);
}
std::string Plain(const char* name) {
  return testing::RecordingPortal::To("host", TRtcFunctionInfo(name));
}

TEST_F(LinkTest, ManualControlBeginsWithAPressAndTheClipboardGoesFirst) {
  Show(*PlacePicture(100, 80), {200, 160});  // scale 2
  link->SetControlMode(rtcpManualControl);
  clipboard->Blocks = {{1, RtcString(), "text"}};
  TRtcFunctionInfo cbrd("cbrd");
  cbrd.SetString("s", module.GetClipboardCode());
  QTest::mouseMove(viewer, QPoint(20, 20));  // a plain move starts nothing
  EXPECT_TRUE(Sent().empty());
  // Viewer pixels become remote ones rounded to the nearest, halves to even.
  QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(7, 5));
  EXPECT_EQ(Sent(), (std::vector<std::string>{testing::RecordingPortal::To("host", cbrd),
                                              Mouse("d", 1, 4, 2), Mouse("u", 1, 4, 2)}));
  QTest::mouseClick(viewer, Qt::RightButton, {}, QPoint(9, 3));
  QTest::mouseMove(viewer, QPoint(10, 10));
  EXPECT_EQ(Sent(), (std::vector<std::string>{Mouse("d", 2, 4, 2), Mouse("u", 2, 4, 2),
                                              Mouse(nullptr, 0, 5, 5)}));
}

TEST_F(LinkTest, AClipboardChangeGoesAtOnceWhileControlIsAllowedAndWhatTheHostSentDoesNotGoBack) {
  Show(*PlacePicture(100, 80), {100, 80});
  // The platform's clipboard says it changed (the module reads its stand-in).
  const auto changed = [&](const char* text) {
    clipboard->Blocks = {{1, RtcString(), RtcString(text) + '\0'}};
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
    Deliver();
  };
  changed("view only");
  EXPECT_TRUE(Sent().empty());  // view only: the clipboard never leaves
  link->SetControlMode(rtcpManualControl);  // control allowed, not begun: a copy goes too
  changed("copied");
  TRtcFunctionInfo cbrd("cbrd");
  cbrd.SetString("s", module.GetClipboardCode());
  EXPECT_EQ(Sent(), std::vector<std::string>{testing::RecordingPortal::To("host", cbrd)});
  // The host's clipboard arrives and lands on the platform's: it is not sent back.
  TRtcFunctionInfo in("cbrd");
  in.SetString("s", desktop_protocol::ClipboardCodeFromBlocks({{1, "", std::string("from host\0", 10)}}));
  module.PortalData(nullptr, "host", in);
  QGuiApplication::clipboard()->setText(QStringLiteral("from host"));
  Deliver();
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LinkTest, AClipboardOverTheLimitIsNotSentAndTheLinkSaysSo) {
  Show(*PlacePicture(100, 80), {100, 80});
  std::vector<std::string> told;
  link->OnClipboardRefused = [&](TRtcPDesktopControlUI&, bool out, size_t size, size_t limit) {
    told.push_back((out ? "out " : "in ") + std::to_string(size) + " " + std::to_string(limit));
  };
  module.SetClipboardLimit(4);
  link->SetControlMode(rtcpFullControl);
  clipboard->Blocks = {{1, RtcString(), std::string("12345\0", 6)}};
  QGuiApplication::clipboard()->setText(QStringLiteral("12345"));
  Deliver();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(told, std::vector<std::string>{"out 5 4"});
}

TEST_F(LinkTest, FullControlBeginsWithTheFirstMove) {
  Show(*PlacePicture(100, 80), {100, 80});
  link->SetControlMode(rtcpFullControl);
  QTest::mouseMove(viewer, QPoint(20, 30));
  QTest::mouseMove(viewer, QPoint(20, 30));  // the same place again: nothing
  // The clipboard is as empty as when the desktop was asked for: nothing to send.
  EXPECT_EQ(Sent(), (std::vector<std::string>{Mouse(nullptr, 0, 20, 30)}));
  EXPECT_TRUE(link->MouseControl());
}

TEST_F(LinkTest, KeyboardControlSendsTabWithItsReleaseAndLetsGoOfModifiers) {
  Show(*PlacePicture(100, 80), {100, 80});
  link->SetControlMode(rtcpManualControl);
  link->KeyUp(9, 0, nullptr);
  EXPECT_EQ(Sent(), (std::vector<std::string>{Key("d", 9), Key("u", 9)}));
  link->KeyDown(16, ssShift, nullptr);
  link->KeyDown(18, ssShift | ssAlt, nullptr);
  Sent();
  link->ReleaseControl(nullptr);
  EXPECT_EQ(Sent(), (std::vector<std::string>{Key("u", 16), Key("u", 18), Key("d", 18),
                                              Key("u", 18), Plain("gcbrd")}));
  EXPECT_FALSE(link->KeyboardControl());
  link->ReleaseControl(nullptr);  // nothing held, nothing controlled: nothing sent
  EXPECT_TRUE(Sent().empty());
}

TEST_F(LinkTest, SettingsOfTheModuleReachTheLink) {
  Show(*PlacePicture(100, 80), {100, 80});
  module.ChangeUISetting(1);
  module.ChangeUISetting(11);
  module.ChangeUISetting(22);
  module.ChangeUISetting(31);
  module.ChangeUISetting(5);  // no such setting
  EXPECT_TRUE(link->SmoothScale());
  EXPECT_TRUE(link->ExactCursor());
  EXPECT_EQ(link->ControlMode(), rtcpAutoControl);
  EXPECT_TRUE(link->MapKeys());
  module.ChangeUISetting(0);
  module.ChangeUISetting(10);
  module.ChangeUISetting(20);
  EXPECT_FALSE(link->SmoothScale());
  EXPECT_FALSE(link->ExactCursor());
  EXPECT_EQ(link->ControlMode(), rtcpNoControl);
}

TEST_F(LinkTest, DamagedUpdatesRaiseAndLeaveTheLastPictureShowing) {
  auto picture = PlacePicture(100, 80);
  Show(*picture, {100, 80});
  TRtcFunctionInfo bad("desk");
  TRtcRecord update;
  TRtcArray* blocks = update.CreateArray("diff");
  blocks->SetString(0, std::string(1, '\xFF') + "\xFF\xFF\xFF\x7F");  // copies past the end
  bad.SetString("next", update.ToCode());
  EXPECT_THROW(module.PortalData(nullptr, "host", bad), Exception);
  EXPECT_TRUE(link->ScreenReady());
  Deliver();
  EXPECT_EQ(Differences(Shot(), *picture), 0);
}

}  // namespace
}  // namespace zorvex
