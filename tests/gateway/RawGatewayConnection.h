// What the attack tests and the log-in bench add to the raw gateway client
// (RawGatewayClient.h): a logged-in user on one connection, and the PROXY header a load
// balancer sends.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "RawGatewayClient.h"

namespace zorvex::testing {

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
