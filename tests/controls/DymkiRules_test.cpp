/*
 * Checks the balloon-hint rules that need no window: where a balloon opens and which corner gets
 * its tail, its outline and drawing for each corner, how 8-bit hint texts become Unicode, and the
 * timing. TDymekTiming takes mouse moves, timer ticks, clicks and forgotten controls and answers
 * each with an action (start, stop or leave the timer, show, hide) that its caller carries out.
 */
#include "DymkiRules.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

TEST(DymkiRules, PlacementPicksTheTailCorner) {
  // A balloon 101 x 41 (Right = Left + 100) proposed below a cursor; screen 1024 wide.
  struct Row {
    const char* name;
    TDymekRect proposed;
    TDymekPlacement expected;
  };
  // Expected rectangles are written as shifts of the proposed one, so the offsets stay visible:
  // opening above moves it up 62 (320 - 62 = 258), and opening to the left moves it by the width,
  // 101 (1000 - 101 = 899). Only the last row keeps the proposed rectangle unchanged.
  const Row rows[] = {
      {"room above: opens above, tail bottom-left",
       {300, 320, 400, 360},
       {{300, 320 - 62, 400, 360 - 62}, TDymekRog::BottomLeft}},
      {"right edge: opens to the left, tail bottom-right",
       {1000, 320, 1100, 360},
       {{1000 - 101, 258, 1100 - 101, 298}, TDymekRog::BottomRight}},
      {"right edge, top: left and below, tail top-right",
       {1000, 30, 1100, 70},
       {{899, 30 - 62 + 41, 999, 70 - 62 + 41}, TDymekRog::TopRight}},
      {"top, room on the left: left and below, tail top-right",
       {300, 30, 400, 70},
       {{300 - 101, 30 - 62 + 45, 400 - 101, 70 - 62 + 45}, TDymekRog::TopRight}},
      {"top-left corner: below, tail top-left",
       {50, 30, 150, 70},
       {{50, 30, 150, 70}, TDymekRog::TopLeft}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PlaceBalloon(r.proposed, 1024), r.expected);
  }
}

TEST(DymkiRules, ShapeAndDrawingFollowTheTailCorner) {
  const TDymekShape s0 = BalloonShape(TDymekRog::BottomRight, 100, 40);
  // The shape's body is one wider than the drawing's below (101 against 100) and ends at 31, so
  // the tail takes the rows beneath it and its tip lands at (100, 40).
  EXPECT_EQ(s0.Body, (TDymekRect{0, 0, 101, 31}));
  EXPECT_EQ(s0.Tail[2], (TDymekPoint{100, 40}));
  const TDymekShape s3 = BalloonShape(TDymekRog::TopLeft, 100, 40);
  // With the tail at the top, the body moves down by 10 instead.
  EXPECT_EQ(s3.Body, (TDymekRect{0, 10, 101, 41}));
  EXPECT_EQ(s3.Tail[2], (TDymekPoint{-1, -1}));

  const TDymekDrawing d0 = BalloonDrawing(TDymekRog::BottomRight, 0, 0, 100, 40);
  EXPECT_EQ(d0.Body, (TDymekRect{0, 0, 100, 30}));
  EXPECT_EQ(d0.Tail[0], d0.Tail[3]);  // closed
  // The drawing's tip sits one pixel inside the 100 x 40 area, at (99, 39), while the shape's tip
  // is at (100, 40).
  EXPECT_EQ(d0.Tail[2], (TDymekPoint{99, 39}));
  EXPECT_EQ(d0.PixelCount, 7);
  const TDymekDrawing d2 = BalloonDrawing(TDymekRog::TopRight, 0, 0, 100, 40);
  EXPECT_EQ(d2.Body, (TDymekRect{0, 10, 100, 40}));
  EXPECT_EQ(d2.Tail[2], (TDymekPoint{99, 0}));
  EXPECT_EQ(d2.PixelCount, 6);
  EXPECT_EQ(BalloonDrawing(TDymekRog::BottomLeft, 0, 0, 100, 40).PixelCount, 4);
}

TEST(DymkiRules, HintTextsOfEightBitSources) {
  EXPECT_EQ(DecodeHintText("\xEF\xBB\xBF\xE2\x98\x83 \xC5\xBC"), u"\u2603 ż");  // UTF-8
  EXPECT_EQ(DecodeHintText("\xBF\xF3\xB3w"), u"żółw");                          // cp1250
  EXPECT_EQ(DecodeHintText("A & B"), u"A & B");
}

class DymekTimingTest : public ::testing::Test {
 protected:
  // Pauses in order: the wait before a first hint, the short wait when moving on from a shown
  // hint, and how long a hint stays up.
  void SetUp() override { FTiming.SetPauses({500, 0, 2500}); }
  TDymekTiming FTiming;
  // Only the addresses matter: they mark two distinct hinted controls.
  const int a = 1, b = 2;  // two hinted controls
};

TEST_F(DymekTimingTest, FirstHintAfterPauseThenUpForHidePause) {
  auto act = FTiming.MouseOver(&a);
  EXPECT_EQ(act.Timer, TDymekTiming::TAction::StartTimer);
  EXPECT_EQ(act.Interval, 500);
  EXPECT_FALSE(act.Show);
  // The first tick shows the hint and restarts the timer with the hide pause; the next tick hides
  // it.
  act = FTiming.TimerFired();
  EXPECT_TRUE(act.Show);
  EXPECT_EQ(act.Control, &a);
  EXPECT_EQ(act.Interval, 2500);
  EXPECT_TRUE(FTiming.Showing());
  act = FTiming.TimerFired();
  EXPECT_TRUE(act.Hide);
  EXPECT_FALSE(FTiming.Showing());
  // Still over the same control: no new hint.
  act = FTiming.MouseOver(&a);
  EXPECT_EQ(act.Timer, TDymekTiming::TAction::None);
}

TEST_F(DymekTimingTest, MovingOnFromAShownHintUsesTheShortPause) {
  FTiming.SetPauses({500, 70, 2500});
  FTiming.MouseOver(&a);
  FTiming.TimerFired();
  auto act = FTiming.MouseOver(&b);
  EXPECT_EQ(act.Interval, 70);
  EXPECT_FALSE(act.Hide);  // the balloon stays until the next one replaces it
  act = FTiming.TimerFired();
  EXPECT_TRUE(act.Show);
  EXPECT_EQ(act.Control, &b);
  // After that hint expired, a third control still gets the short pause.
  FTiming.TimerFired();
  EXPECT_EQ(FTiming.MouseOver(&a).Interval, 70);
}

TEST_F(DymekTimingTest, LeavingEveryHintedControlStartsOverWithThePause) {
  FTiming.MouseOver(&a);
  FTiming.TimerFired();
  // A null control means the mouse is over nothing hinted: the hint hides and the timer stops.
  auto act = FTiming.MouseOver(nullptr);
  EXPECT_TRUE(act.Hide);
  EXPECT_EQ(act.Timer, TDymekTiming::TAction::StopTimer);
  EXPECT_EQ(FTiming.MouseOver(&b).Interval, 500);
  // Moving on before any hint showed also waits the full pause again.
  EXPECT_EQ(FTiming.MouseOver(&a).Interval, 500);
}

TEST_F(DymekTimingTest, ClickCancelsAndForgettingTheControlStops) {
  FTiming.MouseOver(&a);
  FTiming.TimerFired();
  auto act = FTiming.Cancel();
  EXPECT_TRUE(act.Hide);
  EXPECT_EQ(FTiming.TimerFired().Show, false);  // a late timer shows nothing
  EXPECT_EQ(FTiming.MouseOver(&a).Timer, TDymekTiming::TAction::None);
  FTiming.MouseOver(&b);
  // Forgetting the current control stops its timer and clears the current control; forgetting any
  // other control asks for nothing.
  act = FTiming.Forget(&b);
  EXPECT_EQ(act.Timer, TDymekTiming::TAction::StopTimer);
  EXPECT_EQ(FTiming.Control(), nullptr);
  EXPECT_EQ(FTiming.Forget(&a).Timer, TDymekTiming::TAction::None);  // not current
}

}  // namespace
}  // namespace zorvex
