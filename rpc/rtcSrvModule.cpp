#include "rtcSrvModule.h"

#include "rtcCryptClient.h"
#include "rtcInfo_http.h"
#include "rtcZip.h"

namespace zorvex {

namespace {

constexpr size_t kCompressFrom = 256;

RtcString HexID() {
  static const char kHex[] = "0123456789abcdef";
  const RtcString raw = RandomKeyText(16);
  RtcString id;
  for (unsigned char c : raw) {
    id.push_back(kHex[c >> 4]);
    id.push_back(kHex[c & 15]);
  }
  return id;
}

int32_t NextCounter(int32_t c) {
  return c >= 99 ? 1 : c + 1;
}

// Splits key text and control code at the last byte 13 (key texts may hold 13, codes
// are digits only). False when there is none or the code is not valid.
bool SplitHandshake(const RtcString& body, RtcString& key, RtcString& code, int32_t& counter) {
  const size_t cr = body.rfind('\r');
  if (cr == RtcString::npos || cr == 0) return false;
  key = body.substr(0, cr);
  code = body.substr(cr + 1);
  return ControlCodeValid(code, &counter);
}

}  // namespace

RtcString TRtcServerResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers)
    if (SameTextAscii(n, name)) return v;
  return {};
}

TRtcServerResponse ServerStatus(int status, std::string_view text) {
  TRtcServerResponse r;
  r.Status = status;
  r.StatusText.assign(text);
  r.Body.assign(text);
  r.Headers.emplace_back("Content-Type", "text/plain");
  return r;
}

TRtcServerModule::TRtcServerModule(TRtcServerLimits limits) : FLimits(limits) {}

void TRtcServerModule::SetSecureKey(std::string_view key) {
  FSecureKey.assign(key);
  FRequireEncryption = !FSecureKey.empty();
}

void TRtcServerModule::RegisterFunction(std::string_view name, TRtcServerFunction fn) {
  FFunctions[UpperCaseAscii(name)] = std::move(fn);
}

int TRtcServerModule::SessionCount() {
  std::lock_guard lk(FLock);
  return static_cast<int>(FSessions.size());
}

void TRtcServerModule::ExpireSession(std::string_view id) {
  std::lock_guard lk(FLock);
  FSessions.erase(RtcString(id));
}

void TRtcServerModule::SetCookie(TRtcServerResponse& r, const RtcString& id) {
  if (!id.empty()) r.Headers.emplace_back("Set-Cookie", "ID=" + id + "; path=/");
}

std::shared_ptr<TRtcServerSession> TRtcServerModule::NewSession(TRtcServerResponse& out) {
  const auto now = std::chrono::steady_clock::now();
  const auto idle = std::chrono::seconds(FLimits.SessionIdleSeconds);
  std::lock_guard lk(FLock);
  // Idle sessions go at least once a minute, and at once when the table is full.
  if (static_cast<int>(FSessions.size()) >= FLimits.MaxSessions ||
      now - FLastSweep > std::chrono::seconds(60)) {
    FLastSweep = now;
    for (auto it = FSessions.begin(); it != FSessions.end();) {
      if (now - it->second->FLastUsed > idle)
        it = FSessions.erase(it);
      else
        ++it;
    }
    if (static_cast<int>(FSessions.size()) >= FLimits.MaxSessions) {
      out = ServerStatus(503, "Too many sessions");
      return nullptr;
    }
  }
  RtcString id;
  do id = HexID();
  while (FSessions.count(id));
  auto s = std::make_shared<TRtcServerSession>(id);
  FSessions.emplace(id, s);
  return s;
}

std::shared_ptr<TRtcServerSession> TRtcServerModule::FindSession(const RtcString& id) {
  std::lock_guard lk(FLock);
  auto it = FSessions.find(id);
  if (it == FSessions.end()) return nullptr;
  if (std::chrono::steady_clock::now() - it->second->FLastUsed >
      std::chrono::seconds(FLimits.SessionIdleSeconds)) {
    FSessions.erase(it);
    return nullptr;
  }
  return it->second;
}

TRtcServerResponse TRtcServerModule::Handle(const TRtcServerRequest& request) {
  try {
    if (request.Method != "POST") {
      auto r = ServerStatus(405, "Method Not Allowed");
      r.Headers.emplace_back("Allow", "POST");
      return r;
    }
    if (static_cast<int64_t>(request.Body.size()) > FLimits.MaxBodySize)
      return ServerStatus(413, "Payload Too Large");
    TRtcHttpValues query;
    query.SetDelimiter("&");
    query.SetText(request.Query);
    const RtcString action = query.Value("ACTION");
    RtcString id = query.Value("ID");
    if (id.empty() && action.empty() && !request.Cookie.empty()) {
      TRtcHttpValues cookie;
      cookie.SetDelimiter(";");
      cookie.SetText(request.Cookie);
      id = cookie.Value("ID");
      if (id.empty()) id = cookie.Value(" ID");
    }

    std::shared_ptr<TRtcServerSession> session;
    TRtcServerResponse refused;
    const bool handshake = action == "HELLO" || action == "START";
    if (id == "NEW" || (id.empty() && action == "HELLO")) {
      session = NewSession(refused);
      if (!session) return refused;
    } else if (!id.empty()) {
      session = FindSession(id);
      if (!session) return ServerStatus(410, "Session expired");
    } else if (handshake) {
      return ServerStatus(410, "Session expired");
    } else if (!action.empty()) {
      return ServerStatus(400, "Unknown action");
    }
    if (!session) {
      // A call without session: plain only, with a session object of its own.
      if (FRequireEncryption) return ServerStatus(412, "Encryption required");
      TRtcServerSession temp{RtcString()};
      return Calls(temp, request.Body);
    }
    std::lock_guard lk(session->FLock);
    session->FLastUsed = std::chrono::steady_clock::now();
    TRtcServerResponse r;
    if (action == "HELLO")
      r = Hello(*session, request.Body);
    else if (action == "START")
      r = Start(*session, request.Body);
    else if (!action.empty())
      r = ServerStatus(400, "Unknown action");
    else
      r = Calls(*session, request.Body);
    if (r.Status == 200) SetCookie(r, session->FID);
    return r;
  } catch (const std::bad_alloc&) {
    return ServerStatus(503, "Out of memory");
  } catch (const std::exception& e) {
    return ServerStatus(500, std::string("Internal error: ") + e.what());
  }
}

TRtcServerResponse TRtcServerModule::Hello(TRtcServerSession& s, RtcString body) {
  s.FHelloDone = s.FEncrypted = false;
  s.FCounter = 0;
  s.FClientHello.clear();
  s.FServerHello.clear();
  s.FRead.SetKey({});
  s.FWrite.SetKey({});
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "application/octet-stream");
  if (!FEncryption) {
    // Without encryption the empty answer tells the client to go on in plain.
    s.FHelloDone = true;
    return r;
  }
  if (!FSecureKey.empty()) {
    TRtcCrypt c;
    c.SetKey(FSecureKey);
    c.Decrypt(body);
  }
  RtcString hello, code;
  int32_t counter = 0;
  if (!SplitHandshake(body, hello, code, counter) || hello.size() > FLimits.MaxKeyText)
    return ServerStatus(409, "Wrong key");
  s.FClientHello = hello;
  s.FServerHello = RandomKeyText(hello.size());
  s.FCounter = counter;
  s.FWrite.SetKey(hello);
  r.Body = s.FServerHello + code;
  s.FWrite.Encrypt(r.Body);
  s.FRead.SetKey(s.FServerHello);
  s.FHelloDone = true;
  return r;
}

TRtcServerResponse TRtcServerModule::Start(TRtcServerSession& s, RtcString body) {
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "application/octet-stream");
  if (!FEncryption) {
    s.FHelloDone = true;
    return r;
  }
  if (!s.FHelloDone || s.FEncrypted || s.FServerHello.empty())
    return ServerStatus(409, "Wrong key");
  s.FRead.Decrypt(body);
  RtcString key, code;
  int32_t counter = 0;
  if (!SplitHandshake(body, key, code, counter) || key.size() > FLimits.MaxKeyText ||
      counter != NextCounter(s.FCounter)) {
    s.FHelloDone = false;
    return ServerStatus(409, "Wrong key");
  }
  s.FCounter = counter;
  const RtcString serverKey = RandomKeyText(key.size());
  s.FWrite.SetKey(key + s.FServerHello);
  r.Body = serverKey + code;
  s.FWrite.Encrypt(r.Body);
  s.FRead.SetKey(serverKey + s.FClientHello);
  s.FEncrypted = true;
  return r;
}

std::unique_ptr<TRtcValueObject> TRtcServerModule::Execute(TRtcValueObject* call,
                                                           TRtcServerSession& s) {
  if (auto* holder = dynamic_cast<TRtcValue*>(call)) call = holder->GetObject();
  auto* fn = dynamic_cast<TRtcFunctionInfo*>(call);
  if (!fn) return std::make_unique<TRtcExceptionValue>("Function call expected.");
  auto it = FFunctions.find(UpperCaseAscii(fn->FunctionName));
  try {
    if (it == FFunctions.end()) throw Exception("Function \"" + fn->FunctionName + "\" not found.");
    std::unique_ptr<TRtcValueObject> result = it->second(*fn, s);
    if (!result) throw Exception("Function \"" + fn->FunctionName + "\" returned no result.");
    return result;
  } catch (const std::exception& e) {
    return std::make_unique<TRtcExceptionValue>(e.what());
  }
}

// XML-RPC: one methodCall document per call; each result is a methodResponse document
// (an exception as its fault). Never compressed or enciphered.
TRtcServerResponse TRtcServerModule::XmlCalls(TRtcServerSession& s, const RtcString& body) {
  std::vector<std::unique_ptr<TRtcValue>> calls;
  try {
    int64_t p = 0;
    const int64_t len = static_cast<int64_t>(body.size());
    while (p < len &&
           body.find_first_not_of(" \t\r\n", static_cast<size_t>(p)) != RtcString::npos) {
      if (static_cast<int>(calls.size()) >= FLimits.MaxCalls)
        return ServerStatus(400, "Bad request body: too many calls");
      const int64_t before = p;
      std::unique_ptr<TRtcValue> v = ValueFromXMLRPC(body, p);
      if (p <= before) return ServerStatus(400, "Bad request body: no progress");
      calls.push_back(std::move(v));
    }
  } catch (const std::exception& e) {
    return ServerStatus(400, std::string("Bad request body: ") + e.what());
  }
  TRtcHugeString out;
  for (auto& call : calls) {
    std::unique_ptr<TRtcValueObject> result = Execute(call.get(), s);
    out.Append("<?xml version=\"1.0\"?>\r\n<methodResponse>");
    if (result->GetType() == vt_Exception) {
      out.Append("<fault>\r\n");
      result->write_XMLRPC(out);
      out.Append("\r\n</fault>");
    } else {
      out.Append("<params>\r\n<param>");
      result->write_XMLRPC(out);
      out.Append("</param>\r\n</params>");
    }
    out.Append("</methodResponse>\r\n");
  }
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "text/xml");
  r.Body = out.ResultText();
  return r;
}

TRtcServerResponse TRtcServerModule::Calls(TRtcServerSession& s, RtcString body) {
  RtcString code;
  bool compressed = false;
  if (s.FEncrypted) {
    s.FRead.Decrypt(body);
    // The control code is the run of digits at the end, right behind byte 13 (plain
    // data) or byte 0 (compressed data).
    size_t digits = 0;
    while (digits < body.size() && digits <= kControlCodeMaxLength &&
           body[body.size() - 1 - digits] >= '0' && body[body.size() - 1 - digits] <= '9')
      ++digits;
    if (digits >= body.size()) return ServerStatus(409, "Wrong key");
    const char marker = body[body.size() - 1 - digits];
    int32_t counter = 0;
    code = body.substr(body.size() - digits);
    if ((marker != '\r' && marker != '\0') || !ControlCodeValid(code, &counter) ||
        counter != NextCounter(s.FCounter))
      return ServerStatus(409, "Wrong key");
    s.FCounter = counter;
    compressed = marker == '\0';
    body.resize(body.size() - digits - 1);
  } else {
    if (FRequireEncryption) return ServerStatus(412, "Encryption required");
    if (!body.empty() && body.back() == '\0') {
      body.pop_back();
      compressed = true;
    }
  }
  if (compressed) {
    try {
      body = ZDecompress(body, FLimits.MaxInflatedSize);
    } catch (const std::exception& e) {
      return ServerStatus(400, std::string("Bad request body: ") + e.what());
    }
  }
  if (body.empty()) return ServerStatus(400, "Bad request body: no calls");
  const size_t first = body.find_first_not_of(" \t\r\n");
  if (!s.FEncrypted && !compressed && first != RtcString::npos && body[first] == '<')
    return XmlCalls(s, body);

  // Read every call first: a body that does not parse runs nothing.
  std::vector<std::unique_ptr<TRtcValueObject>> calls;
  try {
    int64_t p = 0;
    const int64_t len = static_cast<int64_t>(body.size());
    while (p < len) {
      if (static_cast<int>(calls.size()) >= FLimits.MaxCalls)
        return ServerStatus(400, "Bad request body: too many calls");
      const int64_t before = p;
      calls.push_back(ReadObjectCode(body, p));
      if (p <= before) return ServerStatus(400, "Bad request body: no progress");
    }
  } catch (const std::exception& e) {
    return ServerStatus(400, std::string("Bad request body: ") + e.what());
  }

  TRtcHugeString out;
  for (auto& call : calls) Execute(call.get(), s)->write_Code(out);
  RtcString data = out.ResultText();
  bool zipped = false;
  if (FCompression && data.size() >= kCompressFrom) {
    RtcString z = ZCompress(data, -1);
    if (z.size() < data.size() - 1) {
      data = std::move(z);
      data.push_back('\0');
      zipped = true;
    }
  }
  (void)zipped;
  TRtcServerResponse r;
  r.Headers.emplace_back("Content-Type", "application/octet-stream");
  if (s.FEncrypted) {
    data += code;
    s.FWrite.Encrypt(data);
  }
  r.Body = std::move(data);
  return r;
}

}  // namespace zorvex
