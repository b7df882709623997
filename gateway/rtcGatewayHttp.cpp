#include "rtcGatewayHttp.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <set>
#include <thread>

#include "rtcLog.h"

namespace zorvex {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr const char* kModulePath = "/$rdgate";

}  // namespace

struct TGatewayHttpServer::Impl {
  TRtcServerModule& module;
  const TGatewayHttpSettings settings;
  net::io_context ioc{1};
  net::thread_pool handlers;
  std::unique_ptr<net::ssl::context> ssl;
  tcp::acceptor acceptor{ioc};
  std::thread thread;
  uint16_t port = 0;
  bool stopped = false;

  Impl(TRtcServerModule& m, TGatewayHttpSettings s)
      : module(m), settings(std::move(s)), handlers(static_cast<size_t>(std::max(1, settings.HandlerThreads))) {}

  bool Routed(std::string_view path) const {
    if (path == kModulePath) return true;
    return !settings.IsapiPrefix.empty() && path.size() == settings.IsapiPrefix.size() + 5 &&
           path.substr(0, settings.IsapiPrefix.size()) == settings.IsapiPrefix &&
           path.substr(settings.IsapiPrefix.size()) == "/gate";
  }

  http::response<http::string_body> Answer(const TRtcServerResponse& r, unsigned version, bool keepAlive) {
    http::response<http::string_body> res{static_cast<http::status>(r.Status), version};
    res.reason(r.StatusText);
    res.set(http::field::server, "Zorvex Gateway");
    for (const auto& [n, v] : r.Headers) res.insert(n, v);
    res.body() = r.Body;
    res.keep_alive(keepAlive);
    res.prepare_payload();
    return res;
  }

  // Runs the module in a handler thread; the connection's coroutine waits for it and
  // resumes on its own executor (coroutine frames stay with the thread that made them).
  // A module with deferred functions (a held "Get") answers through a callback, possibly
  // much later and from another thread, so no handler thread waits for it.
  net::awaitable<TRtcServerResponse> Handle(TRtcServerRequest request, RtcString peer) {
    auto ex = co_await net::this_coro::executor;
    auto result = std::make_shared<TRtcServerResponse>();
    co_await net::async_initiate<decltype(net::use_awaitable), void()>(
        [&](auto handler) {
          auto h = std::make_shared<decltype(handler)>(std::move(handler));
          net::post(handlers, [this, result, &request, &peer, ex, h]() mutable {
            if (!module.HasDeferredFunctions()) {
              *result = module.Handle(request);
              net::post(ex, [h] { (*h)(); });
              return;
            }
            module.HandleAsync(
                request,
                [result, ex, h](TRtcServerResponse r) {
                  *result = std::move(r);
                  net::post(ex, [h] { (*h)(); });
                },
                peer);
          });
        },
        net::use_awaitable);
    co_return std::move(*result);
  }

  template <class Stream>
  net::awaitable<void> Serve(Stream& stream) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(settings.MaxHeaderBytes);
      parser.body_limit(static_cast<uint64_t>(module.Limits().MaxBodySize));
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(settings.ReadTimeoutSeconds));
      beast::error_code ec;
      co_await http::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, ec));
      if (ec == http::error::end_of_stream) co_return;
      TRtcServerResponse answer;
      bool keepAlive = false;
      unsigned version = 11;
      if (ec == http::error::body_limit) {
        answer = ServerStatus(413, "Payload Too Large");
      } else if (ec == http::error::header_limit) {
        answer = ServerStatus(431, "Request Header Fields Too Large");
      } else if (ec) {
        co_return;  // time-out, broken connection or a request that is not HTTP
      } else {
        auto& req = parser.get();
        version = req.version();
        keepAlive = req.keep_alive();
        const std::string_view target(req.target().data(), req.target().size());
        const size_t q = target.find('?');
        const std::string_view path = target.substr(0, q);
        if (!Routed(path)) {
          answer = ServerStatus(404, "Not Found");
        } else {
          TRtcServerRequest sreq;
          sreq.Method.assign(req.method_string().data(), req.method_string().size());
          sreq.Path.assign(path);
          if (q != std::string_view::npos) sreq.Query.assign(target.substr(q + 1));
          const auto cookie = req[http::field::cookie];
          sreq.Cookie.assign(cookie.data(), cookie.size());
          sreq.Body = std::move(req.body());
          beast::error_code pe;
          const auto ep = beast::get_lowest_layer(stream).socket().remote_endpoint(pe);
          RtcString peer;  // a named local: gcc 12 mishandles temporaries inside co_await
          if (!pe) peer = ep.address().to_string();
          answer = co_await Handle(std::move(sreq), std::move(peer));
        }
      }
      auto res = Answer(answer, version, keepAlive);
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(settings.WriteTimeoutSeconds));
      co_await http::async_write(stream, res, net::redirect_error(net::use_awaitable, ec));
      if (ec || !keepAlive) co_return;
    }
  }

  net::awaitable<void> Connection(tcp::socket socket) {
    try {
      if (ssl) {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), *ssl);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(settings.ReadTimeoutSeconds));
        co_await stream.async_handshake(net::ssl::stream_base::server, net::use_awaitable);
        co_await Serve(stream);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
        beast::error_code ec;
        co_await stream.async_shutdown(net::redirect_error(net::use_awaitable, ec));
      } else {
        beast::tcp_stream stream(std::move(socket));
        co_await Serve(stream);
        beast::error_code ec;
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
      }
    } catch (const std::exception&) {
      // The peer went away or broke the TLS exchange: the connection just ends.
    }
  }

  net::awaitable<void> Listen() {
    for (;;) {
      beast::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(net::use_awaitable, ec));
      if (ec == net::error::operation_aborted || !acceptor.is_open()) co_return;
      if (ec) continue;  // e.g. out of descriptors for a moment
      net::co_spawn(ioc, Connection(std::move(socket)), net::detached);
    }
  }
};

TGatewayHttpServer::TGatewayHttpServer(TRtcServerModule& module, TGatewayHttpSettings settings)
    : FImpl(std::make_unique<Impl>(module, std::move(settings))) {
  Impl& m = *FImpl;
  if (!m.settings.TlsCert.empty() && !m.settings.TlsKey.empty()) {
    m.ssl = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
    m.ssl->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    m.ssl->use_certificate_chain_file(m.settings.TlsCert);
    m.ssl->use_private_key_file(m.settings.TlsKey, net::ssl::context::pem);
  }
  // Held calls resume on the handler threads, never inside the thread (and the locks) of
  // the request that completed them.
  if (module.HasDeferredFunctions()) module.SetExecutor([&m](std::function<void()> job) { net::post(m.handlers, std::move(job)); });
  const tcp::endpoint ep(net::ip::make_address(m.settings.Bind), m.settings.Port);
  m.acceptor.open(ep.protocol());
  m.acceptor.set_option(net::socket_base::reuse_address(true));
  m.acceptor.bind(ep);
  m.acceptor.listen();
  m.port = m.acceptor.local_endpoint().port();
  net::co_spawn(m.ioc, m.Listen(), net::detached);
  m.thread = std::thread([&m] {
    try {
      m.ioc.run();
    } catch (const std::exception& e) {
      WriteExceptionLog("GATEWAY >", e);
    }
  });
}

TGatewayHttpServer::~TGatewayHttpServer() { Stop(); }

uint16_t TGatewayHttpServer::Port() const noexcept { return FImpl->port; }
bool TGatewayHttpServer::UsesTls() const noexcept { return FImpl->ssl != nullptr; }

void TGatewayHttpServer::Stop() {
  Impl& m = *FImpl;
  if (m.stopped) return;
  m.stopped = true;
  net::post(m.ioc, [&m] {
    beast::error_code ec;
    m.acceptor.close(ec);
  });
  m.ioc.stop();  // connections end with the io_context; their coroutines are destroyed
  if (m.thread.joinable()) m.thread.join();
  m.handlers.stop();
  m.handlers.join();
}

}  // namespace zorvex
