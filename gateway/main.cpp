// zorvex-gateway: the portal gateway program.
//   zorvex-gateway [--port PORT] [--bind 127.0.0.1] [--config FILE] [--log-folder DIR]
//   zorvex-gateway passwd NAME [--config FILE | --accounts FILE]
// Prints "listening on HOST:PORT" on standard output when ready; log lines go to
// standard error (the journal, under systemd) and, with --log-folder, also to
// DIR/zorvex-gateway.log. SIGINT and SIGTERM end it cleanly.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "ZorvexVersion.h"
#include "rtcAccounts.h"
#include "rtcGatewayConfig.h"
#include "rtcGatewayHttp.h"
#include "rtcConv.h"
#include "rtcLog.h"
#include "rtcPortalGateway.h"
#include "rtcRedisCluster.h"
#include "rtcRefusalLog.h"
#include "rtcSrvModule.h"

using namespace zorvex;

namespace {

void Log(const std::string& text) {
  WriteStandardErrorLog(TextToUtf8(text));  // names are code page 1250; the journal reads UTF-8
  WriteLog(text);  // the log folder's file, when --log-folder switched it on
}

void Usage(std::FILE* to) {
  std::fputs("Usage: zorvex-gateway [OPTION]...\n", to);
  if (to == stderr) {
    std::fputs("Try 'zorvex-gateway --help' for more information.\n", to);
    return;
  }
  std::fprintf(to,
               "Relay remote calls between the Zorvex viewers and hosts logged in to it.\n"
               "\n"
               "      --config FILE      read the settings from FILE (\"name = value\" lines)\n"
               "      --bind ADDRESS     listen on ADDRESS (default 127.0.0.1)\n"
               "      --port PORT        listen on PORT (default %u; 0 picks a free one)\n"
               "      --log-folder DIR   also write the log to DIR/zorvex-gateway.log\n"
               "      --help             show this help and exit\n"
               "      --version          show the version and exit\n"
               "\n"
               "Options given here override the settings file. See zorvex-gateway(1) for the\n"
               "settings (secure_key, tls_cert, tls_key, accounts and the limits).\n"
               "\n"
               "  zorvex-gateway passwd NAME [--config FILE | --accounts FILE]\n"
               "adds NAME to the accounts file (the setting accounts of FILE, by default\n"
               "/etc/zorvex/gateway.conf) or changes its password, read from standard input.\n",
               static_cast<unsigned>(kGatewayPort));
}

// Many held connections need many descriptors: use what the hard limit allows. Returns
// the limit in force.
int64_t RaiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  return rl.rlim_cur == RLIM_INFINITY ? int64_t{1} << 20 : static_cast<int64_t>(rl.rlim_cur);
}

// Reads a password from standard input: asked twice without echo on a terminal, else
// the first line.
std::string ReadPassword(const std::string& name) {
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios old{};
  const auto line = [&](const char* prompt) {
    if (tty) {
      std::fprintf(stderr, "%s", prompt);
      std::fflush(stderr);
    }
    std::string l;
    std::getline(std::cin, l);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (tty) std::fputc('\n', stderr);
    return l;
  };
  if (tty && ::tcgetattr(STDIN_FILENO, &old) == 0) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string pwd = line(("New password for " + name + ": ").c_str());
  if (tty && line("Again: ") != pwd) pwd = std::string(1, '\0');
  if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  return pwd;
}

// zorvex-gateway passwd NAME [--config FILE | --accounts FILE]
int Passwd(int argc, char** argv) {
  std::string name, config = "/etc/zorvex/gateway.conf", accounts;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--config" || a == "--accounts") && i + 1 < argc)
      (a == "--config" ? config : accounts) = argv[++i];
    else if (name.empty() && a.rfind("--", 0) != 0)
      name = a;
    else {
      std::fprintf(stderr, "zorvex-gateway passwd: unexpected '%s'\n", a.c_str());
      return 2;
    }
  }
  if (name.empty()) {
    std::fprintf(stderr, "Usage: zorvex-gateway passwd NAME [--config FILE | --accounts FILE]\n");
    return 2;
  }
  try {
    if (accounts.empty()) {
      TGatewayConfig c;
      LoadGatewayConfig(config, c);
      accounts = c.Accounts;
      if (accounts.empty()) throw Exception(config + " sets no accounts file (accounts = FILE)");
    }
    const std::string pwd = ReadPassword(name);
    if (pwd == std::string(1, '\0')) throw Exception("the passwords differ");
    TGatewayAccounts::SetPassword(accounts, name, pwd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvex-gateway passwd: %s\n", e.what());
    return 1;
  }
  std::printf("password of %s set in %s\n", name.c_str(), accounts.c_str());
  return 0;
}

// The accounts file's change time, to read it again when passwd (or an editor) changed it.
int64_t ChangeTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "passwd") return Passwd(argc, argv);
  TGatewayConfig config;
  std::string port, bind, file, logFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--port" || a == "--bind" || a == "--config" || a == "--log-folder") && i + 1 < argc) {
      (a == "--port" ? port : a == "--bind" ? bind : a == "--config" ? file : logFolder) = argv[++i];
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      PrintVersion("zorvex-gateway");
      return 0;
    } else {
      const bool needsValue = a == "--port" || a == "--bind" || a == "--config" || a == "--log-folder";
      std::fprintf(stderr, "zorvex-gateway: %s '%s'\n",
                   needsValue ? "a value is missing after" : "unknown option", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  if (!logFolder.empty()) {
    if (logFolder.front() != '/') {
      std::fprintf(stderr, "zorvex-gateway: --log-folder needs an absolute path\n");
      return 2;
    }
    SetLogFolderName(logFolder);
    EnableLogging();
  }
  try {
    if (!file.empty()) LoadGatewayConfig(file, config);
    // The command line wins over the file.
    if (!port.empty()) SetGatewayConfigValue(config, "port", port);
    if (!bind.empty()) SetGatewayConfigValue(config, "bind", bind);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvex-gateway: %s\n", e.what());
    return 2;
  }
  if (config.Http.TlsCert.empty() != config.Http.TlsKey.empty()) {
    std::fprintf(stderr, "zorvex-gateway: tls_cert and tls_key go together\n");
    return 2;
  }
  if (config.ClusterHost.empty() != config.Node.empty()) {
    std::fprintf(stderr, "zorvex-gateway: cluster and node go together\n");
    return 2;
  }
  // Whoever can write to Redis could otherwise speak for every node: log anyone out, move
  // a host's pointer as any user, forge users.
  if (!config.ClusterHost.empty() && config.ClusterPassword.empty()) {
    std::fprintf(stderr,
                 "zorvex-gateway: cluster mode needs cluster_password (Redis's requirepass, the same on every "
                 "node); it also seals the nodes' messages\n");
    return 2;
  }
  const int64_t openFiles = RaiseFileLimit();
  SizeForOpenFiles(config, openFiles);

  // Signals are taken by the main thread alone (sigtimedwait below), so every thread
  // started from here on has them blocked.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    TRtcServerModule module(config.Server);
    if (!config.SecureKey.empty()) module.SetSecureKey(config.SecureKey);
    TPortalGateway gateway(config.Portal);
    // Refusals are logged once per address, limit and minute, however many a flood brings.
    TRefusalLog refusals(Log);
    module.OnLimit = [&](const RtcString& peer, const char* what) {
      const std::string limit = what;
      const int n = limit == "sessions"               ? config.Server.MaxSessions
                    : limit == "sessions per address" ? config.Server.MaxSessionsPerAddress
                                                      : config.Server.MaxUnprovenPerAddress;
      gateway.Refusals().Count(limit == "sessions"               ? TRefusal::Sessions
                               : limit == "sessions per address" ? TRefusal::SessionsPerAddress
                                                                 : TRefusal::UnprovenPerAddress);
      const std::string from = peer.empty() ? std::string("?") : std::string(peer);
      refusals.Refused(from, limit,
                       "limit: " + limit + " reached (" + std::to_string(n) + "); a new session from " +
                           from + " refused with 503");
    };
    config.Http.OnLimit = [&](const std::string& peer, const char* what) {
      const std::string limit = what;
      const std::string from = peer.empty() ? std::string("?") : peer;
      if (limit == "idle connection") {
        gateway.Refusals().Count(TRefusal::Connections);
        refusals.Refused(from, limit,
                         "limit: connections reached (" + std::to_string(config.Http.MaxConnections) +
                             "); the longest idle one, from " + from + ", closed for a new one");
        return;
      }
      const bool all = limit == "connections";
      const int n = all ? config.Http.MaxConnections : config.Http.MaxConnectionsPerAddress;
      gateway.Refusals().Count(all ? TRefusal::Connections : TRefusal::ConnectionsPerAddress);
      refusals.Refused(from, limit,
                       "limit: " + limit + " reached (" + std::to_string(n) + "); a connection from " +
                           from + " closed at once");
    };
    gateway.OnLog = [](const RtcString& line) { Log(line); };
    // Accounts: a "Login" must bring the password of its name.
    // The checks run on a small pool of their own (each hash is slow and takes 64 MiB):
    // never in the request threads; beyond its queue a log-in is refused at once.
    TGatewayAccounts accounts(config.Logins);
    int64_t accountsTime = -1;
    if (!config.Accounts.empty()) {
      accountsTime = ChangeTime(config.Accounts);
      accounts.Load(config.Accounts);
      gateway.CheckPassword = [&](const RtcString& name, const RtcString& pwd, const RtcString& peer,
                                  TPortalGateway::TPasswordDone done) {
        accounts.CheckAsync(name, pwd, peer, [&, peer, done = std::move(done)](const RtcString& why) {
          if (why == TGatewayAccounts::kBusy) {
            const std::string from = peer.empty() ? std::string("?") : std::string(peer);
            refusals.Refused(from, "log-ins",
                             "limit: password checks full (" + std::to_string(config.Logins.Queue) +
                                 " at once, " + std::to_string(config.Logins.PerAddress) +
                                 " per address); a log-in from " + from + " refused");
          }
          done(why);
        });
      };
    }
    gateway.Register(module);
    // Cluster mode: the node joins the others through Redis; it serves its own users
    // whether Redis answers or not.
    std::unique_ptr<TRedisCluster> cluster;
    if (!config.ClusterHost.empty()) {
      TRedisClusterSettings cs;
      cs.Host = config.ClusterHost;
      cs.Port = config.ClusterPort;
      cs.Node = config.Node;
      cs.Password = config.ClusterPassword;
      cs.LoginLiveMs = config.Portal.LoginLive.count();
      cluster = std::make_unique<TRedisCluster>(cs, gateway, [](const std::string& line) { Log(line); });
      gateway.SetCluster(cluster.get());
    }

    TGatewayHttpSettings hs = config.Http;
    // A held "Get" must not count as a slow request.
    const auto holdSeconds = std::chrono::duration_cast<std::chrono::seconds>(config.Portal.GetHold);
    hs.ReadTimeoutSeconds = std::max(hs.ReadTimeoutSeconds, static_cast<int>(holdSeconds.count()) + 40);
    hs.Metrics = [&] {
      TGatewayStats stats = gateway.Stats();
      stats.Sessions = module.SessionCount();
      if (cluster) {
        const TClusterStats c = cluster->Stats();
        stats.Cluster = true;
        stats.ClusterUp = c.up;
        stats.RedisRoundTripSeconds = c.roundTripSeconds;
        stats.ClusterSent = c.sent;
        stats.ClusterReceived = c.received;
        stats.ClusterGaps = c.gaps;
        stats.ClusterRejected = c.rejected;
        stats.ClusterUndelivered = c.undelivered;
      }
      return MetricsText(stats);
    };
    TGatewayHttpServer server(module, hs);

    Log(std::string("gateway started: ") + (server.UsesTls() ? "HTTPS" : "HTTP") + ", secure key " +
        (config.SecureKey.empty() ? "not set (plain sessions allowed)"
                                  : "set (encryption required)") +
        (config.Accounts.empty() ? std::string("; no accounts (names unchecked)")
                                 : "; " + std::to_string(accounts.Count()) + " accounts from " + config.Accounts) +
        "; open-file limit " + std::to_string(openFiles) + ": up to " +
        std::to_string(hs.MaxConnections) + " connections, " + std::to_string(config.Portal.MaxUsers) +
        " users, " + std::to_string(config.Server.MaxSessions) + " sessions" +
        (hs.ProxyFrom.empty() ? std::string() : "; PROXY headers believed from " + std::to_string(hs.ProxyFrom.size()) + " addresses") +
        (cluster ? "; cluster node " + config.Node + " on redis://" + config.ClusterHost + ":" +
                       std::to_string(config.ClusterPort)
                 : std::string()));
    std::printf("listening on %s:%u\n", hs.Bind.c_str(), static_cast<unsigned>(server.Port()));
    std::fflush(stdout);

    auto nextPurge = std::chrono::steady_clock::now();
    for (;;) {
      timespec wait{0, 250 * 1000 * 1000};
      const int sig = sigtimedwait(&stop, nullptr, &wait);
      if (sig == SIGINT || sig == SIGTERM) {
        Log(std::string("stopping (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ")");
        break;
      }
      gateway.Tick();
      if (std::chrono::steady_clock::now() >= nextPurge) {
        module.PurgeIdleSessions();
        nextPurge = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        if (!config.Accounts.empty() && ChangeTime(config.Accounts) != accountsTime) {
          accountsTime = ChangeTime(config.Accounts);
          try {
            accounts.Load(config.Accounts);
            Log("accounts: " + std::to_string(accounts.Count()) + " read again from " + config.Accounts);
          } catch (const std::exception& e) {
            Log(std::string("accounts: kept as they were: ") + e.what());
          }
        }
      }
    }
    // Held "Get"s are answered (empty) first; Stop lets every answer be written.
    gateway.Shutdown();
    accounts.Stop();  // checks still waiting are answered while the listener runs
    server.Stop();
    // Nothing calls the gateway any more: the link to the other nodes goes first.
    gateway.SetCluster(nullptr);
    cluster.reset();
    Log("stopped");
  } catch (const std::exception& e) {
    Log(std::string("fatal: ") + e.what());
    std::fprintf(stderr, "zorvex-gateway: %s\n", e.what());
    return 1;
  }
  return 0;
}
