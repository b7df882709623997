// One sender's "Put" to a large group, and one of a million rows, against the real
// zorvex-gateway on loopback: the gateway's resident memory before and after (and its
// peak), how long the sender waited for its answer, and how long another client's calls
// waited meanwhile (the longest of a loop of small "Put"s and "Get"s to itself). The
// figures in docs/gateway.md ("Measured") come from here, on a Release build:
//
//   build/release/bench/gateway/bench_group_attack build/release/gateway/zorvex-gateway [MEMBERS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GatewayProcess.h"
#include "RawGatewayClient.h"
#include "TempDir.h"

namespace {

using namespace zorvex;
using namespace zorvex::testing;
using Clock = std::chrono::steady_clock;

// Connects to the port and runs the handshake with the key; only if it succeeds does it log in as
// name with the id "id-" plus name, and ok is true only when both steps succeed.
struct User {
  User(int port, const std::string& key, const std::string& name) : raw(port) {
    ok = raw.Handshake(key) && raw.Run(LoginCall(name, "id-" + name)) == "ok";
  }
  Raw raw;
  bool ok = false;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Another client's calls while an attack runs: the longest wait for one.
class Observer {
 public:
  Observer(int port, const std::string& key) : FUser(port, key, "observer") {
    // The calling thread starts in the constructor and runs until Stop, so the figure covers
    // everything between the construction and the Stop call.
    FThread = std::thread([this] {
      while (!FStop) {
        const auto t0 = Clock::now();
        FUser.raw.Run(PutCall({{"to", "observer", "ping"}}));
        FUser.raw.Run(Fn("Get"));
        // Two calls are timed together, so half the pair's time stands for one call's wait.
        const double s = Seconds(Clock::now() - t0) / 2;
        if (s > FLongest) FLongest = s;
        ++FCalls;
      }
    });
  }
  ~Observer() { Stop(); }
  // Sets the flag, then joins the thread. A second call, such as the one from the destructor,
  // finds the thread no longer joinable and just returns the figure.
  double Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    return FLongest;
  }
  // Clears the figure so that the observer's own first calls, made while it settles in, are not
  // counted as a stall.
  void Reset() { FLongest = 0; }

 private:
  User FUser;
  std::atomic<bool> FStop{false};
  std::atomic<double> FLongest{0};
  std::atomic<int> FCalls{0};
  std::thread FThread;
};

struct Figures {
  // Resident sizes in kB as ResidentKb reports them (the peak is read from "VmHWM:"); Print
  // divides them by 1024 to show MB.
  long rssBefore = 0, rssAfter = 0, peakBefore = 0, peakAfter = 0;
  double answered = 0, fetched = 0, stall = 0;
  std::string answer;
};

// Only the first 120 characters of the answer are shown.
void Print(const char* what, const Figures& f) {
  std::printf("%s\n  answer: %s\n  resident: %.1f MB before, %.1f MB after (%+.1f MB); peak %.1f MB (%+.1f MB)\n"
              "  the sender's answer after %.2f s; members fetched after %.2f s; another client's longest call %.2f s\n",
              what, f.answer.substr(0, 120).c_str(), f.rssBefore / 1024.0, f.rssAfter / 1024.0,
              (f.rssAfter - f.rssBefore) / 1024.0, f.peakAfter / 1024.0, (f.peakAfter - f.peakBefore) / 1024.0,
              f.answered, f.fetched, f.stall);
  std::fflush(stdout);
}

// members in the sender's group (each asked), holding a "Get" when fetch is set; one "Put"
// of one group row of size bytes (compressing to about a thousandth) in a compressed body.
Figures GroupRow(const std::string& program, int members, size_t size, bool fetch, const std::string& settings) {
  TempDir dir;
  const std::string key = NewSecureKey();
  GatewayProcess gateway(program, dir, key, settings);
  Figures f;
  if (!gateway.Start()) {
    f.answer = "gateway did not start";
    return f;
  }
  const int port = gateway.port();
  User host(port, key, "host");
  std::vector<std::unique_ptr<User>> group;
  std::vector<std::vector<std::string>> joins;
  // Each member first sends the host a row, and the host's single "Put" then names every member in
  // "s" rows for "desk". Each member calls "Get" once before anything is measured.
  for (int i = 0; i < members; ++i) {
    group.push_back(std::make_unique<User>(port, key, "m" + std::to_string(i)));
    group.back()->raw.Run(PutCall({{"to", "host", "desk"}}));
    joins.push_back({"s", "desk", "m" + std::to_string(i)});
  }
  host.raw.Run(PutCall(joins));
  for (auto& m : group) m->raw.Run(Fn("Get"));
  std::string data(size, 'f');
  // Every 4096th byte takes the next letter from 'a' to 'z' and the rest stay 'f'; for example,
  // byte 8192 is 'a' + 2 = 'c'.
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<char>('a' + i / 4096 % 26);
  const Call put = PutCall({{"fn", "desk", data}});
  // The body is built and sealed (with compression set) before any timing starts. The plain row is
  // released right after, so only the body stays in memory.
  const std::string body = host.raw.Sealed({put.get()}, true);
  std::printf("  (a body of %zu bytes)\n", body.size());
  data.clear();
  data.shrink_to_fit();
  // Each member sends its "Get" without reading the answer, so the gateway holds it when the "Put"
  // arrives. Those answers are read only after the sender's.
  if (fetch)
    for (auto& m : group) m->raw.Send(m->raw.Sealed({Fn("Get").get()}));
  Observer observer(port, key);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  observer.Reset();
  f.rssBefore = ResidentKb(gateway.pid());
  f.peakBefore = ResidentKb(gateway.pid(), "VmHWM:");
  // answered counts up to the sender's own results, and fetched also includes reading every
  // member's results.
  const auto t0 = Clock::now();
  host.raw.Send(body);
  const std::vector<std::string> r = host.raw.Results();
  f.answered = Seconds(Clock::now() - t0);
  f.answer = r.empty() ? "<none>" : r[0];
  if (fetch)
    for (auto& m : group) m->raw.Results();
  f.fetched = Seconds(Clock::now() - t0);
  // The second wait lets the observer catch any stall that follows the answer before its longest
  // wait is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.stall = observer.Stop();
  f.rssAfter = ResidentKb(gateway.pid());
  f.peakAfter = ResidentKb(gateway.pid(), "VmHWM:");
  return f;
}

Figures MillionRows(const std::string& program) {
  TempDir dir;
  const std::string key = NewSecureKey();
  GatewayProcess gateway(program, dir, key);
  Figures f;
  if (!gateway.Start()) {
    f.answer = "gateway did not start";
    return f;
  }
  const int port = gateway.port();
  User sender(gateway.port(), key, "sender"), victim(port, key, "victim");
  // One "Put" carrying 1,000,000 identical rows, all sent to victim. victim never fetches them, so
  // fetched is simply set equal to answered.
  const Call put = PutCall(std::vector<std::vector<std::string>>(1000000, {"to", "victim", "x"}));
  const std::string body = sender.raw.Sealed({put.get()}, true);
  std::printf("  (a body of %zu bytes)\n", body.size());
  Observer observer(port, key);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  observer.Reset();
  f.rssBefore = ResidentKb(gateway.pid());
  f.peakBefore = ResidentKb(gateway.pid(), "VmHWM:");
  const auto t0 = Clock::now();
  sender.raw.Send(body);
  const std::vector<std::string> r = sender.raw.Results();
  f.answered = f.fetched = Seconds(Clock::now() - t0);
  f.answer = r.empty() ? "<none>" : r[0];
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.stall = observer.Stop();
  f.rssAfter = ResidentKb(gateway.pid());
  f.peakAfter = ResidentKb(gateway.pid(), "VmHWM:");
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_group_attack ZORVEX-GATEWAY [MEMBERS]\n");
    return 2;
  }
  const std::string program = argv[1];
  // The group has 120 members unless a count is given; atoi turns text that is not a number into 0
  // members.
  const int members = argc > 2 ? std::atoi(argv[2]) : 120;
  const std::string n = std::to_string(members);
  Print(("60 MB row (a small body) to " + n + " members, default limits").c_str(),
        GroupRow(program, members, 60u << 20, false, ""));
  Print(("8 MB row to " + n + " members, each holding a \"Get\", default limits").c_str(),
        GroupRow(program, members, 8u << 20, true, ""));
  Print(("2 MB row to " + n + " members, each holding a \"Get\", default limits").c_str(),
        GroupRow(program, members, 2u << 20, true, ""));
  Print(("8 MB row to " + n + " members, each holding a \"Get\", limits raised to let it through").c_str(),
        GroupRow(program, members, 8u << 20, true, "max_put_relay_bytes = 2147483648"));
  Print(("60 MB row to " + n + " members that do not fetch, limits raised to let it through").c_str(),
        GroupRow(program, members, 60u << 20, false, "max_item_bytes = 67108864\nmax_put_relay_bytes = 1099511627776"));
  Print("1,000,000 rows in one \"Put\"", MillionRows(program));
  return 0;
}
