// The links registry shared by the desktop and chat modules: one link per name without
// letter case, lookups outside the lock, and Remove waiting for a notification running
// on the link in another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "rtcPortalLinks.h"

namespace zorvex {
namespace {

struct TLink {
  int Calls = 0;
};

TEST(LinkRegistry, OneLinkPerNameAndNamesKeepTheirPlace) {
  TRtcLinkRegistry<TLink> r;
  TLink a, b, c;
  r.Add("anna", &a);
  r.Add("bob", &b);
  EXPECT_EQ(r.Other("ANNA", &c), &a);  // the caller unlinks it before adding c
  EXPECT_EQ(r.Other("anna", &a), nullptr);
  r.Add("Anna", &c);
  EXPECT_EQ(r.Find("ANNA"), &c);
  r.Remove(&b);
  EXPECT_EQ(r.Find("bob"), nullptr);
  EXPECT_FALSE(r.With("bob", [](TLink& l) { ++l.Calls; }));
  r.Add("bob", &b);
  std::vector<TLink*> seen;
  r.ForEach([&](TLink& l) { seen.push_back(&l); });
  EXPECT_EQ(seen, (std::vector<TLink*>{&c, &b}));  // by the names' first registration
  EXPECT_EQ(r.All(), (std::vector<TLink*>{&c, &b}));
}

TEST(LinkRegistry, RemoveWaitsForANotificationInAnotherThreadButNotForItsOwn) {
  TRtcLinkRegistry<TLink> r;
  TLink a;
  r.Add("anna", &a);
  std::promise<void> entered, release;
  std::atomic<bool> finished{false};
  std::thread notifier([&] {
    r.With("anna", [&](TLink& l) {
      entered.set_value();
      release.get_future().wait();
      ++l.Calls;
      finished = true;
    });
  });
  entered.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  r.Remove(&a);
  EXPECT_TRUE(finished);  // Remove returned only after the notification
  notifier.join();
  releaser.join();

  // A link that unlinks itself inside its own notification is not waited for.
  r.Add("anna", &a);
  EXPECT_TRUE(r.With("anna", [&](TLink& l) { r.Remove(&l); }));
  EXPECT_EQ(r.Find("anna"), nullptr);
}

}  // namespace
}  // namespace zorvex
