#include "rtcHttpCli.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace zorvex {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// "[::1]" for IPv6 literals, the address itself otherwise.
RtcString UrlHost(const RtcString& addr) {
  if (addr.find(':') != RtcString::npos && addr.front() != '[') return "[" + addr + "]";
  return addr;
}

}  // namespace

// What curl's callbacks see during one exchange (worker thread).
struct TRtcHttpCurl {
  TRtcHttpClient* client;
  RtcString header;  // the last response's header lines
  int headerLines = 0;
  size_t headerBytes = 0;
  RtcString* body;
  int64_t maxBody;
  RtcString limitError;  // set when the response broke one of our limits
  bool reached = false;  // a connection carried the request (connected, tunnelled, TLS done)
  int idleLimit = 0;     // seconds without a byte moving before we give up (0: none)
  bool timedOut = false;
  curl_off_t lastDown = -1, lastUp = -1;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();

  static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
    auto* c = static_cast<TRtcHttpClient*>(self);
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    std::lock_guard lk(c->FSockLock);
    c->FSockets.push_back(fd);
    c->FOpened = true;
    return fd;
  }

  static int CloseSocket(void* self, curl_socket_t fd) {
    auto* c = static_cast<TRtcHttpClient*>(self);
    std::lock_guard lk(c->FSockLock);  // so an interrupt never shuts down a reused number
    c->FSockets.erase(std::remove(c->FSockets.begin(), c->FSockets.end(), fd), c->FSockets.end());
    return ::close(fd);
  }

  // The connection carries the request now: a new one counts as opened from here on.
  static int Prereq(void* self, char*, char*, int, int) {
    auto* t = static_cast<TRtcHttpCurl*>(self);
    t->reached = true;
    bool opened;
    {
      std::lock_guard lk(t->client->FSockLock);
      opened = t->client->FOpened;
    }
    if (opened) t->client->ConnectionOpened();
    return CURL_PREREQFUNC_OK;
  }

  // Called about once a second and whenever data moves: our disconnect and time-out.
  static int Progress(void* self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* t = static_cast<TRtcHttpCurl*>(self);
    if (t->client->Interrupted()) return 1;
    const auto now = std::chrono::steady_clock::now();
    if (down != t->lastDown || up != t->lastUp) {
      t->lastDown = down;
      t->lastUp = up;
      t->lastMove = now;
    } else if (t->idleLimit > 0 && now - t->lastMove >= std::chrono::seconds(t->idleLimit)) {
      t->timedOut = true;
      return 1;
    }
    return 0;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<TRtcHttpCurl*>(self);
    const std::string_view line(data, size * n);
    if (line.substr(0, 5) == "HTTP/") {  // a new response (after 1xx): start over
      t->header.clear();
      t->headerLines = 0;
    }
    t->headerBytes += line.size();
    if (t->headerBytes > TRtcHttpClient::kMaxHeaderBytes) {
      t->limitError = "Response header larger than " +
                      std::to_string(TRtcHttpClient::kMaxHeaderBytes) + " bytes.";
      return 0;
    }
    if (++t->headerLines > TRtcHttpClient::kMaxHeaderLines) {
      t->limitError = "Response header with more than " +
                      std::to_string(TRtcHttpClient::kMaxHeaderLines) + " lines.";
      return 0;
    }
    t->header.append(line);
    return line.size();
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* t = static_cast<TRtcHttpCurl*>(self);
    const size_t len = size * n;
    if (t->maxBody > 0 && static_cast<int64_t>(t->body->size() + len) > t->maxBody) {
      t->limitError = "Response body larger than " + std::to_string(t->maxBody) + " bytes.";
      return 0;
    }
    t->body->append(data, len);
    return len;
  }
};

TRtcHttpClient::TRtcHttpClient(TMainThreadSync* sync) : TRtcDataClient(sync) {
  GlobalInit();
}

TRtcHttpClient::~TRtcHttpClient() {
  StopWorker();  // the worker uses this class's transport: stop it while it exists
  CloseTransport();
}

bool TRtcHttpClient::UseProxy() const {
  std::lock_guard lk(FLock);
  return FUseProxy;
}
void TRtcHttpClient::SetUseProxy(bool on) {
  if (UseProxy() == on) return;
  SettingChanged();
  std::lock_guard lk(FLock);
  FUseProxy = on;
}
bool TRtcHttpClient::UseSSL() const {
  std::lock_guard lk(FLock);
  return FUseSSL;
}
void TRtcHttpClient::SetUseSSL(bool on) {
  if (UseSSL() == on) return;
  SettingChanged();
  std::lock_guard lk(FLock);
  FUseSSL = on;
}
bool TRtcHttpClient::UseWinHTTP() const {
  std::lock_guard lk(FLock);
  return FUseWinHTTP;
}
void TRtcHttpClient::SetUseWinHTTP(bool on) {
  if (UseWinHTTP() == on) return;
  SettingChanged();
  std::lock_guard lk(FLock);
  FUseWinHTTP = on;
}
RtcString TRtcHttpClient::CAFile() const {
  std::lock_guard lk(FLock);
  return FCAFile;
}
void TRtcHttpClient::SetCAFile(std::string_view file) {
  if (CAFile() == file) return;
  SettingChanged();
  std::lock_guard lk(FLock);
  FCAFile.assign(file);
}

void TRtcHttpClient::CloseTransport() {
  if (FCurl) {
    curl_easy_cleanup(static_cast<CURL*>(FCurl));  // closes its sockets through CloseSocket
    FCurl = nullptr;
  }
}

void TRtcHttpClient::InterruptTransport() {
  // Shutting the sockets down wakes curl out of any wait at once; the numbers stay ours
  // until curl closes them, which takes the same lock.
  std::lock_guard lk(FSockLock);
  for (int fd : FSockets) ::shutdown(fd, SHUT_RDWR);
}

bool TRtcHttpClient::TransportOpen() const {
  std::lock_guard lk(FSockLock);
  return FCurl != nullptr && !FSockets.empty();
}

TRtcDataClient::TExchangeResult TRtcHttpClient::Exchange(TRtcRequest& request,
                                                         const RtcString& body,
                                                         TRtcResponse& response,
                                                         RtcString& responseBody) {
  const TSettings s = SettingsSnapshot();
  bool ssl, proxy;
  RtcString caFile;
  {
    std::lock_guard lk(FLock);
    ssl = FUseSSL;
    proxy = FUseProxy || FUseWinHTTP;
    caFile = FCAFile;
  }
  if (!FCurl) {
    FCurl = curl_easy_init();
    if (!FCurl) return {TExchange::ConnectError, "Cannot create an HTTP transfer."};
  }
  CURL* h = static_cast<CURL*>(FCurl);
  TRtcHttpCurl t{this, {}, 0, 0, &responseBody, s.maxResponse, {}, false};
  char errorText[CURL_ERROR_SIZE] = {0};

  // Every option is set for every exchange: the handle carries the last one's otherwise.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &TRtcHttpCurl::OpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &TRtcHttpCurl::CloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &TRtcHttpCurl::Prereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TRtcHttpCurl::Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TRtcHttpCurl::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TRtcHttpCurl::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Off means no proxy at all: an empty proxy overrides the environment.
  if (proxy)
    curl_easy_setopt(h, CURLOPT_PROXY, nullptr);
  else
    curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // A new handle starts with the system's certificates; changing CAFile closes the handle.
  if (!caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
  const long connectTimeout =
      s.timeout.Connecting > 0 ? s.timeout.Connecting : s.timeout.AfterConnecting;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeout);
  t.idleLimit = s.timeout.AfterConnecting;

  RtcString path = request.URI();
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  RtcString url = (ssl ? "https://" : "http://") + UrlHost(s.addr);
  if (!s.port.empty()) url += ":" + s.port;
  url += path;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());

  Slist headers;
  const auto add = [&headers](const RtcString& line) {
    curl_slist* l = curl_slist_append(headers.get(), line.c_str());
    if (l) {
      (void)headers.release();
      headers.reset(l);
    }
  };
  bool accept = false, type = false;
  for (int i = 0; i < request.HeaderCount(); ++i) {
    const RtcString name = request.HeaderNameAt(i);
    const RtcString value = request.HeaderValueAt(i);
    // curl writes the length itself; line breaks would forge further header lines.
    if (value.empty() || SameTextAscii(name, "CONTENT-LENGTH") ||
        (name + value).find_first_of("\r\n") != RtcString::npos)
      continue;
    accept = accept || SameTextAscii(name, "ACCEPT");
    type = type || SameTextAscii(name, "CONTENT-TYPE");
    add(name + ": " + value);
  }
  add("Expect:");  // no "100 Continue" round trip for bodies
  // Every request of a session goes with as few bytes as HTTP/1.1 allows: curl's own
  // "Accept: */*" and form content type say nothing a server of ours reads.
  if (!accept) add("Accept:");
  if (!type) add("Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const RtcString method =
      request.Method().empty() ? RtcString(body.empty() ? "GET" : "POST") : request.Method();
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  if (method == "GET" && body.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  {
    std::lock_guard lk(FSockLock);
    FOpened = false;
  }
  responseBody.clear();
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);  // the list dies with this call
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

  if (rc == CURLE_OK) {
    response.SetHeaderText(t.header);
    if (response.StatusCode() == 0) {
      long code = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      response.SetStatusCode(code);
    }
    return {TExchange::Done, {}};
  }
  RtcString message = errorText[0] ? RtcString(errorText) : RtcString(curl_easy_strerror(rc));
  if (!t.limitError.empty()) message = t.limitError;
  if (Interrupted()) return {TExchange::Interrupted, "Disconnected."};
  if (t.timedOut)
    message =
        "No answer from the server within the time-out (" + std::to_string(t.idleLimit) + " s).";
  if (!t.reached) {
    const bool unreachable = rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
                             rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_OPERATION_TIMEDOUT ||
                             t.timedOut;
    return {unreachable ? TExchange::ConnectFail : TExchange::ConnectError, message};
  }
  return {TExchange::ConnectLost, message};
}

}  // namespace zorvex
