// The client connection against real servers on 127.0.0.1: Python's http.server (plain and
// with TLS, certificate made by openssl for the test) and tinyproxy as a real HTTP proxy.
#include "rtcHttpCli.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessMainThreadSync.h"
#include "TempDir.h"
#include "TestProcess.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using testing::RefusedPort;
using testing::TempDir;
using testing::TestProcess;

// The test server script is found through ZORVEX_SOURCE_DIR; without it the current directory is
// used, so the tests must then run from the source root.
std::string SourceDir() {
  const char* s = std::getenv("ZORVEX_SOURCE_DIR");
  return s ? s : ".";
}

// What the server saw and answered for one request.
struct Answer {
  // tag is the request's X-Tag and body is what the server echoed; the other strings are response
  // headers set by the test server, so peer lets a test tell whether two requests shared a
  // connection.
  std::string tag, body, query, peer, via, active, method;
  int64_t status = 0;
  std::string names;  // the request's header names as the server saw them
};

// Records every notification, writes each body in two pieces and reads every response.
class RecordingLink : public TRtcAbsDataClientLink {
 public:
  // Number of reposts allowed per request: with 2, RepostCheck marks a request twice, so it is
  // sent three times in all; 0 never reposts.
  int autoRepost = 0;  // < 0: always
  // onBegin runs before the put-back check, so a test can insert a request while the current one
  // begins.
  std::function<void(TRtcDataClient&)> onBegin;
  std::thread::id beginThread;

  // When the request was put back behind an inserted one, nothing is written and it is logged as
  // put-back; otherwise the body goes out as the tag, then ":body", before the base class is
  // called.
  void Call_BeginRequest(TRtcDataClient& c) override {
    beginThread = std::this_thread::get_id();
    if (onBegin) onBegin(c);
    if (c.RequestPutBack()) {
      Add("put-back " + Tag(c));
      return;
    }
    Add("begin " + Tag(c));
    c.Write(Tag(c));
    c.Write(":body");
    TRtcAbsDataClientLink::Call_BeginRequest(c);
  }
  // c.Read takes the whole response body at once, and the listed headers are copied out before the
  // client moves on.
  void Call_DataReceived(TRtcDataClient& c) override {
    TRtcResponse& r = c.Response();
    Answer a{Tag(c),
             c.Read(),
             r.Header("X-Query"),
             r.Header("X-Peer"),
             r.Header("X-Via"),
             r.Header("X-Active"),
             r.Header("X-Method"),
             r.StatusCode(),
             r.Header("X-Names")};
    // A request sent with ?ID=NEW whose answer carries an ID cookie opens the client session with
    // that value; this is how the session tests obtain one.
    if (c.Request().Query().Value("ID") == "NEW" && !r.Cookie().Value("ID").empty())
      c.OpenSession(r.Cookie().Value("ID"));
    // Notifications run on the client's worker thread when it is multi-threaded, while the test
    // thread reads the same vectors.
    std::lock_guard lk(m);
    answers.push_back(a);
  }
  void Call_ResponseDone(TRtcDataClient& c) override { Add("done " + Tag(c)); }
  void Call_ResponseAbort(TRtcDataClient& c) override {
    Add("abort " + Tag(c));
    if (onAbort) onAbort(c);
  }
  std::function<void(TRtcDataClient&)> onAbort;
  // Called when a request failed; leaving it unmarked lets the request end in an abort.
  void Call_RepostCheck(TRtcDataClient& c) override {
    Add("repost-check " + Tag(c));
    // autoRepost below 0 reposts without limit.
    if (autoRepost < 0 || c.RepostCount() < autoRepost) c.MarkForRepost();
  }
  void Call_ConnectLost(TRtcDataClient& c) override { Add("lost " + Tag(c)); }
  void Call_SessionOpen(TRtcDataClient& c) override { Add("open " + c.SessionID()); }
  void Call_SessionClose(TRtcDataClient& c) override { Add("close " + c.SessionID()); }

  void Add(const std::string& s) {
    std::lock_guard lk(m);
    log.push_back(s);
  }
  // Log returns a copy under the lock, so callers iterate without holding it while notifications
  // keep adding.
  std::vector<std::string> Log() {
    std::lock_guard lk(m);
    return log;
  }
  std::vector<Answer> Answers() {
    std::lock_guard lk(m);
    return answers;
  }
  // Lines of the log whose first word is word.
  std::vector<std::string> Only(const std::string& word) {
    std::vector<std::string> r;
    for (const auto& s : Log())
      if (s.substr(0, s.find(' ')) == word) r.push_back(s);
    return r;
  }

 private:
  // X-Tag is set by Post and names the request in every log line and answer.
  static std::string Tag(TRtcDataClient& c) { return c.Request().Header("X-Tag"); }
  std::mutex m;
  std::vector<std::string> log;
  std::vector<Answer> answers;
};

// Builds a POST with the given URI and X-Tag and queues it with the link that receives its
// notifications; ownership of the request passes to the client.
void Post(TRtcDataClient& client, TRtcAbsDataClientLink& link, const std::string& uri,
          const std::string& tag) {
  auto req = std::make_unique<TRtcRequest>();
  req->SetMethod("POST");
  req->SetURI(uri);
  req->SetHeader("X-Tag", tag);
  client.PostRequest(std::make_unique<TRtcDataRequestInfo>(std::move(req), link));
}

// A server process for the whole suite.
struct Server {
  std::unique_ptr<TestProcess> process;
  std::string port;
  // The server prints its listening port as its first line; an empty port means it did not start,
  // which SetUp asserts on.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{"python3", SourceDir() + "/tests/support/http_test_server.py"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process = std::make_unique<TestProcess>(argv);
    port = process->ReadLine();
  }
};

class HttpClient : public ::testing::Test {
 protected:
  // One server per suite: it is started once and shared by every test of the suite.
  static inline Server server;
  static void SetUpTestSuite() { server.Start(); }
  static void TearDownTestSuite() { server.process.reset(); }

  // Auto-connect makes posting a request open the connection, and multi-threaded runs
  // notifications off the test thread; connection events go into the same log as request events.
  void SetUp() override {
    ASSERT_FALSE(server.port.empty()) << "the test server did not start";
    client.SetServerAddr("127.0.0.1");
    client.SetServerPort(server.port);
    client.SetAutoConnect(true);
    client.SetMultiThreaded(true);
    client.OnConnect = [this](TRtcDataClient&) { link.Add("connect"); };
    client.OnDisconnect = [this](TRtcDataClient&) { link.Add("disconnect"); };
    client.OnConnectError = [this](TRtcDataClient& c) {
      link.Add("connect-error " + c.LastErrorText());
    };
    client.OnConnectLost = [this](TRtcDataClient&) { link.Add("connect-lost"); };
  }

  bool Wait() { return client.WaitForCompletion(true, 30); }

  // The headless sync lets waits serve queued calls in the test thread with no Qt application.
  THeadlessMainThreadSync sync;
  RecordingLink link;  // outlives the client: the client is declared after it
  TRtcHttpClient client{&sync};
};

TEST_F(HttpClient, RequestsGoOutInOrderOneAtATimeOnOneKeptAliveConnection) {
  for (int i = 0; i < 20; ++i)
    Post(client, link, "/echo?n=" + std::to_string(i), "r" + std::to_string(i));
  // Right after posting, at least one request is still counted; after Wait the count must be 0.
  EXPECT_GE(client.RequestCount(), 1);
  ASSERT_TRUE(Wait());
  EXPECT_EQ(client.RequestCount(), 0);
  const auto answers = link.Answers();
  ASSERT_EQ(answers.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i].body, "r" + std::to_string(i) + ":body");  // both pieces, in order
    EXPECT_EQ(answers[i].query, "n=" + std::to_string(i));
    EXPECT_EQ(answers[i].active, "1");
    EXPECT_EQ(answers[i].peer, answers[0].peer);  // one connection carried them all
    EXPECT_EQ(answers[i].status, 200);
    EXPECT_EQ(answers[i].method, "POST");
    // Only what HTTP/1.1 needs besides the request's own header: no default Accept or
    // form content type on every request.
    EXPECT_EQ(answers[i].names, "Content-Length,Host,X-Tag");
  }
  // Exactly one connect for 20 requests shows the connection was kept alive between them.
  EXPECT_EQ(link.Only("connect"), std::vector<std::string>{"connect"});
  EXPECT_EQ(link.Only("done").size(), 20u);
  EXPECT_TRUE(client.Connected());
  // Closing wakes whoever waits for it, in the main thread (serving) or any other: the
  // waits below would never end otherwise.
  std::atomic<bool> otherSaw{false};
  std::thread other([&] { otherSaw = client.WaitUntilClosed(std::chrono::hours(1)); });
  client.Disconnect();
  EXPECT_TRUE(client.WaitUntilClosed(std::chrono::hours(1)));
  other.join();
  EXPECT_TRUE(otherSaw);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(link.Only("disconnect").size(), 1u);
}

TEST_F(HttpClient, AnInsertedRequestGoesAheadOfTheOneBeingStarted) {
  bool inserted = false;
  // When a begins, a login request is inserted ahead of it; inserted makes sure this happens only
  // on a's first begin, not when a begins again after the login.
  link.onBegin = [&](TRtcDataClient& c) {
    if (!inserted && c.Request().Header("X-Tag") == "a") {
      inserted = true;
      auto login = std::make_unique<TRtcRequest>();
      login->SetMethod("POST");
      login->SetURI("/echo");
      login->SetHeader("X-Tag", "login");
      c.InsertRequest(std::make_unique<TRtcDataRequestInfo>(std::move(login), link));
    }
  };
  Post(client, link, "/echo", "a");
  Post(client, link, "/echo", "b");
  ASSERT_TRUE(Wait());
  // a is put back once and then runs after the login, while b keeps its place behind a.
  EXPECT_EQ(link.Only("put-back"), std::vector<std::string>{"put-back a"});
  EXPECT_EQ(link.Only("done"), (std::vector<std::string>{"done login", "done a", "done b"}));
}

// A session child that tells when it is freed.
struct Probe : TRtcObject {
  // freed is a reference, so the count survives the probe, and the destructor increments it.
  explicit Probe(int& freed) : freed(freed) {}
  ~Probe() override { ++freed; }
  int& freed;
};

TEST_F(HttpClient, TheResponseCookieOpensTheSession) {
  int begins = 0, freed = 0;
  // The second request copies the session ID into its query and stores a value and a Probe child
  // in the session; the third closes the session from its begin notification.
  link.onBegin = [&](TRtcDataClient& c) {
    ++begins;
    if (begins == 2) {
      c.Request().Query().SetValue("ID", c.SessionID());
      c.Session().SetBoolean("ClientModule.Login$", true);
      c.Session().SetChild("crypt", std::make_unique<Probe>(freed));
    }
    if (begins == 3) c.CloseSession();
  };
  Post(client, link, "/echo?ID=NEW", "first");
  ASSERT_TRUE(Wait());
  const std::string id = client.SessionID();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(link.Only("open"), std::vector<std::string>{"open " + id});

  Post(client, link, "/echo", "second");
  ASSERT_TRUE(Wait());
  // The server echoes the query, which proves that the ID set in onBegin reached it.
  EXPECT_EQ(link.Answers().back().query, "ID=" + id);

  Post(client, link, "/echo", "third");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("close"), std::vector<std::string>{"close " + id});
  EXPECT_EQ(client.SessionID(), "");
  EXPECT_EQ(freed, 1);  // closing disposed the session's children
  EXPECT_EQ(client.Session().Count(), 0);
}

TEST_F(HttpClient, AServerThatClosesIsReportedRepostedThenAbortedAndTheNextRequestReconnects) {
  // With 2 reposts, /close is sent three times, and each time the server drops the connection:
  // three lost, three connect-lost, then one abort.
  link.autoRepost = 2;
  client.SetReconnectOn({false, false, true, 0});
  Post(client, link, "/close", "c");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("lost"), std::vector<std::string>(3, "lost c"));  // sent three times in all
  EXPECT_EQ(link.Only("connect-lost").size(), 3u);
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort c"});
  EXPECT_EQ(link.Only("done").size(), 0u);

  Post(client, link, "/echo", "after");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("done"), std::vector<std::string>{"done after"});
  EXPECT_EQ(link.Only("connect").size(), 4u);  // each attempt and the last one opened anew
}

TEST_F(HttpClient, ARefusedConnectionIsAConnectErrorAndIsRetriedAfterTheWait) {
  RefusedPort refused;
  client.SetServerPort(std::to_string(refused.port()));
  client.SetReconnectOn({false, true, false, 1});
  // One repost gives two connection attempts to the refused port, hence two connect errors and no
  // connect before the abort.
  link.autoRepost = 1;
  Post(client, link, "/echo", "x");
  ASSERT_TRUE(Wait());
  const auto errors = link.Only("connect-error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort x"});
  EXPECT_EQ(link.Only("connect").size(), 0u);
  EXPECT_FALSE(client.Connected());
}

TEST_F(HttpClient, AnAbortHandlerMaySendTheRequestAgain) {
  RefusedPort refused;
  client.SetServerPort(std::to_string(refused.port()));
  link.onAbort = [&](TRtcDataClient& c) {
    // The RepostCount guard lets the handler repost only once; the repost goes to the live server
    // and completes, so abort and done each appear once.
    if (c.RepostCount() == 0) {
      c.SetServerPort(server.port);  // as a handler that switches to another gateway port
      c.MarkForRepost();
    }
  };
  Post(client, link, "/echo", "again");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort again"});
  EXPECT_EQ(link.Only("done"), std::vector<std::string>{"done again"});
}

TEST_F(HttpClient, AServerThatNeverAnswersTimesOut) {
  client.SetTimeout({1, 0});
  Post(client, link, "/hang", "h");
  ASSERT_TRUE(Wait());
  // The time-out counts as a lost connection, and with no reposts the request then aborts.
  EXPECT_EQ(link.Only("lost"), std::vector<std::string>{"lost h"});
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort h"});
  EXPECT_EQ(client.LastErrorText(), "No answer from the server within the time-out (1 s).");
  EXPECT_FALSE(client.Connected());
}

TEST_F(HttpClient, DisconnectCutsARunningRequestAndReturnsAtOnce) {
  Post(client, link, "/hang", "h");
  // Polls up to 2000 × 5 ms = 10 s until the hanging request has connected.
  for (int i = 0; i < 2000 && !client.Connected(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(client.Connected());
  client.Disconnect();
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort h"});
  EXPECT_EQ(link.Only("lost").size(), 0u);  // our own doing, not a lost connection
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(link.Only("disconnect").size(), 1u);
}

TEST_F(HttpClient, SkippedRequestsAreDroppedAndCancelledOnesAborted) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "skip");
    // Each pass has its own link, so its counts start at zero.
    RecordingLink own;
    Post(client, own, "/hang", "h");
    for (int i = 0; i < 3; ++i) Post(client, own, "/echo", "e" + std::to_string(i));
    // Waits until /hang has begun, so one request is running and three are queued when they are
    // skipped or cancelled.
    for (int i = 0; i < 2000 && own.Only("begin").empty(); ++i) std::this_thread::sleep_for(5ms);
    if (cancel)
      client.CancelRequests();
    else
      client.SkipRequests();
    client.Disconnect();
    ASSERT_TRUE(Wait());
    EXPECT_EQ(own.Only("done").size(), 0u);
    EXPECT_EQ(own.Only("repost-check").size(), 0u);
    // Cancelling aborts all four, the running one and the three queued; skipping drops them
    // without any notification.
    EXPECT_EQ(own.Only("abort").size(), cancel ? 4u : 0u);
    EXPECT_EQ(client.RequestCount(), 0);
  }
}

TEST_F(HttpClient, WithoutMultiThreadedNotificationsRunInTheMainThread) {
  client.SetMultiThreaded(false);
  int waitedInside = -1;
  // The wait runs inside the request's own begin notification, which cannot complete while that
  // notification is running.
  link.onBegin = [&](TRtcDataClient& c) { waitedInside = c.WaitForCompletion(true, 20); };
  Post(client, link, "/echo", "m");
  ASSERT_TRUE(Wait());  // serves the worker's calls meanwhile
  EXPECT_EQ(waitedInside, 0) << "waiting from inside its own notification must not wait for itself";
  // Without multi-threading the notifications run in the thread that waits.
  EXPECT_EQ(link.beginThread, std::this_thread::get_id());
  EXPECT_EQ(link.Only("done"), std::vector<std::string>{"done m"});
}

TEST_F(HttpClient, ServerClosingAfterItsAnswerIsADisconnectAndTheNextRequestReconnects) {
  // The server closes after answering /bye, so b2 needs a second connect, and exactly one
  // disconnect is logged.
  Post(client, link, "/bye", "b1");
  Post(client, link, "/echo", "b2");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("done").size(), 2u);
  const auto log = link.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "connect"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "disconnect"), 1);
}

TEST_F(HttpClient, LargeResponsesArriveWholeAndTheLimitIsEnforced) {
  // 3,000,000 bytes must arrive whole, across many reads.
  Post(client, link, "/big?size=3000000", "big");
  ASSERT_TRUE(Wait());
  ASSERT_EQ(link.Answers().size(), 1u);
  EXPECT_EQ(link.Answers()[0].body, std::string(3000000, 'x'));

  client.SetMaxResponseSize(1000);
  // A 1001-byte body is one over the 1000-byte limit, so the request aborts with that text.
  Post(client, link, "/big?size=1001", "over");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(client.LastErrorText(), "Response body larger than 1000 bytes.");
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort over"});
}

TEST_F(HttpClient, ResponseHeadersBeyondTheLimitsAreRefused) {
  // 100 header fields pass, while 300 exceed the 256-line limit named in the error.
  Post(client, link, "/fields?n=100", "fine");
  Post(client, link, "/fields?n=300", "many");
  ASSERT_TRUE(Wait());
  EXPECT_EQ(link.Only("done"), std::vector<std::string>{"done fine"});
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort many"});
  EXPECT_EQ(client.LastErrorText(), "Response header with more than 256 lines.");
}

// Open file descriptors and threads of this process.
int CountEntries(const char* folder) {
  // The count includes "." and "..", and the opendir handle shows up in /proc/self/fd, but these
  // add the same amount to every count, so before and after still compare.
  int n = 0;
  if (DIR* d = ::opendir(folder)) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

TEST_F(HttpClient, ManyConnectDisconnectCyclesLeaveNoThreadOrHandleBehind) {
  // One round first, so that lazily made process-wide things (curl, TLS tables) exist.
  Post(client, link, "/echo", "warm");
  ASSERT_TRUE(Wait());
  client.Disconnect();
  // Polls up to 5 s for the disconnect to finish before taking the baseline.
  for (int i = 0; i < 500 && client.Connected(); ++i) std::this_thread::sleep_for(10ms);
  const int fds = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  for (int i = 0; i < 30; ++i) {
    Post(client, link, "/echo", "c");
    ASSERT_TRUE(Wait());
    client.Disconnect();
  }
  for (int i = 0; i < 500 && client.Connected(); ++i) std::this_thread::sleep_for(10ms);
  for (int i = 0; i < 10; ++i) {
    // Ten clients are created and destroyed in turn, so destruction must also free each one's
    // threads and handles.
    TRtcHttpClient other(&sync);
    other.SetServerAddr("127.0.0.1");
    other.SetServerPort(server.port);
    other.SetAutoConnect(true);
    other.SetMultiThreaded(true);
    Post(other, link, "/echo", "o");
    ASSERT_TRUE(other.WaitForCompletion(true, 30));
  }
  // 41 = the warm-up + 30 cycles + 10 separate clients.
  EXPECT_EQ(link.Only("done").size(), 41u);
  EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

// ---------------------------------------------------------------------------------------
// HTTPS

class HttpsClient : public ::testing::Test {
 protected:
  // Created in SetUpTestSuite and deleted in TearDownTestSuite, so the certificate and key stay
  // for the whole suite.
  static inline TempDir* dir = nullptr;
  static inline Server server;
  static void SetUpTestSuite() {
    dir = new TempDir;
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout " +
        *dir / "key.pem" + " -out " + *dir / "cert.pem" + " >/dev/null 2>&1";
    // If openssl fails, the server is not started and its port stays empty, so SetUp fails each
    // test with its message.
    if (std::system(cmd.c_str()) != 0) return;
    server.Start({"--tls", *dir / "cert.pem", *dir / "key.pem"});
  }
  static void TearDownTestSuite() {
    server.process.reset();
    delete dir;
  }
  void SetUp() override {
    ASSERT_FALSE(server.port.empty()) << "the HTTPS test server did not start";
    client.SetServerAddr("127.0.0.1");
    client.SetServerPort(server.port);
    client.SetAutoConnect(true);
    client.SetMultiThreaded(true);
    client.SetUseSSL(true);
    client.OnConnectError = [this](TRtcDataClient& c) {
      link.Add("connect-error " + c.LastErrorText());
    };
  }
  THeadlessMainThreadSync sync;
  RecordingLink link;
  TRtcHttpClient client{&sync};
};

TEST_F(HttpsClient, VerifiesTheServerAgainstTheCaFile) {
  // The self-signed certificate is its own issuer, so it serves as the CA file.
  client.SetCAFile(*dir / "cert.pem");
  Post(client, link, "/echo?ID=NEW", "tls");
  ASSERT_TRUE(client.WaitForCompletion(true, 30));
  ASSERT_EQ(link.Answers().size(), 1u);
  EXPECT_EQ(link.Answers()[0].body, "tls:body");
  EXPECT_FALSE(client.SessionID().empty());
}

TEST_F(HttpsClient, RefusesAServerItCannotVerify) {
  Post(client, link, "/echo", "untrusted");  // the system's certificates do not know it
  ASSERT_TRUE(client.WaitForCompletion(true, 30));
  EXPECT_EQ(link.Answers().size(), 0u);
  ASSERT_EQ(link.Only("connect-error").size(), 1u);
  EXPECT_NE(link.Only("connect-error")[0].find("certificate"), std::string::npos)
      << link.Only("connect-error")[0];
  EXPECT_EQ(link.Only("abort"), std::vector<std::string>{"abort untrusted"});
}

// ---------------------------------------------------------------------------------------
// Through a real HTTP proxy

class ProxyClient : public ::testing::Test {
 protected:
  static inline Server server;
  static inline TempDir* dir = nullptr;
  static inline std::unique_ptr<TestProcess> proxy;
  static inline int proxyPort = 0;
  static void SetUpTestSuite() {
    server.Start();
    dir = new TempDir;
    // tinyproxy needs its port in its settings and cannot take port 0: a port the system
    // handed out a moment ago is tried, and counts only once tinyproxy itself listens on
    // it; when another program took it meanwhile, tinyproxy ends and another is tried.
    for (int attempt = 0; attempt < 5 && proxyPort == 0; ++attempt) {
      const int port = testing::SystemChosenPort();
      std::ofstream(*dir / "tinyproxy.conf")
          << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\n"
          << "MaxClients 20\nAllow 127.0.0.1\nLogLevel Critical\n"
          << "LogFile \"" << *dir / "tinyproxy.log" << "\"\n";
      proxy = std::make_unique<TestProcess>(
          std::vector<std::string>{"tinyproxy", "-d", "-c", *dir / "tinyproxy.conf"});
      // The port counts only once tinyproxy listens on it; five failures leave proxyPort at 0, and
      // SetUp then fails.
      if (proxy->WaitUntilListening(port)) proxyPort = port;
    }
  }
  static void TearDownTestSuite() {
    proxy.reset();
    server.process.reset();
    delete dir;
  }
  void SetUp() override {
    ASSERT_FALSE(server.port.empty());
    ASSERT_NE(proxyPort, 0) << "tinyproxy did not start";
    // Other proxy variables are cleared so that only http_proxy picks the proxy and no_proxy
    // cannot exempt 127.0.0.1.
    for (const char* v : {"no_proxy", "NO_PROXY", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                          "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    ::setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxyPort)).c_str(), 1);
    client.SetServerAddr("127.0.0.1");
    client.SetServerPort(server.port);
    client.SetAutoConnect(true);
    client.SetMultiThreaded(true);
  }
  // Unset so that later tests connect directly.
  void TearDown() override { ::unsetenv("http_proxy"); }
  THeadlessMainThreadSync sync;
  RecordingLink link;
  TRtcHttpClient client{&sync};
};

TEST_F(ProxyClient, UseProxyGoesThroughTheEnvironmentsProxyAndOffGoesDirect) {
  const struct {
    bool proxy, winHttp, viaProxy;
  } rows[] = {{true, false, true}, {false, false, false}, {false, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("UseProxy ") + (row.proxy ? "on" : "off") + ", UseWinHTTP " +
                 (row.winHttp ? "on" : "off"));
    client.SetUseProxy(row.proxy);
    client.SetUseWinHTTP(row.winHttp);
    Post(client, link, "/echo", "p");
    Post(client, link, "/echo", "q");
    ASSERT_TRUE(client.WaitForCompletion(true, 30));
    const auto answers = link.Answers();
    ASSERT_GE(answers.size(), 2u);
    // Answers pile up across rows, so only the last two belong to this row.
    for (size_t i = answers.size() - 2; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].via.find("tinyproxy") != std::string::npos, row.viaProxy)
          << answers[i].via;
      EXPECT_EQ(answers[i].body, answers[i].tag + ":body");
    }
  }
}

}  // namespace
#ifndef NDEBUG
// The request under way belongs to the connection's notifications: writing a body from
// elsewhere is caught in debug builds.
TEST(ThreadContracts, WritingTheRequestOutsideTheNotificationsIsCaught) {
  // The threadsafe style re-runs the test binary for the dying child instead of forking in place,
  // as this process may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A client with no sync object and no notification running must abort on Write with exactly this
  // message.
  EXPECT_DEATH(
      {
        TRtcHttpClient client(nullptr);
        client.Write("body");
      },
      "thread contract broken: Write: inside the connection's notifications only");
}
#endif

}  // namespace zorvex
