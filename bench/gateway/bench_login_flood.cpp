// The gateway under log-in floods, lock-out attempts, a handshake flood and idle
// connections, measured against a real zorvex-gateway on loopback:
//   bench_login_flood [PROGRAM [--new]]
// PROGRAM is the zorvex-gateway to measure (by default the one of this build, with
// --new); --new uses what this version has (a load balancer's PROXY header for the
// lock-out figure; an older gateway refuses the setting).
// Prints one line per figure. Attackers speak from 127.0.0.2 and up, honest clients from
// 127.0.0.1; every loop is bounded.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GatewayProcess.h"
#include "RawGatewayConnection.h"
#include "TempDir.h"

using namespace zorvex;
using namespace zorvex::testing;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Accounts(const std::string& program, const TempDir& dir,
                     const std::vector<std::pair<std::string, std::string>>& users) {
  const std::string file = dir.path() + "/accounts";
  for (const auto& [name, password] : users) {
    FILE* p = popen((program + " passwd " + name + " --accounts " + file + " >/dev/null").c_str(), "w");
    if (!p) return {};
    std::fputs((password + "\n").c_str(), p);
    if (pclose(p) != 0) return {};
  }
  return file;
}

// 16 connections from one address logging in under new names, each again as soon as it
// is answered; meanwhile a logged-in viewer calls "Control" in a loop and honest users
// log in one after another. Prints the honest log-ins' times and the viewer's median.
void LoginFlood(const std::string& program, bool flood) {
  TempDir dir;
  const std::string key = NewSecureKey();
  const std::string accounts = Accounts(program, dir, {{"viewer", "eyes"}, {"alice", "correct horse"}});
  GatewayProcess gw(program, dir, key, "accounts = " + accounts);
  if (!gw.Start()) return void(std::printf("gateway did not start\n"));
  const int port = gw.port();
  Raw viewer(port);
  if (!viewer.Handshake(key) || viewer.Run(LoginCall("viewer", "v", "eyes")) != "ok")
    return void(std::printf("viewer did not log in\n"));
  std::atomic<bool> stop{false};
  std::atomic<int> floodAnswers{0}, floodRefused{0};
  std::vector<std::thread> attackers;
  if (flood) {
    for (int t = 0; t < 16; ++t)
      attackers.emplace_back([&, t] {
        Raw r(port, "127.0.0.2");
        if (!r.Handshake(key)) return;
        for (int i = 0; i < 100000 && !stop; ++i) {
          const std::string got =
              r.Run(LoginCall("guest" + std::to_string(t) + "-" + std::to_string(i), "g", "guess"));
          ++floodAnswers;
          if (got.find("at once") != std::string::npos || got.find("from this address") != std::string::npos)
            ++floodRefused;
          if (got.rfind("!", 0) != 0 && got != "ok") return;  // the connection is gone
        }
      });
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood is under way
  }
  std::vector<double> calls;
  std::thread looping([&] {
    while (!stop && calls.size() < 100000) {
      const auto t0 = Clock::now();
      if (viewer.Run(Fn("Control")) != "ok") break;
      calls.push_back(Ms(Clock::now() - t0));
    }
  });
  std::vector<double> logins;
  int ok = 0;
  for (int i = 0; i < 5; ++i) {
    Raw alice(port);
    if (!alice.Handshake(key)) continue;
    const auto t0 = Clock::now();
    const std::string got = alice.Run(LoginCall("alice", "a" + std::to_string(i), "correct horse"));
    logins.push_back(Ms(Clock::now() - t0));
    if (got == "ok") {
      ++ok;
      alice.Run(Fn("Logout"));
    }
  }
  stop = true;
  looping.join();
  for (auto& t : attackers) t.join();
  std::printf("%s: honest log-in %d of 5 ok, median %.0f ms, worst %.0f ms; viewer's calls: %zu, median %.1f ms",
              flood ? "16 log-ins flooding" : "no flood", ok, Median(logins),
              logins.empty() ? 0.0 : *std::max_element(logins.begin(), logins.end()), calls.size(), Median(calls));
  if (flood) std::printf("; flood answers %d (%d refused unchecked)", floodAnswers.load(), floodRefused.load());
  std::printf("\n");
}

// A guesser sends a wrong password for alice, then alice logs in with hers, 20 times.
// Both come through one balancer (one address to the gateway); with --new it names each
// client in a PROXY header, as HAProxy's send-proxy-v2 does.
void LockOut(const std::string& program, bool proxy) {
  TempDir dir;
  const std::string key = NewSecureKey();
  const std::string accounts = Accounts(program, dir, {{"alice", "correct horse"}});
  GatewayProcess gw(program, dir, key, "accounts = " + accounts + (proxy ? "\nproxy_from = 127.0.0.1" : ""));
  if (!gw.Start()) return void(std::printf("gateway did not start\n"));
  int in = 0;
  for (int i = 0; i < 20; ++i) {
    Raw guesser(gw.port()), owner(gw.port());
    if (proxy && !(guesser.Send(ProxyHeader("192.0.2." + std::to_string(10 + i))) &&
                   owner.Send(ProxyHeader("192.0.2.200"))))
      continue;
    if (!guesser.Handshake(key) || !owner.Handshake(key)) continue;
    guesser.Run(LoginCall("alice", "g", "guess " + std::to_string(i)));
    if (owner.Run(LoginCall("alice", "o" + std::to_string(i), "correct horse")) == "ok") {
      ++in;
      owner.Run(Fn("Logout"));
    }
  }
  std::printf("lock-out: the owner got in %d of 20 times right after a wrong password%s\n", in,
              proxy ? " (clients named by PROXY headers)" : " (one address for all)");
}

// A key holder finishes 2,000 handshakes from one address without logging in; then an
// honest client from another address logs in.
void HandshakeFlood(const std::string& program) {
  TempDir dir;
  const std::string key = NewSecureKey();
  GatewayProcess gw(program, dir, key, "max_sessions = 1000");
  if (!gw.Start()) return void(std::printf("gateway did not start\n"));
  int finished = 0, refused = 0;
  const auto t0 = Clock::now();
  for (int i = 0; i < 2000; ++i) {
    Raw r(gw.port(), "127.0.0.2");
    (r.Handshake(key) ? finished : refused)++;
  }
  const double seconds = Ms(Clock::now() - t0) / 1000;
  User honest(gw.port(), key, "honest");
  std::printf("handshake flood (max_sessions = 1000): %d finished, %d refused in %.1f s; an honest log-in then: %s\n",
              finished, refused, seconds, honest.ok ? "ok" : "refused");
}

// 600 idle connections from 8 addresses at max_connections = 500; then an honest log-in.
void IdleConnections(const std::string& program) {
  TempDir dir;
  const std::string key = NewSecureKey();
  GatewayProcess gw(program, dir, key, "max_connections = 500\nmax_connections_per_address = 0");
  if (!gw.Start()) return void(std::printf("gateway did not start\n"));
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 600; ++i)
    idle.push_back(std::make_unique<Raw>(gw.port(), ("127.0.0." + std::to_string(2 + i % 8)).c_str()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int ok = 0;
  for (int i = 0; i < 5; ++i) ok += User(gw.port(), key, "honest" + std::to_string(i)).ok;
  std::printf("600 idle connections at max_connections = 500: %d of 5 honest log-ins ok\n", ok);
}

}  // namespace

int main(int argc, char** argv) {
  // Without a program (as scripts/bench.sh runs every bench_* with benchmark options):
  // the gateway of this build, with what this version has.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
  const bool given = argc >= 2 && std::string(argv[1]).rfind("--", 0) != 0;
  std::string program;
  if (given) {
    program = argv[1];
  } else {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    program = (self.parent_path() / "../../gateway/zorvex-gateway").lexically_normal().string();
  }
  const bool current = !given || (argc > 2 && std::string(argv[2]) == "--new");
  std::printf("gateway: %s\n", program.c_str());
  LoginFlood(program, false);
  LoginFlood(program, true);
  LockOut(program, false);
  if (current) LockOut(program, true);
  HandshakeFlood(program);
  IdleConnections(program);
  return 0;
}
