/*
 * Unit tests for the portal client core, run without a network. FakePortal records each posted
 * call, and the test answers it by hand through the result it was posted with. A Recorder module
 * logs every hook it receives as one line, and the fixture's event list captures the application
 * callbacks, so each test compares the exact order of both. Some tests check value types on their
 * own: the row queue, the put cycle and the error-code texts. The rest drive client steps such as
 * handling a "Get" result, the one-"Put"-at-a-time flow, compression, the call sequence "x",
 * log-in refusals, start calls, logout and stored parameters.
 */
#include "rtcPortalCli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "PortalTestSupport.h"
#include "TempDir.h"
#include "rtcConv.h"
#include "rtcLog.h"

namespace zorvex {
namespace {

using testing::Call;
using testing::DataCode;
using testing::FakePortal;

// Writes every slot it receives as one line.
class Recorder : public TRtcPModule {
 public:
  // Tests compare the whole vector, so hook order is checked as well as presence.
  std::vector<std::string> log;
  // Runs after the data line is logged, so a test can send from inside data processing.
  std::function<void(const RtcString& user, TRtcFunctionInfo& call)> onData;
  // Returned by HasDataToSend. When true, the client runs PrepareSend and then ExecuteSend before
  // a "Put".
  bool wantsToSend = false;
  // PrepareSend throws after logging "prepare", so a test can check that the error is logged and
  // the "Put" still goes.
  bool failPrepare = false;

  // Forwards to the base class after logging, so the base reset still happens.
  void ResetState() override {
    log.push_back("reset");
    TRtcPModule::ResetState();
  }
  bool HasDataToSend(TRtcDataClient*) override { return wantsToSend; }
  void PrepareSend(TRtcDataClient*) override {
    log.push_back("prepare");
    if (failPrepare) throw Exception("prepare failed");
  }
  void ExecuteSend(TRtcDataClient*) override { log.push_back("execute"); }
  void PortalLogIn(TRtcDataClient*) override { log.push_back("login"); }
  void PortalLogOut(TRtcDataClient*) override { log.push_back("logout"); }
  void PortalError(TRtcDataClient*, TRtcValue& v) override { log.push_back("error " + v.GetString()); }
  void PortalFatalError(TRtcDataClient*, TRtcValue& v) override { log.push_back("fatal " + v.GetString()); }
  void PortalStart(TRtcDataClient*, TRtcValue&) override { log.push_back("start"); }
  void PortalParams(TRtcDataClient*, TRtcValue&) override { log.push_back("params"); }
  void PortalDataBegin(TRtcDataClient*) override { log.push_back("begin"); }
  void PortalUserLoggedIn(TRtcDataClient*, const RtcString& u) override { log.push_back("in " + u); }
  void PortalUserLoggedOut(TRtcDataClient*, const RtcString& u) override { log.push_back("out " + u); }
  void PortalUserJoinedMyGroup(TRtcDataClient*, const RtcString& g, const RtcString& u) override {
    log.push_back("my-in " + g + " " + u);
  }
  void PortalUserLeftMyGroup(TRtcDataClient*, const RtcString& g, const RtcString& u) override {
    log.push_back("my-out " + g + " " + u);
  }
  void PortalJoinedUsersGroup(TRtcDataClient*, const RtcString& g, const RtcString& u) override {
    log.push_back("joined " + g + " " + u);
  }
  void PortalLeftUsersGroup(TRtcDataClient*, const RtcString& g, const RtcString& u) override {
    log.push_back("left " + g + " " + u);
  }
  // Logs "data <sender> <function><n>", for example "data ann desk1".
  void PortalData(TRtcDataClient*, const RtcString& u, TRtcFunctionInfo& f) override {
    log.push_back("data " + u + " " + f.FunctionName + std::to_string(f.GetInteger("n")));
    if (onData) onData(u, f);
  }
  void PortalDataEnd(TRtcDataClient*) override { log.push_back("end"); }
};

// An active client (as after a successful log-in) with one recording module.
class PortalClient : public ::testing::Test {
 protected:
  // The active flag is set directly, without a log-in, so calls the client makes go straight to
  // the fake sink. Only in, joined, error and fatal have application handlers, so only those
  // appear in events.
  void SetUp() override {
    client.SetLoginUserName("me");
    module.SetClient(&client);
    client.SetActiveFlag(true);
    client.OnUserLoggedIn = [&](TAbsPortalClient&, const RtcString& u) { events.push_back("app-in " + u); };
    client.On_JoinedUsersGroup = [&](TAbsPortalClient&, const RtcString& g, const RtcString& u) {
      events.push_back("app-joined " + g + " " + u);
    };
    client.OnError = [&](TAbsPortalClient&, const RtcString& m) { events.push_back("app-error " + m); };
    client.OnFatalError = [&](TAbsPortalClient&, const RtcString& m) { events.push_back("app-fatal " + m); };
  }
  // A "Get" result record with one field per user.
  static std::unique_ptr<TRtcValue> GetResult(const std::function<void(TRtcRecord&)>& fill) {
    auto v = std::make_unique<TRtcValue>();
    fill(*v->CreateRecord());
    return v;
  }
  // Packs a value as code deflated at zlib's default level (-1), the form message items take.
  static RtcString Packed(const TRtcValueObject& v) { return ZCompress(v.ToCode(), -1); }

  FakePortal client;
  Recorder module;
  std::vector<std::string> events;
};

// The row queue as a value: merging and finishing by table.
TEST(PortalSendQueue, ConsecutiveValuesForOneTargetMergeIntoOneRow) {
  using T = TRtcPortalSendQueue::TTarget;
  TRtcPortalSendQueue q;
  EXPECT_FALSE(q.Pending());
  // Take on an empty queue returns no data set.
  EXPECT_FALSE(q.Take(-1));
  // The level is passed to every AddValue and to Take alike.
  const int level = -1;
  q.AddValue(T::User, "ann", Call("a", 1), level);
  q.AddValue(T::User, "ann", Call("a", 2), level);
  q.AddValue(T::User, "ann", Call("a", 3), level);
  q.AddValue(T::User, "bob", Call("b", 1), level);
  q.AddValue(T::User, "ann", Call("a", 4), level);
  q.AddValue(T::Group, "desk", Call("g", 1), level);
  q.AddValue(T::Group, "desk", Call("g", 2), level);
  q.AddValue(T::User, "desk", Call("u", 1), level);  // a user row with the group's name: new row
  q.AddValue(T::User, "desk", Call("u", 2), level);
  q.AddRow("s", "idesk", "user", "desk", level);  // splits the user's values
  q.AddValue(T::User, "desk", Call("u", 3), level);
  q.AddRow("u", "desk", "user", "bob", level);
  q.AddRow("uf", "chat", nullptr, {}, level);
  q.AddRow("t", "desk", "user", "ZORVEX", level);
  EXPECT_TRUE(q.Pending());
  // Take hands over every row and empties the queue.
  std::unique_ptr<TRtcDataSet> ds = q.Take(level);
  ASSERT_TRUE(ds);
  EXPECT_FALSE(q.Pending());

  struct Row {
    const char* key;
    const char* target;
    // The expected form of "d" in each row.
    int values;  // 0: no "d"; 1: one value; n > 1: an array of n
    const char* user;
  };
  // Values merge only while the same kind of target repeats. Three "ann" calls make one row of 3,
  // "bob" breaks the run, so "ann" 4 gets a new row. The group "desk" and the user "desk" stay in
  // separate rows.
  const Row rows[] = {{"to", "ann", 3, nullptr}, {"to", "bob", 1, nullptr},  {"to", "ann", 1, nullptr},
                      {"fn", "desk", 2, nullptr}, {"to", "desk", 2, nullptr}, {"s", "idesk", 0, "desk"},
                      {"to", "desk", 1, nullptr}, {"u", "desk", 0, "bob"},    {"uf", "chat", 0, nullptr},
                      {"t", "desk", 0, "ZORVEX"}};
  ASSERT_EQ(ds->RowCount(), static_cast<int>(std::size(rows)));
  for (int i = 0; i < ds->RowCount(); ++i) {
    SCOPED_TRACE(i);
    const Row& r = rows[i];
    ds->SetRow(i);
    EXPECT_EQ(ds->GetString(r.key), r.target);
    if (r.user) {
      EXPECT_EQ(ds->GetString("user"), r.user);
    }
    if (r.values == 0) {
      EXPECT_TRUE(ds->IsNull("d"));
      continue;
    }
    // "d" holds compressed code: one call for one value, an array for several.
    ASSERT_EQ(ds->GetType("d"), vt_String);
    std::unique_ptr<TRtcValue> d = ValueFromCode(DataCode(*ds));
    if (r.values == 1) {
      EXPECT_EQ(d->GetType(), vt_FunctionCall);
    } else {
      ASSERT_EQ(d->GetType(), vt_Array);
      EXPECT_EQ(d->GetArray()->Count(), r.values);
    }
  }
  // The values of the first row keep their order.
  ds->SetRow(0);
  std::unique_ptr<TRtcValue> d = ValueFromCode(DataCode(*ds));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(d->GetArray()->GetFunctionInfo(k)->GetInteger("n"), k + 1);
  // Nothing but an empty set still makes a "Put".
  q.AddNothing();
  ds = q.Take(level);
  ASSERT_TRUE(ds);
  // The set taken after AddNothing has no rows.
  EXPECT_EQ(ds->RowCount(), 0);
}

TEST_F(PortalClient, WithCompressionOffALongTextIsDeflatedAndNoiseIsNot) {
  // While inactive, SendToUser only queues, so TakePendingSend can read the row that would have
  // been sent.
  client.SetActiveFlag(false);
  client.SetDataCompress(rtcpCompOff);
  std::string noise(TRtcPortalSendQueue::kAlwaysDeflateFrom + 1000, '\0');
  uint32_t x = 12345;
  // A linear congruential sequence, whose top eight bits per step fill the text, gives bytes that
  // do not compress.
  for (char& c : noise) c = static_cast<char>((x = x * 1664525 + 1013904223) >> 24);
  struct Row {
    const char* what;
    std::string text;
    int level;
  } rows[] = {{"a short text stays stored", std::string(2000, 'a'), 0},
              {"a long text (a clipboard) is deflated", std::string(TRtcPortalSendQueue::kAlwaysDeflateFrom, 'a'), 1},
              {"long noise (screen blocks) stays stored", noise, 0}};
  // Only the second row is expected at level 1. Noise longer than kAlwaysDeflateFrom still stays
  // at level 0, so length alone does not decide.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto call = std::make_unique<TRtcFunctionInfo>("x");
    call->SetString("s", r.text);
    const RtcString code = call->ToCode();
    client.SendToUser(nullptr, "ann", std::move(call));
    auto ds = client.TakePendingSend();
    ds->SetRow(0);
    EXPECT_TRUE(ds->GetString("d") == ZCompress(code, r.level));
  }
}

// Each setting in turn must produce exactly the bytes ZCompress gives at CompressLevel(setting).
TEST_F(PortalClient, CompressionLevelFollowsDataCompress) {
  client.SetActiveFlag(false);
  for (auto level : {rtcpCompNormal, rtcpCompMax, rtcpCompFast, rtcpCompOff}) {
    SCOPED_TRACE(level);
    client.SetDataCompress(level);
    auto big = std::make_unique<TRtcFunctionInfo>("x");
    big->SetString("s", std::string(2000, 'a'));
    const RtcString code = big->ToCode();
    client.SendToUser(nullptr, "ann", std::move(big));
    auto ds = client.TakePendingSend();
    ds->SetRow(0);
    EXPECT_EQ(ds->GetString("d"), ZCompress(code, TRtcPortalCli::CompressLevel(level)));
  }
}

// The one-"Put"-in-flight rule as a value: each step of a row says whether a "Put" starts.
TEST(PutCycle, OnePutInFlightNoneDuringABatchOrWhileInactive) {
  // Drives a TRtcPutCycle by hand. Every step records whether a "Put" should start now, with false
  // for steps that never start one.
  enum Step { Queue, Begin, End, Accept, Fail };
  struct Row {
    const char* what;
    std::vector<std::pair<Step, bool>> steps;  // step, active
    std::vector<bool> starts;                  // whether each step starts a "Put"
  } rows[] = {
      {"rows start a Put; more rows wait for it", {{Queue, true}, {Queue, true}}, {true, false}},
      {"inactive: nothing starts", {{Queue, false}, {Queue, false}}, {false, false}},
      {"an accepted Put sends the next at once",
       {{Queue, true}, {Accept, true}, {Accept, true}},
       {true, true, true}},
      {"an accepted Put while inactive rests; rows start again after",
       {{Queue, true}, {Accept, false}, {Queue, true}},
       {true, false, true}},
      {"a batch holds Puts back; its end starts one",
       {{Begin, true}, {Queue, true}, {End, true}},
       {false, false, true}},
      {"a Put accepted during a batch rests; the batch end starts the next",
       {{Queue, true}, {Begin, true}, {Accept, true}, {Queue, true}, {End, true}},
       {true, false, false, false, true}},
      {"nested batches: only the last end starts",
       {{Begin, true}, {Begin, true}, {End, true}, {End, true}},
       {false, false, false, true}},
      {"a failed Put frees the cycle", {{Queue, true}, {Fail, true}, {Queue, true}}, {true, false, true}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TRtcPutCycle c;
    std::vector<bool> starts;
    for (const auto& [step, active] : r.steps) {
      switch (step) {
        case Queue: starts.push_back(c.Queued(active)); break;
        case Begin: c.BeginBatch(); starts.push_back(false); break;
        case End: starts.push_back(c.EndBatch(active)); break;
        // Accepted reports whether the next "Put" goes at once: only when active and outside a
        // batch, per the rows above.
        case Accept: starts.push_back(c.Accepted(active)); break;
        // Ended stands for a failed "Put". It starts nothing, but frees the cycle for the next
        // Queued.
        case Fail: c.Ended(); starts.push_back(false); break;
      }
    }
    EXPECT_EQ(starts, r.starts);
  }
}

// The first row is posted at once, from the caller's thread.
TEST_F(PortalClient, RowsQueuedWhileAPutIsInFlightTravelTogetherInTheNext) {
  client.SendToUser(nullptr, "ann", Call("a", 1));
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"put:Put"}));
  // "x" is the call sequence, 1 for the first request.
  EXPECT_EQ(client.posted[0].call->GetInteger("x"), 1);
  EXPECT_FALSE(client.posted[0].insideEvent);

  client.SendToUser(nullptr, "ann", Call("a", 2));
  client.SendToUser(nullptr, "bob", Call("b", 1));
  EXPECT_EQ(client.posted.size(), 1u);  // one "Put" at a time

  TRtcValue ok;
  ok.SetBoolean(true);
  // Answering the "Put" with true sends the rows that waited: "ann" and "bob" are different
  // targets, so two rows go.
  client.Answer(0, ok);
  ASSERT_EQ(client.posted.size(), 2u);
  EXPECT_TRUE(client.posted[1].insideEvent);  // follows the previous "Put"'s result
  TRtcDataSet* p = client.posted[1].call->GetDataSet("p");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->RowCount(), 2);
  // Each request takes the next sequence number.
  EXPECT_EQ(client.posted[1].call->GetInteger("x"), 2);

  client.Answer(1, ok);  // nothing pending: the cycle ends
  EXPECT_EQ(client.posted.size(), 2u);
  client.SendToUser(nullptr, "ann", Call("a", 3));  // and the next row goes at once
  EXPECT_EQ(client.posted.size(), 3u);

  client.PutAborted();  // an aborted "Put" frees the cycle as well
  client.SendToUser(nullptr, "ann", Call("a", 4));
  EXPECT_EQ(client.posted.size(), 4u);

  TRtcValue refused;
  refused.SetException("no such user");
  // An exception result is reported through OnError.
  client.Answer(3, refused);
  EXPECT_EQ(events.back(), "app-error no such user");
  EXPECT_TRUE(client.Active());  // a refused "Put" does not deactivate
  client.SendToUser(nullptr, "ann", Call("a", 5));
  EXPECT_EQ(client.posted.size(), 5u);
}

TEST_F(PortalClient, ReceivedItemsBecomeNotificationsInOrder) {
  // ZORVEX's array holds, in order: a logged-in flag, a join record, a packed array of calls, one
  // packed call, an integer and a logged-out flag.
  std::unique_ptr<TRtcValue> result = GetResult([&](TRtcRecord& r) {
    TRtcArray* host = r.CreateArray("ZORVEX");
    host->SetBoolean(0, true);
    TRtcRecord* g = host->CreateRecord(1);
    g->SetBoolean("on", true);
    g->SetString("fn", "desk");
    g->SetString("user", "ZORVEX");
    TRtcArray calls;
    calls.SetObject(0, Call("desk", 1));
    calls.SetInteger(1, 7);  // not a call: skipped
    calls.SetObject(2, Call("desk", 2));
    host->SetString(2, Packed(calls));
    host->SetString(3, Packed(*Call("cbrd", 3)));
    host->SetInteger(4, 5);  // other kinds are skipped
    host->SetBoolean(5, false);
    r.SetInteger("odd", 3);  // not an array: skipped
    // Records from this client's own name become my-in and my-out instead of joined and left.
    TRtcArray* mine = r.CreateArray("ME");  // this client, in other letter case
    TRtcRecord* both = mine->CreateRecord(0);
    both->SetBoolean("on", true);
    both->SetBoolean("off", true);  // counts as joined only
    both->SetString("fn", "chat");
    both->SetString("user", "ann");
    TRtcRecord* off = mine->CreateRecord(1);
    off->SetBoolean("off", true);
    off->SetString("fn", "chat");
    off->SetString("user", "ann");
  });
  client.GetReturn(nullptr, result.get());
  // Items are read in index order within a sender. ZORVEX's come before ME's, the order the fields
  // were added. The integer, the non-array field and the non-call array element leave no line.
  EXPECT_EQ(module.log, (std::vector<std::string>{"begin", "in ZORVEX", "joined desk ZORVEX", "data ZORVEX desk1",
                                                  "data ZORVEX desk2", "data ZORVEX cbrd3", "out ZORVEX",
                                                  "my-in chat ann", "my-out chat ann", "end"}));
  EXPECT_EQ(events, (std::vector<std::string>{"app-in ZORVEX", "app-joined desk ZORVEX"}));
  // The next "Get" is posted from inside the result's handling, hence insideEvent.
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"get:Get"}));  // polling goes on
  EXPECT_TRUE(client.posted[0].insideEvent);
}

TEST_F(PortalClient, SendsDuringProcessingGoOutInOnePutAfterwards) {
  // Each received call is answered by a "reply" to its sender, sent while the result is still
  // being handled.
  module.onData = [&](const RtcString& user, TRtcFunctionInfo& f) {
    client.SendToUser(nullptr, user, Call("reply", f.GetInteger("n")));
  };
  std::unique_ptr<TRtcValue> result = GetResult([&](TRtcRecord& r) {
    TRtcArray* a = r.CreateArray("ann");
    a->SetString(0, Packed(*Call("q", 1)));
    a->SetString(1, Packed(*Call("q", 2)));
  });
  client.GetReturn(nullptr, result.get());
  // The replies are posted as a "Put" after processing ends and before the next "Get".
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"put:Put", "get:Get"}));
  EXPECT_FALSE(client.posted[0].insideEvent);  // through the put connection
  TRtcDataSet* p = client.posted[0].call->GetDataSet("p");
  // Both replies go to "ann", so they merge into one row whose "d" is an array of 2.
  ASSERT_EQ(p->RowCount(), 1);
  p->SetRow(0);
  EXPECT_EQ(ValueFromCode(DataCode(*p))->GetArray()->Count(), 2);
}

// Messages are inflated into one buffer kept between them and between answers: each is
// read whole and alone, whatever the size of the one before (a large one followed by a
// short one, one past what the buffer keeps, an empty text).
TEST_F(PortalClient, MessagesOfAnySizeAreReadExactlyOneAfterAnother) {
  // Sizes alternate large and small, including an empty text and one of 17 MiB, so a buffer left
  // over from the message before would show.
  const size_t sizes[] = {300000, 5, 0, 70000, 17u << 20, 1, 300000};
  const auto text = [](size_t i, size_t size) {
    std::string t(size, '\0');
    // The text depends on the message index, so a stale tail from a previous message would not
    // compare equal.
    for (size_t k = 0; k < size; ++k) t[k] = static_cast<char>('a' + (k * 7 + i) % 26);
    return t;
  };
  const auto message = [&](size_t i) {
    auto call = Call("desk", static_cast<int>(i));
    call->SetString("s", text(i, sizes[i]));
    return Packed(*call);
  };
  std::vector<std::string> read;
  module.onData = [&](const RtcString&, TRtcFunctionInfo& f) { read.push_back(f.GetString("s")); };
  // Two answers: the first three messages in one, the rest in the next.
  for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 3}, {3, std::size(sizes)}}) {
    std::unique_ptr<TRtcValue> result = GetResult([&](TRtcRecord& r) {
      TRtcArray* a = r.CreateArray("ann");
      for (size_t i = from; i < to; ++i) a->SetString(static_cast<int>(i - from), message(i));
    });
    client.GetReturn(nullptr, result.get());
  }
  ASSERT_EQ(read.size(), std::size(sizes));
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE("message " + std::to_string(i) + " of " + std::to_string(sizes[i]) + " bytes");
    EXPECT_TRUE(read[i] == text(i, sizes[i]));
  }
}

// Points the program file name into a temporary bin directory, so the log is written to
// bin/LOG/prog.log there. The old name is restored in TearDown.
class PortalLog : public PortalClient {
 protected:
  void SetUp() override {
    PortalClient::SetUp();
    oldProgram = ProgramFileName();
    std::filesystem::create_directory(dir / "bin");
    SetProgramFileName(dir / "bin/prog");
    // Resetting first drops logging state left by an earlier test before logging is enabled for
    // this one.
    ResetLogging();
    EnableLogging();
  }
  void TearDown() override {
    ResetLogging();
    SetProgramFileName(oldProgram);
  }
  std::string LogText() {
    std::ifstream in(dir / "bin/LOG/prog.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  testing::TempDir dir;
  RtcString oldProgram;
};

// One peer's damaged message, or one that inflates past the bound (a zlib bomb), is
// dropped unread with a log line; the rest of the answer, other peers' too, is read.
TEST_F(PortalLog, ACorruptOrOversizedItemIsDroppedAloneAndPollingGoesOn) {
  // With a 64 KiB bound, only the bomb exceeds it. The valid items are far smaller.
  client.SetMaxItemSize(64 * 1024);
  const RtcString bomb = ZCompress(std::string(16 << 20, 'x'), 9);  // 16 MiB in about 16 KiB
  // The packed form is small, so only the inflated size can trip the bound.
  ASSERT_LT(bomb.size(), 100000u);
  std::unique_ptr<TRtcValue> result = GetResult([&](TRtcRecord& r) {
    TRtcArray* a = r.CreateArray("ann");
    a->SetBoolean(0, true);
    a->SetString(1, "not zlib at all");
    a->SetString(2, bomb);
    a->SetString(3, Packed(*Call("desk", 1)));
    a->SetBoolean(4, false);
    TRtcArray* b = r.CreateArray("bob");
    b->SetString(0, Packed(*Call("desk", 2)));
  });
  client.GetReturn(nullptr, result.get());
  // The corrupt item and the bomb leave no data line. "ann" still gets its in and out lines, and
  // "bob"'s item is read after them.
  EXPECT_EQ(module.log, (std::vector<std::string>{"begin", "in ann", "data ann desk1", "out ann", "data bob desk2",
                                                  "end"}));
  EXPECT_EQ(client.Names(), (std::vector<std::string>{"get:Get"}));
  EXPECT_NE(LogText().find("; GET > a message from \"ann\" dropped: Inflate error"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("; GET > a message from \"ann\" dropped: Inflated data too large."), std::string::npos)
      << LogText();

  // A result that is not a record is not processed; the next "Get" still goes out.
  module.log.clear();
  TRtcValue null;
  // An empty value: no hooks run, not even begin and end.
  client.GetReturn(nullptr, &null);
  EXPECT_TRUE(module.log.empty());
  // One "Get" after each GetReturn, whatever the result held.
  EXPECT_EQ(client.posted.size(), 2u);
}

TEST_F(PortalLog, SendHooksRunBeforeEveryPutAndLogTheirErrors) {
  module.wantsToSend = true;
  module.failPrepare = true;
  // Both hooks still run in order even though PrepareSend throws, and the "Put" is posted anyway.
  client.SendToUser(nullptr, "ann", Call("a"));
  EXPECT_EQ(module.log, (std::vector<std::string>{"prepare", "execute"}));
  EXPECT_EQ(client.posted.size(), 1u);
  EXPECT_NE(LogText().find("; SEND Prepare > Exception: prepare failed"), std::string::npos);
  EXPECT_TRUE(client.ClaimSend());  // the claim was released when the "Put" was prepared
  // The first claim holds, so a second claim is refused.
  EXPECT_FALSE(client.ClaimSend());
}

TEST_F(PortalClient, CallSequenceRunsFrom1To99AcrossGetAndPut) {
  TRtcValue empty;
  empty.CreateRecord();
  std::vector<int> seen;
  // A hundred "Get"s: x runs 1..99, and the hundredth wraps to 1.
  for (int i = 0; i < 100; ++i) {
    client.GetReturn(nullptr, &empty);
    seen.push_back(client.posted.back().call->GetInteger("x"));
  }
  client.SendToUser(nullptr, "ann", Call("a"));
  // The "Put" then takes 2, so "Get" and "Put" share one counter.
  seen.push_back(client.posted.back().call->GetInteger("x"));
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[98], 99);
  EXPECT_EQ(seen[99], 1);
  EXPECT_EQ(seen[100], 2);
  client.Reset();
  client.SetActiveFlag(true);
  client.GetReturn(nullptr, &empty);
  // After Reset the sequence starts at 1 again.
  EXPECT_EQ(client.posted.back().call->GetInteger("x"), 1);
}

TEST_F(PortalClient, LoginRefusalsAreErrorsOrFatalErrors) {
  struct Row {
    const char* text;
    const char* expect;
  };
  // "LOGGED OUT" in any letter case is an error, and any other refusal text is fatal.
  const Row rows[] = {{"LOGGED OUT", "app-error LOGGED OUT"},
                      {"logged out", "app-error logged out"},
                      {"Logged Out", "app-error Logged Out"},
                      {"User name already in use.", "app-fatal User name already in use."}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    events.clear();
    module.log.clear();
    client.Reset();
    TRtcValue v;
    v.SetException(r.text);
    client.GetLoginResult(nullptr, &v);
    EXPECT_EQ(events, std::vector<std::string>{r.expect});
    // Either kind of refusal resets the modules first and leaves the client inactive.
    EXPECT_EQ(module.log.front(), "reset");
    EXPECT_FALSE(client.Active());
  }
  events.clear();
  // The retry count set here becomes the get module's AutoRepost after a successful log-in, 3 in
  // this case.
  client.SetRetryOtherCalls(3);
  TRtcValue ok;
  ok.SetBoolean(true);
  client.GetLoginResult(nullptr, &ok);
  EXPECT_TRUE(client.Active());
  EXPECT_EQ(client.Get().AutoRepost(), 3);
  EXPECT_EQ(module.log.back(), "login");

  // The put module's refusal does not deactivate.
  TRtcValue v;
  v.SetException("LOGGED OUT");
  // A refusal through the put module is reported as an error, but the client stays active.
  client.PutLoginResult(nullptr, &v);
  EXPECT_EQ(events.back(), "app-error LOGGED OUT");
  EXPECT_TRUE(client.Active());
}

TEST(PortalErrors, AbortMessagesByErrorCode) {
  // Negative codes have fixed texts. Any other code, 0 included, is shown as "code N".
  const std::pair<int, const char*> rows[] = {{-1, "Unable to connect to the Gateway."},
                                              {-2, "Gateway does NOT support Encryption."},
                                              {-3, "Gateway requires Encryption."},
                                              {-4, "Invalid Encryption/Secure Key."},
                                              {-5, "Response from the Gateway was rejected."},
                                              {404, "Invalid response from the Gateway (code 404)."},
                                              {0, "Invalid response from the Gateway (code 0)."}};
  for (const auto& [code, text] : rows) {
    SCOPED_TRACE(code);
    EXPECT_EQ(TRtcPortalCli::ErrorCodeMessage(code), text);
  }
}

TEST(PortalStart, StartCallsFollowTheFlags) {
  struct Row {
    bool visible, notify;
    std::vector<std::string> calls;  // after answering each call with True
  };
  // "Host" is sent when visible. "Control" is sent when notifying, or when not visible. Each call
  // is posted only after the one before is answered, and "Get" comes last.
  const Row rows[] = {{false, false, {"get:Control", "get:Get"}},
                      {false, true, {"get:Control", "get:Get"}},
                      {true, false, {"get:Host", "get:Get"}},
                      {true, true, {"get:Control", "get:Host", "get:Get"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.visible << r.notify);
    FakePortal client;
    Recorder module;
    module.SetClient(&client);
    int started = 0;
    client.OnStart = [&](TAbsPortalClient&, const TRtcValue&) { ++started; };
    client.SetUserVisible(r.visible);
    client.SetUserNotify(r.notify);
    client.Start();
    TRtcValue ok;
    ok.SetBoolean(true);
    // Accepting the log-in of the first request starts the sequence of start calls.
    client.GetLoginResult(nullptr, &ok);  // the log-in call of the first request
    // Every call but the final "Get" is answered with true.
    for (size_t i = 0; i + 1 < r.calls.size(); ++i) client.Answer(i, ok);
    EXPECT_EQ(client.Names(), r.calls);
    EXPECT_EQ(started, 1);
    // The final "Get" carries x 1.
    EXPECT_EQ(client.posted.back().call->GetInteger("x"), 1);
  }
}

TEST(PortalStart, StartErrorDeactivates) {
  FakePortal client;
  std::string error;
  client.OnError = [&](TAbsPortalClient&, const RtcString& m) { error = m; };
  client.Start();
  TRtcValue ok;
  ok.SetBoolean(true);
  client.GetLoginResult(nullptr, &ok);
  TRtcValue refused;
  refused.SetException("not allowed");
  // The first start call is refused.
  client.Answer(0, refused);
  EXPECT_EQ(error, "not allowed");
  EXPECT_FALSE(client.Active());
  EXPECT_EQ(client.posted.size(), 1u);  // no "Get"
}

TEST(PortalLogout, LogoutPostsLogoutAndResets) {
  FakePortal client;
  Recorder module;
  module.SetClient(&client);
  std::vector<std::string> events;
  client.OnLogOut = [&](TAbsPortalClient&) { events.push_back("logout"); };
  client.OnFatalError = [&](TAbsPortalClient&, const RtcString& m) { events.push_back("fatal " + m); };
  // The stored name is trimmed of surrounding blanks.
  client.SetLoginUserName("  me ");
  EXPECT_EQ(client.LoginUserName(), "me");
  client.SetLoginPassword("pw");
  client.SetActiveFlag(true);
  const RtcString id = client.LoginId();
  EXPECT_EQ(id.size(), 32u);
  // Deactivating posts "Logout" on the put connection with the stored name and password, and
  // resets at once, before the answer arrives.
  client.SetActive(false);
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"put:Logout"}));
  EXPECT_EQ(client.posted[0].call->GetString("user"), "me");
  EXPECT_EQ(client.posted[0].call->GetString("pwd"), "pw");
  EXPECT_NE(client.LoginId(), id);  // reset: a new identifier
  TRtcValue ok;
  ok.SetBoolean(true);
  client.Answer(0, ok);
  EXPECT_EQ(events, std::vector<std::string>{"logout"});
  // The modules are reset before they hear of the logout.
  EXPECT_EQ(module.log, (std::vector<std::string>{"reset", "logout"}));
  TRtcValue refused;
  refused.SetException("LOGGED OUT");
  // The same call answered again with a refusal: at logout, "LOGGED OUT" is fatal, unlike the same
  // text at log-in.
  client.Answer(0, refused);
  EXPECT_EQ(events.back(), "fatal LOGGED OUT");
}

TEST(PortalLogout, ChangingTheUserNameWhileActiveLogsOutFirst) {
  FakePortal client;
  client.SetLoginUserName("old");
  client.SetActiveFlag(true);
  // Renaming while active logs out under the old name and deactivates.
  client.SetLoginUserName("new");
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"put:Logout"}));
  EXPECT_EQ(client.posted[0].call->GetString("user"), "old");
  EXPECT_EQ(client.LoginUserName(), "new");
  EXPECT_FALSE(client.Active());
  // A name with surrounding blanks differs from the stored (trimmed) one: reset every time.
  client.SetLoginUserName(" new ");
  const RtcString id = client.LoginId();
  client.SetLoginUserName(" new ");
  EXPECT_NE(client.LoginId(), id);
  client.SetLoginUserName("new");
  const RtcString same = client.LoginId();
  client.SetLoginUserName("new");
  // The same trimmed name changes nothing, so the identifier is kept.
  EXPECT_EQ(client.LoginId(), same);
}

TEST(PortalParams, StoredParametersLoadBeforeStartAndChangesAreSent) {
  FakePortal client;
  Recorder module;
  module.SetClient(&client);
  // With stored parameters, Start first posts "User.Get" on the put connection. The start calls
  // wait until its answer is loaded.
  client.SetGwStoreParams(true);
  client.SetUserNotify(true);
  client.Start();
  ASSERT_EQ(client.Names(), (std::vector<std::string>{"put:User.Get"}));
  EXPECT_FALSE(client.GParamsLoaded());
  TRtcValue params;
  TRtcRecord* r = params.CreateRecord();
  r->SetBoolean("RestrictAccess", true);
  r->CreateRecord("AllowUsers")->SetBoolean("ann", true);
  r->CreateRecord("SuperUsers")->SetBoolean("boss", true);
  client.Answer(0, params);
  EXPECT_TRUE(client.GParamsLoaded());
  // Names in the allow list match without regard to letter case.
  EXPECT_TRUE(client.UserAllowed("ANN"));
  EXPECT_FALSE(client.UserAllowed("bob"));
  EXPECT_TRUE(client.UserIsSuper("boss"));
  EXPECT_EQ(module.log, (std::vector<std::string>{"params"}));
  EXPECT_EQ(client.Names(), (std::vector<std::string>{"put:User.Get", "get:Control"}));

  // Each change posts its own call: adding posts "User.Add", deleting posts "User.Del", and
  // changing RestrictAccess posts "User.Set".
  client.GUsers().Add("bob");
  client.GUsers().Delete(client.GUsers().IndexOf("ann"));
  client.SetGRestrictAccess(false);
  EXPECT_EQ(client.Names(), (std::vector<std::string>{"put:User.Get", "get:Control", "put:User.Add", "put:User.Del",
                                                      "put:User.Set"}));
  EXPECT_TRUE(client.posted[2].call->GetRecord("AllowUsers")->GetBoolean("bob"));
  // The deleted name appears in "User.Del"'s AllowUsers as a boolean field.
  EXPECT_EQ(client.posted[3].call->GetRecord("AllowUsers")->GetType("ann"), vt_Boolean);
  EXPECT_FALSE(client.posted[4].call->GetBoolean("RestrictAccess"));
}

}  // namespace
}  // namespace zorvex
