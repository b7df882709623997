// How the connection reads and changes its session object: the one place that knows the
// session's members, so the connection code stays the same whatever they are called.
#pragma once

#include <string_view>

#include "rtcTypes.h"

#if __has_include("rtcInfo.h")
#include "rtcInfo.h"
#define ZORVEX_NET_HAVE_SESSION 1
#else
// Until the value model is in this tree: a session is its identifier alone.
namespace zorvex {
class TRtcSession {
 public:
  RtcString FID;
};
}  // namespace zorvex
#define ZORVEX_NET_HAVE_SESSION 0
#endif

namespace zorvex {

inline RtcString NetSessionID(const TRtcSession& s) {
#if ZORVEX_NET_HAVE_SESSION
  return s.ID();
#else
  return s.FID;
#endif
}

inline void SetNetSessionID(TRtcSession& s, std::string_view id, const RtcString& peer) {
#if ZORVEX_NET_HAVE_SESSION
  s.SetID(id, peer);
#else
  (void)peer;
  s.FID.assign(id);
#endif
}

// Empties the session: identifier, values and children (disposed).
inline void ClearNetSession(TRtcSession& s) {
#if ZORVEX_NET_HAVE_SESSION
  s.Clear();
  s.SetID({}, {});
#else
  s.FID.clear();
#endif
}

}  // namespace zorvex
