// The HTTP client connection: TRtcDataClient carried by libcurl over HTTP/1.1.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "rtcDataCli.h"

namespace zorvex {

// One HTTP/1.1 connection (one curl easy handle, kept alive between requests and freed
// when the connection closes) to ServerAddr:ServerPort.
//
// UseSSL: HTTPS with the peer's certificate and host name always verified, against
// CAFile when set, else the system's certificates. UseProxy: the proxy settings of the
// environment (http_proxy, https_proxy, no_proxy, as libcurl reads them); off means no
// proxy at all, whatever the environment says. UseWinHTTP: Linux has no WinHTTP; it
// selects the same proxy-aware transport as UseProxy.
//
// Threads: as TRtcDataClient. The curl handle is used by the worker thread only.
class TRtcHttpClient : public TRtcDataClient {
 public:
  // Response headers are refused beyond these sizes (outside input).
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr int kMaxHeaderLines = 256;

  explicit TRtcHttpClient(TMainThreadSync* sync);
  ~TRtcHttpClient() override;

  bool UseProxy() const;
  void SetUseProxy(bool on);
  bool UseSSL() const;
  void SetUseSSL(bool on);
  bool UseWinHTTP() const;
  void SetUseWinHTTP(bool on);
  // Certificates (PEM) that HTTPS servers are verified against; empty: the system's.
  RtcString CAFile() const;
  void SetCAFile(std::string_view file);

 protected:
  TExchangeResult Exchange(TRtcRequest& request, const RtcString& body, TRtcResponse& response,
                           RtcString& responseBody) override;
  void CloseTransport() override;
  void InterruptTransport() override;
  bool TransportOpen() const override;

 private:
  friend struct TRtcHttpCurl;  // curl's callbacks (rtcHttpCli.cpp)

  bool FUseProxy = false;
  bool FUseSSL = false;
  bool FUseWinHTTP = false;
  RtcString FCAFile;

  void* FCurl = nullptr;  // CURL*, worker thread only
  mutable std::mutex FSockLock;
  std::vector<int> FSockets;  // sockets curl holds open (under FSockLock)
  bool FOpened = false;       // a socket was opened during this exchange (under FSockLock)
};

}  // namespace zorvex
