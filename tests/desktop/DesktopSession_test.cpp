// The viewer's desktop session without a window: the cursor decision, the open and ready
// state, the control steps, and updates applied whole while a painter reads the picture.
#include "rtcDesktopSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "rtcCompress.h"

namespace zorvex {
namespace {

TEST(DesktopSession, CursorDecisionFollowsWhoMovedItWhoControlsAndTheWindowsFocus) {
  constexpr int kPoint = kViewerPointCursor;
  struct Row {
    const char* what;
    TCursorSituation s;
    TCursorDecision want;
  } rows[] = {
      {"hidden", {.Visible = false, .Foreground = true}, {false, kPoint, false}},
      {"moved by another, dot shown", {.Visible = true, .MovedByOther = true, .Shown = kPoint}, {true, kPoint, false}},
      {"moved by another while dragging in auto control",
       {.Visible = true, .MovedByOther = true, .Shown = -1, .ButtonsHeld = true, .Mode = rtcpAutoControl},
       {true, kPoint, true}},
      {"moved by another, manual control keeps its buttons",
       {.Visible = true, .MovedByOther = true, .Shown = -1, .ButtonsHeld = true, .Mode = rtcpManualControl},
       {true, kPoint, false}},
      {"window in the background", {.Visible = true, .Foreground = false, .MouseControl = true}, {true, kPoint, true}},
      {"in control, standard shape",
       {.Visible = true, .Foreground = true, .MouseControl = true, .StdCursor = true, .CursorIndex = -3},
       {false, -3, false}},
      {"in control, custom shape, not exact",
       {.Visible = true, .Foreground = true, .MouseControl = true, .ExactCursor = false},
       {false, 0, false}},
      {"in control, custom shape, exact",
       {.Visible = true, .Foreground = true, .MouseControl = true, .ExactCursor = true},
       {true, kPoint, false}},
      {"watching", {.Visible = true, .Foreground = true, .StdCursor = true, .CursorIndex = -3}, {true, kPoint, false}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(DecideCursor(r.s), r.want);
  }
}

// A picture of one colour everywhere: a mixed picture is two updates at once.
std::unique_ptr<TDib> Plain(uint32_t colour) {
  auto d = std::make_unique<TDib>(256, 192, 32);
  for (int y = 0; y < d->Height(); ++y) {
    auto* line = reinterpret_cast<uint32_t*>(d->ScanLine(y));
    std::fill(line, line + d->Width(), colour);
  }
  return d;
}

TEST(DesktopSession, APainterSeesEveryUpdateWholeOrNotAtAll) {
  TRtcDesktopSession session;
  ASSERT_TRUE(session.Open());
  TRtcScreenEncoder encoder;
  encoder.LinesPerBlock = 8;  // many blocks to an update, applied one after another
  encoder.Zip = false;
  std::vector<RtcString> updates{encoder.FullUpdate(*Plain(0))->ToCode()};
  constexpr int kUpdates = 120;
  for (int i = 1; i < kUpdates; ++i) {
    // Alternate patterns, so that every block copies or fills.
    const uint32_t colour = (i % 2 ? 0x00100000u : 0x00000010u) * static_cast<uint32_t>(i);
    updates.push_back(encoder.ChangeUpdate(*Plain(colour))->ToCode());
  }
  ASSERT_TRUE(session.Data(updates[0], {}).Shown);

  std::atomic<bool> done{false};
  std::thread connection([&] {
    for (size_t i = 1; i < updates.size(); ++i) session.Data(updates[i], {});
    done = true;
  });
  int looks = 0, torn = 0;
  while (!done || looks == 0) {
    const TRtcDesktopSession::TPicture picture = session.Picture();
    const TDib& img = *picture.Playback().Image();
    const uint32_t first = img.PixelRgb(0, 0);
    bool whole = true;
    for (int y = 0; y < img.Height() && whole; y += 3)
      for (int x = 0; x < img.Width() && whole; x += 5) whole = img.PixelRgb(x, y) == first;
    torn += !whole;
    ++looks;
  }
  connection.join();
  EXPECT_EQ(torn, 0) << "of " << looks << " looks";
  EXPECT_EQ(session.Picture().Playback().Image()->PixelRgb(7, 7), (0x00100000u * (kUpdates - 1)) & 0xFFFFFF);
}

TEST(DesktopSession, OpenCountReadyStateAndControlSteps) {
  TRtcDesktopSession session;
  TRtcScreenEncoder encoder;
  // Nothing before the first picture.
  EXPECT_TRUE(session.Open());
  EXPECT_FALSE(session.Open());
  EXPECT_FALSE(session.MouseDown(10, 10, mbLeft, rtcpManualControl).Send);
  const TSessionUpdate cursorOnly = session.Data({}, "");
  EXPECT_FALSE(cursorOnly.Applied);
  const TSessionUpdate first = session.Data(encoder.FullUpdate(*Plain(5))->ToCode(), {});
  EXPECT_TRUE(first.Shown && first.Decoded && first.NewPicture);
  EXPECT_EQ(first.Frame, 1u);
  EXPECT_EQ(session.Width(), 256);

  // Control begins with a press at half scale; the clipboard goes once, first.
  session.SetScale(0.5);
  const TInputStep down = session.MouseDown(11, 20, mbLeft, rtcpManualControl);
  EXPECT_TRUE(down.Send && down.ClipboardFirst);
  EXPECT_EQ(down.X, 22);
  EXPECT_EQ(down.Y, 40);
  EXPECT_TRUE(session.ButtonsHeld());
  const TInputStep key = session.Key(rtcpManualControl);
  EXPECT_TRUE(key.Send);
  EXPECT_FALSE(key.ClipboardFirst);
  EXPECT_FALSE(session.MouseMove(11, 20, rtcpManualControl).Send);  // not moved
  const TReleaseStep release = session.ReleaseControl();
  EXPECT_TRUE(release.RequestClipboard && release.ReleaseKeys);
  EXPECT_FALSE(session.ButtonsHeld());

  // A close of two opens leaves it open; the last ends it; a close more is nothing.
  EXPECT_EQ(session.Close(), 0);
  EXPECT_FALSE(session.Ready());  // control and readiness start afresh
  EXPECT_EQ(session.Close(), 1);
  EXPECT_EQ(session.Close(), -1);
  EXPECT_TRUE(session.Open());
  session.End();
  EXPECT_EQ(session.OpenCount(), 0);

  // A damaged update raises and leaves the picture and the ready state as they were.
  EXPECT_TRUE(session.Open());
  EXPECT_TRUE(session.Data(encoder.FullUpdate(*Plain(6))->ToCode(), {}).Shown);
  TRtcRecord bad;
  bad.CreateArray("diff")->SetString(0, std::string(1, '\xFF') + "\xFF\xFF\xFF\x7F");
  EXPECT_THROW(session.Data(bad.ToCode(), {}), Exception);
  EXPECT_TRUE(session.Ready());
}

TEST(DesktopSession, AHostKeepsAliveOnlyWhenItRepeatsItsCursorWithoutAPicture) {
  TRtcDesktopSession session;
  ASSERT_TRUE(session.Open());
  TRtcScreenEncoder encoder;
  TRtcRecord here, there;
  here.SetInteger("X", 10);
  here.SetInteger("Y", 20);
  there.SetInteger("X", 11);
  there.SetInteger("Y", 20);
  session.Data(encoder.FullUpdate(*Plain(5))->ToCode(), here.ToCode());
  session.Data({}, there.ToCode());  // the pointer moved
  session.Data(encoder.FullUpdate(*Plain(6))->ToCode(), there.ToCode());
  EXPECT_FALSE(session.HostKeepsAlive()) << "moves and pictures with their cursor say nothing";
  session.Data({}, there.ToCode());
  EXPECT_TRUE(session.HostKeepsAlive());
}

}  // namespace
}  // namespace zorvex
