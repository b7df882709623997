// Drives a portal module the way the gateway does, from fuzz input: peers' calls (any code
// text decoded as a call) and the gateway's group notifications, in any order and from a
// few users, against a portal client that stays in the process (what the module sends is
// recorded, nothing leaves). The module must take every call without a crash, a leak or
// undefined behaviour; what each target checks besides is its own.
//
// Input: steps of an operation (1 byte), a user (1 byte), a length (2 bytes) and that many
// bytes of code text for the calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "RecordingPortal.h"
#include "rtcPortalMod.h"

namespace zorvex::fuzzing {

// The users steps come from: the module's own login among them, and names that differ in
// case only (the gateway names every sender: never an empty name).
inline constexpr const char* kFuzzUsers[] = {"ME", "ALICE", "alice", "BOB", "b.o b", "host"};
inline constexpr const char* kFuzzGroups[] = {"chat", "desk", "idesk", "cdesk", "other"};

// step(op, user, text) runs what the target adds for an operation of its own (op from 8 on);
// the common ones are below.
template <class Extra>
void RunModuleSteps(TRtcPModule& module, testing::RecordingPortal& portal, const uint8_t* data, size_t size,
                    Extra&& extra) {
  constexpr size_t kUsers = sizeof kFuzzUsers / sizeof kFuzzUsers[0];
  constexpr size_t kGroups = sizeof kFuzzGroups / sizeof kFuzzGroups[0];
  for (size_t at = 0; at + 4 <= size;) {
    const uint8_t op = data[at];
    const RtcString user = kFuzzUsers[data[at + 1] % kUsers];
    const RtcString group = kFuzzGroups[(data[at + 1] / kUsers) % kGroups];
    const size_t n = std::min<size_t>(data[at + 2] | size_t{data[at + 3]} << 8, size - at - 4);
    const std::string_view text(reinterpret_cast<const char*>(data) + at + 4, n);
    at += 4 + n;
    switch (op % 16) {
      case 0:
      case 1:
      case 2: {
        // A peer's call.
        std::unique_ptr<TRtcValue> value;
        try {
          value = ValueFromCode(text);
        } catch (const std::exception&) {
          continue;
        }
        if (!value || value->GetType() != vt_FunctionCall) continue;
        module.PortalDataBegin(nullptr);
        module.PortalData(nullptr, user, *value->GetFunctionInfo());
        module.PortalDataEnd(nullptr);
        break;
      }
      case 3: module.PortalJoinedUsersGroup(nullptr, group, user); break;
      case 4: module.PortalLeftUsersGroup(nullptr, group, user); break;
      case 5: module.PortalUserJoinedMyGroup(nullptr, group, user); break;
      case 6: module.PortalUserLeftMyGroup(nullptr, group, user); break;
      case 7:
        if (op & 0x10) module.PortalLogOut(nullptr);
        else portal.Take();
        break;
      default: extra(op, user, text); break;
    }
  }
}

}  // namespace zorvex::fuzzing
