// The client module's own rules: settings, messages, control codes and the result registry.
#include "rtcCliModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "rtcCryptClient.h"
#include "rtcFunction.h"
#include "rtcZip.h"

namespace zorvex {
namespace {

// Each generated code has two check digits, the two-digit counter, then at least five more digits.
// With up to four extra digits the length runs from 9 to 13, and the check number runs from 14 to
// 95.
TEST(ControlCode, FormAndCheckNumberHoldForEveryLength) {
  std::set<size_t> lengths;
  for (int i = 0; i < 2000; ++i) {
    const RtcString code = NewControlCode(7);
    lengths.insert(code.size());
    ASSERT_GE(code.size(), 9u);
    ASSERT_LE(code.size(), 13u);
    int32_t counter = 0;
    ASSERT_TRUE(ControlCodeValid(code, &counter)) << code;
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(code.substr(2, 2), "07");
    // The check number is the first two characters read as decimal. The cases in the next test
    // trace it as 50, minus 9 per extra digit, plus the digit sum of everything after the counter.
    // So its ends are 50 - 36 + 0 = 14 and 50 + 45 = 95.
    const int check = (code[0] - '0') * 10 + (code[1] - '0');
    EXPECT_GE(check, 14);
    EXPECT_LE(check, 95);
  }
  EXPECT_EQ(lengths.size(), 5u);  // every n from 0 to 4 occurs
}

TEST(ControlCode, RejectsWrongCheckNumberCounterZeroAndNonDigits) {
  RtcString code = NewControlCode(12);
  RtcString bad = code;
  // The check number lies in 14..95, so its first digit is 1 to 9. Swapping that digit for 9, or
  // for 1 when it already is 9, always changes the number and must fail.
  bad[0] = bad[0] == '9' ? '1' : '9';
  EXPECT_FALSE(ControlCodeValid(bad));
  EXPECT_FALSE(ControlCodeValid("50000000"));        // too short
  EXPECT_FALSE(ControlCodeValid("50000000000000"));  // too long
  EXPECT_FALSE(ControlCodeValid("5000x0000"));
  EXPECT_FALSE(ControlCodeValid("500000000"));  // counter 0
  EXPECT_TRUE(ControlCodeValid("500100000"));   // base 50, no extra digit, digit sum 0
  EXPECT_TRUE(ControlCodeValid("4101000000"));  // one extra digit, sum 0: 50 - 9
  EXPECT_FALSE(ControlCodeValid("4201000000"));
  // Nine digits follow the counter here, all 9. The digit sum 81 therefore covers every digit
  // after the counter, not just the four extra ones.
  EXPECT_TRUE(ControlCodeValid("9501999999999"));  // four extra digits, sum 81: 50 - 36 + 81
  EXPECT_TRUE(ControlCodeValid("1401000000000"));  // four extra digits, sum 0
}

// MakeControlCode advances ControlCounter before forming the code, so 98 gives 99 and 99 wraps to
// 1. Counter 0 is passed over, matching the rejection of counter 00 above.
TEST(ControlCode, CounterWrapsFrom99To1) {
  TRtcCryptClient c;
  c.ControlCounter = 98;
  c.MakeControlCode();
  EXPECT_EQ(c.ControlCounter, 99);
  EXPECT_EQ(c.ControlCode.substr(2, 2), "99");
  c.MakeControlCode();
  EXPECT_EQ(c.ControlCounter, 1);
  EXPECT_EQ(c.ControlCode.substr(2, 2), "01");
}

// Reset drops the handshake flags, the client hello, the read cipher and the counter, but leaves
// the last ControlCode text as it was.
TEST(CryptClient, ResetKeepsControlCode) {
  TRtcCryptClient c;
  c.HelloDone = c.StartDone = true;
  c.ClientHello = "a";
  c.ReadCipher = std::make_unique<TRtcCrypt>();
  c.MakeControlCode();
  const RtcString code = c.ControlCode;
  c.Reset();
  EXPECT_FALSE(c.HelloDone || c.StartDone);
  EXPECT_EQ(c.ControlCounter, 0);
  EXPECT_TRUE(c.ClientHello.empty());
  EXPECT_FALSE(c.ReadCipher);
  EXPECT_EQ(c.ControlCode, code);
}

// 20000 random bytes miss a given byte value with a chance of about (255/256)^20000, near e^-78.
// Seeing all 256 values therefore checks that no value is filtered out, including 0 and 13, which
// mark bodies on the wire.
TEST(KeyText, HasTheAskedLengthAndUsesEveryByteValue) {
  EXPECT_EQ(RandomKeyText(16).size(), 16u);
  std::set<unsigned char> seen;
  for (unsigned char c : RandomKeyText(20000)) seen.insert(c);
  EXPECT_EQ(seen.size(), 256u);  // 0 and 13 included
  EXPECT_NE(RandomKeyText(16), RandomKeyText(16));
}

// The setters are coupled. Forcing encryption switches on AutoSessions and sets key 16 when none
// was set, and key 0 drops forcing. Switching AutoSessions off clears the key, AutoLogin and
// forcing, and AutoLogin switches AutoSessions back on.
TEST(ClientModule, SetterRules) {
  TRtcClientModule m;
  m.SetForceEncryption(true);
  EXPECT_TRUE(m.AutoSessions());
  EXPECT_EQ(m.EncryptionKey(), 16);
  m.SetEncryptionKey(0);
  EXPECT_FALSE(m.ForceEncryption());
  m.SetEncryptionKey(24);
  m.SetForceEncryption(true);
  EXPECT_EQ(m.EncryptionKey(), 24);  // kept when already above 0
  m.SetAutoLogin(true);
  m.SetAutoSessions(false);
  EXPECT_EQ(m.EncryptionKey(), 0);
  EXPECT_FALSE(m.AutoLogin());
  EXPECT_FALSE(m.ForceEncryption());
  m.SetAutoLogin(true);
  EXPECT_TRUE(m.AutoSessions());
  // The inner catch checks the message text and rethrows, so EXPECT_THROW still sees the Exception
  // type.
  EXPECT_THROW(
      {
        try {
          m.SetEncryptionKey(-1);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "Negative values not allowed for EncryptionKey.");
          throw;
        }
      },
      Exception);
  // A file name without a leading slash gains one. The host is stored upper case, and CryptName
  // joins host, file name and the ":$Crypt$" suffix.
  m.SetModuleFileName("$rdgate");
  EXPECT_EQ(m.ModuleFileName(), "/$rdgate");
  m.SetModuleFileName("/x");
  EXPECT_EQ(m.ModuleFileName(), "/x");
  m.SetModuleHost("gate.example.org");
  EXPECT_EQ(m.ModuleHost(), "GATE.EXAMPLE.ORG");
  EXPECT_EQ(m.CryptName(), "GATE.EXAMPLE.ORG/x:$Crypt$");
}

// Returns the thrown message, or a marker text when nothing throws, so a row that fails to throw
// shows up as a wrong message in the comparison.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

// All rows share one module and run in array order. State left by one row, such as the file name
// set by the fourth, carries into the rows after it.
TEST(ClientModule, MessagesOfMisuse) {
  TRtcClientModule m;
  struct Row {
    const char* what;
    std::function<void()> fn;
    const char* message;
  } rows[] = {
      {"call without data", [&] { m.Call(nullptr); },
       "No data defined. Use the Data property before \"Call\"."},
      {"post without StartCalls", [&] { m.Post(); },
       "Have to use \"StartCalls\" before \"Post\",\r\nto post multiple calls in one request."},
      {"post without file name",
       [&] {
         // StartCalls followed by one Call queues work, so Post gets as far as the file name check
         // and fails there before any client is needed.
         m.StartCalls();
         m.Data().SetString("x");
         m.Call(nullptr);
         m.Post();
       },
       "Module FileName is undefined. Can not Post the request."},
      {"no client",
       [&] {
         // With the file name now set, the Call reaches the posting step and fails on the missing
         // client.
         m.SetModuleFileName("/$rdgate");
         m.Data().SetString("x");
         m.Call(nullptr);
       },
       "PostRequest: Client connection undefined."},
      {"skip", [&] { m.SkipRequests(); }, "SkipRequests: Client connection undefined."},
      {"cancel", [&] { m.CancelRequests(); }, "CancelRequests: Client connection undefined."},
      {"count", [&] { (void)m.RequestCount(); }, "RequestCount: Client connection undefined."},
      {"wait", [&] { (void)m.WaitForCompletion(); },
       "WaitForCompletion: Client connection undefined."},
      {"insert", [&] { m.InsertRequest(nullptr); }, "InsertRequest: Client connection undefined."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(MessageOf(r.fn), r.message);
  }
}

// This runs on its own thread because with HyperThreading the StartCalls state belongs to the
// calling thread. The first Post releases that state, so the second Post fails as if StartCalls
// had never been used.
TEST(ClientModule, PostWithoutCallsPostsNothingAndReleasesThreadData) {
  TRtcClientModule m;
  m.SetHyperThreading(true);
  std::thread t([&] {
    m.StartCalls();
    m.Post();  // no calls: nothing posted, no client needed
    EXPECT_EQ(
        MessageOf([&] { m.Post(); }),
        "Have to use \"StartCalls\" before \"Post\",\r\nto post multiple calls in one request.");
  });
  t.join();
}

// Data set after StartCalls on the main thread reads as null from another thread and still holds
// its value for the main thread afterwards.
TEST(ClientModule, HyperThreadingKeepsCallDataPerThread) {
  TRtcClientModule m;
  m.SetHyperThreading(true);
  m.StartCalls();
  m.Data().SetString("main");
  std::thread t([&] { EXPECT_TRUE(m.Data().IsNull()); });
  t.join();
  EXPECT_EQ(m.Data().GetString(), "main");
}

TEST(ResultRegistry, LivingAndFreedResults) {
  // The count is compared against its value at the start, so results living elsewhere do not
  // disturb the check.
  const int before = TRtcResult::LivingCount();
  TRtcValue data;
  bool ran = false;
  TRtcResult* freed;
  {
    TRtcResult r;
    r.OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) { ran = true; };
    EXPECT_EQ(TRtcResult::LivingCount(), before + 1);
    EXPECT_TRUE(TRtcResult::DeliverReturn(&r, nullptr, data, nullptr));
    freed = &r;
  }
  EXPECT_TRUE(ran);
  // Once the scope ends, the destructor has taken the result out of the registry. Both IsLiving
  // and DeliverReturn then report the stale pointer as gone.
  EXPECT_FALSE(TRtcResult::IsLiving(freed));
  EXPECT_FALSE(TRtcResult::DeliverReturn(freed, nullptr, data, nullptr));
  EXPECT_EQ(TRtcResult::LivingCount(), before);
}

TEST(ResultRegistry, HandlerMayFreeItsOwnResult) {
  auto r = std::make_unique<TRtcResult>();
  TRtcResult* raw = r.get();
  r->OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) { r.reset(); };
  TRtcValue data;
  // DeliverReturn still returns true after the handler destroys the very result it ran for.
  EXPECT_TRUE(TRtcResult::DeliverReturn(raw, nullptr, data, nullptr));
  EXPECT_FALSE(r);
}

// Handlers of one result run in two threads at once; the first frees the result. Its
// destructor waits for the other thread's handler, never for its own.
TEST(ResultRegistry, AHandlerFreesItsResultWhileAnotherThreadRunsOne) {
  auto r = std::make_unique<TRtcResult>();
  TRtcResult* raw = r.get();
  std::promise<void> secondInside, firstFreeing;
  std::atomic<bool> secondDone{false};
  std::atomic<int> calls{0};
  r->OnReturn = [&](TRtcDataClient*, TRtcValue&, TRtcValue*) {
    // The first call waits until the second thread is inside its handler, then releases it and
    // frees the result. The second handler keeps running 50 ms after that, so a destructor that
    // did not wait would return before secondDone is set.
    if (calls++ == 0) {
      secondInside.get_future().wait();
      firstFreeing.set_value();
      r.reset();  // waits for the second handler to end (the last thing this handler does)
    } else {
      secondInside.set_value();
      firstFreeing.get_future().wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      secondDone = true;
    }
  };
  TRtcValue data1, data2;
  std::thread first([&] { TRtcResult::DeliverReturn(raw, nullptr, data1, nullptr); });
  while (calls == 0) std::this_thread::yield();
  std::thread second([&] { TRtcResult::DeliverReturn(raw, nullptr, data2, nullptr); });
  first.join();
  EXPECT_TRUE(secondDone);  // the first thread's destructor returned only after it
  second.join();
  EXPECT_FALSE(r);
  EXPECT_FALSE(TRtcResult::IsLiving(raw));
}

TEST(Zip, RoundTripAndDamagedStreams) {
  const RtcString text(5000, 'a');
  // 5000 equal bytes must shrink below 100 at level 1, level 9 and zlib's default of -1. Cutting
  // three bytes, appending one, or a limit of 100 against the 5000-byte output each throw.
  for (int level : {1, -1, 9}) {
    SCOPED_TRACE(level);
    const RtcString z = ZCompress(text, level);
    EXPECT_LT(z.size(), 100u);
    EXPECT_EQ(ZDecompress(z, 1 << 20), text);
    EXPECT_THROW(ZDecompress(z.substr(0, z.size() - 3), 1 << 20), Exception);
    EXPECT_THROW(ZDecompress(z + "x", 1 << 20), Exception);
    EXPECT_THROW(ZDecompress(z, 100), Exception);  // larger than allowed
  }
  EXPECT_THROW(ZDecompress("", 100), Exception);
  EXPECT_THROW(ZDecompress("garbage", 100), Exception);
}

}  // namespace
}  // namespace zorvex
