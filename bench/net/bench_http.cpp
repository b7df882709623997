// Requests per second of a small POST over one kept-alive loopback connection: the whole
// road through the queue, the worker thread, libcurl and back. The server is a minimal
// HTTP/1.1 echo loop in a thread of this program, so its own cost stays small.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "rtcHttpCli.h"

namespace {

using namespace zorvex;

// Answers every request on every connection with its own body, until stopped.
class EchoServer {
 public:
  EchoServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 8) != 0)
      return;
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Serve(fd);
        ::close(fd);
      }
    });
  }
  ~EchoServer() {
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  int port() const { return port_; }

 private:
  static void Serve(int fd) {
    std::string in;
    char buf[16384];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      size_t length = 0;
      const size_t cl = in.find("Content-Length:");
      if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 15));
      while (in.size() < end + 4 + length) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        in.append(buf, static_cast<size_t>(n));
      }
      const std::string body = in.substr(end + 4, length);
      in.erase(0, end + 4 + length);
      const std::string out =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return;
    }
  }
  int listen_ = -1;
  int port_ = 0;
  std::jthread thread_;
};

class BodyLink : public TRtcAbsDataClientLink {
 public:
  std::atomic<int64_t> received{0};
  void Call_BeginRequest(TRtcDataClient& c) override { c.Write("{\"call\":\"Put\",\"x\":1}"); }
  void Call_DataReceived(TRtcDataClient& c) override {
    received += static_cast<int64_t>(c.Read().size());
  }
};

void Post(TRtcDataClient& client, BodyLink& link) {
  auto req = std::make_unique<TRtcRequest>();
  req->SetMethod("POST");
  req->SetURI("/$rdgate?ID=abc");
  client.PostRequest(std::make_unique<TRtcDataRequestInfo>(std::move(req), link));
}

// batch = 1: post, wait, post, wait ... (each request's full round trip);
// batch > 1: that many queued at once, carried one after another.
void BM_SmallPostKeptAlive(benchmark::State& state) {
  EchoServer server;
  if (server.port() == 0) {
    state.SkipWithError("no loopback server could be started");
    return;
  }
  BodyLink link;
  TRtcHttpClient client(nullptr);
  client.SetServerAddr("127.0.0.1");
  client.SetServerPort(std::to_string(server.port()));
  client.SetAutoConnect(true);
  client.SetMultiThreaded(true);
  Post(client, link);
  if (!client.WaitForCompletion(false, 10) || link.received == 0) {
    state.SkipWithError("the loopback exchange failed");
    return;
  }
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) Post(client, link);
    client.WaitForCompletion(false, 30);
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_SmallPostKeptAlive)->Arg(1)->Arg(32)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
