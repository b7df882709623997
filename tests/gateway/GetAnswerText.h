// The gateway tests' text form of a "Get" answer, so expectations read as one string.
#pragma once

#include <string>

#include "rtcInfo.h"

namespace zorvex::testing {

// "USER:item,item USER:item", each item "in", "out", "on GROUP USER", "off GROUP USER" or
// "d=DATA".
inline std::string DescribeItems(const TRtcRecord& rec) {
  std::string out;
  for (int i = 0; i < rec.FieldCount(); ++i) {
    if (!out.empty()) out += ' ';
    out += rec.NameAt(i) + ":";
    const auto* arr = dynamic_cast<const TRtcArray*>(rec.ObjectAt(i));
    for (int j = 0; arr && j < arr->Count(); ++j) {
      if (j) out += ',';
      switch (arr->GetType(j)) {
        case vt_Boolean:
          out += arr->GetBoolean(j) ? "in" : "out";
          break;
        case vt_Record: {
          const TRtcRecord* g = arr->GetRecord(j);
          out += std::string(g->GetType("on") != vt_Null ? "on " : "off ") + g->GetString("fn") +
                 " " + g->GetString("user");
          break;
        }
        default:
          out += "d=" + arr->GetString(j);
      }
    }
  }
  return out;
}

}  // namespace zorvex::testing
