#include "rtcGatewayHttp.h"

#include <poll.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <list>
#include <map>
#include <set>
#include <optional>
#include <thread>
#include <type_traits>

#include "rtcLog.h"
#include "rtcProxyHeader.h"
#include "rtcWire.h"

namespace zorvex {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// What Stop asks of every open connection (I/O thread).
class ConnectionBase {
 public:
  virtual ~ConnectionBase() = default;
  // Close now when idle between requests; else after writing the answer under way.
  virtual void Drain() = 0;
  // Close now (it is idle): room for a new connection.
  virtual void Evict() = 0;
  virtual const std::string& Peer() const = 0;

  // Its place among the idle connections (Impl::idle), while it is there.
  std::list<ConnectionBase*>::iterator idleAt;
  bool idle = false;
};

struct TGatewayHttpServer::Impl {
  TRtcServerModule& module;
  const TGatewayHttpSettings settings;
  // Both go at Stop, the connections (pending operations of ioc) with them.
  std::unique_ptr<net::io_context> ioc = std::make_unique<net::io_context>(1);
  std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*ioc);
  net::thread_pool handlers;
  std::unique_ptr<net::ssl::context> ssl;
  std::thread thread;
  uint16_t port = 0;
  bool stopped = false;
  std::atomic<int> connections{0};  // open connections
  std::set<ConnectionBase*> live;   // I/O thread (or the stopping thread after it ended)
  std::map<std::string, int> perAddress;  // I/O thread: open connections by peer address
  // I/O thread: connections waiting for their peer (between requests, or before the
  // first), the longest waiting first; evicted: closed for room but not yet gone.
  std::list<ConnectionBase*> idle;
  int evicted = 0;
  std::set<net::ip::address> proxies;  // settings.ProxyFrom
  bool draining = false;            // I/O thread: Stop has begun
  std::mutex drainLock;
  std::condition_variable drained;  // the last connection went while draining

  Impl(TRtcServerModule& m, TGatewayHttpSettings s)
      : module(m),
        settings(std::move(s)),
        handlers(static_cast<size_t>(std::max(1, settings.HandlerThreads))) {
    for (const std::string& a : settings.ProxyFrom) proxies.insert(net::ip::make_address(a));
  }

  bool FromProxy(const std::string& peer) const {
    if (proxies.empty()) return false;
    beast::error_code ec;
    const net::ip::address a = net::ip::make_address(peer, ec);
    return !ec && proxies.count(a) > 0;
  }
  // The connection waits for its peer from now on (the last in line to be evicted).
  void Idle(ConnectionBase* c) {
    if (c->idle) idle.erase(c->idleAt);
    c->idleAt = idle.insert(idle.end(), c);
    c->idle = true;
  }
  void Busy(ConnectionBase* c) {
    if (c->idle) idle.erase(c->idleAt);
    c->idle = false;
  }

  bool Routed(std::string_view path) const {
    if (path == kModulePath) return true;
    return !settings.IsapiPrefix.empty() && path.size() == settings.IsapiPrefix.size() + 5 &&
           path.substr(0, settings.IsapiPrefix.size()) == settings.IsapiPrefix &&
           path.substr(settings.IsapiPrefix.size()) == "/gate";
  }

  bool MetricsAllowed(const std::string& peer) const {
    if (!settings.Metrics || settings.MetricsAccess == TMetricsAccess::No) return false;
    if (settings.MetricsAccess == TMetricsAccess::All) return true;
    beast::error_code ec;
    const net::ip::address a = net::ip::make_address(peer, ec);
    if (ec) return false;
    return a.is_loopback() || (a.is_v6() && a.to_v6().is_v4_mapped() &&
                               net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).is_loopback());
  }

  void Accept();
};

// One connection: an async chain (read, handle, write, read ...) that owns its stream and
// lives as long as an operation of it is pending. Runs on the listener's single I/O
// thread; only the module call runs in a handler thread.
template <class Stream>
class Connection : public ConnectionBase, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  template <class... Args>
  Connection(TGatewayHttpServer::Impl& impl, std::string peer, Args&&... args)
      : FImpl(impl), FPeer(std::move(peer)), FStream(std::forward<Args>(args)...) {
    ++FImpl.connections;
    ++FImpl.perAddress[FPeer];
    FImpl.live.insert(this);
  }
  ~Connection() override {
    FImpl.Busy(this);
    if (FEvicted) --FImpl.evicted;
    FImpl.live.erase(this);
    if (auto p = FImpl.perAddress.find(FPeer); p != FImpl.perAddress.end() && --p->second <= 0)
      FImpl.perAddress.erase(p);
    if (--FImpl.connections == 0) {
      std::lock_guard lk(FImpl.drainLock);
      FImpl.drained.notify_all();
    }
  }

  void Drain() override {
    FClosing = true;
    if (FReading) {
      beast::error_code ignored;
      beast::get_lowest_layer(FStream).socket().close(ignored);  // the read ends
    }
  }
  void Evict() override {
    FImpl.Busy(this);
    FEvicted = true;
    ++FImpl.evicted;
    beast::error_code ignored;
    beast::get_lowest_layer(FStream).socket().close(ignored);  // its descriptor is free now
  }
  const std::string& Peer() const override { return FPeer; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start() {
    FImpl.Idle(this);
    if (FImpl.FromProxy(FPeer)) return ReadProxy();
    Begin();
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  // After the PROXY header, if any: the TLS handshake (given the bytes read already), then
  // the first request.
  void Begin() {
    if constexpr (kTls) {
      beast::get_lowest_layer(FStream).expires_after(
          std::chrono::seconds(FImpl.settings.ReadTimeoutSeconds));
      FReading = true;
      FStream.async_handshake(net::ssl::stream_base::server, FBuffer.data(),
                              [self = this->shared_from_this()](beast::error_code ec, size_t used) {
                                self->FReading = false;
                                self->FBuffer.consume(used);
                                if (!ec && !self->FClosing) self->Read();
                              });
    } else {
      Read();
    }
  }

  // A load balancer's connection: its PROXY header names the client.
  void ReadProxy() {
    FReading = true;
    auto& tcp = beast::get_lowest_layer(FStream);
    tcp.expires_after(std::chrono::seconds(FImpl.settings.ReadTimeoutSeconds));
    tcp.async_read_some(FBuffer.prepare(512), [self = this->shared_from_this()](
                                                  beast::error_code ec, size_t n) { self->OnProxy(ec, n); });
  }

  void OnProxy(beast::error_code ec, size_t n) {
    FReading = false;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(FStream).socket();
    if (ec || FClosing) return void(socket.close(ignored));
    FBuffer.commit(n);
    const std::string_view bytes(static_cast<const char*>(FBuffer.data().data()), FBuffer.size());
    const TProxyHeader h = ReadProxyHeader(bytes);
    switch (h.State) {
      case TProxyHeader::TState::NeedMore:
        if (FBuffer.size() >= kMaxProxyHeader) return void(socket.close(ignored));
        return ReadProxy();
      case TProxyHeader::TState::NotProxy:
        return Begin();  // the balancer's own request (a health check)
      case TProxyHeader::TState::Bad:
        return void(socket.close(ignored));
      case TProxyHeader::TState::Done:
        break;
    }
    FBuffer.consume(h.Length);
    if (!h.Source.empty() && h.Source != FPeer) {
      // The connection counts under the client's address from now on.
      if (auto p = FImpl.perAddress.find(FPeer); p != FImpl.perAddress.end() && --p->second <= 0)
        FImpl.perAddress.erase(p);
      FPeer = h.Source;
      const int count = ++FImpl.perAddress[FPeer];
      if (FImpl.settings.MaxConnectionsPerAddress > 0 && count > FImpl.settings.MaxConnectionsPerAddress) {
        socket.close(ignored);
        if (FImpl.settings.OnLimit) FImpl.settings.OnLimit(FPeer, "connections per address");
        return;
      }
    }
    Begin();
  }

  void Read() {
    if (FClosing) return Close();
    FReading = true;
    FImpl.Idle(this);
    FParser.emplace();
    FParser->header_limit(FImpl.settings.MaxHeaderBytes);
    FParser->body_limit(static_cast<uint64_t>(FImpl.module.Limits().MaxBodySize));
    beast::get_lowest_layer(FStream).expires_after(
        std::chrono::seconds(FImpl.settings.ReadTimeoutSeconds));
    http::async_read(
        FStream, FBuffer, *FParser,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    FReading = false;
    FImpl.Busy(this);
    if (FClosing) return Close();
    if (ec == http::error::body_limit)
      return Write(ServerStatus(413, "Payload Too Large"), 11, false);
    if (ec == http::error::header_limit)
      return Write(ServerStatus(431, "Request Header Fields Too Large"), 11, false);
    if (ec) return Close();  // the peer closed, a time-out, or not HTTP at all
    auto& req = FParser->get();
    const unsigned version = req.version();
    const bool keepAlive = req.keep_alive();
    const std::string_view target(req.target().data(), req.target().size());
    const size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    if (path == "/healthz" || path == "/metrics")
      return Status(req.method(), path, version, keepAlive);
    if (!FImpl.Routed(path)) return Write(ServerStatus(404, "Not Found"), version, keepAlive);
    TRtcServerRequest sreq;
    sreq.Method.assign(req.method_string().data(), req.method_string().size());
    sreq.Path.assign(path);
    if (q != std::string_view::npos) sreq.Query.assign(target.substr(q + 1));
    const auto cookie = req[http::field::cookie];
    sreq.Cookie.assign(cookie.data(), cookie.size());
    sreq.Body = std::move(req.body());
    // The module may take its time: it runs in a handler thread, the answer comes back
    // to the I/O thread. A module with deferred functions (a held "Get") answers through
    // a callback, possibly much later and from another thread, so no thread waits for it.
    RtcString peer = FPeer;
    const uint64_t number = ++FRequestNo;
    FAwaiting = true;
    net::post(FImpl.handlers, [self = this->shared_from_this(), sreq = std::move(sreq), version,
                               keepAlive, peer = std::move(peer), number]() mutable {
      TRtcServerModule& module = self->FImpl.module;
      if (!module.HasDeferredFunctions()) {
        auto answer = std::make_shared<TRtcServerResponse>(module.Handle(sreq));
        net::io_context& ioc = *self->FImpl.ioc;
        // The reference moves on: the connection is never freed in a handler thread.
        net::post(ioc, [self = std::move(self), answer, version, keepAlive] {
          self->Write(*answer, version, keepAlive);
        });
        return;
      }
      // An answer made while HandleAsync runs (a "Put", a "Get" with items waiting: nearly
      // every call) goes back to the I/O thread in one hand-over with nothing to watch;
      // one that comes later (a held "Get") in its own, the connection watched meanwhile.
      struct TEarly {
        std::mutex lock;
        bool running = true;
        std::shared_ptr<TRtcServerResponse> answer;
      };
      auto early = std::make_shared<TEarly>();
      const TRtcServerPending pending = module.HandleAsync(
          sreq,
          [self, version, keepAlive, early](TRtcServerResponse r) mutable {
            auto answer = std::make_shared<TRtcServerResponse>(std::move(r));
            {
              std::lock_guard lk(early->lock);
              if (early->running) {
                early->answer = std::move(answer);
                return;
              }
            }
            net::io_context& ioc = *self->FImpl.ioc;
            net::post(ioc, [self = std::move(self), answer, version, keepAlive] {
              self->Write(*answer, version, keepAlive);
            });
          },
          peer);
      std::shared_ptr<TRtcServerResponse> answer;
      {
        std::lock_guard lk(early->lock);
        early->running = false;
        answer = std::move(early->answer);
      }
      net::io_context& ioc = *self->FImpl.ioc;
      if (answer) {
        net::post(ioc, [self = std::move(self), answer, version, keepAlive] {
          self->Write(*answer, version, keepAlive);
        });
        return;
      }
      net::post(ioc, [self = std::move(self), pending, number] { self->Watch(pending, number); });
    });
  }

  // GET /healthz and GET /metrics, for load balancers and monitoring: answered here, never
  // by the module, so they need no session or key and cost no session. I/O thread.
  void Status(http::verb method, std::string_view path, unsigned version, bool keepAlive) {
    const bool health = path == "/healthz";
    if (!health && !FImpl.MetricsAllowed(FPeer))
      return Write(ServerStatus(404, "Not Found"), version, keepAlive);
    if (method != http::verb::get) {
      TRtcServerResponse r = ServerStatus(405, "Method Not Allowed");
      r.Headers.emplace_back("Allow", "GET");
      return Write(r, version, keepAlive);
    }
    auto page = [](std::string body, const char* type) {
      TRtcServerResponse r;
      r.Headers = {{"Content-Type", type}, {"Cache-Control", "no-store"}};
      r.Body = std::move(body);
      return r;
    };
    if (health) return Write(page("ok\n", "text/plain; charset=utf-8"), version, keepAlive);
    // The page takes the gateway's lock: a handler thread makes it, as it does a call.
    FAwaiting = true;
    net::post(FImpl.handlers, [self = this->shared_from_this(), page, version, keepAlive]() mutable {
      std::string body = self->FImpl.settings.Metrics();
      body += "# HELP zorvex_gateway_connections Client connections open.\n"
              "# TYPE zorvex_gateway_connections gauge\nzorvex_gateway_connections " +
              std::to_string(self->FImpl.connections.load()) + '\n';
      auto answer = std::make_shared<TRtcServerResponse>(
          page(std::move(body), "text/plain; version=0.0.4; charset=utf-8"));
      net::io_context& ioc = *self->FImpl.ioc;
      net::post(ioc, [self = std::move(self), answer, version, keepAlive] {
        self->Write(*answer, version, keepAlive);
      });
    });
  }

  // While the answer to request number is awaited (a held "Get"), a peer that closes
  // the connection is noticed at once and the module told, so the call stops counting
  // as a sign of a live client. I/O thread.
  void Watch(const TRtcServerPending& pending, uint64_t number) {
    if (!FAwaiting || number != FRequestNo) return;  // answered already
    FWatching = true;
    beast::get_lowest_layer(FStream).socket().async_wait(
        tcp::socket::wait_read,
        [self = this->shared_from_this(), pending, number](beast::error_code ec) {
          self->FWatching = false;
          if (ec || !self->FAwaiting || number != self->FRequestNo) return;
          if (self->PeerClosed()) pending.Abandon();
          // Else bytes of a next request (pipelining): they wait for the answer.
        });
  }

  bool PeerClosed() {
    pollfd p{beast::get_lowest_layer(FStream).socket().native_handle(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  void Write(const TRtcServerResponse& r, unsigned version, bool keepAlive) {
    FAwaiting = false;
    if (FWatching) {
      beast::error_code ignored;
      beast::get_lowest_layer(FStream).socket().cancel(ignored);  // ends the watch
    }
    FResponse = {static_cast<http::status>(r.Status), version};
    FResponse.reason(r.StatusText);
    // No Server header: a relayed item's answer carries only what the client reads.
    for (const auto& [n, v] : r.Headers) FResponse.insert(n, v);
    FResponse.body() = r.Body;
    FResponse.keep_alive(keepAlive);
    FResponse.prepare_payload();
    beast::get_lowest_layer(FStream).expires_after(
        std::chrono::seconds(FImpl.settings.WriteTimeoutSeconds));
    http::async_write(FStream, FResponse,
                      [self = this->shared_from_this(), keepAlive](beast::error_code ec, size_t) {
                        if (ec || !keepAlive || self->FClosing)
                          self->Close();
                        else
                          self->Read();
                      });
  }

  void Close() {
    beast::error_code ec;
    if constexpr (kTls) {
      beast::get_lowest_layer(FStream).expires_after(std::chrono::seconds(5));
      FStream.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      FStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
  }

  TGatewayHttpServer::Impl& FImpl;
  std::string FPeer;  // the client's address (named by the PROXY header of a balancer)
  Stream FStream;
  beast::flat_buffer FBuffer;
  std::optional<http::request_parser<http::string_body>> FParser;
  http::response<http::string_body> FResponse;
  // I/O thread only.
  uint64_t FRequestNo = 0;  // the request being answered
  bool FAwaiting = false;   // its answer has not been written yet
  bool FWatching = false;   // Watch waits on the socket
  bool FReading = false;    // waiting for the next request
  bool FClosing = false;    // the server stops: close after the answer under way
  bool FEvicted = false;    // closed for room (counted in evicted until it goes)
};

void TGatewayHttpServer::Impl::Accept() {
  acceptor->async_accept(*ioc, [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) {
      beast::error_code pe;
      const auto ep = socket.remote_endpoint(pe);
      std::string peer = pe ? std::string() : ep.address().to_string();
      const char* refused = nullptr;
      if (connections - evicted >= settings.MaxConnections) {
        // The connection that has waited longest for its peer makes room (an idle one
        // costs its client a reconnect at most); with none idle the new one goes.
        if (idle.empty()) {
          refused = "connections";
        } else {
          ConnectionBase* oldest = idle.front();
          const std::string from = oldest->Peer();
          oldest->Evict();
          if (settings.OnLimit) settings.OnLimit(from, "idle connection");
        }
      }
      // A balancer's connections count under their clients' addresses once their header
      // is read.
      if (!refused && settings.MaxConnectionsPerAddress > 0 && !FromProxy(peer)) {
        auto p = perAddress.find(peer);
        if (p != perAddress.end() && p->second >= settings.MaxConnectionsPerAddress)
          refused = "connections per address";
      }
      if (refused) {
        beast::error_code ignored;
        socket.close(ignored);
        if (settings.OnLimit) settings.OnLimit(peer, refused);
      } else if (ssl) {
        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
            *this, std::move(peer), std::move(socket), *ssl)
            ->Start();
      } else {
        std::make_shared<Connection<beast::tcp_stream>>(*this, std::move(peer), std::move(socket))
            ->Start();
      }
    }
    Accept();  // an error (e.g. out of descriptors for a moment) does not end the listener
  });
}

TGatewayHttpServer::TGatewayHttpServer(TRtcServerModule& module, TGatewayHttpSettings settings)
    : FImpl(std::make_unique<Impl>(module, std::move(settings))) {
  Impl& m = *FImpl;
  if (!m.settings.TlsCert.empty() && !m.settings.TlsKey.empty()) {
    m.ssl = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    m.ssl->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1);
    m.ssl->use_certificate_chain_file(m.settings.TlsCert);
    m.ssl->use_private_key_file(m.settings.TlsKey, net::ssl::context::pem);
  }
  // Held calls resume on the handler threads, never inside the thread (and the locks) of
  // the request that completed them. Answer them before Stop: a held call keeps its
  // connection.
  if (module.HasDeferredFunctions())
    module.SetExecutor([&m](std::function<void()> job) { net::post(m.handlers, std::move(job)); });
  const tcp::endpoint ep(net::ip::make_address(m.settings.Bind), m.settings.Port);
  m.acceptor->open(ep.protocol());
  m.acceptor->set_option(net::socket_base::reuse_address(true));
  m.acceptor->bind(ep);
  m.acceptor->listen();
  m.port = m.acceptor->local_endpoint().port();
  m.Accept();
  m.thread = std::thread([&m] {
    try {
      m.ioc->run();
    } catch (const std::exception& e) {
      WriteExceptionLog("GATEWAY >", e);
    }
  });
}

TGatewayHttpServer::~TGatewayHttpServer() {
  Stop();
}

uint16_t TGatewayHttpServer::Port() const noexcept {
  return FImpl->port;
}
bool TGatewayHttpServer::UsesTls() const noexcept {
  return FImpl->ssl != nullptr;
}

void TGatewayHttpServer::Stop() {
  Impl& m = *FImpl;
  if (m.stopped) return;
  m.stopped = true;
  // No new connections; idle ones close, the others once the answer they await (held
  // calls are answered before Stop) has been written, so no answer is cut off.
  net::post(*m.ioc, [&m] {
    beast::error_code ec;
    m.acceptor->close(ec);
    m.draining = true;
    for (ConnectionBase* c : std::vector<ConnectionBase*>(m.live.begin(), m.live.end())) c->Drain();
  });
  {
    std::unique_lock lk(m.drainLock);
    m.drained.wait_for(lk, std::chrono::seconds(m.settings.StopWaitSeconds),
                       [&m] { return m.connections == 0; });
  }
  net::post(*m.ioc, [&m] { m.ioc->stop(); });
  if (m.thread.joinable()) m.thread.join();
  // Requests already handed to the module finish (no handler may outlive the connections
  // it refers to); their answers are dropped with the connections.
  m.handlers.join();
  m.acceptor.reset();
  m.ioc.reset();  // frees every connection and closes its socket
}

}  // namespace zorvex
