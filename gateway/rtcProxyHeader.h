// rtcProxyHeader: the PROXY protocol header (HAProxy's, version 1 text and version 2
// binary) that a load balancer sends at the start of a connection to name the client's
// address. The listener believes it only from the addresses of `proxy_from`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvex {

struct TProxyHeader {
  enum class TState { NeedMore, NotProxy, Bad, Done };
  TState State = TState::NeedMore;
  size_t Length = 0;   // Done: the header's bytes (what follows is the client's)
  std::string Source;  // Done: the client's address; empty when the header names none
                       // (a LOCAL command, UNKNOWN or a family without addresses)
  std::string Error;   // Bad: why
};

// Reads the header at the start of bytes: NeedMore while bytes may still become one,
// NotProxy when they begin otherwise (plain HTTP or TLS), Bad for a broken header.
// Threads: any (no state).
TProxyHeader ReadProxyHeader(std::string_view bytes);

// The longest header read (a version 2 header with its extensions); a longer one is Bad.
inline constexpr size_t kMaxProxyHeader = 4096;

}  // namespace zorvex
