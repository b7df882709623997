// zorvex-load: many portal clients at once against zorvex-gateway on loopback: one
// gateway, or several nodes of a cluster on Redis.
//
//   zorvex-load [--clients 2000] [--seconds 10] [--rows 10] [--gateway PATH]
//               [--nodes 1] [--redis redis-server]
//
// Starts the gateway (PATH, default ../gateway/zorvex-gateway next to this program) on a
// free port with a fresh secure key; with --nodes N above 1, a redis-server (PATH) on a
// free port and N gateway nodes joined through it, client i on node i mod N, so that with
// two nodes every "Put" row crosses to the other node or stays alternately. Then it runs
// every client as the portal client does:
// two connections, each with its own session, HELLO/START key exchange and "Login"; one
// connection keeps a "Get" open, the other sends "Put"s. Each "Put" carries --rows "to"
// rows for other clients (the next ones in a ring), each a small text with a per-pair
// sequence number, so every receiver checks that each message arrives exactly once and in
// order; each text also carries its sending time, for the median time from "Put" to the
// receiver's "Get" answer. Prints: clients logged in with a "Get" held, the gateways'
// memory per client, messages relayed per second, that median, and the delivery check.
// Exits 1 when the check fails.
//
// One thread, Asio coroutines; the figures include this program's own work on the same
// machine.

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtcCryptClient.h"
#include "rtcInfo.h"
#include "rtcWire.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace zorvex;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int clients = 2000;
  double seconds = 10;
  int rows = 10;
  std::string gateway;
  int nodes = 1;
  std::string redis = "redis-server";
};

struct Stats {
  int64_t connected = 0, loggedIn = 0, holding = 0;
  int64_t sent = 0, received = 0, outOfOrder = 0, errors = 0;
  bool relaying = false, stopping = false;
  std::vector<int32_t> latencyUs;  // per message received while relaying: "Put" to "Get" answer
  std::string firstError;
  void Error(const std::string& e) {
    if (errors++ == 0) firstError = e;
  }
};

// One HTTP connection with its gateway session and encryption, as a client module keeps it.
class Session {
 public:
  Session(net::io_context& ioc, const std::string& key) : FStream(ioc), FKey(key) {}

  // The key exchange, as the client module runs it (the same handshake object).
  net::awaitable<void> Open(const tcp::endpoint& ep) {
    co_await FStream.async_connect(ep, net::use_awaitable);
    FStream.socket().set_option(tcp::no_delay(true));
    RtcString answer = co_await Post(std::string("ACTION=") + kActionHello, FCrypt.HelloBody(16, FKey));
    Expect(FCrypt.ReadHello(std::move(answer), true));
    answer = co_await Post(std::string("ACTION=") + kActionStart + "&ID=" + FId, FCrypt.StartBody(16));
    Expect(FCrypt.ReadStart(std::move(answer), true));
  }

  // One enciphered call; its result value.
  net::awaitable<std::unique_ptr<TRtcValue>> Call(const TRtcValueObject& call) {
    RtcString answer = co_await Post("ID=" + FId, FCrypt.SealRequest(PackData(call.ToCode(), false, 0)));
    TWireData data;
    if (!FCrypt.OpenResponse(std::move(answer), data)) throw Exception("wrong control code");
    co_return ValueFromCode(UnpackData(data, 256 << 20));
  }

 private:
  static void Expect(TRtcCryptClient::TAnswer a) {
    if (a != TRtcCryptClient::TAnswer::Ok) throw Exception("key exchange refused");
  }

  net::awaitable<RtcString> Post(const std::string& query, RtcString body) {
    http::request<http::string_body> req{http::verb::post, std::string(kModulePath) + "?" + query, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/octet-stream");
    req.body() = std::move(body);
    req.prepare_payload();
    co_await http::async_write(FStream, req, net::use_awaitable);
    http::response<http::string_body> res;
    co_await http::async_read(FStream, FBuffer, res, net::use_awaitable);
    if (res.result_int() != kStatusOK)
      throw Exception("status " + std::to_string(res.result_int()) + " " +
                      std::string(res.reason()));
    if (FId.empty()) {
      const std::string cookie(res[http::field::set_cookie]);
      const size_t p = cookie.find("ID=");
      if (p != std::string::npos) FId = cookie.substr(p + 3, cookie.find(';', p) - p - 3);
    }
    co_return std::move(res.body());
  }

  beast::tcp_stream FStream;
  beast::flat_buffer FBuffer;
  std::string FKey, FId;
  TRtcCryptClient FCrypt;
};

std::string Name(int i) {
  std::string s = "u";  // appended: gcc 12 warns wrongly on "literal" + std::string
  s += std::to_string(i);
  return s;
}

std::unique_ptr<TRtcFunctionInfo> Fn(const char* name) {
  auto f = std::make_unique<TRtcFunctionInfo>();
  f->FunctionName = name;
  return f;
}

class LoadClient {
 public:
  LoadClient(net::io_context& ioc, const std::string& key, int index, const Options& o, Stats& s)
      : FGet(ioc, key),
        FPut(ioc, key),
        FIndex(index),
        FOpt(o),
        FStats(s),
        FExpect(o.clients, 0),
        FNext(o.clients, 0) {}

  net::awaitable<void> Run(tcp::endpoint ep) {
    try {
      co_await FGet.Open(ep);
      co_await FPut.Open(ep);
      ++FStats.connected;
      for (Session* s : {&FGet, &FPut}) {
        auto login = Fn("Login");
        login->SetString("user", Name(FIndex));
        login->SetString("pwd", "");
        login->SetString("id", "LOAD" + Name(FIndex));
        auto r = co_await s->Call(*login);
        if (r->GetType() == vt_Exception) throw Exception("Login: " + r->GetException());
      }
      ++FStats.loggedIn;
      net::co_spawn(co_await net::this_coro::executor, PutLoop(), net::detached);
      co_await GetLoop();
    } catch (const std::exception& e) {
      FStats.Error(Name(FIndex) + ": " + e.what());
    }
  }

 private:
  // Runs until the program ends, so everything sent is fetched.
  net::awaitable<void> GetLoop() {
    for (int x = 1;; ++x) {
      auto get = Fn("Get");
      get->SetInteger("x", x);
      ++FStats.holding;
      auto r = co_await FGet.Call(*get);
      --FStats.holding;
      if (r->GetType() != vt_Record) {
        FStats.Error("Get: " + (r->GetType() == vt_Exception ? r->GetException()
                                                             : RtcString("not a record")));
        co_return;
      }
      const TRtcRecord* rec = r->GetRecord();
      for (int i = 0; i < rec->FieldCount(); ++i) {
        const int from = std::atoi(rec->NameAt(i).c_str() + 1);
        const auto* arr = dynamic_cast<const TRtcArray*>(rec->ObjectAt(i));
        for (int j = 0; arr && j < arr->Count(); ++j) {
          if (arr->GetType(j) != vt_String) continue;
          const RtcString text = arr->GetString(j);
          char* end = nullptr;
          const uint32_t seq = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 10));
          if (*end == '/' && FStats.relaying && !FStats.stopping)
            FStats.latencyUs.push_back(static_cast<int32_t>(
                (Clock::now().time_since_epoch().count() - std::strtoll(end + 1, nullptr, 10)) / 1000));
          if (from < 0 || from >= FOpt.clients || seq != FExpect[from]) ++FStats.outOfOrder;
          if (from >= 0 && from < FOpt.clients) FExpect[from] = seq + 1;
          ++FStats.received;
        }
      }
    }
  }

  net::awaitable<void> PutLoop() {
    auto ex = co_await net::this_coro::executor;
    net::steady_timer t(ex);
    while (!FStats.relaying && !FStats.stopping) {
      t.expires_after(std::chrono::milliseconds(20));
      co_await t.async_wait(net::use_awaitable);
    }
    for (int x = 1; !FStats.stopping; ++x) {
      auto put = Fn("Put");
      put->SetInteger("x", x);
      TRtcDataSet* p = put->CreateDataSet("p");
      for (int r = 0; r < FOpt.rows; ++r) {
        const int to = (FIndex + 1 + r) % FOpt.clients;
        p->Append();
        p->SetString("to", Name(to));
        p->SetString("d", std::to_string(FNext[to]++) + "/" +
                              std::to_string(Clock::now().time_since_epoch().count()));
      }
      auto res = co_await FPut.Call(*put);
      if (res->GetType() == vt_Exception) {
        FStats.Error("Put: " + res->GetException());
        co_return;
      }
      FStats.sent += FOpt.rows;
    }
  }

  Session FGet, FPut;
  const int FIndex;
  const Options& FOpt;
  Stats& FStats;
  std::vector<uint32_t> FExpect, FNext;  // per other client: next sequence expected / to send
};

// Starts program with args, its standard output on a pipe and its standard error in log;
// returns its process id and the "listening on" line it prints (gateways), or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, std::string* listening) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    freopen(log.c_str(), "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  if (listening) {
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') *listening += c;
  }
  return pid;
}

// A port free on 127.0.0.1 a moment ago (for redis-server, which cannot report its own).
int FreePort() {
  net::io_context io;
  tcp::acceptor a(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

int64_t RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  o.gateway = (std::filesystem::path(argv[0]).parent_path() / "../gateway/zorvex-gateway").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--clients")
      o.clients = std::max(2, std::atoi(argv[i + 1]));
    else if (a == "--seconds")
      o.seconds = std::atof(argv[i + 1]);
    else if (a == "--rows")
      o.rows = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--gateway")
      o.gateway = argv[i + 1];
    else if (a == "--nodes")
      o.nodes = std::clamp(std::atoi(argv[i + 1]), 1, 16);
    else if (a == "--redis")
      o.redis = argv[i + 1];
    else {
      std::fprintf(stderr,
                   "usage: zorvex-load [--clients 2000] [--seconds 10] [--rows 10] [--gateway PATH]\n"
                   "                   [--nodes 1] [--redis redis-server]\n");
      return 2;
    }
  }
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  // Every client holds two connections here as at the gateway, which sizes its own limits
  // the same way: more clients than the open-file limit allows cannot be held.
  const int64_t needed = int64_t{o.clients} * 2 + 64;
  if (rl.rlim_cur != RLIM_INFINITY && needed > static_cast<int64_t>(rl.rlim_cur)) {
    std::fprintf(stderr,
                 "zorvex-load: %d clients need %lld open files (two connections each), but this "
                 "process may open %lld; at most %lld clients here\n",
                 o.clients, static_cast<long long>(needed), static_cast<long long>(rl.rlim_cur),
                 static_cast<long long>((static_cast<int64_t>(rl.rlim_cur) - 64) / 2));
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  // The gateway, with a fresh key and its log in a file.
  const std::string dir =
      std::filesystem::temp_directory_path() / ("zorvex-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  RtcString key;
  for (unsigned char c : RandomKeyText(16)) key += "0123456789abcdef"[c & 15];
  // The gateway's own limits: it sizes them from its open-file limit.
  // Every client comes from 127.0.0.1, and all of them handshake at once.
  std::string common = "secure_key = " + key + "\nmax_connections_per_address = 0\nmax_unproven_per_address = 1000000\n";
  pid_t redis = -1;
  if (o.nodes > 1) {
    const int port = FreePort();
    redis = Spawn({o.redis, "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                   "no", "--dir", dir, "--logfile", dir + "/redis.log"},
                  dir + "/redis.log", nullptr);
    common += "cluster = redis://127.0.0.1:" + std::to_string(port) + "\n";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::vector<pid_t> pids;
  std::vector<tcp::endpoint> eps;
  for (int n = 0; n < o.nodes; ++n) {
    const std::string conf = dir + "/gateway" + std::to_string(n) + ".conf";
    std::ofstream(conf) << common << (o.nodes > 1 ? "node = n" + std::to_string(n) + "\n" : "");
    std::string line;
    const pid_t pid = Spawn({o.gateway, "--port", "0", "--config", conf},
                            dir + "/gateway" + std::to_string(n) + ".log", &line);
    if (pid < 0 || line.rfind("listening on ", 0) != 0) {
      std::fprintf(stderr, "zorvex-load: the gateway did not start (%s)\n", o.gateway.c_str());
      return 1;
    }
    pids.push_back(pid);
    eps.emplace_back(net::ip::make_address("127.0.0.1"),
                     static_cast<uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1)));
  }
  // Nodes join through Redis within a second of starting.
  if (o.nodes > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto rss = [&] {
    int64_t kb = 0;
    for (pid_t p : pids) kb += RssKb(p);
    return kb;
  };
  const int64_t rssBefore = rss();

  net::io_context ioc(1);
  Stats s;
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int i = 0; i < o.clients; ++i)
    clients.push_back(std::make_unique<LoadClient>(ioc, key, i, o, s));
  // Clients connect a few hundred at a time, as real ones would not all arrive at once.
  net::co_spawn(
      ioc,
      [&]() -> net::awaitable<void> {
        net::steady_timer t(ioc);
        for (int i = 0; i < o.clients; ++i) {
          net::co_spawn(ioc, clients[i]->Run(eps[static_cast<size_t>(i % o.nodes)]), net::detached);
          if (i % 200 == 199) {
            t.expires_after(std::chrono::milliseconds(50));
            co_await t.async_wait(net::use_awaitable);
          }
        }
      },
      net::detached);

  auto runFor = [&](auto until, auto done) {
    while (Clock::now() < until && !done()) ioc.run_for(std::chrono::milliseconds(50));
  };
  const auto t0 = Clock::now();
  runFor(t0 + std::chrono::seconds(120), [&] { return s.holding >= o.clients || s.errors > 0; });
  const double rampSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Let the gateway take every held "Get" in before measuring.
  runFor(Clock::now() + std::chrono::milliseconds(500), [] { return false; });
  const int64_t held = s.holding;
  const int64_t rssHeld = rss();
  std::printf("clients: %d logged in, %lld with a \"Get\" held (ramp-up %.1f s)\n", o.clients,
              static_cast<long long>(held), rampSeconds);
  std::printf(
      "gateway memory: %.1f MB before, %.1f MB with every client held: %.1f kB per client\n",
      rssBefore / 1024.0, rssHeld / 1024.0, double(rssHeld - rssBefore) / std::max(1, o.clients));

  s.relaying = true;
  const auto r0 = Clock::now();
  const int64_t received0 = s.received;
  runFor(r0 + std::chrono::duration<double>(o.seconds), [&] { return s.errors > 0; });
  const double relaySeconds = std::chrono::duration<double>(Clock::now() - r0).count();
  const int64_t receivedInWindow = s.received - received0;
  s.stopping = true;  // puts end after their current call; gets after their next answer
  runFor(Clock::now() + std::chrono::seconds(30),
         [&] { return s.received >= s.sent || s.errors > 0; });
  const int64_t rssEnd = rss();

  std::printf("relayed: %.0f messages/s (%lld in %.1f s, %d rows per \"Put\")\n",
              receivedInWindow / relaySeconds, static_cast<long long>(receivedInWindow),
              relaySeconds, o.rows);
  if (!s.latencyUs.empty()) {
    std::nth_element(s.latencyUs.begin(), s.latencyUs.begin() + s.latencyUs.size() / 2, s.latencyUs.end());
    std::printf("median from \"Put\" to the receiver's \"Get\" answer: %.3f ms (%zu messages, %d node%s)\n",
                s.latencyUs[s.latencyUs.size() / 2] / 1000.0, s.latencyUs.size(), o.nodes, o.nodes > 1 ? "s" : "");
  }
  std::printf("check: %lld sent, %lld received, %lld out of order or repeated, %lld errors%s%s\n",
              static_cast<long long>(s.sent), static_cast<long long>(s.received),
              static_cast<long long>(s.outOfOrder), static_cast<long long>(s.errors),
              s.errors ? ": " : "", s.firstError.c_str());
  std::printf("gateway memory at the end: %.1f MB\n", rssEnd / 1024.0);

  bool cleanExit = true;
  for (pid_t pid : pids) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    cleanExit = cleanExit && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (redis > 0) {
    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // Stopped with every "Get" held: it must still end cleanly.
  std::printf("gateway stopped with SIGTERM: %s\n", cleanExit ? "exit 0" : "NOT CLEAN");
  const bool ok = s.errors == 0 && s.outOfOrder == 0 && s.received == s.sent && held == o.clients && cleanExit;
  std::printf("%s\n", ok ? "OK" : "FAILED");
  std::fflush(stdout);
  // Thousands of suspended coroutines refer to the clients: leave without unwinding them.
  _exit(ok ? 0 : 1);
}
