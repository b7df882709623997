// The gateway's HTTP and HTTPS listener: POSTs on the module path go to a server module.
// Asio and Beast stay inside the implementation file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtcSrvModule.h"
#include "rtcWire.h"

namespace zorvex {

// Who may read GET /metrics: nobody, clients on this machine (loopback), or every client.
enum class TMetricsAccess : uint8_t { No, Local, All };

struct TGatewayHttpSettings {
  std::string Bind = "127.0.0.1";
  uint16_t Port = kGatewayPort;  // 0: any free port (see TGatewayHttpServer::Port)
  // HTTPS when both are set (PEM files).
  std::string TlsCert, TlsKey;
  // Requests also routed on IsapiPrefix + "/gate" when the prefix is not empty.
  std::string IsapiPrefix;
  int ReadTimeoutSeconds = 60;          // for each request (and the TLS handshake)
  int WriteTimeoutSeconds = 60;         // for each response
  uint32_t MaxHeaderBytes = 16 * 1024;  // 431 beyond
  int HandlerThreads = 8;               // requests being handled at once
  // At this many open connections a new one closes the one that has waited longest for
  // its peer (idle between requests, or never sent one); with none idle, the new one is
  // closed at once.
  int MaxConnections = 1000;
  int MaxConnectionsPerAddress = 256;   // from one client address; beyond closed at once
  int StopWaitSeconds = 10;             // Stop waits this long at most for answers to be written
  // GET /healthz answers "ok" to everyone (load balancers); GET /metrics answers the
  // page Metrics gives (counts only, no names) to whom MetricsAccess lets, else 404. Both
  // bypass the remote-call module: no session, no secure key.
  TMetricsAccess MetricsAccess = TMetricsAccess::Local;
  std::function<std::string()> Metrics;  // runs in a handler thread
  // Load balancers (IP addresses) whose connections begin with a PROXY protocol header
  // (HAProxy's send-proxy-v2, or version 1): the address it names is the client's for
  // every use (limits, sessions, log-ins, metrics). Their connections without a header
  // stay theirs. From every other address a header is not read (not HTTP: closed).
  std::vector<std::string> ProxyFrom;
  // Told of every connection closed by a limit (for a log line): the peer's address and
  // "connections", "connections per address" or "idle connection" (the longest idle one,
  // closed for a new one). Runs on the I/O thread.
  std::function<void(const std::string& peer, const char* limit)> OnLimit;
};

// One listener and its threads. Construction binds and starts; Stop (or destruction)
// closes the listener, lets every connection finish the answer it is writing or awaiting
// (at most StopWaitSeconds), closes them and waits for the threads.
//
// Threads: construct and stop from one thread (any); the module's Handle runs in the
// handler threads. The module must outlive the server.
class TGatewayHttpServer {
 public:
  TGatewayHttpServer(TRtcServerModule& module, TGatewayHttpSettings settings);
  ~TGatewayHttpServer();
  TGatewayHttpServer(const TGatewayHttpServer&) = delete;
  TGatewayHttpServer& operator=(const TGatewayHttpServer&) = delete;

  // The port actually bound.
  uint16_t Port() const noexcept;
  bool UsesTls() const noexcept;
  void Stop();

  // The listener's state, defined in the implementation file (its connections use it).
  struct Impl;

 private:
  std::unique_ptr<Impl> FImpl;
};

}  // namespace zorvex
