/*
 * Parses a PROXY protocol header at the start of a connection's bytes. ReadProxyHeader waits
 * (NeedMore) while the bytes are still a prefix of either signature, then hands a full signature
 * to ReadV1 for the text line or ReadV2 for the binary form, and calls anything else NotProxy.
 * Each reader returns NeedMore until its whole header has arrived, Bad with a reason for a broken
 * one, and Done with the header's length and the source address written back as text.
 */
#include "rtcProxyHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zorvex {

namespace {

constexpr std::string_view kV1 = "PROXY ";
// The signature holds a NUL byte, so its length of 12 is given explicitly; without it the view
// would stop at the NUL.
constexpr std::string_view kV2("\r\n\r\n\0\r\nQUIT\n", 12);
constexpr size_t kMaxV1 = 107;  // the longest version 1 line, CR LF included

TProxyHeader Bad(const char* why) {
  TProxyHeader h;
  h.State = TProxyHeader::TState::Bad;
  h.Error = why;
  return h;
}

// An address as text, as inet_ntop writes it; empty when it is none of family.
std::string Address(int family, const void* raw) {
  char text[INET6_ADDRSTRLEN] = {};
  return ::inet_ntop(family, raw, text, sizeof text) ? std::string(text) : std::string();
}

// "PROXY TCP4 SRC DST SPORT DPORT\r\n" or "PROXY UNKNOWN ...\r\n".
TProxyHeader ReadV1(std::string_view bytes) {
  // Only the first kMaxV1 bytes are searched: with no CR LF among them the line can never be
  // valid, while fewer bytes may still complete it.
  const size_t end = bytes.substr(0, kMaxV1).find("\r\n");
  if (end == std::string_view::npos)
    return bytes.size() >= kMaxV1 ? Bad("PROXY line too long") : TProxyHeader{};
  const std::string_view line = bytes.substr(kV1.size(), end - kV1.size());
  std::string_view parts[5];
  size_t n = 0;
  for (size_t p = 0;;) {
    if (n == 5) return Bad("PROXY line with too many fields");
    const size_t q = line.find(' ', p);
    parts[n++] = line.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p);
    if (q == std::string_view::npos) break;
    p = q + 1;
  }
  TProxyHeader h;
  h.State = TProxyHeader::TState::Done;
  // The length counts the CR LF, so the client's bytes start right after it.
  h.Length = end + 2;
  if (n >= 1 && parts[0] == "UNKNOWN") return h;  // the balancer's own connection
  if (n != 5 || (parts[0] != "TCP4" && parts[0] != "TCP6")) return Bad("PROXY line not TCP4 or TCP6");
  const int family = parts[0] == "TCP4" ? AF_INET : AF_INET6;
  unsigned char raw[16];
  for (int i : {1, 2}) {
    if (parts[i].empty() || parts[i].size() >= INET6_ADDRSTRLEN) return Bad("PROXY line with a bad address");
    const std::string text(parts[i]);
    if (::inet_pton(family, text.c_str(), raw) != 1) return Bad("PROXY line with a bad address");
  }
  for (int i : {3, 4}) {
    const std::string_view port = parts[i];
    // One to five digits with no leading zero (a lone "0" passes), so stoi only ever sees digits
    // and cannot overflow before the 65535 check.
    if (port.empty() || port.size() > 5 || (port.size() > 1 && port[0] == '0') ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(port)) > 65535)
      return Bad("PROXY line with a bad port");
  }
  // The loop left raw holding the destination, so the source is parsed again before it is
  // formatted.
  const std::string src(parts[1]);
  ::inet_pton(family, src.c_str(), raw);
  h.Source = Address(family, raw);
  return h;
}

TProxyHeader ReadV2(std::string_view bytes) {
  if (bytes.size() < 16) return {};
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if ((byte(12) >> 4) != 2) return Bad("PROXY header of an unknown version");
  const int command = byte(12) & 0x0F;
  if (command > 1) return Bad("PROXY header with an unknown command");
  // A big-endian count of the bytes after the 16-byte fixed part.
  const size_t length = (static_cast<size_t>(byte(14)) << 8) | byte(15);
  // Checked before waiting for the rest, so an oversized header is refused without buffering it.
  if (16 + length > kMaxProxyHeader) return Bad("PROXY header too long");
  if (bytes.size() < 16 + length) return {};
  TProxyHeader h;
  h.State = TProxyHeader::TState::Done;
  h.Length = 16 + length;
  if (command == 0) return h;  // LOCAL: the balancer's own connection (a health check)
  const int family = byte(13) >> 4;
  const int transport = byte(13) & 0x0F;
  if (transport > 2) return Bad("PROXY header with an unknown transport");
  if (family == 1) {  // IPv4: source, destination, ports
    // IPv4 needs 4 + 4 + 2 + 2 = 12 bytes and IPv6 16 + 16 + 2 + 2 = 36; the source address comes
    // first.
    if (length < 12) return Bad("PROXY header too short for its addresses");
    h.Source = Address(AF_INET, bytes.data() + 16);
  } else if (family == 2) {  // IPv6
    if (length < 36) return Bad("PROXY header too short for its addresses");
    h.Source = Address(AF_INET6, bytes.data() + 16);
  } else if (family > 3) {
    return Bad("PROXY header with an unknown address family");
  }  // 0 (unspecified) and 3 (unix): no address to believe
  return h;
}

}  // namespace

TProxyHeader ReadProxyHeader(std::string_view bytes) {
  const size_t v1 = std::min(bytes.size(), kV1.size());
  const size_t v2 = std::min(bytes.size(), kV2.size());
  // A partial "PROXY " (or a partial version 2 signature) may still become a header, so it asks
  // for more.
  if (bytes.substr(0, v1) == kV1.substr(0, v1) && bytes.size() < kV1.size()) return {};
  if (bytes.substr(0, v2) == kV2.substr(0, v2) && bytes.size() < kV2.size()) return {};
  if (bytes.substr(0, kV1.size()) == kV1) return ReadV1(bytes);
  if (bytes.substr(0, kV2.size()) == kV2) return ReadV2(bytes);
  TProxyHeader h;
  h.State = bytes.empty() ? TProxyHeader::TState::NeedMore : TProxyHeader::TState::NotProxy;
  return h;
}

}  // namespace zorvex
