// One connection to a real gateway spoken by hand (raw sockets, the project's own sealing),
// from a chosen local address: what the attack tests and the log-in bench drive. Calls and
// answers as short texts (GetAnswerText.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GetAnswerText.h"
#include "rtcCryptClient.h"
#include "rtcInfo.h"
#include "rtcWire.h"

namespace zorvex::testing {

// One HTTP/1.1 connection spoken by hand, with a gateway session on it when Handshake
// has run. Reads give up after 15 s (a status of 0).
class Raw {
 public:
  explicit Raw(int port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    timeval tv{15, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }

  static std::string Request(const std::string& query, const std::string& body) {
    return "POST " + std::string(kModulePath) + (query.empty() ? "" : "?" + query) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next response's status (0: none: closed or timed out) and body; the cookie's ID
  // goes into cookie when there is one.
  int Read(std::string* body = nullptr, std::string* cookie = nullptr) {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return 0;
    const std::string head = buf_.substr(0, end + 4);
    size_t length = 0;
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("Content-Length:", 0) == 0) length = std::stoul(line.substr(15));
      if (line.rfind("Set-Cookie: ID=", 0) == 0 && cookie)
        *cookie = line.substr(15, line.find(';') - 15);
    }
    while (buf_.size() < end + 4 + length)
      if (!Fill()) return 0;
    if (body) *body = buf_.substr(end + 4, length);
    buf_.erase(0, end + 4 + length);
    return std::atoi(head.c_str() + 9);
  }
  int Post(const std::string& query, const std::string& body, std::string* answer = nullptr,
           std::string* cookie = nullptr) {
    return Send(Request(query, body)) ? Read(answer, cookie) : 0;
  }
  // True when the peer has closed the connection (within the read time-out).
  bool Closed() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

  // HELLO and START as the client module runs them; the session's id in id.
  bool Handshake(const std::string& key, const std::string& helloQuery = "ACTION=HELLO") {
    std::string answer, cookie;
    if (Post(helloQuery, crypt.HelloBody(16, key), &answer, &cookie) != 200 ||
        crypt.ReadHello(answer, true) != TRtcCryptClient::TAnswer::Ok)
      return false;
    id = cookie;
    return Post("ACTION=START&ID=" + id, crypt.StartBody(16), &answer) == 200 &&
           crypt.ReadStart(answer, true) == TRtcCryptClient::TAnswer::Ok;
  }
  // One sealed request of calls, as bytes (each advances the control code).
  std::string Sealed(const std::vector<const TRtcValueObject*>& calls) {
    RtcString code;
    for (const TRtcValueObject* c : calls) code += c->ToCode();
    return Request("ID=" + id, crypt.SealRequest(PackData(code, false, 0)));
  }
  // The results of a sealed answer: "ok" for True, "!text" for an exception, else the
  // items as GetAnswerText writes them; "status N" for a status other than 200.
  std::vector<std::string> Results() {
    std::string body;
    const int status = Read(&body);
    if (status != 200) return {"status " + std::to_string(status)};
    TWireData data;
    if (!crypt.OpenResponse(body, data)) return {"wrong key"};
    const RtcString text = UnpackData(data, 64 << 20);
    std::vector<std::string> out;
    for (int64_t p = 0; p < static_cast<int64_t>(text.size());) {
      std::unique_ptr<TRtcValueObject> v = ReadObjectCode(text, p);
      if (auto* holder = dynamic_cast<TRtcValue*>(v.get())) v = holder->TakeObject();
      if (!v) out.push_back("<null>");
      else if (v->GetType() == vt_Exception)
        out.push_back("!" + static_cast<TRtcSimpleValue&>(*v).GetException());
      else if (v->GetType() == vt_Boolean)
        out.push_back(static_cast<TRtcSimpleValue&>(*v).GetBoolean() ? "ok" : "false");
      else if (const auto* rec = dynamic_cast<const TRtcRecord*>(v.get()))
        out.push_back(DescribeItems(*rec));
      else
        out.push_back("?");
    }
    return out;
  }
  std::string Run(const std::unique_ptr<TRtcFunctionInfo>& call) {
    if (!Send(Sealed({call.get()}))) return "not sent";
    const auto r = Results();
    return r.empty() ? "<none>" : r[0];
  }

  TRtcCryptClient crypt;
  std::string id;

 private:
  bool Fill() {
    char b[65536];
    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

using Call = std::unique_ptr<TRtcFunctionInfo>;
inline Call Fn(const char* name) {
  auto f = std::make_unique<TRtcFunctionInfo>();
  f->FunctionName = name;
  return f;
}
inline Call LoginCall(const std::string& user, const std::string& id, const std::string& pwd = {}) {
  Call f = Fn("Login");
  f->SetString("user", user);
  f->SetString("pwd", pwd);
  f->SetString("id", id);
  return f;
}
inline Call PutCall(const std::vector<std::vector<std::string>>& rows) {
  Call f = Fn("Put");
  AppendPutRows(*f->CreateDataSet("p"), rows);
  return f;
}

// A logged-in user on one raw connection (the tests need no second one).
struct User {
  User(int port, const std::string& key, const std::string& name) : raw(port) {
    ok = raw.Handshake(key) && raw.Run(LoginCall(name, "id-" + name)) == "ok";
  }
  Raw raw;
  bool ok = false;
};


// A PROXY protocol header naming client (an IPv4 address) as a load balancer sends it:
// version 2 (binary, HAProxy's send-proxy-v2) or version 1 (text).
inline std::string ProxyHeader(const std::string& client, int version = 2) {
  if (version == 1) return "PROXY TCP4 " + client + " 127.0.0.1 40000 8182\r\n";
  std::string h("\r\n\r\n\0\r\nQUIT\n", 12);
  h += "\x21\x11";
  h += std::string("\x00\x0c", 2);
  unsigned char src[4] = {}, dst[4] = {127, 0, 0, 1};
  ::inet_pton(AF_INET, client.c_str(), src);
  h.append(reinterpret_cast<const char*>(src), 4);
  h.append(reinterpret_cast<const char*>(dst), 4);
  h += std::string("\x9c\x40\x1f\xf6", 4);
  return h;
}

}  // namespace zorvex::testing
