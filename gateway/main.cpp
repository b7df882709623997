// zorvex-gateway: the portal gateway program.
//   zorvex-gateway [--port PORT] [--bind 127.0.0.1] [--config FILE] [--log-folder DIR]
// Prints "listening on HOST:PORT" on standard output when ready; log lines go to
// standard error (the journal, under systemd) and, with --log-folder, also to
// DIR/zorvex-gateway.log. SIGINT and SIGTERM end it cleanly.

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include "ZorvexVersion.h"
#include "rtcGatewayConfig.h"
#include "rtcGatewayHttp.h"
#include "rtcConv.h"
#include "rtcLog.h"
#include "rtcPortalGateway.h"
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
               "settings (secure_key, tls_cert, tls_key and the limits).\n",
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

}  // namespace

int main(int argc, char** argv) {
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
    module.OnLimit = [&](const RtcString& peer, const char* what) {
      Log("limit: " + std::string(what) + " reached (" +
          std::to_string(std::string(what) == "sessions" ? config.Server.MaxSessions
                                                         : config.Server.MaxSessionsPerAddress) +
          "); a new session from " + (peer.empty() ? std::string("?") : peer) +
          " refused with 503");
    };
    TPortalGateway gateway(config.Portal);
    gateway.OnLog = [](const RtcString& line) { Log(line); };
    gateway.Register(module);

    TGatewayHttpSettings hs = config.Http;
    // A held "Get" must not count as a slow request.
    const auto holdSeconds = std::chrono::duration_cast<std::chrono::seconds>(config.Portal.GetHold);
    hs.ReadTimeoutSeconds = std::max(hs.ReadTimeoutSeconds, static_cast<int>(holdSeconds.count()) + 40);
    TGatewayHttpServer server(module, hs);

    Log(std::string("gateway started: ") + (server.UsesTls() ? "HTTPS" : "HTTP") + ", secure key " +
        (config.SecureKey.empty() ? "not set (plain sessions allowed)"
                                  : "set (encryption required)") +
        "; open-file limit " + std::to_string(openFiles) + ": up to " +
        std::to_string(hs.MaxConnections) + " connections, " + std::to_string(config.Portal.MaxUsers) +
        " users, " + std::to_string(config.Server.MaxSessions) + " sessions");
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
      }
    }
    // Held "Get"s are answered (empty) first; Stop lets every answer be written.
    gateway.Shutdown();
    server.Stop();
    Log("stopped");
  } catch (const std::exception& e) {
    Log(std::string("fatal: ") + e.what());
    std::fprintf(stderr, "zorvex-gateway: %s\n", e.what());
    return 1;
  }
  return 0;
}
