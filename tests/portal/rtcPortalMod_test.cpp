#include "rtcPortalMod.h"

#include <gtest/gtest.h>

#include <thread>

#include "HeadlessMainThreadSync.h"
#include "PortalTestSupport.h"
#include "rtcHttpCli.h"

namespace zorvex {
namespace {

using testing::FakePortal;

TEST(PortalComponent, VersionIsFixedAndReadOnly) {
  TRtcPModule m;
  EXPECT_EQ(m.Version_Portal(), "2.50");
  m.SetVersion_Portal("9.99");
  EXPECT_EQ(m.Version_Portal(), "2.50");
}

TEST(PModuleList, AddMovesToTheEndRemoveAndBadIndex) {
  TRtcPModule a, b, c;
  TRtcPModuleList list;
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  list.Add(&a);  // already present: moves to the end
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), &b);
  EXPECT_EQ(list.Get(2), &a);
  list.Remove(&b);
  list.Remove(&b);  // absent: nothing
  EXPECT_EQ(list.Count(), 2);
  for (int bad : {-1, 2, 100}) {
    SCOPED_TRACE(bad);
    try {
      list.Get(bad);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "TRtcPModuleList.Get returned NIL");
    }
  }
}

TEST(RtcStringList, SortedWithoutRegardToCaseAndNotifies) {
  TRtcStringList l;
  int changes = 0;
  l.OnChange = [&] { ++changes; };
  l.Add("bob");
  l.Add("Alice");
  l.Add("BOB");  // present already
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(0), "Alice");
  EXPECT_EQ(l.IndexOf("ALICE"), 0);
  EXPECT_TRUE(l.Contains("Bob"));
  EXPECT_EQ(l.IndexOf("carol"), -1);
  EXPECT_EQ(changes, 2);
  l.Delete(0);
  EXPECT_EQ(changes, 3);
}

TEST(PModule, SubscribedRecordCountsMembers) {
  TRtcPModule m;
  EXPECT_TRUE(m.SetSubscribed("ann", true));
  EXPECT_FALSE(m.SetSubscribed("ANN", true));  // names compare without regard to case
  EXPECT_EQ(m.SubscribedCount(), 1);
  EXPECT_TRUE(m.SetSubscribed("bob", true));
  EXPECT_TRUE(m.IsSubscribed("Bob"));
  EXPECT_FALSE(m.SetSubscribed("carol", false));  // not a member: no change
  EXPECT_TRUE(m.SetSubscribed("ann", false));
  EXPECT_FALSE(m.IsSubscribed("ann"));
  EXPECT_EQ(m.SubscribedCount(), 1);
  EXPECT_TRUE(m.SetSubscribed("bob", false));  // the last member clears the record
  EXPECT_EQ(m.SubscribedCount(), 0);
  EXPECT_TRUE(m.SetSubscribed("bob", true));
  m.ResetState();
  EXPECT_FALSE(m.IsSubscribed("bob"));
}

TEST(PModule, ClientAttachmentKeepsListOrder) {
  FakePortal one, two;
  TRtcPModule a, b;
  a.SetClient(&one);
  b.SetClient(&one);
  a.SetClient(&one);  // unchanged: stays first
  EXPECT_EQ(one.Module(0), &a);
  b.SetClient(&two);
  a.SetClient(&two);  // moves to the end of the other client's list
  EXPECT_EQ(one.ModuleCount(), 0);
  ASSERT_EQ(two.ModuleCount(), 2);
  EXPECT_EQ(two.Module(1), &a);
  {
    TRtcPModule c;
    c.SetClient(&two);
    EXPECT_EQ(two.ModuleCount(), 3);
  }
  EXPECT_EQ(two.ModuleCount(), 2);  // a freed module leaves its client's list
  {
    FakePortal three;
    a.SetClient(&three);
  }
  EXPECT_EQ(a.Client(), nullptr);  // a freed client detaches its modules
}

TEST(PModule, EventsWithoutClientDoNothing) {
  TRtcPModule m;
  bool ran = false;
  m.CallEvent(nullptr, nullptr, [&](TRtcDataClient*, TRtcPModule&, TRtcValue*) { ran = true; });
  m.CallUIEvent(nullptr, m, [&](TRtcDataClient*, TRtcPortalComponent&) { ran = true; });
  EXPECT_FALSE(ran);
}

// With AutoSyncEvents, a handler raised in a connection's thread runs in the main thread
// while that thread waits; from the main thread, or without a Sender, it runs at once.
TEST(EventSync, AutoSyncRunsInTheMainThreadOnlyForConnectionThreads) {
  THeadlessMainThreadSync sync;
  TRtcHttpClient conn(&sync);
  FakePortal client;
  TRtcPModule module;
  module.SetClient(&client);
  const auto mainId = std::this_thread::get_id();

  struct Row {
    bool autoSync;
    bool withSender;
    bool fromWorker;
    bool expectMain;
  };
  const Row rows[] = {
      {true, true, true, true},     {true, false, true, false}, {false, true, true, false},
      {true, true, false, true},  // from the main thread: at once, which is the main thread
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.autoSync << r.withSender << r.fromWorker);
    client.SetAutoSyncEvents(r.autoSync);
    std::thread::id ranIn;
    const auto raise = [&] {
      module.CallEvent(r.withSender ? &conn : nullptr, nullptr,
                       [&](TRtcDataClient*, TRtcPModule&, TRtcValue*) { ranIn = std::this_thread::get_id(); });
    };
    if (r.fromWorker) {
      std::atomic<bool> done{false};
      std::thread worker([&] {
        raise();
        done = true;
        sync.Wake();
      });
      EXPECT_TRUE(sync.WaitWhileServing([&] { return done.load(); }, std::chrono::seconds(20)));
      worker.join();
    } else {
      raise();
    }
    EXPECT_EQ(ranIn == mainId, r.expectMain);
  }
}

// A main-thread wait started inside a synchronised event must not wait for the connection
// whose worker is blocked on that very event: the connection itself knows (one mechanism
// for its own notifications and for the client's synced events).
TEST(EventSync, TheConnectionKnowsItsWorkerWaitsForTheMainThread) {
  THeadlessMainThreadSync sync;
  TRtcHttpClient conn(&sync), other(&sync);
  FakePortal client;
  client.SetAutoSyncEvents(true);
  std::atomic<bool> done{false};
  bool waitsOnConn = false, waitsOnOther = true;
  std::thread worker([&] {
    client.SyncNotifyEvent(&conn, [&](TRtcDataClient*, TAbsPortalClient&) {
      waitsOnConn = conn.WaitsForCurrentThread();
      waitsOnOther = other.WaitsForCurrentThread();
      // So waiting for it returns at once instead of timing out.
      EXPECT_FALSE(conn.WaitForCompletion(true, 3600));
    });
    done = true;
    sync.Wake();
  });
  EXPECT_TRUE(sync.WaitWhileServing([&] { return done.load(); }, std::chrono::seconds(20)));
  worker.join();
  EXPECT_TRUE(waitsOnConn);
  EXPECT_FALSE(waitsOnOther);
  EXPECT_FALSE(conn.WaitsForCurrentThread());  // only while the event runs
}

}  // namespace
}  // namespace zorvex
