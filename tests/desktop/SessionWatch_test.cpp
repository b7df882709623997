// The desktop window's watch over its session, on a clock of its own.
#include "rdSessionWatch.h"

#include <gtest/gtest.h>

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using TState = TSessionWatch::TState;

TEST(SessionWatch, StallsAfterSilenceAndTriesAgainEveryFewSecondsOnceLost) {
  const TSessionWatch::Clock::time_point t0{};
  TSessionWatch w;
  EXPECT_EQ(w.State(), TState::Waiting);
  EXPECT_FALSE(w.Tick(t0 + 1h)) << "a window without a picture never stalls";
  EXPECT_EQ(w.State(), TState::Waiting);

  w.Data(t0);
  EXPECT_FALSE(w.Tick(t0 + 1h));
  EXPECT_EQ(w.State(), TState::Live) << "a host never seen keeping alive may just be quiet";
  w.KeepsAlive();
  w.Data(t0);
  EXPECT_FALSE(w.Tick(t0 + TSessionWatch::kStall - 1ms));
  EXPECT_EQ(w.State(), TState::Live);
  EXPECT_FALSE(w.Tick(t0 + TSessionWatch::kStall));
  EXPECT_EQ(w.State(), TState::Stalled);
  EXPECT_EQ(w.SecondsSilent(t0 + 4500ms), 4);
  EXPECT_TRUE(w.Showing());
  w.Data(t0 + 5s);  // the host is back by itself
  EXPECT_EQ(w.State(), TState::Live);

  const auto lost = t0 + 10s;
  w.Lost(lost);
  EXPECT_EQ(w.State(), TState::Reconnecting);
  EXPECT_FALSE(w.Showing());
  EXPECT_EQ(w.SecondsToTry(lost + 1ms), 3);
  EXPECT_EQ(w.SecondsToTry(lost + 2500ms), 1);
  EXPECT_FALSE(w.Tick(lost + TSessionWatch::kRetry - 1ms));
  EXPECT_TRUE(w.Tick(lost + TSessionWatch::kRetry));
  EXPECT_FALSE(w.Tick(lost + TSessionWatch::kRetry + 1s)) << "one try per period";
  EXPECT_TRUE(w.Tick(lost + 2 * TSessionWatch::kRetry));
  EXPECT_EQ(w.State(), TState::Reconnecting) << "no stall while reconnecting";

  // The host opened the session again: the picture is on its way, no try meanwhile.
  const auto opened = lost + 7s;
  w.Opened(opened);
  EXPECT_TRUE(w.Opened());
  EXPECT_FALSE(w.Tick(opened + 2 * TSessionWatch::kRetry));
  w.Data(opened + 1s);
  EXPECT_EQ(w.State(), TState::Live);
  EXPECT_FALSE(w.Opened());

  // Lost again and cancelled: nothing brings it back.
  w.Lost(opened + 10s);
  EXPECT_FALSE(w.Opened()) << "a new loss waits for a new opening";
  w.Cancel();
  EXPECT_EQ(w.State(), TState::Ended);
  w.Lost(opened + 20s);
  EXPECT_EQ(w.State(), TState::Ended);
  EXPECT_FALSE(w.Tick(opened + 1h));
}

// Every failed log-in of the client reports the loss again: the countdown goes on instead
// of starting over, so the window shows it counting down to the try.
TEST(SessionWatch, ALossReportedAgainKeepsTheCountdownGoing) {
  const TSessionWatch::Clock::time_point t0{};
  TSessionWatch w;
  w.Data(t0);
  w.Lost(t0 + 1s);
  EXPECT_EQ(w.SecondsToTry(t0 + 1s), 3);
  w.Lost(t0 + 2s);
  EXPECT_EQ(w.SecondsToTry(t0 + 2s), 2);
  w.Lost(t0 + 3s);
  EXPECT_EQ(w.SecondsToTry(t0 + 3s), 1);
  EXPECT_TRUE(w.Tick(t0 + 4s)) << "the try comes when it was due";
  // A try that got the session opened and lost it again starts a new countdown.
  w.Opened(t0 + 4500ms);
  w.Lost(t0 + 5s);
  EXPECT_FALSE(w.Opened());
  EXPECT_EQ(w.SecondsToTry(t0 + 5s), 3);
}

}  // namespace
}  // namespace zorvex
