// The desktop portal's restore token as it is kept in a file (outside input: the file may
// be damaged or written by anyone with the host's rights), and what the portal says it
// offers (its interfaces' versions, cursor modes and device types) turned into the calls
// of a session. A token read is one line of printable ASCII; a plan asks for no more than
// the portal offers and sends the token only where the portal takes one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "WaylandPortal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string token = RestoreTokenOf(text);
  if (token.size() > 256 || token.find('\n') != std::string::npos || text.substr(0, token.size()) != token) std::abort();
  for (char c : token)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
  if (RestoreTokenOf(token + "\n") != token) std::abort();

  if (size < 17) return 0;
  TPortalOffer offer;
  std::memcpy(&offer.ScreenCastVersion, data, 4);
  std::memcpy(&offer.CursorModes, data + 4, 4);
  std::memcpy(&offer.RemoteDesktopVersion, data + 8, 4);
  std::memcpy(&offer.DeviceTypes, data + 12, 4);
  const bool wantInput = data[16] & 1;
  const TPortalPlan plan = PlanPortalSession(offer, wantInput, token);
  if (plan.RemoteDesktop && (!wantInput || offer.RemoteDesktopVersion == 0)) std::abort();
  if ((plan.Devices & ~offer.DeviceTypes) != 0 || (plan.CursorMode & ~offer.CursorModes) != 0) std::abort();
  if (plan.CursorMode != 0 && plan.CursorMode != 2 && plan.CursorMode != 4) std::abort();
  if (plan.PersistInDevices && plan.PersistInSources) std::abort();
  if (!plan.RestoreToken.empty() && (!(plan.PersistInDevices || plan.PersistInSources) || plan.RestoreToken != token))
    std::abort();
  return 0;
}
